#include "device_command.h"

#include <vector>

#include "controller_lost.h"
#include "diagnosis.h"
#include "framehost/road.h"
#include "program_output.h"
#include "road_bounds.h"
#include "step_failure.h"
#include "wait_notice.h"
#include "xtfdt_connectionbounds.h"

namespace xt::frameprogram {
std::string DeviceWait::Text() const {
    const std::string bound = roadBound ? ", a module DTM's bound for a command" : "";
    if (commands == 1) return "up to " + Seconds(promisedMs) + bound;
    return "up to " + Seconds(promisedMs * commands) + ": " + Seconds(promisedMs) + bound + ", for each of up to " +
           std::to_string(commands) + " commands";
}

DeviceWait DeviceWaitFor(DWORD timeoutMs) {
    constexpr DWORD kRoadBoundMs = xt::connection::kServiceCallWait;
    DeviceWait wait;
    const ULONGLONG asked = 3ull * timeoutMs;
    wait.roadBound = asked >= kRoadBoundMs;
    wait.promisedMs = wait.roadBound ? kRoadBoundMs : static_cast<DWORD>(asked);
    wait.boundMs = wait.promisedMs + (wait.roadBound ? kAccountMarginMs : 0);
    return wait;
}

DeviceWait ConnectWaitFor(DWORD timeoutMs) {
    DeviceWait wait;
    wait.promisedMs = static_cast<DWORD>(xt::frame::ModuleCommandMs(timeoutMs));
    wait.roadBound = wait.promisedMs == xt::connection::kServiceCallWait;
    wait.commands = kConnectCommands;
    wait.boundMs = wait.promisedMs * wait.commands + kAccountMarginMs;
    return wait;
}

RoadAnswer AskOverTheRoad(xt::frame::FrameHost& host, xt::frame::HartDeviceDtm& device, BYTE command,
                          const DeviceWait& wait) {
    const std::size_t errorsBefore = host.Events().ErrorsOf(xt::frame::kBusDtmTag).size();
    // The communication DTM tells the frame what became of the command before the device DTM
    // hears how it ended: held, so the account leads the command's outcome instead of preceding it.
    host.Events().HoldTells({xt::frame::kBusDtmTag});
    RoadAnswer road;
    road.busErrorsBefore = errorsBefore;
    road.answer = [&] {
        xt::frame::WaitNotice notice(Say, "    waiting for the field device's answer (" + wait.Text() + ")");
        return device.Command(command, {}, wait.boundMs);
    }();
    // The road's account of a command that brought no answer may still be on its way: where the
    // device DTM gave the command up, the communication DTM ends its work for it at once (or after
    // the exchange it is in) and tells what the controller did meanwhile; where the road ended it
    // (a module DTM's bound, a refusal, a lost controller), the account comes from another thread
    // as the device DTM hears of the end. The wait is for the account itself: the notice of a
    // disturbed connection, from the link's thread, may come before it. A wait that lasts says so.
    if (!road.answer.delivered) {
        StepRequest request;
        request.busErrorsBefore = errorsBefore;
        request.seen = Seen::NoAnswer;
        request.accountWaitMs = road.answer.gaveUp ? wait.promisedMs : road.answer.aborted ? wait.accountMarginMs : 0;
        std::optional<xt::frame::WaitNotice> notice;
        if (request.accountWaitMs != 0)
            notice.emplace(Say, "    waiting for the communication DTM to tell how it ended the command (up to " +
                                    Seconds(request.accountWaitMs) + ")");
        AwaitTheAccount(host.Events(), request, {});
    }
    const std::vector<xt::frame::HeldTell> told = host.Events().ReleaseTells();
    // The communication DTM's account of the command, told last, is the cause; what else it told
    // (its notice of a lost controller, say) is printed as it came.
    // The account of a command lost with the controller is the outcome's too: it leads it.
    const xt::frame::HeldTell* cause = nullptr;
    const xt::frame::HeldTell* lost = nullptr;
    if (!road.answer.delivered)
        for (const xt::frame::HeldTell& t : told) {
            if (!t.error || t.systemTag != xt::frame::kBusDtmTag) continue;
            const std::optional<Account> account = DeviceCommandAccount(t.text);
            if (account && account->kind == Account::Kind::Lost) lost = &t;
            else cause = account ? &t : nullptr;
        }
    for (const xt::frame::HeldTell& t : told)
        if (&t != cause && &t != lost) Say(t.Lines());
    if (cause) road.cause = xt::frame::LastTryFirst(cause->text);
    if (lost) road.lostOnItsWay = xt::frame::LostWithTheLink(lost->text);
    return road;
}

}  // namespace xt::frameprogram
