#include "address_change.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>

#include "controller_lost.h"
#include "step_failure.h"
#include "framehost/hart_scan.h"
#include "program_output.h"
#include "road_bounds.h"
#include "wait_notice.h"

namespace xt::frameprogram {
namespace {

// What the host knows of a failed change beside its result.
struct ChangeFacts {
    BYTE from = 0, to = 0;
    bool sourceScanned = false;    // the scan before asked the first address
    bool sourceFound = false;      // and found a device there
    bool probeUnanswered = false;  // the module DTM told that a command 0 before command 6 brought no answer
    bool writeUnanswered = false;  // the module DTM told that command 6 brought no good answer
    bool checkUnanswered = false;  // and that the device answered it, but the check at the second address did not come
    std::string writeRefused{};    // what the module DTM told of the device's refusal of command 6
};

struct Failure {
    std::string cause;
    bool mayHaveMoved = true;  // false once the device is known not to have moved
    // Why no device moved, where none did; none: the change ended before its command 6.
    std::string stayed{};
};

// What the change saw where a command 0 of it before command 6 brought no answer.
std::string ProbeUnanswered(const ChangeFacts& c) {
    return "a command 0 of the change before its command 6 (write polling address " + std::to_string(c.to) +
           ") brought no answer";
}

// The result 0xD0120003 stands for every step of the change after the device at the first address
// was asked for (command 0 there, command 6, command 0 at the second address), which the channel
// does not tell apart: what the scan before found and what the module DTM told narrow it down.
Failure Explain(HRESULT hr, const ChangeFacts& c) {
    const std::string f = std::to_string(c.from), t = std::to_string(c.to);
    const std::string meaning = xt::frame::ChangeAddressMeaning(hr);
    switch (hr) {
    case xt::frame::kChangeTargetExists:
        return {meaning + " (a field device answers at polling address " + t + ")", false};
    case xt::frame::kChangeNoSource:
        return {meaning + " (the answer at polling address " + f + " is too short for a field device's identity)",
                false};
    case xt::frame::kChangeDeviceHasConnection:
        return {meaning + " (a device DTM is connected to the field device at polling address " + f + ")", false};
    case xt::frame::kChangeNoChannel: return {meaning, false};
    case xt::frame::kChangeNoDeviceAtNewAddress:
        return {meaning + " (after command 6 the answer at polling address " + t +
                    " is too short for a field device's identity)",
                true};
    case xt::frame::kChangeFailed:
        if (c.probeUnanswered) return {ProbeUnanswered(c), false};
        if (c.writeUnanswered)
            return {"the field device at polling address " + f +
                        " gave no answer, or a bad one, to command 6 (write polling address " + t + ")",
                    true};
        if (!c.writeRefused.empty())
            return {c.writeRefused, false,
                    "the field device refused command 6 (write polling address " + t + ") and stays at polling "
                    "address " + f};
        if (c.sourceFound)
            return {"the field device at polling address " + f + " did not take polling address " + t +
                        " (command 6 failed), or did not answer at " + t + " afterwards as the same device",
                    true};
        if (c.sourceScanned)
            return {"no field device answered command 0 at polling address " + f +
                        " (the scan before found none there)",
                    false};
        return {"no field device answered command 0 at polling address " + f + ", or it did not take polling address " +
                    t + " (command 6 failed), or did not answer at " + t + " afterwards as the same device (the scan " +
                    "before did not ask " + f + ")",
                true};
    default: return {meaning, true};
    }
}

// What the change saw of a lost controller of which the communication DTM told no account: what
// the module DTM told of its command 6, or that it told nothing.
std::string SeenOfALoss(const ChangeFacts& c) {
    const std::string f = std::to_string(c.from), t = std::to_string(c.to);
    const std::string write = "command 6 (write polling address " + t + ")";
    if (c.probeUnanswered) return ProbeUnanswered(c);
    if (c.checkUnanswered)
        return "the field device at polling address " + f + " answered " + write + ", then command 0 at " + t +
               " could not check the move";
    if (c.writeUnanswered) return write + " to the field device at polling address " + f + " brought no answer";
    return "the module DTM told nothing of its " + write;
}

// The line that closes a failed change's account: whether the device moved, and where that shows
// (noScan: why no scan of the bus follows the change, where none does).
std::string WhetherMoved(const Failure& failure, const ChangeFacts& c, BYTE scanTo, const std::string& noScan) {
    const std::string t = std::to_string(c.to);
    if (!failure.mayHaveMoved)
        return "no device moved: " + (failure.stayed.empty() ? "the change ended before its command 6 (write polling "
                                                               "address " + t + "), which never went out"
                                                             : failure.stayed);
    const std::string unknown = "whether the device moved to polling address " + t + " is unknown";
    if (!noScan.empty()) return unknown + ": " + noScan;
    if (c.to > scanTo)
        return unknown + ": the scan of the bus after the change asks polling addresses 0 to " +
               std::to_string(scanTo) + " only";
    return unknown + " until the scan of the bus after the change";
}

}  // namespace

bool ChangeAddressAndScanAfter(xt::frame::FrameHost& host, const Options& o, ModuleDevices& m, bool* moved) {
    const auto [from, to] = *o.changeAddress;
    Say("");
    Say("Address change on " + ChannelName(m, o.channel) + ": polling address " + std::to_string(from) + " to " +
        std::to_string(to));
    const std::size_t errorsBefore = ErrorsTold(host, m);
    const std::size_t busErrorsBefore = host.Events().ErrorsOf(xt::frame::kBusDtmTag).size();
    const HRESULT hr = [&] {
        // The change asks command 0 at both addresses, then command 6 and command 0 at the new one.
        xt::frame::WaitNotice notice(Say, "  waiting for the field device (" +
                                              xt::frame::ModuleCommandsText(o.timeoutMs, "the change's four commands") +
                                              ")");
        return xt::frame::ChangeDeviceAddress(host, m.channels[o.channel], from, to);
    }();
    *moved = hr == S_OK;
    if (hr == S_OK) {
        Say("  " + xt::frame::ChangeAddressMeaning(hr));
        if (to > o.scanTo)
            Say("  polling address " + std::to_string(to) + " is above the scan of the bus after the change, which "
                "asks polling addresses 0 to " + std::to_string(o.scanTo) + ": it does not show the device there "
                "(--scan-to " + std::to_string(to) + " does)");
    } else {
        ChangeFacts facts{from, to, from <= o.scanTo};
        facts.sourceFound = std::any_of(m.found[o.channel].begin(), m.found[o.channel].end(),
                                        [&](const xt::frame::HartDeviceHit& d) { return d.pollAddress == from; });
        facts.probeUnanswered =
            !ChannelErrorsTold(host, m, o.channel, errorsBefore, "brought no answer from the controller: the change "
                                                                 "ended before its command 6").empty();
        facts.writeUnanswered =
            !ChannelErrorsTold(host, m, o.channel, errorsBefore, "brought no answer or a bad one").empty();
        facts.checkUnanswered =
            !ChannelErrorsTold(host, m, o.channel, errorsBefore, "answered command 6 (write polling address").empty();
        const auto refused = ChannelErrorsTold(host, m, o.channel, errorsBefore, " refused polling address ");
        if (!refused.empty()) facts.writeRefused = refused.back();
        // Why the change failed is the rule's: the road's account of the change's command where
        // the communication DTM told one, the module DTM's result and what it told where the
        // devices answered. The module DTM tells each of the change's commands that brought no
        // answer from the controller (a command 0 before command 6, command 6, the check after
        // it): only such a change waits for the road's account, and for a loss; one it told
        // nothing of had each command answered through the controller.
        const bool unanswered = facts.probeUnanswered || facts.writeUnanswered || facts.checkUnanswered;
        const Failure own = Explain(hr, facts);
        StepRequest request;
        request.busErrorsBefore = busErrorsBefore;
        request.seen = unanswered ? Seen::NoAnswer : Seen::Answer;
        request.accountWaitMs = kAccountMarginMs;
        request.timeoutMs = o.timeoutMs;
        request.ownWords = own.cause;
        request.seenOfALoss = SeenOfALoss(facts);
        if (facts.checkUnanswered)
            request.beforeLoss = "the field device at polling address " + std::to_string(from) +
                                 " answered command 6 (write polling address " + std::to_string(to) + "), then ";
        const StepFailure why = WhyTheStepFailed(host.Events(), request, Say);
        const bool stopping = why.kind == StepFailure::Kind::Stopped;
        const bool lost = why.kind == StepFailure::Kind::Lost;
        // Where the road ended the change, command 6 went out only where the module DTM told of it.
        Failure failure = why.kind == StepFailure::Kind::Device ? own
                          : stopping ? Failure{"the run was asked to stop during the change"}
                                     : Failure{why.cause, facts.writeUnanswered || facts.checkUnanswered};
        char code[16];
        std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(hr));
        // The words lead, the module DTM's result trails.
        Say("  address change failed: " + failure.cause + " (result " + code + ")");
        // A stop ends the change where it is, command 6 may have gone out before it: the module
        // DTM tells nothing of a command its caller ended.
        Say("  " + WhetherMoved(failure, facts, o.scanTo,
                                stopping ? "the run stopped during the change, and no scan of the bus follows it"
                                : lost   ? "without the controller no scan of the bus follows the change"
                                         : ""));
        if (stopping || lost) {
            Say("  stopped: " + StopCause(why));
            return false;
        }
    }
    std::string stopped;
    if (ScanBusAfterChange(host, o, m, &stopped)) return true;
    Say("  stopped: " + stopped);
    return false;
}

}  // namespace xt::frameprogram
