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
#include "step_failure.h"
#include "wait_notice.h"

namespace xt::frameprogram {

bool ScanTheModules(xt::frame::FrameHost& host, const Options& o, std::vector<xt::frame::IoCardInfo>* modules) {
    StepRequest request;
    request.busErrorsBefore = host.Events().ErrorsOf(xt::frame::kBusDtmTag).size();
    request.reading = CardReadAccount;
    request.seen = Seen::NoAnswer;
    request.accountWaitMs = kAccountMarginMs;
    request.timeoutMs = o.timeoutMs;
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
    if (!scanned && !Stopping(host)) AwaitTheAccount(host.Events(), request, {});
    const std::vector<xt::frame::HeldTell> told = host.Events().ReleaseTells();
    const xt::frame::HeldTell* cause = nullptr;
    if (!scanned)
        for (const xt::frame::HeldTell& t : told)
            if (t.error && t.systemTag == xt::frame::kBusDtmTag && CardReadAccount(t.text)) cause = &t;
    for (const xt::frame::HeldTell& t : told)
        if (&t != cause) Say(t.Lines());
    if (scanned) return true;
    // What the scan saw: its wait ran out, or the channel's answer, which says no more than "error"
    // where the loss says it all.
    request.ownWords =
        why == xt::frame::ScanUnansweredWithin(bound) ? "the scan did not end within the run's wait of " + Seconds(bound) : why;
    if (why != "the gateway channel answered \"error\"") request.seenOfALoss = request.ownWords;
    const StepFailure failure = WhyTheStepFailed(host.Events(), request, Say);
    if (failure.kind != StepFailure::Kind::Stopped)
        Say(xt::frame::ToldLines("Module scan of the gateway channel failed: ", failure.cause));
    return false;
}

}  // namespace xt::frameprogram
