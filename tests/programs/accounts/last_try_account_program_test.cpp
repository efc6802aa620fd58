// What ended a request is its last try. kestro-frame's address change, whose check that the new
// polling address is free meets two tries, and a scan of a channel that meets them at an address
// without a device: the controller answers the first ("no device" there) and falls silent from the
// link's second send of the same command on, as a controller that stops does. Each is named by its
// last try (the controller's silence, or the loss the silence became), with what the try before it
// met after it, never by the answer the first try brought; the change's command 6 never went out,
// and the run says that no device moved. Lines stamped as they come; how soon they come is not the
// rows': the reader's bound on each line is the hang guard.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#include "controller_sim/config_parser.h"
#include "controller_sim/controller_sim.h"
#include "program_runner.h"
#include "received_commands.h"
#include "silent_controller.h"
#include "stamped_lines.h"

namespace xt::test {
namespace {

const std::string kCommand0 = "the command to a field device (command 0, carried in the gateway's command 77)";
const std::string kFirstTry =
    "the controller answered " + kCommand0 + " with response code 22, a code of the command's own";
// How the link words a send the module DTM gave up at its bound, after the seconds it measured.
const std::string kGivenUp =
    ", when the module DTM stopped waiting for it: a module DTM waits 30.1 s at most for the answer to a command";
const std::string kNoDeviceMoved =
    "  no device moved: the change ended before its command 6 (write polling address 9), which never went out";

// The controller answers the first command 0 to the polling address on card 1's channel 0 and
// from then on answers nothing (the simulator chooses a message's answer before its observer sees
// it); *commandSix, where given, is set once a command 6 reaches it.
void FallSilentAfterTheFirstCommandZeroTo(sim::ControllerSim& controller, int pollAddress,
                                          std::shared_ptr<std::atomic<bool>> commandSix = {}) {
    auto silent = std::make_shared<std::atomic<bool>>(false);
    controller.SetObserver([&controller, pollAddress, silent, commandSix](const sim::ReceivedMessage& m) {
        if (commandSix && DeviceCommand(m) == 6) *commandSix = true;
        if (DeviceCommand(m) != 0 || ShortFramePollAddress(m) != pollAddress || CardAndChannel(m) != std::pair(1, 0) ||
            silent->exchange(true))
            return;
        FallSilent(controller);
    });
}

// The demo's controller asked to move its device at polling address 5 of card 1's channel 0 to 9,
// silent after the first command 0 to 9 (no device there). The frame's scans ask polling address 0
// only.
struct ChangeRun {
    StampedRun stamped;
    bool commandSixSent = false;
};
ChangeRun ChangeAddressSilentAtTheChecksSecondSend(const char* timeout) {
    sim::ControllerSim controller(sim::LoadConfigFile(XT_DEMO_CONFIG));
    auto commandSix = std::make_shared<std::atomic<bool>>(false);
    FallSilentAfterTheFirstCommandZeroTo(controller, 9, commandSix);
    controller.Start();
    Program run(XT_KESTRO_FRAME_PROGRAM, {"--controller", "127.0.0.1:" + std::to_string(controller.Port()),
                                          "--scan-to", "0", "--timeout", timeout, "--change-address", "5", "9"});
    ChangeRun result{ReadStamped(run)};
    controller.Stop();
    result.commandSixSent = *commandSix;
    return result;
}

// With the longest time-out, the module DTM gives the second send up at its bound while the link
// still waits: the controller's silence ended the command, and it keeps its session. The seconds
// the link waited are measured, and not read.
TEST(LastTryAccount, ASilenceAfterAnAnsweredTryIsNamedByTheSilence) {
    const ChangeRun run = ChangeAddressSilentAtTheChecksSecondSend("60000");
    const std::string out = run.stamped.Text();
    EXPECT_TRUE(run.stamped.outputEnded) << out;
    EXPECT_EQ(1, run.stamped.status) << out;
    const StampedLine* failed = run.stamped.FirstStartingWith("  address change failed");
    ASSERT_TRUE(failed) << out;
    EXPECT_TRUE(failed->text.starts_with("  address change failed: the controller did not answer: " + kCommand0 +
                                         " went unanswered for "))
        << out;
    EXPECT_TRUE(failed->text.ends_with(kGivenUp + "; before it, " + kFirstTry +
                                       " (result 0xD0120003)"))
        << out;
    EXPECT_TRUE(Has(out, "\n" + failed->text + "\n" + kNoDeviceMoved + "\n")) << out;
    EXPECT_FALSE(run.commandSixSent) << out;
}

// With a time-out the module DTM's bound does not cut, the link closes the silent session and
// opens a new one for the command, whose request goes unanswered too: the controller is lost, and
// the change is named by the loss, then what its command met, both tries in their order.
TEST(LastTryAccount, ASilenceAfterAnAnsweredTryThatLostTheControllerIsNamedByTheLoss) {
    const ChangeRun run = ChangeAddressSilentAtTheChecksSecondSend("20000");
    const std::string out = run.stamped.Text();
    EXPECT_TRUE(run.stamped.outputEnded) << out;
    EXPECT_EQ(1, run.stamped.status) << out;
    EXPECT_TRUE(Has(out, "\n  address change failed: the connection to the controller is lost (the communication DTM "
                         "is offline); " + kFirstTry + "; then " + kCommand0 + " went unanswered; then connected, but "
                         "the session request went unanswered (a time-out of 20.0 s for each answer) (result "
                         "0xD0120003)\n" + kNoDeviceMoved + "\n  stopped: the connection to the controller is lost "
                         "(the communication DTM is offline)\n"))
        << out;
    EXPECT_FALSE(Has(out, "Scan of the bus after the address change")) << out;
    EXPECT_FALSE(run.commandSixSent) << out;
}

// A scan of a HART channel meets the same two tries at an address without a device: the scan's
// failure is named by the controller's silence, the answer of the first try after it.
TEST(LastTryAccount, AScanSilentAfterAnAnsweredTryIsNamedByTheSilence) {
    sim::ControllerSim controller(sim::LoadConfigFile(XT_DEMO_CONFIG));
    FallSilentAfterTheFirstCommandZeroTo(controller, 1);
    controller.Start();
    Program program(XT_KESTRO_FRAME_PROGRAM, {"--controller", "127.0.0.1:" + std::to_string(controller.Port()),
                                              "--scan-to", "1", "--timeout", "60000"});
    const StampedRun run = ReadStamped(program);
    controller.Stop();
    const std::string out = run.Text();
    EXPECT_TRUE(run.outputEnded) << out;
    EXPECT_EQ(1, run.status) << out;
    const StampedLine* failed =
        run.FirstStartingWith("  MODULE-U0-S3 (card 1), channel 0 (HartCommChannel1): scan failed: ");
    ASSERT_TRUE(failed) << out;
    EXPECT_TRUE(Has(failed->text, "scan failed: the controller did not answer: " + kCommand0 + " went unanswered for "))
        << out;
    EXPECT_TRUE(failed->text.ends_with(kGivenUp + "; before it, " + kFirstTry)) << out;
}

}  // namespace
}  // namespace xt::test
