// kestro-frame against a controller that grants a tiny inactivity time, or none (0), and keeps its
// sessions open however long they are idle: the run does its work to its end, its answers are
// awaited as long as a HART command through the controller needs, and the session is not flooded
// with keep-alives.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>

#include "controller_sim/controller_sim.h"
#include "program_runner.h"
#include "small_controller.h"

namespace xt::test {
namespace {

using Clock = std::chrono::steady_clock;

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(InactivityGrant, AControllerGrantingATinyTimeOrNoneServesTheRunWithoutAFloodOfKeepAlives) {
    for (const std::uint32_t granted : {0u, 10u}) {
        sim::SimConfig config = SmallController();
        config.inactivityTimerMs = granted;
        // The device's answer to its command 3 takes a while, as answers through the HART loop
        // do: far less than the time-out, more than the tiny time granted.
        sim::Misbehaviour slow;
        slow.match.command = 77;
        slow.match.subCommand = 3;
        slow.slowMs = 50;
        config.misbehaviours.push_back(slow);
        sim::ControllerSim controller(config);
        std::atomic<unsigned> keepAlives{0};
        controller.SetObserver([&](const sim::ReceivedMessage& m) {
            if (m.messageId == 2) ++keepAlives;
        });
        controller.Start();
        const auto start = Clock::now();
        Program frame(XT_KESTRO_FRAME_PROGRAM, {"--controller", "127.0.0.1:" + std::to_string(controller.Port()),
                                                "--scan-to", "1", "--timeout", "60000"});
        const Program::Outcome o = frame.RunToEnd();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        const std::string run = "granted " + std::to_string(granted) + " ms\n" + o.out + o.err;
        EXPECT_EQ(o.status, 0) << run;
        EXPECT_TRUE(Has(o.out, "HART devices the scans found (polling addresses 0 to 1)\n")) << run;
        EXPECT_TRUE(Has(o.out,
                        "  command 3 (primary variable and dynamic variables)\n"
                        "    response code 0 (success), device status 0x00\n"))
            << run;
        EXPECT_FALSE(Has(o.out, "disturbed")) << run;
        EXPECT_TRUE(Has(o.out, "\nReleased KESTRO-7300\n")) << run;
        // A keep-alive goes out once the session was idle for half a second at the least, however
        // long the run took: at most two a second, and one more for the part of a second.
        EXPECT_LE(keepAlives.load(), static_cast<unsigned>(2 * seconds) + 1)
            << granted << ": " << keepAlives.load() << " keep-alives in " << seconds << " s";
    }
}

}  // namespace
}  // namespace xt::test
