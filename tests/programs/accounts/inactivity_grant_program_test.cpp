// kestro-frame against a controller that grants an inactivity time, tiny or none (0) or shorter
// than an answer of its takes, and keeps its sessions open however long they are idle: the run
// does its work to its end, its answers are awaited for the time-out whatever the time granted,
// each command goes out once, and the session is not flooded with keep-alives.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include "controller_sim/controller_sim.h"
#include "program_runner.h"
#include "received_commands.h"
#include "small_controller.h"

namespace xt::test {
namespace {

using Clock = std::chrono::steady_clock;

TEST(InactivityGrant, AControllerGrantingATimeShortOrNoneServesTheRunEachCommandOnceWithoutAFloodOfKeepAlives) {
    struct Row {
        std::uint32_t granted;
        unsigned answerAfterMs;         // the device's answer to its command 3
        std::vector<std::string> args;  // besides --controller and --scan-to
    };
    // A tiny time or none, with an answer that takes a while as answers through the HART loop do:
    // far less than the time-out, more than the tiny time granted. Then answers after 2.8 s, past
    // the keep-alive interval of the time granted and past two seconds, within the default
    // time-out (5 s).
    for (const Row& row : {Row{0, 50, {"--timeout", "60000"}}, Row{10, 50, {"--timeout", "60000"}}, Row{5000, 2800, {}},
                           Row{1000, 2800, {}}}) {
        sim::SimConfig config = SmallController();
        config.inactivityTimerMs = row.granted;
        sim::Misbehaviour slow;
        slow.match.command = 77;
        slow.match.subCommand = 3;
        slow.slowMs = row.answerAfterMs;
        config.misbehaviours.push_back(slow);
        sim::ControllerSim controller(config);
        std::atomic<unsigned> keepAlives{0}, commands3{0};
        controller.SetObserver([&](const sim::ReceivedMessage& m) {
            if (m.messageId == 2) ++keepAlives;
            if (DeviceCommand(m) == 3) ++commands3;
        });
        controller.Start();
        const auto start = Clock::now();
        std::vector<std::string> args{"--controller", "127.0.0.1:" + std::to_string(controller.Port()), "--scan-to",
                                      "1"};
        args.insert(args.end(), row.args.begin(), row.args.end());
        Program frame(XT_KESTRO_FRAME_PROGRAM, args);
        const Program::Outcome o = frame.RunToEnd();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        const std::string run = "granted " + std::to_string(row.granted) + " ms, answered after " +
                                std::to_string(row.answerAfterMs) + " ms\n" + o.out + o.err;
        EXPECT_EQ(o.status, 0) << run;
        EXPECT_TRUE(Has(o.out, "HART devices the scans found (polling addresses 0 to 1)\n")) << run;
        // The answer, after the notice of the wait where it was slow in coming.
        const std::string command3 = "  command 3 (primary variable and dynamic variables)\n";
        const auto asked = o.out.find(command3);
        ASSERT_NE(asked, std::string::npos) << run;
        const std::string after = o.out.substr(asked + command3.size());
        const std::string answered = "    response code 0 (success), device status 0x00\n";
        EXPECT_TRUE(after.starts_with(answered) || (after.starts_with("    waiting for the field device's answer (") &&
                                                    after.substr(after.find('\n') + 1).starts_with(answered)))
            << run;
        // Taken as it came: a command sent again would reach the device again.
        EXPECT_EQ(commands3.load(), 1u) << run;
        EXPECT_FALSE(Has(o.out, "disturbed")) << run;
        EXPECT_TRUE(Has(o.out, "\nReleased KESTRO-7300\n")) << run;
        // A keep-alive goes out once the session was idle for half a second at the least, however
        // long the run took: at most two a second, and one more for the part of a second.
        EXPECT_LE(keepAlives.load(), static_cast<unsigned>(2 * seconds) + 1)
            << row.granted << ": " << keepAlives.load() << " keep-alives in " << seconds << " s";
    }
}

}  // namespace
}  // namespace xt::test
