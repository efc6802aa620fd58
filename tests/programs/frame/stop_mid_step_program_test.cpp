// kestro-frame stopped (SIGINT, SIGHUP) in the middle of a step whose request the controller
// leaves unanswered or holds, each line stamped as it comes. A stop while the address change's
// command 6 waits for its answer ends the change where it is: nothing of it goes to the controller
// after the stop (no command 6 again on a new session, as the link sends an unanswered one), the
// change is told as stopped, and the run releases what it placed. A stop during a channel scan
// sends nothing of the scan after its line, not even the command whose refusal came after it. A
// notice of a wait begun before the stop says nothing after the line of the stop, whether the wait
// ends at once or not.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "controller_sim/config_parser.h"
#include "controller_sim/controller_sim.h"
#include "program_runner.h"
#include "received_commands.h"
#include "stamped_lines.h"

namespace xt::test {
namespace {

const std::string kStopLine = "Stop asked (";

struct MidStepRow {
    const char* name;
    std::vector<std::string> args;  // besides --controller and --scan-to
    std::function<void(sim::SimConfig&)> controller;
    // The message the stop comes at, once the controller has it (and leaves it unanswered, or
    // holds its answer).
    std::function<bool(const sim::ReceivedMessage&)> stopAt;
    int signal = SIGINT;
    // The controller holds its answer to that message until the test has read the line of the
    // stop (and reads nothing more meanwhile).
    bool holdTheAnswer = false;
};

// What the controller received from the moment the test read the run's line of the stop on, and
// whether the stop came at the row's moment.
struct SentAfterTheStop {
    bool stopped = false;
    bool counting = false;
    int deviceCommands = 0;  // command 77, whatever it carries
    int sixes = 0;           // command 6 among them
    int sessionStarts = 0;   // Session Initiate
};

struct StoppedMidStep {
    StampedRun run;
    SentAfterTheStop after;
};

// The row's run against the demo's controller, stopped when the controller has the row's message.
StoppedMidStep RunStoppedMidStep(const MidStepRow& r) {
    sim::SimConfig config = sim::LoadConfigFile(XT_DEMO_CONFIG);
    r.controller(config);
    // What the controller's observer sees, which outlives its threads.
    auto lock = std::make_shared<std::mutex>();
    auto reached = std::make_shared<std::condition_variable>();
    auto counts = std::make_shared<SentAfterTheStop>();
    sim::ControllerSim controller(config);
    controller.SetObserver([lock, reached, counts, stopAt = r.stopAt,
                            holds = r.holdTheAnswer](const sim::ReceivedMessage& m) {
        std::unique_lock hold(*lock);
        if (counts->counting) {
            if (DeviceCommand(m) >= 0) ++counts->deviceCommands;
            if (DeviceCommand(m) == 6) ++counts->sixes;
            if (m.messageId == kSessionInitiate) ++counts->sessionStarts;
        }
        if (!counts->stopped && stopAt(m)) {
            counts->stopped = true;
            reached->notify_all();
            if (holds)
                reached->wait_for(hold, std::chrono::milliseconds(kProgramBoundMs), [&] { return counts->counting; });
        }
    });
    controller.Start();
    std::vector<std::string> args{"--controller", "127.0.0.1:" + std::to_string(controller.Port()), "--scan-to", "0"};
    args.insert(args.end(), r.args.begin(), r.args.end());
    StoppedMidStep s;
    Program frame(XT_KESTRO_FRAME_PROGRAM, args);
    {
        std::unique_lock hold(*lock);
        if (reached->wait_for(hold, std::chrono::milliseconds(kProgramBoundMs), [&] { return counts->stopped; }))
            frame.Signal(r.signal);
    }
    // Read as ReadStamped reads, counting from the line of the stop on: the run says it as it takes
    // the stop, so what the controller receives after it is the run's doing, however late the
    // signal came to be read.
    while (const std::optional<std::string> line = frame.ReadLine()) {
        s.run.lines.push_back({*line, std::chrono::steady_clock::now()});
        if (!line->starts_with(kStopLine)) continue;
        std::lock_guard hold(*lock);
        counts->counting = true;
        reached->notify_all();
    }
    s.run.ended = std::chrono::steady_clock::now();
    s.run.outputEnded = frame.OutputEnded();
    s.run.status = frame.WaitExit();
    controller.Stop();
    std::lock_guard hold(*lock);
    s.after = *counts;
    return s;
}

// How long the run went on after its line of the stop, for a failure's message.
std::string AfterTheStopLine(const StampedRun& run) {
    const StampedLine* stop = run.FirstStartingWith(kStopLine);
    if (!stop) return "(no line of the stop)";
    return "(the run ended " + std::to_string(SecondsOf(run.ended - stop->at)) + " s after its line of the stop)";
}

// The lines after the run's line of the stop.
std::vector<std::string> LinesAfterTheStop(const StampedRun& run) {
    std::vector<std::string> after;
    bool seen = false;
    for (const StampedLine& l : run.lines) {
        if (seen) after.push_back(l.text);
        seen = seen || l.text.starts_with(kStopLine);
    }
    return after;
}

sim::Misbehaviour LeftUnanswered(std::uint8_t command, std::optional<std::uint8_t> subCommand = std::nullopt) {
    sim::Misbehaviour m;
    m.match.command = command;
    m.match.subCommand = subCommand;
    m.noAnswer = true;
    return m;
}

// Command 6 left unanswered (read, and the device moved, but no answer): at the default time-out
// the link would send it again on a new session, at the longest the module DTM would give it up
// only at its bound for a command (30.1 s).
MidStepRow StopAtCommandSix(const char* name, const char* timeout) {
    return {name,
            {"--timeout", timeout, "--change-address", "5", "9"},
            [](sim::SimConfig& c) { c.misbehaviours.push_back(LeftUnanswered(77, 6)); },
            [](const sim::ReceivedMessage& m) { return DeviceCommand(m) == 6; }};
}

TEST(StopMidStep, AStopDuringTheAddressChangeEndsItWhereItIsAndSendsNothingOfItAfter) {
    for (const MidStepRow& r :
         {StopAtCommandSix("default time-out", "5000"), StopAtCommandSix("longest time-out", "60000")}) {
        const StoppedMidStep s = RunStoppedMidStep(r);
        const std::string out = s.run.Text();
        const std::string what = std::string(r.name) + "\n" + out + AfterTheStopLine(s.run);
        ASSERT_TRUE(s.after.stopped) << what;
        EXPECT_EQ(130, s.run.status) << what;
        // Nothing of the change after the stop: no command to a field device, no new session.
        EXPECT_EQ(0, s.after.sixes) << what;
        EXPECT_EQ(0, s.after.deviceCommands) << what;
        EXPECT_EQ(0, s.after.sessionStarts) << what;
        // The change's result is its channel's stop (E_ABORT), not a failure its command met: the
        // stop ended it where it was.
        const std::vector<std::string> after = LinesAfterTheStop(s.run);
        EXPECT_TRUE(std::any_of(after.begin(), after.end(), [](const std::string& line) {
            return line.starts_with("  address change failed") && Has(line, "0x80004004") &&
                   Has(line, "the run was asked to stop during the change");
        })) << what;
        EXPECT_TRUE(std::find(after.begin(), after.end(),
                              "  whether the device moved to polling address 9 is unknown: the run stopped during the "
                              "change, and no scan of the bus follows it") != after.end())
            << what;
        for (const std::string& line : after) EXPECT_FALSE(Has(line, "waiting for the field device")) << what;
        EXPECT_TRUE(Has(out, "\nRun stopped as asked: what it placed is released\n")) << what;
        EXPECT_FALSE(Has(out, "unreleased")) << what;
        EXPECT_FALSE(Has(out, "] error: ")) << what;
    }
}

// A notice of a wait begun before the stop, whose first second passes after it: the going online's,
// as the communication DTM waits for the session start's card read. The controller leaves the read
// unanswered, and the close of the session too, so that the going online the stop ends lasts past
// the notice's first second whatever the host does; the stop comes as the read goes out.
TEST(StopMidStep, ANoticeBegunBeforeTheStopSaysNothingAfterIt) {
    const MidStepRow r{"the going online's card read",
                       {"--timeout", "60000"},
                       [](sim::SimConfig& c) {
                           sim::Misbehaviour close;
                           close.match.messageId = kSessionClose;
                           close.noAnswer = true;
                           c.misbehaviours.insert(c.misbehaviours.end(), {LeftUnanswered(128), close});
                       },
                       [](const sim::ReceivedMessage& m) { return GatewayCommand(m) == 128; }};
    const StoppedMidStep s = RunStoppedMidStep(r);
    const std::string out = s.run.Text();
    const std::string what = out + AfterTheStopLine(s.run);
    ASSERT_TRUE(s.after.stopped) << what;
    EXPECT_EQ(130, s.run.status) << what;
    for (const std::string& line : LinesAfterTheStop(s.run))
        EXPECT_FALSE(line.starts_with("  waiting for the controller") ||
                     line.starts_with("  still waiting for the controller"))
            << what;
    EXPECT_TRUE(Has(out, "\nRun stopped as asked: what it placed is released\n")) << what;
}

// A stop (SIGHUP) during a channel scan, as the controller holds its answer to the scan's command 0
// at an empty polling address (card 1, channel 1): the answer, the gateway's absent-device code,
// comes once the line of the stop has been read. The stop ended the command already, so the
// communication DTM does not send it again, as it sends a refused command, and tells nothing of
// it; nothing else of the scan goes out after the line either.
TEST(StopMidStep, AStopDuringAChannelScanSendsNothingOfTheScanAfterIt) {
    MidStepRow r{"a channel scan's command 0 at an empty address",
                 {"--timeout", "60000"},
                 [](sim::SimConfig&) {},
                 [](const sim::ReceivedMessage& m) {
                     return DeviceCommand(m) == 0 && CardAndChannel(m) == std::pair{1, 1};
                 }};
    r.signal = SIGHUP;
    r.holdTheAnswer = true;
    const StoppedMidStep s = RunStoppedMidStep(r);
    const std::string out = s.run.Text();
    const std::string what = out + AfterTheStopLine(s.run);
    ASSERT_TRUE(s.after.stopped) << what;
    EXPECT_EQ(129, s.run.status) << what;
    EXPECT_TRUE(Has(out, "\nStop asked (SIGHUP; SIGHUP again ends the run at once)\n")) << what;
    EXPECT_EQ(0, s.after.deviceCommands) << what;
    EXPECT_EQ(0, s.after.sessionStarts) << what;
    EXPECT_TRUE(Has(out, "\nRun stopped as asked: what it placed is released\n")) << what;
    EXPECT_FALSE(Has(out, "unreleased")) << what;
    EXPECT_FALSE(Has(out, "] error: ")) << what;
}

}  // namespace
}  // namespace xt::test
