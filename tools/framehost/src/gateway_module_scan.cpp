#include "gateway_module_scan.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "controller_lost.h"
#include "diagnosis.h"
#include "framehost/module_scan.h"
#include "framehost/told_lines.h"
#include "hartipmessage.h"
#include "module_scan_bound.h"
#include "orvelhartserver.h"
#include "program_output.h"
#include "road_bounds.h"
#include "wait_notice.h"

namespace xt::frameprogram {
namespace {

// How the communication DTM begins its account of a card read that failed, and of one it lost
// with the link to the controller.
constexpr std::string_view kCardReadFailed = "unable to read IO card configuration: ";
constexpr std::string_view kCardReadLost =
    "unable to read IO card configuration, the connection to the controller is lost: ";

bool TellsOfTheCardRead(const std::string& error) {
    return error.starts_with(kCardReadFailed) || error.starts_with(kCardReadLost);
}

}  // namespace

bool ScanTheModules(xt::frame::FrameHost& host, const Options& o, std::vector<xt::frame::IoCardInfo>* modules) {
    const std::size_t readsToldBefore = [&] {
        const std::vector<std::string> errors = host.Events().ErrorsOf(xt::frame::kBusDtmTag);
        return static_cast<std::size_t>(std::count_if(errors.begin(), errors.end(), TellsOfTheCardRead));
    }();
    // The DTM's account of a failed read is held: it is the failure's cause, printed in its line.
    host.Events().HoldTells({xt::frame::kBusDtmTag});
    std::string why;
    const DWORD bound = ModuleScanBoundMs(o.timeoutMs);
    const bool scanned = [&] {
        // The promise is the link's own bound for the read; the run's wait (bound) lies past it, so
        // that the read ends by the link's doing and is named by what it met.
        const xt::frame::WaitNotice notice(
            Say, xt::frame::NamedWait{
                     "  waiting for the module scan of the gateway channel",
                     ", which reads the controller's I/O cards (command 128): " +
                         xt::frame::AnswerTimeOutText(o.timeoutMs) +
                         ", a read left unanswered sent again on a new session up to three times, a delayed "
                         "answer asked for again up to " +
                         std::to_string(SHartLinkTiming().delayedPollLimit) + " times on each of two sends (up to " +
                         Seconds(static_cast<DWORD>(xt::frame::RequestMs(o.timeoutMs))) + ", and " +
                         Minutes(xt::frame::DelayedAnswerMs()) + " more where the controller delays its answer)"});
        return xt::frame::ScanModules(host, bound, modules, &why);
    }();
    // Told from the DTM's thread as its scan is answered from the channel's: it may come just
    // after, and after its notice of a lost controller.
    if (!scanned && !Stopping(host))
        host.Events().WaitForErrorsOf(xt::frame::kBusDtmTag, readsToldBefore + 1, kAccountMarginMs, TellsOfTheCardRead);
    const std::vector<xt::frame::HeldTell> told = host.Events().ReleaseTells();
    const xt::frame::HeldTell* cause = nullptr;
    if (!scanned)
        for (const xt::frame::HeldTell& t : told)
            if (t.error && TellsOfTheCardRead(t.text)) cause = &t;
    for (const xt::frame::HeldTell& t : told)
        if (&t != cause) Say(t.Lines());
    if (scanned) return true;
    if (Stopping(host)) return false;
    const std::string failed = "Module scan of the gateway channel failed: ";
    // A read the controller refused, or that a session left unanswered, is the whole cause: the
    // controller is still there.
    if (cause && cause->text.starts_with(kCardReadFailed)) {
        Say(xt::frame::ToldLines(failed, cause->text));
        return false;
    }
    // The loss leads, then what the read met on its way there; without the DTM's account, what
    // the scan said, unless the loss says more than its "error".
    std::string account;
    if (cause) account = AccountWithTimeOut(cause->text.substr(kCardReadLost.size()), o.timeoutMs);
    else if (why == xt::frame::ScanUnansweredWithin(bound))
        account = "the scan did not end within the run's wait of " + Seconds(bound);
    else account = why;
    const bool lost = ControllerLost(host, o);
    if (lost && !cause && why == "the gateway channel answered \"error\"") account.clear();
    Say(failed + (lost ? ControllerFault(true, true) + (account.empty() ? "" : "; " + account) : account));
    return false;
}

}  // namespace xt::frameprogram
