// Opening the user interface of one function of a placed DTM, as a frame does from the DTM's
// function list, and the open user interfaces.
#include <string_view>

#include "framehost/frame_host.h"
#include "platform/ccombstr.h"
#include "xtfdt_fdt_dtm.h"
#include "xtfdt_functionlist.h"

namespace xt::frame {
namespace {

// The operation phase a frame names when it asks for every function.
constexpr const char16_t* kEveryPhase =
    u"<?xml version=\"1.0\" ?><FDT xmlns=\"x-schema:FDTOperationPhaseSchema.xml\"\t\toperationPhase=\"notSupported\"/>";

enum class Listed { No, Disabled, Enabled };

// How the function list shows the function: its Function element's status, or a standard
// function (which has no status and is always offered).
Listed FindFunction(std::u16string_view list, int functionId) {
    const std::string number = std::to_string(functionId);
    const std::u16string key = u"functionId=\"" + std::u16string(number.begin(), number.end()) + u"\"";
    for (std::size_t at = list.find(key); at != std::u16string_view::npos; at = list.find(key, at + 1)) {
        const std::size_t open = list.rfind(u'<', at);
        if (open == std::u16string_view::npos) continue;
        const std::u16string_view element = list.substr(open + 1);
        if (element.starts_with(u"StandardFunction") && !element.starts_with(u"StandardFunctions"))
            return Listed::Enabled;
        if (!element.starts_with(u"Function") || element.starts_with(u"Functions")) continue;
        // A self-closing element has no status of its own: what follows it is the next element's.
        const std::size_t tagEnd = list.find(u'>', at);
        if (tagEnd == std::u16string_view::npos) return Listed::No;
        if (list[tagEnd - 1] == u'/') return Listed::Enabled;
        const std::size_t end = list.find(u"</Function>", tagEnd);
        const std::u16string_view body =
            list.substr(tagEnd, end == std::u16string_view::npos ? list.npos : end - tagEnd);
        const std::size_t status = body.find(u"<Status");
        if (status == std::u16string_view::npos) return Listed::Enabled;
        const std::size_t enabled = body.find(u"enabled=\"", status);
        if (enabled == std::u16string_view::npos) return Listed::Enabled;
        return body.substr(enabled + 9, 1) == u"0" ? Listed::Disabled : Listed::Enabled;
    }
    return Listed::No;
}

}  // namespace

bool FrameHost::OpenFunction(const std::u16string& systemTag, int functionId, std::u16string* invokeId,
                             std::string* why) {
    auto fail = [why](std::string text) {
        if (why) *why = std::move(text);
        return false;
    };
    CComPtr<IDtm> dtm = Ask<IDtm>(systemTag);
    if (!dtm) return fail("no DTM " + Narrow(systemTag));
    CComBSTR list;
    HRESULT hr = frame_->Run([&] { return dtm->GetFunctions(CComBSTR(kEveryPhase), &list); });
    if (FAILED(hr) || !list) return fail("the function list failed with " + DescribeHresult(hr));
    switch (FindFunction(list.View(), functionId)) {
    case Listed::No: return fail("function " + std::to_string(functionId) + " is not in the function list");
    case Listed::Disabled: return fail("function " + std::to_string(functionId) + " is disabled");
    case Listed::Enabled: break;
    }
    CComBSTR call;
    if (FAILED(hr = xt::functions::BuildFunctionCallDoc(functionId, &call)))
        return fail("the function call failed with " + DescribeHresult(hr));
    VARIANT_BOOL opened = VARIANT_FALSE;
    std::u16string id;
    hr = frame_->Run([&] { return frame_->UserInterfaces().Open(CComBSTR(systemTag.c_str()), call, &opened, &id); });
    if (FAILED(hr) || !opened) return fail("the user interface of function " + std::to_string(functionId) + " did not open");
    if (invokeId) *invokeId = id;
    return true;
}

std::vector<OpenUserInterface> FrameHost::UserInterfaces() const {
    std::vector<OpenUserInterface> open;
    frame_->Run([&] {
        open = frame_->UserInterfaces().OpenUserInterfaces();
        return S_OK;
    });
    return open;
}

}  // namespace xt::frame
