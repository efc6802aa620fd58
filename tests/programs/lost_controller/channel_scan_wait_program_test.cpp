// kestro-frame's wait for a scan of a HART channel: it lets each of the scan's commands take what
// the road allows a module DTM's command, whatever the time-out, so that a controller that answers
// within that bound is heard out and never cut off by the host.
#include <gtest/gtest.h>

#include <string>

#include "controller_sim/config_parser.h"
#include "controller_sim/controller_sim.h"
#include "program_runner.h"

namespace xt::test {
namespace {

// The controller delays its answer to the scan's command 0 (response code 33, then 34 to this
// many of the link's polls, 0.5 s apart): some seconds, far within the module DTM's bound of
// 30.1 s for a command, and longer than a small time-out for each address of the scan.
constexpr unsigned kPollsAnsweredRunning = 14;

TEST(ChannelScanWait, AnAnswerDelayedWithinTheModuleDtmsBoundIsHeardOutAtASmallTimeOut) {
    sim::SimConfig config = sim::LoadConfigFile(XT_DEMO_CONFIG);
    sim::Misbehaviour delayed;
    delayed.match.command = 77;
    delayed.match.subCommand = 0;
    delayed.match.pollAddress = 0;
    delayed.delayedPolls = kPollsAnsweredRunning;
    delayed.times = 1;  // the first scan's command 0, to card 1's channel 0
    config.misbehaviours.push_back(delayed);
    sim::ControllerSim controller(config);
    controller.Start();
    Program run(XT_KESTRO_FRAME_PROGRAM, {"--controller", "127.0.0.1:" + std::to_string(controller.Port()),
                                          "--scan-to", "0", "--timeout", "1000"});
    const Program::Outcome o = run.RunToEnd();
    controller.Stop();
    EXPECT_EQ(0, o.status) << o.out << o.err;
    EXPECT_FALSE(Has(o.out, "scan failed")) << o.out;
    EXPECT_TRUE(Has(o.out, "\n  MODULE-U0-S3 (card 1), channel 0 (HartCommChannel1): 1 device(s)\n"
                           "    polling address 0: tag \"TT101\""))
        << o.out;
}

}  // namespace
}  // namespace xt::test
