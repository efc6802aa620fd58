// kestro-frame's wait for its device DTM's connect against a controller that holds the connect's
// command 0: the notice promises each of the connect's commands what the road takes for it, the
// three sends of the held command and the close of each one's session, all of which go out before
// the road ends the connect, none after it.
#include <gtest/gtest.h>

#include <cstddef>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "controller_sim/config_parser.h"
#include "controller_sim/controller_sim.h"
#include "program_runner.h"
#include "received_commands.h"
#include "stamped_lines.h"

namespace xt::test {
namespace {

// The demo's HART 5 device at polling address 17: placed by --poll, its connect sends command 0.
constexpr int kHeldAddress = 17;
constexpr double kTimeoutSeconds = 5.0;
// After a send left unanswered the link closes its session and awaits the close's answer 2 s at
// most: a controller that holds an answer reads nothing more on that session, and leaves the close
// unanswered.
constexpr double kCloseWaitSeconds = 2.0;

// The seconds the connect's notice promises each of its commands: the "N s" after the whole's
// bound ("up to 90.3 s: 30.1 s, ..., for each of up to 3 commands"); none when it names none.
std::optional<double> EachCommandPromised(const std::string& notice) {
    const std::string after = " s: ";
    const std::size_t at = notice.find(after);
    if (at == std::string::npos) return std::nullopt;
    const std::size_t start = at + after.size();
    const std::size_t end = notice.find_first_not_of("0123456789.", start);
    if (end == start || end == std::string::npos || notice.compare(end, 2, " s") != 0) return std::nullopt;
    return std::stod(notice.substr(start, end - start));
}

// What the controller received of the held command: its sends, and the sessions they went out on.
struct HeldSends {
    std::mutex lock;  // the controller's threads report, the test reads
    std::set<unsigned> sessions;
    std::size_t sends = 0;
};

// The controller holds command 0 to the device 40 s, past every send's time-out: the link sends it
// three times, each on a session of its own that it closes after the time-out, and the module DTM's
// connect fails with the road's account. The notice's promise for a command covers those sends,
// counted where the controller received them, each with its session's close; the road's account,
// not the run's wait, ends the connect, and nothing of the command goes out after it. The stretch
// between the run's lines is only held against the whole promise, a hang guard far above the road.
TEST(ConnectWait, EachCommandOfTheConnectIsPromisedWhatTheRoadTakesForAHeldCommand) {
    sim::SimConfig config = sim::LoadConfigFile(XT_DEMO_CONFIG);
    sim::Misbehaviour held;
    held.match.command = 77;
    held.match.subCommand = 0;
    held.match.pollAddress = kHeldAddress;
    held.slowMs = 40000;
    config.misbehaviours.push_back(held);
    HeldSends received;
    sim::ControllerSim controller(config);
    controller.SetObserver([&received](const sim::ReceivedMessage& m) {
        std::lock_guard hold(received.lock);
        if (DeviceCommand(m) != 0 || ShortFramePollAddress(m) != kHeldAddress) return;
        ++received.sends;
        received.sessions.insert(m.connection);
    });
    controller.Start();
    Program frame(XT_KESTRO_FRAME_PROGRAM, {"--controller", "127.0.0.1:" + std::to_string(controller.Port()),
                                            "--scan-to", "0", "--poll", std::to_string(kHeldAddress), "--timeout",
                                            "5000"});
    const StampedRun run = ReadStamped(frame);
    controller.Stop();
    const std::string out = run.Text();
    ASSERT_TRUE(run.outputEnded) << out;
    EXPECT_EQ(1, run.status) << out;

    const std::string words = "waiting for the field device to answer";
    const std::optional<std::string> notice = NoticeBeginning(run.Texts(), words);
    ASSERT_TRUE(notice) << out;
    const std::optional<double> whole = BoundPromised(run.Texts(), words);
    const std::optional<double> each = EachCommandPromised(*notice);
    ASSERT_TRUE(whole && each) << *notice << "\n" << out;

    const StampedLine* placing = run.FirstStartingWith("Field device at polling address 17 ");
    const StampedLine* failed = run.FirstStartingWith("  not connected: ");
    ASSERT_TRUE(placing && failed) << out;
    // The road ended the command, and its account names the three sends.
    EXPECT_TRUE(Has(failed->text, "the controller did not answer: ")) << out;
    EXPECT_TRUE(Has(failed->text, "(command 0, carried in the gateway's command 77) went unanswered 3 times")) << out;
    EXPECT_FALSE(Has(out, "within the run's wait")) << out;

    std::lock_guard hold(received.lock);
    EXPECT_EQ(3u, received.sends) << out;
    EXPECT_EQ(3u, received.sessions.size()) << out;
    const double road = received.sends * (kTimeoutSeconds + kCloseWaitSeconds);
    EXPECT_LE(road, *each) << *notice << "\n" << out;
    EXPECT_LE(SecondsOf(failed->at - placing->at), *whole) << out;
}

}  // namespace
}  // namespace xt::test
