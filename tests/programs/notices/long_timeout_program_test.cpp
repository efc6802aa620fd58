// kestro-frame with the longest time-out a person may give (--timeout 60000), and some with the
// default, against a controller that holds or never answers a request: the run promises no more
// than the road keeps, names the bound that ended a wait, waits for a lost controller only where one
// may be lost, and a stop ends it within seconds, nothing sent again for a request whose caller has
// gone. Each row is a run of its own; the rows run side by side, so the file costs the longest of
// them (the slow connect, whose two commands each take most of the module DTM's bound by nature).
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "controller_sim/config_parser.h"
#include "controller_sim/controller_sim.h"
#include "module_bound_wait.h"
#include "program_runner.h"
#include "received_commands.h"

namespace xt::test {
namespace {

struct Row {
    const char* name;
    std::vector<std::string> args;  // besides --controller, --scan-to and --timeout
    std::function<void(sim::SimConfig&)> controller;
    // The run is stopped (SIGINT) once the controller received a message this says is the one;
    // none: it runs to its end.
    std::function<bool(const sim::ReceivedMessage&)> stopAt;
    int status;
    std::vector<std::string> said;
    std::vector<std::string> unsaid;
    // Messages the controller received that this says are the step's request: how many.
    std::function<bool(const sim::ReceivedMessage&)> counted;
    std::size_t count = 0;
    // Which of the messages stopAt says are the one the stop comes at.
    std::size_t stopAtNth = 1;
    const char* timeout = "60000";
    // The words after which the run tells a wait the module DTM's bound ended (its seconds, then
    // that the module DTM stopped waiting); empty: none to hold.
    std::string boundEnded{};
};

sim::Misbehaviour OnDeviceCommand(std::uint8_t command, std::optional<std::uint8_t> pollAddress = std::nullopt) {
    sim::Misbehaviour m;
    m.match.command = 77;
    m.match.subCommand = command;
    m.match.pollAddress = pollAddress;
    return m;
}

const std::string kNoLossWait = "waiting for the communication DTM to go offline";

// The demo's HART 5 device outside the scans' reach (--scan-to 3): placed by --poll, its connect
// sends command 0 and, as the channel does not list it, command 13.
constexpr std::uint8_t kUnscanned = 17;
const std::vector<std::string> kPlaceUnscanned{"--poll", std::to_string(kUnscanned)};

// Whether a message carries the command to the device of the demo's channel 0 of card 1 at that
// polling address, by its long address (a connect's command 13 goes so).
bool ToDeviceAt(const sim::ReceivedMessage& m, std::uint8_t pollAddress) {
    static const sim::SimConfig demo = sim::LoadConfigFile(XT_DEMO_CONFIG);
    const auto frame = m.frame();
    constexpr std::size_t kEmbedded = 8 + 3;
    if (DeviceCommand(m) < 0 || !(frame[kEmbedded] & 0x80) || frame.size() < kEmbedded + 6) return false;
    for (const sim::FieldDevice& d : demo.devices)
        if (d.card == 1 && d.channel == 0 && d.pollAddress == pollAddress)
            return frame[kEmbedded + 3] == ((d.deviceId >> 16) & 0xFF) &&
                   frame[kEmbedded + 4] == ((d.deviceId >> 8) & 0xFF) && frame[kEmbedded + 5] == (d.deviceId & 0xFF);
    return false;
}

// A stop while the connect's command 13 goes unanswered: the module DTM's request for the connect
// ends with its caller, as a command's does.
Row StopDuringTheConnect(const char* name, const char* timeout) {
    Row r{name,
          kPlaceUnscanned,
          [](sim::SimConfig& c) {
              sim::Misbehaviour unanswered = OnDeviceCommand(13, kUnscanned);
              unanswered.noAnswer = true;
              c.misbehaviours.push_back(unanswered);
          },
          [](const sim::ReceivedMessage& m) { return DeviceCommand(m) == 13 && ToDeviceAt(m, kUnscanned); },
          130,
          {"\nRun stopped as asked: what it placed is released\n"},
          {"unreleased", kModuleDtmStoppedWaiting, kNoLossWait},
          [](const sim::ReceivedMessage& m) { return DeviceCommand(m) == 13 && ToDeviceAt(m, kUnscanned); },
          1};
    r.timeout = timeout;
    return r;
}

const Row kRows[] = {
    // Each command of a connect is answered within the module DTM's bound, the two of them not
    // within one such bound: the connect is waited for as long as its commands may take.
    {"a connect whose commands are each answered within the bound",
     kPlaceUnscanned,
     [](sim::SimConfig& c) {
         for (const std::uint8_t command : {0, 13}) {
             sim::Misbehaviour slow = OnDeviceCommand(command, kUnscanned);
             slow.slowMs = 20000;
             slow.times = 1;
             c.misbehaviours.push_back(slow);
         }
     },
     nullptr,
     0,
     {"  waiting for the field device to answer (up to 90.3 s: 30.1 s, a module DTM's bound for a command,\n"
      "    for each of up to 3 commands)\n",
      "\n  device DTM placed and connected\n"},
     {"not connected", kNoLossWait},
     // The connect's command 13, and the device DTM's own once it is placed.
     [](const sim::ReceivedMessage& m) { return DeviceCommand(m) == 13 && ToDeviceAt(m, kUnscanned); },
     2},
    StopDuringTheConnect("a stop while a connect's command goes unanswered", "60000"),
    StopDuringTheConnect("a stop while a connect's command goes unanswered, default time-out", "5000"),
    // Held past the run's wait with the default time-out: the command went out on three sessions in
    // turn, the last send given up as the device DTM stopped waiting. That is told once, with the
    // time-out each send waited and the close of each session, which the controller holding the
    // answer left unanswered: the waits told add up to the run's wait.
    {"an answer held past the run's wait, default time-out",
     {},
     [](sim::SimConfig& c) {
         sim::Misbehaviour held = OnDeviceCommand(3);
         held.slowMs = 40000;
         c.misbehaviours.push_back(held);
     },
     nullptr,
     1,
     {"    waiting for the field device's answer (up to 15.0 s)\n",
      "\n    failed: the controller did not answer: the command to a field device (command 3, carried in the gateway's "
      "command 77) went unanswered 3 "
      "times, on three sessions in turn: twice for the time-out of 5.0 s, each time followed by 2.0 s for the "
      "session's close, which went unanswered too, then for "},
     {"; then the command to a field device"},
     nullptr,
     0,
     1,
     "5000"},
    // Held past the module DTM's bound, inside the time-out: the bound is promised and named.
    {"an answer held past the module DTM's bound",
     {},
     [](sim::SimConfig& c) {
         sim::Misbehaviour held = OnDeviceCommand(3);
         held.slowMs = 32000;
         c.misbehaviours.push_back(held);
     },
     nullptr,
     1,
     {"    waiting for the field device's answer (up to 30.1 s, a module DTM's bound for a command)\n",
      "\n    failed: the controller did not answer: the command to a field device (command 3, carried in the gateway's "
      "command 77) went unanswered "
      "for ",
      ", when the module DTM stopped waiting for it: a module DTM waits 30.1 s at most for the answer to a command\n",
      "\nReleased KESTRO-7300\n"},
     {"aborted", "180.0 s", kNoLossWait},
     [](const sim::ReceivedMessage& m) { return DeviceCommand(m) == 3; },
     1},
    {"a stop while command 3 goes unanswered",
     {},
     [](sim::SimConfig& c) {
         sim::Misbehaviour unanswered = OnDeviceCommand(3);
         unanswered.noAnswer = true;
         c.misbehaviours.push_back(unanswered);
     },
     [](const sim::ReceivedMessage& m) { return DeviceCommand(m) == 3; },
     130,
     {"\nRun stopped as asked: what it placed is released\n"},
     {"unreleased", kNoLossWait},
     [](const sim::ReceivedMessage& m) { return DeviceCommand(m) == 3; },
     1},
    {"a stop while the session request goes unanswered",
     {},
     [](sim::SimConfig& c) {
         sim::Misbehaviour unanswered;
         unanswered.match.messageId = kSessionInitiate;
         unanswered.noAnswer = true;
         c.misbehaviours.push_back(unanswered);
     },
     [](const sim::ReceivedMessage& m) { return m.messageId == kSessionInitiate; },
     130,
     {"\nRun stopped as asked: what it placed is released\n"},
     {"unreleased"},
     [](const sim::ReceivedMessage& m) { return m.messageId == kSessionInitiate; },
     1},
    // The controller falls silent once the session is open: the module scan's card read and the
    // Session Close go unanswered. The scan's cancel ends the read on its way, and the close is
    // not awaited for the time-out.
    {"a stop while the module scan's card read goes unanswered",
     {},
     [](sim::SimConfig& c) {
         sim::Misbehaviour sessionStart;  // the session start's read is answered
         sessionStart.match.command = 128;
         sessionStart.times = 1;
         sim::Misbehaviour unanswered;
         unanswered.match.command = 128;
         unanswered.noAnswer = true;
         sim::Misbehaviour close;
         close.match.messageId = kSessionClose;
         close.noAnswer = true;
         c.misbehaviours.insert(c.misbehaviours.end(), {sessionStart, unanswered, close});
     },
     [](const sim::ReceivedMessage& m) { return GatewayCommand(m) == 128; },
     130,
     {"\nRun stopped as asked: what it placed is released\n"},
     {"unreleased"},
     [](const sim::ReceivedMessage& m) { return GatewayCommand(m) == 128; },
     2,
     2},
    // The controller answered, each time: nothing says it may be lost.
    {"a free polling address",
     {"--poll", "9"},
     nullptr,
     nullptr,
     1,
     {"\n  not connected: no field device at polling address 9 answered the connect's commands "},
     {kNoLossWait},
     nullptr},
    {"an address change whose command 6 goes unanswered",
     {"--change-address", "5", "9"},
     [](sim::SimConfig& c) {
         sim::Misbehaviour unanswered = OnDeviceCommand(6);
         unanswered.noAnswer = true;
         c.misbehaviours.push_back(unanswered);
     },
     nullptr,
     1,
     // The controller left the command 77 that carried it unanswered: named so, the module DTM's
     // result after the words.
     {" (result 0xD0120003)\n"},
     {kNoLossWait, "the controller was lost", "gave no answer, or a bad one"},
     nullptr,
     0,
     1,
     "60000",
     "\n  address change failed: the controller did not answer: the command to a field device (command 6, carried "
     "in the gateway's command 77) went unanswered for "},
};

struct Ran {
    Program::Outcome outcome;
    std::size_t counted = 0;
    unsigned connections = 0;
    bool stopped = false;  // the stop came at the moment the row names
    std::chrono::milliseconds afterStop{0};  // from the stop to the run's end
};

// A stopped run releases what it placed within seconds, whatever the time-out: a wait for any of its
// requests would last the module DTM's bound for a command (30.1 s) or the time-out at least. The
// bound leaves a loaded machine's pace room below that.
constexpr std::chrono::milliseconds kStopBound{20000};

// The row's run against the demo's controller (scans up to address 3), which receives the messages.
Ran RunRow(const Row& r) {
    sim::SimConfig config = sim::LoadConfigFile(XT_DEMO_CONFIG);
    if (r.controller) r.controller(config);
    std::mutex lock;  // what the controller's observer sees, which outlives the controller's threads
    std::condition_variable reached;
    bool atStop = false;
    std::size_t counted = 0, stopSeen = 0;
    sim::ControllerSim controller(config);
    controller.SetObserver([&](const sim::ReceivedMessage& m) {
        std::lock_guard hold(lock);
        if (r.counted && r.counted(m)) ++counted;
        if (r.stopAt && r.stopAt(m) && ++stopSeen == r.stopAtNth) {
            atStop = true;
            reached.notify_all();
        }
    });
    controller.Start();
    std::vector<std::string> args{
        "--controller", "127.0.0.1:" + std::to_string(controller.Port()), "--scan-to", "3", "--timeout", r.timeout};
    args.insert(args.end(), r.args.begin(), r.args.end());
    Program frame(XT_KESTRO_FRAME_PROGRAM, args);
    Ran ran;
    std::chrono::steady_clock::time_point stoppedAt;
    if (r.stopAt) {
        std::unique_lock hold(lock);
        ran.stopped = reached.wait_for(hold, std::chrono::milliseconds(kProgramBoundMs), [&] { return atStop; });
        hold.unlock();
        // Once the request is out: whatever the host does at the stop, the communication DTM waits.
        stoppedAt = std::chrono::steady_clock::now();
        if (ran.stopped) frame.Signal(SIGINT);
    }
    // The time-out would end nothing of these runs before it passed: a run that waits for one of
    // its requests, or for a loss, outlasts the bound.
    ran.outcome = frame.RunToEnd(60000 - 5000);
    ran.afterStop = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - stoppedAt);
    controller.Stop();
    std::lock_guard hold(lock);
    ran.counted = counted;
    ran.connections = controller.ConnectionsAccepted();
    return ran;
}

TEST(LongTimeout, RunsPromiseWhatTheRoadKeepsNameItsBoundsAndEndAtOnceWhenStopped) {
    std::vector<std::future<Ran>> runs;
    for (const Row& r : kRows) runs.push_back(std::async(std::launch::async, [&r] { return RunRow(r); }));
    for (std::size_t i = 0; i < std::size(kRows); ++i) {
        const Row& r = kRows[i];
        const Ran ran = runs[i].get();
        const std::string& out = ran.outcome.out;
        const std::string what = std::string(r.name) + "\n" + out + ran.outcome.err;
        if (r.stopAt) {
            EXPECT_TRUE(ran.stopped) << what;
            EXPECT_LT(ran.afterStop, kStopBound) << what;
        }
        EXPECT_EQ(ran.outcome.status, r.status) << what;
        for (const std::string& part : r.said) {
            EXPECT_TRUE(Has(out, part)) << "\"" << part << "\" in " << what;
        }
        for (const std::string& part : r.unsaid) {
            EXPECT_FALSE(Has(out, part)) << "\"" << part << "\" in " << what;
        }
        if (!r.boundEnded.empty()) {
            EXPECT_TRUE(EndedAtTheModuleDtmsBound(out, r.boundEnded)) << what;
        }
        if (!r.counted) continue;
        // Nothing sent again, and no second session for it.
        EXPECT_EQ(ran.counted, r.count) << what;
        EXPECT_EQ(ran.connections, 1u) << what;
    }
}

}  // namespace
}  // namespace xt::test
