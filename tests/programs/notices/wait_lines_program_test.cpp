// kestro-frame's long waits as a person in front of the terminal sees them, each line stamped as
// it comes: a wait that lasts says so at least every 10 s, each time in one line, the bound it
// promises is where the road itself ends (neither cut short by the host nor many times beyond
// it), and a step the lost controller ended names the loss first, then what its request met and
// the time-out it waited.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "controller_sim/config_parser.h"
#include "controller_sim/controller_sim.h"
#include "frame_wait_checks.h"
#include "module_bound_wait.h"
#include "program_runner.h"
#include "received_commands.h"
#include "silent_controller.h"
#include "stamped_frame_run.h"
#include "stamped_lines.h"

namespace xt::test {
namespace {

// A gateway that takes every request but never answers the master mode write: the going online
// gives it up on its third send and goes on without it. Lines come all the while, and the bound
// the notice gives the write is near where going online ends (the steps before it take no time).
TEST(WaitLines, MasterModeNeverAnsweredIsWaitedForWithLinesAndABoundNearTheRoad) {
    sim::ControllerSim controller(sim::LoadConfigFile(XT_DEMO_CONFIG));
    sim::Misbehaviour unanswered;
    unanswered.match.command = 87;
    unanswered.noAnswer = true;
    controller.AddMisbehaviour(unanswered);
    const StampedRun run = RunAgainst(controller, "5000");
    const std::string out = run.Text();
    ASSERT_TRUE(run.outputEnded) << out;
    const std::string write = "waiting for the master mode write or a new session for it to be answered";
    ExpectAWaitToldAllTheWhile(run, write, 1, out);
    ExpectEachStillWaitingInOneLine(run, 1, out);
    const std::optional<double> promised = BoundPromised(run.Texts(), write);
    ASSERT_TRUE(promised) << out;
    const StampedLine* asked = run.FirstStartingWith("Communication DTM for the controller");
    const StampedLine* online = run.FirstStartingWith("  [KESTRO-7300] online");
    ASSERT_TRUE(asked && online) << out;
    ExpectPromiseNearTheRoad(*promised, online->at - asked->at, out);
}

// A controller that never answers a command to a field device, with the longest time-out a person
// may give: the scan's first command ends at the module DTM's bound, which the notice promises.
TEST(WaitLines, ASilentChannelScanWithALongTimeOutIsWaitedForWithLinesAndTheModuleDtmsBound) {
    sim::ControllerSim controller(sim::LoadConfigFile(XT_DEMO_CONFIG));
    sim::Misbehaviour unanswered;
    unanswered.match.command = 77;
    unanswered.noAnswer = true;
    controller.AddMisbehaviour(unanswered);
    const StampedRun run = RunAgainst(controller, "60000");
    const std::string out = run.Text();
    ASSERT_TRUE(run.outputEnded) << out;
    EXPECT_EQ(1, run.status) << out;
    const std::string scan = "waiting for the scan of MODULE-U0-S3 (card 1), channel 0";
    ExpectAWaitToldAllTheWhile(run, scan, 1, out);
    ExpectEachStillWaitingInOneLine(run, 1, out);
    const std::optional<double> promised = BoundPromised(run.Texts(), scan);
    ASSERT_TRUE(promised) << out;
    EXPECT_EQ(30.1, *promised) << out;
    const StampedLine* scans = run.FirstStartingWith("HART devices the scans found");
    const StampedLine* failed =
        run.FirstStartingWith("  MODULE-U0-S3 (card 1), channel 0 (HartCommChannel1): scan failed: ");
    ASSERT_TRUE(scans && failed) << out;
    ExpectPromiseNearTheRoad(*promised, failed->at - scans->at, out);
    EXPECT_TRUE(EndedAtTheModuleDtmsBound(failed->text)) << out;
}

// The controller stops answering anything at the scan's first command: the command goes
// unanswered, and so does the new session the link opens for it. The failure says the loss first,
// then what the command met and the time-out each answer had; the scan's promise is near the road.
// How soon the run's lines come is not this row's: the reader's bound on each line is the hang guard.
TEST(WaitLines, AScanOfAControllerThatFellSilentNamesTheLossThenTheCommandAndItsTimeOut) {
    sim::ControllerSim controller(sim::LoadConfigFile(XT_DEMO_CONFIG));
    auto silent = std::make_shared<std::atomic<bool>>(false);
    controller.SetObserver([&controller, silent](const sim::ReceivedMessage& m) {
        if (GatewayCommand(m) != 77 || silent->exchange(true)) return;
        FallSilent(controller);
    });
    const StampedRun run = RunAgainst(controller, "5000");
    const std::string out = run.Text();
    ASSERT_TRUE(run.outputEnded) << out;
    EXPECT_EQ(1, run.status) << out;
    ExpectEachStillWaitingInOneLine(run, 0, out);
    const StampedLine* failed =
        run.FirstStartingWith("  MODULE-U0-S3 (card 1), channel 0 (HartCommChannel1): scan failed: ");
    ASSERT_TRUE(failed) << out;
    const std::string lost = "scan failed: the connection to the controller is lost (the communication DTM is offline); "
                             "the command to a field device (command ";
    EXPECT_TRUE(Has(failed->text, lost)) << out;
    EXPECT_TRUE(failed->text.ends_with(" went unanswered; then connected, but the session request went unanswered (a "
                                       "time-out of 5.0 s for each answer)"))
        << out;
    const std::optional<double> promised =
        BoundPromised(run.Texts(), "waiting for the scan of MODULE-U0-S3 (card 1), channel 0");
    const StampedLine* scans = run.FirstStartingWith("HART devices the scans found");
    ASSERT_TRUE(promised && scans) << out;
    ExpectPromiseNearTheRoad(*promised, failed->at - scans->at, out);
}

}  // namespace
}  // namespace xt::test
