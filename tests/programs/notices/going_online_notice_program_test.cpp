// kestro-frame's notices of the going online and of the release as a person in front of the
// terminal sees them, each line stamped as it comes: the going online names the step the
// communication DTM waits for and that step's bound, not the sum of the steps that never come; the
// release names the bound of what still runs.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "controller_sim/config_parser.h"
#include "controller_sim/controller_sim.h"
#include "frame_wait_checks.h"
#include "program_runner.h"
#include "stamped_frame_run.h"
#include "stamped_lines.h"

namespace xt::test {
namespace {

// The demo's controller, misbehaving so, and a run against it.
StampedRun RunMisbehaving(const sim::Misbehaviour& misbehaviour, const std::string& timeout) {
    sim::ControllerSim controller(sim::LoadConfigFile(XT_DEMO_CONFIG));
    controller.AddMisbehaviour(misbehaviour);
    return RunAgainst(controller, timeout);
}

// A controller that never answers the session request: the run ends at the request's time-out,
// and the notice promises the session start's bound alone, near that, at the default time-out and
// at the longest a person may give. A notice of the going online as a whole may come before it,
// where the DTM is placed a second after the going online began. How soon the run's lines come is
// not this row's: the reader's bound on each line is the hang guard.
TEST(GoingOnlineNotice, ASilentSessionRequestIsToldWithTheBoundOfTheSessionStart) {
    sim::Misbehaviour silent;
    silent.match.messageId = 0;
    silent.noAnswer = true;
    for (const std::string timeout : {"5000", "60000"}) {
        const StampedRun run = RunMisbehaving(silent, timeout);
        const std::string out = run.Text();
        ASSERT_TRUE(run.outputEnded) << out;
        EXPECT_EQ(1, run.status) << out;
        const std::optional<double> promised =
            BoundPromised(run.Texts(), "waiting for the controller to answer the session request");
        ASSERT_TRUE(promised) << out;
        // The steps the start never came to are not promised.
        EXPECT_FALSE(Has(out, "the I/O card read (up to")) << out;
        EXPECT_FALSE(Has(out, "the master mode write (up to")) << out;
        const StampedLine* asked = run.FirstStartingWith("Communication DTM for the controller");
        const StampedLine* notOnline = run.FirstStartingWith("Not online: ");
        ASSERT_TRUE(asked && notOnline) << out;
        ExpectPromiseNearTheRoad(*promised, notOnline->at - asked->at, out);
    }
}

// A run with no request left when it releases, against a controller that never answers the
// session's close: the release waits for the close alone and says that bound, not the bound of
// requests (the time-out of 60 s each) that no longer run.
TEST(GoingOnlineNotice, AReleaseWithoutARequestRunningPromisesTheClosesBoundAlone) {
    sim::Misbehaviour unansweredClose;
    unansweredClose.match.messageId = 1;
    unansweredClose.noAnswer = true;
    const StampedRun run = RunMisbehaving(unansweredClose, "60000");
    const std::string out = run.Text();
    ASSERT_TRUE(run.outputEnded) << out;
    EXPECT_EQ(0, run.status) << out;
    const StampedLine* waits = run.FirstStartingWith("  waiting for the release: ");
    ASSERT_TRUE(waits) << out;
    EXPECT_EQ("  waiting for the release: the communication DTM closes its session, its answer awaited up to 2.0 s",
              waits->text)
        << out;
    EXPECT_FALSE(Has(out, "each answer awaited up to")) << out;
    EXPECT_TRUE(run.FirstStartingWith("Released KESTRO-7300")) << out;
}

}  // namespace
}  // namespace xt::test
