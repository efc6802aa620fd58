// kestro-frame's failed scan of a HART channel is named by the communication DTM's account of the
// command the scan had out, printed in the scan's block: the account of a delayed answer the DTM
// polls on comes only as the scan's client stops waiting, while the module DTM ends the scan.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "controller_sim/controller_sim.h"
#include "program_runner.h"
#include "received_commands.h"
#include "small_controller.h"

namespace xt::test {
namespace {

// The controller's connection that reads the held poll answers nothing more until the test ends.
struct HeldPoll {
    std::mutex lock;
    std::condition_variable let;
    bool ended = false;
    int seen = 0;  // the scan's request and the polls of its answer so far
};

// The controller answers the scan's command 0 "delayed response initiated", its first poll
// "running", and leaves its second poll unanswered. The host's bound ends the scan (3 s a time-out,
// polling address 0 only), and with it the communication DTM's polling of the answer: the DTM
// tells of the command then, and the host prints that account in the scan's block, under the
// DTM's own tag, and names the scan's failure by it.
TEST(FailedScanAccount, AFailedScanIsNamedByTheAccountOfTheCommandItHadOut) {
    const auto held = std::make_shared<HeldPoll>();
    sim::ControllerSim controller(SmallController());
    sim::Misbehaviour delayed;
    delayed.match.command = 77;
    delayed.match.subCommand = 0;
    delayed.delayedForever = true;
    controller.AddMisbehaviour(delayed);
    controller.SetObserver([held](const sim::ReceivedMessage& m) {
        if (!AsksPollingAddressZero(m)) return;
        std::unique_lock hold(held->lock);
        if (++held->seen != 3) return;
        held->let.wait_for(hold, std::chrono::milliseconds(kProgramBoundMs), [&] { return held->ended; });
    });
    controller.Start();
    // Lets the poll go before the controller ends its threads.
    struct LetGo {
        std::shared_ptr<HeldPoll> held;
        ~LetGo() {
            {
                std::lock_guard hold(held->lock);
                held->ended = true;
            }
            held->let.notify_all();
        }
    } letGo{held};
    Program run(XT_KESTRO_FRAME_PROGRAM, {"--controller", "127.0.0.1:" + std::to_string(controller.Port()), "--timeout",
                                          "3000", "--scan-to", "0"});
    const Program::Outcome o = run.RunToEnd();
    EXPECT_EQ(o.status, 1) << o.out << o.err;
    const std::string scan = "MODULE-U0-S3 (card 1), channel 0 (HartCommChannel1)";
    // The communication DTM's account comes under its own tag, once, in the scan's block: after
    // the scan's start, before its result.
    const std::string told = "\n  [KESTRO-7300] error: ";
    const auto start = o.out.find("\n  [" + scan + "] Scanning ...\n");
    const auto at = o.out.find(told);
    ASSERT_NE(at, std::string::npos) << o.out;
    EXPECT_EQ(o.out.find(told, at + 1), std::string::npos) << o.out;
    const std::string account = o.out.substr(at + told.size(), o.out.find('\n', at + 1) - at - told.size());
    // The scan's failure is that account read by its last try, which ended the command (the
    // controller named where the try does not name it), with what the tries before it met after it.
    const std::size_t then = account.rfind("; then ");
    const std::string last = then == std::string::npos ? account : account.substr(then + 7);
    const std::string before = then == std::string::npos ? "" : "; before it, " + account.substr(0, then);
    const auto failed = o.out.find("\n  " + scan + ": scan failed: " +
                                   (last.starts_with("the controller") ? "" : "the controller did not answer: ") + last +
                                   before + "\n");
    EXPECT_LT(start, at) << o.out;
    EXPECT_LT(at, failed) << o.out;
    EXPECT_NE(failed, std::string::npos) << o.out;
    EXPECT_FALSE(Has(o.out, "] [KESTRO-7300]")) << o.out;
}

}  // namespace
}  // namespace xt::test
