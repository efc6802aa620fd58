// kestro-frame's address change against a controller that falls silent at the change's command 6,
// or goes away at one of its commands 0 before it, each line stamped as it comes: the run ends
// where the road ends the change's command and the scan of the bus after it, with no wait for a
// loss nothing will find, and a change the lost controller ended names the loss first, then what
// its command met and the time-out it waited. After a loss every DTM is released within what the
// release's notice promises, and no module DTM goes online below a communication DTM gone offline.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "controller_sim/config_parser.h"
#include "controller_sim/controller_sim.h"
#include "frame_wait_checks.h"
#include "module_bound_wait.h"
#include "program_runner.h"
#include "received_commands.h"
#include "stamped_lines.h"

namespace xt::test {
namespace {

const std::string kChangedChannel = "MODULE-U0-S3 (card 1), channel 0 (HartCommChannel1)";
const std::string kWaitForTheLoss = "waiting for the communication DTM to go offline";
// The notices of the change's wait and of the scan of the bus after it, by the words their lines
// that say they still wait begin with too.
const std::string kChangeWait = "waiting for the field device (";
const std::string kScanWait = "waiting for the scan of MODULE-U0-S3 (card 1), channel 0";

// What falls silent at the change's command 6, that command included: the commands alone (the
// controller keeps its sessions), or every message (a new session's request goes unanswered too).
enum class Silence { Commands, Everything };

// The demo's controller moving its device at polling address 5 of card 1's channel 0 to 9, silent
// from the change's command 6 on; the frame's scans ask polling address 0 only.
StampedRun ChangeAddressFallingSilent(Silence silence, const char* timeout) {
    sim::SimConfig config = sim::LoadConfigFile(XT_DEMO_CONFIG);
    sim::Misbehaviour unanswered;
    unanswered.noAnswer = true;
    // The observer sees a message before its answer is chosen: command 6 itself is left so here.
    sim::Misbehaviour commandSix = unanswered;
    commandSix.match.command = 77;
    commandSix.match.subCommand = 6;
    config.misbehaviours.push_back(commandSix);
    sim::ControllerSim controller(config);
    auto silent = std::make_shared<std::atomic<bool>>(false);
    controller.SetObserver([&controller, silence, unanswered, silent](const sim::ReceivedMessage& m) {
        if (DeviceCommand(m) != 6 || silent->exchange(true)) return;
        sim::Misbehaviour more = unanswered;
        controller.AddMisbehaviour(more);  // the commands
        if (silence == Silence::Commands) return;
        for (const std::uint8_t id : {0, 1, 2}) {  // session initiate and close, keep-alive
            more.match.messageId = id;
            controller.AddMisbehaviour(more);
        }
    });
    controller.Start();
    Program run(XT_KESTRO_FRAME_PROGRAM, {"--controller", "127.0.0.1:" + std::to_string(controller.Port()),
                                          "--scan-to", "0", "--timeout", timeout, "--change-address", "5", "9"});
    StampedRun stamped = ReadStamped(run);
    controller.Stop();
    return stamped;
}

// How the controller goes away at the change's commands 0, before its command 6: killed as it
// receives the command 0 to the given polling address (it drops its connections and takes no new
// one), or silent from the message after it on (the simulator chooses a message's answer before its
// observer sees it), a new session's request included.
enum class Gone { Killed, Silent };

StampedRun ChangeAddressLosingTheControllerAt(Gone gone, int pollAddress) {
    sim::ControllerSim controller(sim::LoadConfigFile(XT_DEMO_CONFIG));
    auto done = std::make_shared<std::atomic<bool>>(false);
    // The frame's scans ask polling address 0 only: a command 0 to polling address 5 or 9 is the
    // change's (to 9 first, whether that address is free, then to 5).
    controller.SetObserver([&controller, gone, pollAddress, done](const sim::ReceivedMessage& m) {
        if (DeviceCommand(m) != 0 || ShortFramePollAddress(m) != pollAddress || CardAndChannel(m) != std::pair(1, 0) ||
            done->exchange(true))
            return;
        if (gone == Gone::Killed) {
            controller.SetRefuseConnections(true);
            controller.DropConnections();
            return;
        }
        sim::Misbehaviour unanswered;
        unanswered.noAnswer = true;
        controller.AddMisbehaviour(unanswered);
        for (const std::uint8_t id : {0, 1, 2}) {
            unanswered.match.messageId = id;
            controller.AddMisbehaviour(unanswered);
        }
    });
    controller.Start();
    Program run(XT_KESTRO_FRAME_PROGRAM, {"--controller", "127.0.0.1:" + std::to_string(controller.Port()),
                                          "--scan-to", "0", "--timeout", "2000", "--change-address", "5", "9"});
    StampedRun stamped = ReadStamped(run);
    controller.Stop();
    return stamped;
}

// The run ended, and failed. How soon its lines come is not the rows': the reader's bound on each
// line is the hang guard.
void ExpectFailed(const StampedRun& run) {
    const std::string out = run.Text();
    EXPECT_TRUE(run.outputEnded) << out;
    EXPECT_EQ(1, run.status) << out;
}

// With the longest time-out a person may give, the module DTM gives command 6 up at its bound while
// the link would still wait for the answer, and the road ends the command with it; so again for
// the first command of the scan after the change. Nothing more goes to the controller, so nothing
// finds it lost: the run ends at the scan's failure, within the bounds the two notices promise,
// and never waits for a loss. Each of the two long waits is told all the while.
TEST(AddressChangeProgram, ALostControllerAtTheLongestTimeOutEndsWithinTheCommandsBoundAndTheScans) {
    const StampedRun run = ChangeAddressFallingSilent(Silence::Commands, "60000");
    const std::string out = run.Text();
    ExpectFailed(run);
    EXPECT_FALSE(Has(out, kWaitForTheLoss)) << out;
    ExpectAWaitToldAllTheWhile(run, kChangeWait, 1, out);
    ExpectAWaitToldAllTheWhile(run, kScanWait, 1, out);
    const StampedLine* change =
        run.FirstStartingWith("Address change on " + kChangedChannel + ": polling address 5 to 9");
    const StampedLine* failed = run.FirstStartingWith("  address change failed");
    const StampedLine* scanFailed = run.FirstStartingWith("  " + kChangedChannel + ": scan failed: ");
    ASSERT_TRUE(change && failed && scanFailed) << out;
    // The command and the scan's first command each end at the module DTM's bound, as promised.
    const std::optional<double> command = BoundPromised(run.Texts(), kChangeWait);
    const std::optional<double> scan = BoundPromised(run.Texts(), kScanWait);
    ASSERT_TRUE(command && scan) << out;
    EXPECT_TRUE(EndedAtTheModuleDtmsBound(scanFailed->text)) << out;
    // The controller left the command 77 that carried command 6 unanswered: it is named, not the
    // device, and the module DTM's result comes after the words.
    const std::string changeUnanswered =
        "  address change failed: the controller did not answer: the command to a field device (command 6, carried in "
        "the gateway's command 77) went unanswered for ";
    EXPECT_TRUE(failed->text.starts_with(changeUnanswered)) << out;
    EXPECT_TRUE(EndedAtTheModuleDtmsBound(failed->text, changeUnanswered)) << out;
    EXPECT_TRUE(failed->text.ends_with(" (result 0xD0120003)")) << out;
    EXPECT_LE(SecondsOf(run.ended - change->at), 1.5 * (*command + *scan)) << out;
    // Nothing came back from the controller, so where the device is nobody knows.
    EXPECT_TRUE(Has(out, "\n  whether the device moved to polling address 9 is unknown")) << out;
}

// With the default time-out, the link gives command 6 up and opens a new session for it, whose
// request goes unanswered: the communication DTM goes offline. The change's failure says so in the
// words of a scan's failure (the loss, what the command met, the time-out), the module DTM's
// result after them, and what is known of the device.
TEST(AddressChangeProgram, ALostControllerIsNamedFirstThenWhatTheCommandMetAndTheTimeOut) {
    const StampedRun run = ChangeAddressFallingSilent(Silence::Everything, "5000");
    const std::string out = run.Text();
    ExpectFailed(run);
    EXPECT_TRUE(Has(out, "\n  address change failed: the connection to the controller is lost (the communication DTM "
                         "is offline); the command to a field device (command 6, carried in the gateway's command 77) "
                         "went unanswered; then connected, but the session request went unanswered (a time-out of "
                         "5.0 s for each answer) (result 0xD0120003)\n"
                         "  whether the device moved to polling address 9 is unknown: without the controller no scan "
                         "of the bus follows the change\n"))
        << out;
}

// The seconds the release's notice promises at most, where the release lasted long enough for one:
// its requests' longest bound, then its close's; none without a notice.
std::optional<double> ReleasePromise(const StampedRun& run) {
    const std::optional<std::string> notice = NoticeBeginning(run.Texts(), "waiting for the release: ");
    if (!notice) return std::nullopt;
    std::vector<double> bounds;
    for (std::size_t at = notice->find(" s"); at != std::string::npos; at = notice->find(" s", at + 1)) {
        const std::size_t start = notice->find_last_not_of("0123456789.", at - 1) + 1;
        if (start < at) bounds.push_back(std::stod(notice->substr(start, at - start)));
    }
    if (bounds.empty()) return std::nullopt;
    const double close = bounds.back();
    bounds.pop_back();
    return close + (bounds.empty() ? 0.0 : *std::max_element(bounds.begin(), bounds.end()));
}

// Every DTM released after a loss, within what the release's notice promises where it said one
// (from the empty line that begins the release to the communication DTM's release), none of their
// objects left, and no module DTM online below the communication DTM once it went offline.
void ExpectReleasedAfterTheLoss(const StampedRun& run, const std::string& what) {
    for (const char* tag : {"MODULE-U0-S3", "MODULE-U2-S11", "KESTRO-7300"})
        EXPECT_TRUE(run.FirstStartingWith(std::string("Released ") + tag)) << tag << "\n" << what;
    EXPECT_FALSE(Has(run.Text(), "unreleased")) << what;
    EXPECT_FALSE(Has(run.Text(), "still alive")) << what;
    const auto offline = std::find_if(run.lines.begin(), run.lines.end(),
                                      [](const StampedLine& l) { return l.text == "  [KESTRO-7300] offline"; });
    ASSERT_NE(run.lines.end(), offline) << what;
    for (auto l = offline; l != run.lines.end(); ++l) EXPECT_FALSE(Has(l->text, "] online")) << l->text << "\n" << what;
    const StampedLine* last = run.FirstStartingWith("Released KESTRO-7300");
    ASSERT_TRUE(last) << what;
    const auto begun = std::find_if(std::make_reverse_iterator(run.lines.begin() + (last - run.lines.data())),
                                    run.lines.rend(), [](const StampedLine& l) { return l.text.empty(); });
    ASSERT_NE(run.lines.rend(), begun) << what;
    // The promise bounds the release's waits; the host's own work around them (the DTMs' release,
    // their threads' ends) takes what a loaded machine gives it: a release that waited a bound the
    // notice did not name (a time-out of the run's, the module DTM's 30.1 s) lies far beyond.
    if (const std::optional<double> promise = ReleasePromise(run)) {
        EXPECT_LE(SecondsOf(last->at - begun->at), 1.5 * *promise + 5.0) << what;
    }
}

// A controller lost at one of the change's commands 0 is told as the loss, whatever the
// communication DTM's state at the moment the change ends (it goes offline a moment after its
// account of the command): the loss first, then what the command met, the time-out, that no device
// moved, and the run ends there, with no scan of a bus nobody can reach.
TEST(AddressChangeProgram, ALossBeforeCommandSixIsToldAsTheLossAndEndsTheChange) {
    struct Row {
        const char* name;
        Gone gone;
        int pollAddress;
        std::string met;  // how what the command met begins, as the link tells it, where that is sure
        std::string end;  // how the line ends
    };
    const std::string command0 = "the command to a field device (command 0, carried in the gateway's command 77)";
    const std::string closed = "the peer closed the connection instead of answering " + command0;
    const std::string silent = "went unanswered; then connected, but the session request went unanswered (a time-out "
                               "of 2.0 s for each answer) (result 0xD0120003)";
    const Row rows[] = {
        {"killed at the command 0 to 9", Gone::Killed, 9, closed, " (result 0xD0120003)"},
        {"killed at the command 0 to 5", Gone::Killed, 5, closed, " (result 0xD0120003)"},
        // The command 0 to 9 is answered (no device there); what follows it goes unanswered: the
        // command 0 to 5, or the command 0 to 9 sent again on a new session where the answer came
        // as the link had closed its session for a keep-alive left unanswered.
        {"silent after the command 0 to 9", Gone::Silent, 9, "", silent},
    };
    for (const Row& row : rows) {
        const StampedRun run = ChangeAddressLosingTheControllerAt(row.gone, row.pollAddress);
        const std::string out = run.Text();
        const std::string what = std::string(row.name) + "\n" + out;
        EXPECT_TRUE(run.outputEnded) << what;
        EXPECT_EQ(1, run.status) << what;
        const StampedLine* failed = run.FirstStartingWith("  address change failed");
        ASSERT_TRUE(failed) << what;
        EXPECT_TRUE(failed->text.starts_with("  address change failed: the connection to the controller is lost (the "
                                             "communication DTM is offline); " + row.met))
            << what;
        EXPECT_TRUE(Has(failed->text, command0)) << what;
        EXPECT_TRUE(failed->text.ends_with(row.end)) << what;
        EXPECT_TRUE(Has(out, "\n" + failed->text + "\n  no device moved: the change ended before its command 6 (write "
                             "polling address 9), which never went out\n  stopped: the connection to the controller is "
                             "lost (the communication DTM is offline)\n"))
            << what;
        EXPECT_FALSE(Has(out, "Scan of the bus after the address change")) << what;
        ExpectReleasedAfterTheLoss(run, what);
    }
}

}  // namespace
}  // namespace xt::test
