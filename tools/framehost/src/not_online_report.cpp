#include "not_online_report.h"

#include <filesystem>
#include <optional>
#include <system_error>

#include "controller_lost.h"
#include "diagnosis.h"
#include "framehost/frame.h"
#include "framehost/road.h"
#include "platform/com_creation.h"
#include "platform/com_ptr.h"
#include "platform/guid_text.h"
#include "platform/module.h"
#include "platform/registry.h"
#include "platform/registry_read.h"
#include "program_output.h"
#include "release_all.h"
#include "road_bounds.h"
#include "step_failure.h"
#include "wait_notice.h"

namespace xt::frameprogram {

namespace {

// The library the registry names for a class, or the empty text.
std::string RegisteredLibrary(REFCLSID clsid) {
    const std::string path = "CLSID\\" + xt::FormatBracedGuid(clsid) + "\\InprocServer32";
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return {};
    std::string library = xt::ReadRegistryString(key, "", 4096).value_or(std::string());
    RegCloseKey(key);
    return library;
}

// The cause of the "Not online" line. The time named is the wait each answer had, not the time
// going online took.
std::string NotOnlineCause(const xt::frame::Cause& cause, bool toldByTheDtm, DWORD timeoutMs) {
    using Kind = xt::frame::Cause::Kind;
    if (cause.lost) {
        // Told as every later step tells a request lost with the controller: the loss first.
        StepRequest request;
        request.timeoutMs = timeoutMs;
        return DecideStepFailure({false, Account{Account::Kind::Lost, cause.text}}, request).cause;
    }
    switch (cause.kind) {
    case Kind::None: return "the controller answers now; it did not while the DTM went online";
    case Kind::TimedOut:
        // A controller that keeps delaying its answer answers each poll, but never with the answer.
        return std::string("no ") + (cause.text.find("still delayed") != std::string::npos ? "final " : "") +
               "answer (" + xt::frame::AnswerTimeOutText(timeoutMs) + ", " +
               (toldByTheDtm ? "on the communication DTM's session" : "the DTM's and the host's own") + "): " +
               cause.text;
    default: return cause.text;
    }
}

}  // namespace

void ReportNotCreated(const std::string& why) {
    CLSID clsid{};
    const std::string remedy = "register the DTM libraries with \"dtmreg register\" (libBusDTM.so, libSlotDtm.so "
                               "and libLinkAgent.so, where they are now)";
    const std::string progId = xt::frame::Narrow(xt::frame::kBusDtmProgId);
    std::error_code ignored;
    if (FAILED(CLSIDFromProgID(xt::frame::kBusDtmProgId, &clsid))) {
        Say("Not online: the communication DTM's class " + progId + " is not registered: " + remedy);
    } else if (const std::string library = RegisteredLibrary(clsid);
               !library.empty() && !std::filesystem::exists(library, ignored)) {
        const std::filesystem::path folder = std::filesystem::path(library).parent_path();
        Say("Not online: the communication DTM's class " + progId + " is registered with " + library +
            (std::filesystem::exists(folder, ignored) ? ", which is not there"
                                                       : ", whose folder " + folder.string() + " is not there"));
        Say("  " + remedy);
    } else {
        Say("Not online: the communication DTM cannot be created: " + why);
        Say("  " + remedy);
    }
}

void ReportNotOnline(xt::frame::FrameHost& host, const Options& o, std::uint32_t address, const std::string& why) {
    // The DTM's refusal of its communication is what every failure to go online looks like from the
    // frame: only a reason of the DTM's own adds to the cause the DTM told.
    const bool refused = why == "the communication was refused by the DTM";
    const auto sayVerdict = [&](const xt::frame::Cause& cause, bool toldByTheDtm) {
        Say("Not online: " + NotOnlineCause(cause, toldByTheDtm, o.timeoutMs));
        if (!refused) Say("  the communication DTM: " + why);
    };
    // A DTM that refuses its communication has told why before it refused, but from its own
    // thread: the account may reach the frame after the refusal. The bound only guards against a
    // DTM that refused without one.
    if (refused)
        host.Events().WaitForErrorsOf(xt::frame::kBusDtmTag, 1, kAccountMarginMs, xt::frame::EndsGoingOnline);
    // The DTM gave up going online with its cause: the verdict comes where the step failed, before
    // the release.
    const std::optional<xt::frame::Cause> learnt =
        xt::frame::CauseTheDtmLearnt(host.Events().ErrorsOf(xt::frame::kBusDtmTag));
    if (learnt) sayVerdict(*learnt, true);
    std::string library;
    if (CComPtr<IUnknown> dtm = host.Dtm(xt::frame::kBusDtmTag))
        // The object's interface table lies in the library that made it.
        library = xt::ModulePath(xt::ModuleFromAddress(*reinterpret_cast<void* const*>(dtm.p)));
    // The going online's requests ended with its start.
    ReleaseAll(host, o, RequestsLeft::None);
    if (!library.empty()) xt::frame::WaitUntilLibraryUnused(library, 2000);
    if (learnt) return;
    // Without it, the cause is looked for once the DTM is released: the DTM may tell it on its way
    // out, and a server of one session at a time answers the host's own only then.
    const std::optional<xt::frame::Cause> told =
        xt::frame::CauseTheDtmLearnt(host.Events().ErrorsOf(xt::frame::kBusDtmTag));
    const xt::frame::Cause cause = told ? *told : [&] {
        xt::frame::WaitNotice notice(Say, "  asking the controller once more, on a session of the host's own (a time-out of " +
                                              Seconds(o.timeoutMs) + " for each answer, up to " +
                                              Seconds(static_cast<DWORD>(xt::frame::OwnSessionMs(o.timeoutMs))) +
                                              ", and " + Minutes(xt::frame::DelayedAnswerMs()) +
                                              " more where the controller delays its answer)");
        return xt::frame::WhyControllerUnusable(address, o.controller.port, o.timeoutMs);
    }();
    sayVerdict(cause, told.has_value());
}

}  // namespace xt::frameprogram
