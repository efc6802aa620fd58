// Opening the user interface of one function of a placed DTM, as a frame does from the DTM's
// function list or as the DTM's own lists do for a DTM below it, and the open user interfaces.
#include <algorithm>
#include <map>
#include <string_view>

#include "busdtm_interfaces.h"
#include "framehost/frame_host.h"
#include "framehost/hart_scan.h"
#include "framehost/road.h"
#include "platform/ccombstr.h"
#include "slotdtm_interfaces.h"
#include "xtfdt_activexcontainer.h"
#include "xtfdt_fdt_dtm.h"
#include "xtfdt_functionlist.h"
#include "xtfdt_parameterinterfaces.h"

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
    // The closing quote belongs to the key, so that a search for function 3 does not stop at
    // function 30.
    const std::u16string key = u"functionId=\"" + std::u16string(number.begin(), number.end()) + u"\"";
    // The id may also sit on an element of another kind. Such a match is passed over and the
    // search goes on one character further, until a function element settles the answer.
    for (std::size_t at = list.find(key); at != std::u16string_view::npos; at = list.find(key, at + 1)) {
        const std::size_t open = list.rfind(u'<', at);
        if (open == std::u16string_view::npos) continue;
        const std::u16string_view element = list.substr(open + 1);
        // The container elements begin with the same text as their members, so the plural names
        // are ruled out before the singular one counts.
        if (element.starts_with(u"StandardFunction") && !element.starts_with(u"StandardFunctions"))
            return Listed::Enabled;
        if (!element.starts_with(u"Function") || element.starts_with(u"Functions")) continue;
        // A self-closing element has no status of its own: what follows it is the next element's.
        const std::size_t tagEnd = list.find(u'>', at);
        if (tagEnd == std::u16string_view::npos) return Listed::No;
        if (list[tagEnd - 1] == u'/') return Listed::Enabled;
        // The status is looked for only up to this element's end tag; otherwise a function without
        // one would take the status of the next. With no end tag, the rest of the list is the
        // body.
        const std::size_t end = list.find(u"</Function>", tagEnd);
        const std::u16string_view body =
            list.substr(tagEnd, end == std::u16string_view::npos ? list.npos : end - tagEnd);
        const std::size_t status = body.find(u"<Status");
        if (status == std::u16string_view::npos) return Listed::Enabled;
        const std::size_t enabled = body.find(u"enabled=\"", status);
        if (enabled == std::u16string_view::npos) return Listed::Enabled;
        // The attribute's name, equals sign and quote are 9 characters, so this reads the one
        // character after the quote. Only 0 disables; a missing status, a missing attribute or
        // another value leaves the function enabled.
        return body.substr(enabled + 9, 1) == u"0" ? Listed::Disabled : Listed::Enabled;
    }
    return Listed::No;
}

// The functions the list names, "1 Name, 2 Name": what a person may ask for instead.
std::string FunctionNames(std::u16string_view list) {
    // Keyed by id, so the functions come out in ascending order whatever their order in the list,
    // and an id met twice appears once, with the name met last.
    std::map<int, std::string> names;
    constexpr std::u16string_view kId = u"functionId=\"";
    constexpr std::u16string_view kName = u"fdt:name=\"";
    for (std::size_t at = list.find(kId); at != std::u16string_view::npos; at = list.find(kId, at + 1)) {
        const std::size_t open = list.rfind(u'<', at);
        const std::size_t close = list.find(u'>', at);
        if (open == std::u16string_view::npos || close == std::u16string_view::npos) continue;
        // Only the inside of the opening tag, so that a name found in it is this element's and not
        // a later one's.
        const std::u16string_view element = list.substr(open + 1, close - open - 1);
        if (!(element.starts_with(u"Function") && !element.starts_with(u"Functions")) &&
            !(element.starts_with(u"StandardFunction") && !element.starts_with(u"StandardFunctions")))
            continue;
        int id = 0;
        // Digits are taken only while the number is below 100000, which keeps it within an int:
        // 1234567 is read as 123456.
        for (std::size_t i = at + kId.size(); i < list.size() && list[i] >= u'0' && list[i] <= u'9' && id < 100000; ++i)
            id = id * 10 + (list[i] - u'0');
        const std::size_t name = element.find(kName);
        const std::size_t nameEnd = name == std::u16string_view::npos ? name : element.find(u'"', name + kName.size());
        names[id] = nameEnd == std::u16string_view::npos
                        ? std::string()
                        : Narrow(std::u16string(element.substr(name + kName.size(), nameEnd - name - kName.size())));
    }
    std::string text;
    for (const auto& [id, name] : names) text += (text.empty() ? "" : ", ") + std::to_string(id) + (name.empty() ? "" : " " + name);
    return text;
}

// The parameters a DTM's own lists write before they open a function for a DTM below it (what
// that function's user interface reads), by the kind of DTM.
enum class Kind { Other, Communication, Module };
// One parameter to write ahead of the open. `what` tells OpenFunctionFor which value to put in,
// and TransientTrouble how to check the value it finds.
struct TransientParameter {
    DWORD id;
    const char* name;
    enum What { DtmTag, ChannelName, PollAddress } what;
};

// Shared by OpenFunctionFor, which writes these parameters in the order given here, and
// TransientTrouble, which checks them. An empty result means the function is not one opened for a
// DTM below: the first refuses it, the second has nothing to check.
std::vector<TransientParameter> TransientsOf(Kind kind, int functionId) {
    using P = TransientParameter;
    if (kind == Kind::Communication && functionId == 3)
        return {P{1008, "the DTM it is for", P::DtmTag}, P{1009, "its channel", P::ChannelName}};
    if (kind != Kind::Module) return {};
    // The ids depend on the kind of DTM as well as on the function: function 3 takes 1027, 1028
    // and 1029 on a module DTM, but 1008 and 1009 on a communication DTM.
    const P dtm{1027, "the DTM it is for", P::DtmTag}, device{1028, "the device's polling address", P::PollAddress},
        channel{1029, "its channel", P::ChannelName};
    switch (functionId) {
    case 3: return {dtm, device, channel};
    case 4: return {dtm, channel};
    case 5: return {device, channel};
    default: return {};
    }
}

// The name a channel gives itself (what the transient parameters name it by); empty for none.
std::u16string ChannelNameOf(IFdtCommunication* channel) {
    CComBSTR name;
    CComPtr<xt::busdtm::IOrvelNexChannel> gateway;
    CComPtr<xt::slotdtm::IHartCommChannel> hart;
    // The two kinds of channel give their name through different interfaces, and the second is
    // tried only when the first is refused. A null channel asks neither.
    if (channel && SUCCEEDED(channel->QueryInterface(xt::busdtm::IID_IOrvelNexChannel, reinterpret_cast<void**>(&gateway))))
        gateway->GetChannelName(&name);
    else if (channel &&
             SUCCEEDED(channel->QueryInterface(xt::slotdtm::IID_IHartCommChannel, reinterpret_cast<void**>(&hart))))
        hart->GetChannelName(&name.m_str);
    return Text(name);
}

std::string Quoted(const std::u16string& text) {
    std::string quoted = "\"";
    quoted += Narrow(text);
    return quoted += '"';
}

// Told by the interfaces the DTM answers to, not by its tag. The communication interface is asked
// first, so it would decide for a DTM that answers both.
Kind KindOf(const FrameHost& host, const std::u16string& systemTag) {
    if (host.Ask<xt::busdtm::IOrvelNexBusDTM>(systemTag)) return Kind::Communication;
    if (host.Ask<xt::slotdtm::IHartGateway>(systemTag)) return Kind::Module;
    return Kind::Other;
}

}  // namespace

// The DTM is asked for its list on each call, so the answer holds for that moment only. `why` may
// be null and is left untouched on success.
bool FrameHost::ListedEnabled(const std::u16string& systemTag, int functionId, std::string* why) {
    auto fail = [why](std::string text) {
        if (why) *why = std::move(text);
        return false;
    };
    CComPtr<IDtm> dtm = Ask<IDtm>(systemTag);
    if (!dtm) return fail("no DTM " + Narrow(systemTag));
    CComBSTR list;
    const HRESULT hr = frame_->Run([&] { return dtm->GetFunctions(CComBSTR(kEveryPhase), &list); });
    if (FAILED(hr) || !list) return fail("the function list failed: " + DescribeHresult(hr));
    switch (FindFunction(list.View(), functionId)) {
    case Listed::No:
        return fail("function " + std::to_string(functionId) + " is not in the function list of " + Narrow(systemTag) +
                    " (" + FunctionNames(list.View()) + ")");
    case Listed::Disabled: return fail("function " + std::to_string(functionId) + " is disabled");
    case Listed::Enabled: break;
    }
    return true;
}

// Opens the function from the frame's side: the list must offer it, then a call document made from
// the id goes to the frame's user interfaces. `invokeId` may be null and is written only on
// success.
bool FrameHost::OpenFunction(const std::u16string& systemTag, int functionId, std::u16string* invokeId,
                             std::string* why) {
    auto fail = [why](std::string text) {
        if (why) *why = std::move(text);
        return false;
    };
    if (!ListedEnabled(systemTag, functionId, why)) return false;
    CComBSTR call;
    HRESULT hr = xt::functions::BuildFunctionCallDoc(functionId, &call);
    if (FAILED(hr)) return fail("the function call failed: " + DescribeHresult(hr));
    VARIANT_BOOL opened = VARIANT_FALSE;
    std::u16string id;
    std::string cause;
    // The work writes its results into locals by reference, so this relies on Run returning only
    // once the work is done.
    hr = frame_->Run(
        [&] { return frame_->UserInterfaces().Open(CComBSTR(systemTag.c_str()), call, &opened, &id, &cause); });
    if (FAILED(hr) || !opened) {
        std::string text = "the user interface of function " + std::to_string(functionId) + " did not open: " +
                           (FAILED(hr) ? DescribeHresult(hr) : cause);
        // What it reads of the DTM that a DTM's list writes for a DTM below it.
        const std::string unset = TransientTrouble(systemTag, functionId);
        // The parameters are looked at only after a failed open, to help explain it; what they
        // hold does not keep the function from being tried.
        return fail(unset.empty() ? text : text + "; " + unset);
    }
    if (invokeId) *invokeId = id;
    return true;
}

// Compares what the DTM's parameters hold now with the topology and the names of its channels.
// Empty text means that no mismatch was found or that there was nothing to check, as with a DTM
// that has no parameter handler.
std::string FrameHost::TransientTrouble(const std::u16string& systemTag, int functionId) {
    const std::vector<TransientParameter> transients = TransientsOf(KindOf(*this, systemTag), functionId);
    CComPtr<IxtFdtParameterHandler4> handler = Ask<IxtFdtParameterHandler4>(systemTag);
    if (transients.empty() || !handler) return {};
    std::string unused;
    std::vector<std::u16string> channelNames;
    for (const DtmChannel& channel : ChannelsOf(*this, systemTag, &unused))
        frame_->Run([&] {
            channelNames.push_back(ChannelNameOf(channel.communication));
            return S_OK;
        });
    std::string trouble;
    for (const TransientParameter& p : transients) {
        CComVariant value;
        frame_->Run([&] { return handler->GetParameterValue(CComVariant(p.id, VT_UI4), &value); });
        // A value that is no string is taken as empty text and goes through the same checks.
        // Neither check applies to the polling address, so that one is read without a verdict.
        const std::u16string text = value.vt == VT_BSTR ? Text(value.bstrVal) : u"";
        std::string problem;
        if (p.what == TransientParameter::ChannelName &&
            std::find(channelNames.begin(), channelNames.end(), text) == channelNames.end())
            problem = Quoted(text) + " names no channel of " + Narrow(systemTag);
        // Only a direct child will do: a tag found elsewhere in the topology is told as a mismatch
        // too.
        if (p.what == TransientParameter::DtmTag) {
            const std::vector<TopologyNode> nodes = events_.Nodes();
            if (std::none_of(nodes.begin(), nodes.end(), [&](const TopologyNode& n) {
                    return n.systemTag == text && n.parentTag == systemTag;
                }))
                problem = Quoted(text) + " names no DTM below " + Narrow(systemTag);
        }
        if (!problem.empty())
            trouble += (trouble.empty() ? "" : ", ") + std::string("parameter ") + std::to_string(p.id) + " (" + p.name +
                       ") " + problem;
    }
    return trouble;
}

// The list, the child's place and its channel's name are checked before any parameter is written.
// The container is asked last, because the user interface reads what was written.
bool FrameHost::OpenFunctionFor(const std::u16string& systemTag, int functionId, const std::u16string& forTag,
                                std::u16string* invokeId, std::string* why) {
    auto fail = [why](std::string text) {
        if (why) *why = std::move(text);
        return false;
    };
    if (!ListedEnabled(systemTag, functionId, why)) return false;
    const std::vector<TransientParameter> transients = TransientsOf(KindOf(*this, systemTag), functionId);
    if (transients.empty())
        return fail("function " + std::to_string(functionId) + " of " + Narrow(systemTag) + " is not opened for a DTM");
    // The DTM it is for, as the run placed it below one of this DTM's channels.
    const std::vector<TopologyNode> nodes = events_.Nodes();
    const auto node = std::find_if(nodes.begin(), nodes.end(), [&](const TopologyNode& n) {
        return n.systemTag == forTag && n.parentTag == systemTag;
    });
    if (node == nodes.end()) {
        std::string below;
        for (const TopologyNode& n : nodes)
            if (n.parentTag == systemTag) below += (below.empty() ? "" : ", ") + Narrow(n.systemTag);
        return fail(Narrow(forTag) + " is no DTM placed below " + Narrow(systemTag) + " (" +
                    (below.empty() ? std::string("none is") : below + (below.find(',') == std::string::npos ? " is" : " are")) +
                    ")");
    }
    std::string channelWhy;
    DtmChannel channel;
    for (const DtmChannel& c : ChannelsOf(*this, systemTag, &channelWhy))
        if (c.path == node->channelPath) channel = c;
    std::u16string channelName;
    frame_->Run([&] {
        channelName = ChannelNameOf(channel.communication);
        return S_OK;
    });
    // Each non-empty set from TransientsOf includes the channel's name, so without one no function
    // can be opened this way.
    if (channelName.empty())
        return fail(Narrow(forTag) + " sits below no channel of " + Narrow(systemTag) + " that names itself");
    // As the DTM's own lists do: the parameters its user interface reads, then the function
    // container's open, which has the frame open it.
    for (const TransientParameter& p : transients) {
        CComVariant value;
        switch (p.what) {
        case TransientParameter::DtmTag: value = CComVariant(CComBSTR(forTag.c_str())); break;
        case TransientParameter::ChannelName: value = CComVariant(CComBSTR(channelName.c_str())); break;
        case TransientParameter::PollAddress: {
            // The topology nodes are not used for the polling address: the channel is asked for
            // its children and the right one is found by its tag. A negative address counts as
            // none.
            const std::vector<ChannelChild> children = HartChannelChildren(channel);
            const auto child = std::find_if(children.begin(), children.end(),
                                            [&](const ChannelChild& c) { return c.systemTag == forTag; });
            if (child == children.end() || child->address < 0)
                return fail("the channel of " + Narrow(forTag) + " gives no polling address for it");
            value = CComVariant(static_cast<BYTE>(child->address));
            break;
        }
        }
        // The first parameter that cannot be written ends the attempt before the container is
        // asked, so the function is not opened on an incomplete set.
        if (!SetParameterValue(systemTag, p.id, value, why)) return false;
    }
    CComPtr<IxtFdtActiveXContainer> container = Ask<IxtFdtActiveXContainer>(systemTag);
    if (!container) return fail(Narrow(systemTag) + " has no function container that opens user interfaces");
    std::u16string id;
    std::string cause;
    frame_->Run([&] {
        // Here the DTM starts the open, through its container, while OpenFunction has the frame do
        // it. Success is judged by the id that comes back, not by the flag the container sets: an
        // empty id means nothing opened.
        id = frame_->UserInterfaces().OpenThroughDtm(
            [&] {
                VARIANT_BOOL opened = VARIANT_FALSE;
                return container->SendOpenActiveX(functionId, &opened);
            },
            &cause);
        return S_OK;
    });
    if (id.empty()) return fail("the user interface of function " + std::to_string(functionId) + " for " + Narrow(forTag) +
                                " did not open: " + cause);
    if (invokeId) *invokeId = id;
    return true;
}

std::vector<OpenUserInterface> FrameHost::UserInterfaces() const {
    std::vector<OpenUserInterface> open;
    // The list is copied inside Run, like the other uses of the frame's user interfaces here. The
    // caller gets the state of that moment, and an interface may open or close before it is read.
    frame_->Run([&] {
        open = frame_->UserInterfaces().OpenUserInterfaces();
        return S_OK;
    });
    return open;
}

}  // namespace xt::frame
