// What kestro-frame says while the communication DTM goes online: the step it waits for now with
// that step's bound, by the link's own rules (a session start of two connects, or one and an answer;
// a request of the start sent up to three times, each send's session closed after it; the polls of
// a delayed answer apart), in two lines at most.
#include "going_online_notice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>

#include "wait_notice.h"

namespace xt::frameprogram {
namespace {

using xt::busdtm::SessionStartStep;

TEST(GoingOnlineNotice, EachStepSaysWhatItWaitsForAndItsOwnBound) {
    struct Case {
        std::optional<SessionStartStep> step;
        DWORD timeoutMs;
        std::string line;
    };
    const Case cases[] = {
        {SessionStartStep::SessionRequest, 5000,
         "  waiting for the controller to answer the session request (up to 10.0 s)"},
        {SessionStartStep::CardRead, 5000,
         "  waiting for the I/O card read or a new session for it to be answered (up to 21.0 s, and 2.0 min more where it delays "
         "its answer)"},
        {SessionStartStep::MasterModeWrite, 5000,
         "  waiting for the master mode write or a new session for it to be answered (up to 21.0 s, and 2.0 min more where it "
         "delays its answer)"},
        // The session's close is awaited 2 s at most, and never longer than the time-out.
        {SessionStartStep::SessionRequest, 60000,
         "  waiting for the controller to answer the session request (up to 120.0 s)"},
        {SessionStartStep::MasterModeWrite, 60000,
         "  waiting for the master mode write or a new session for it to be answered (up to 186.0 s, and 2.0 min more where it "
         "delays its answer)"},
        {SessionStartStep::CardRead, 1000,
         "  waiting for the I/O card read or a new session for it to be answered (up to 6.0 s, and 2.0 min more where it delays "
         "its answer)"},
        // Its session started, the DTM's own thread takes it online.
        {SessionStartStep::None, 5000, "  waiting for the communication DTM to go online (up to 60.0 s)"},
        // A DTM that does not tell its step: the steps in turn.
        {std::nullopt, 5000,
         "  waiting for the controller to answer its session start (the session request up to 10.0 s, the card "
         "read and the master mode write 21.0 s each, and 2.0 min more where it delays)"},
    };
    for (const Case& c : cases) {
        const std::string line = GoingOnlineLine(c.step, c.timeoutMs);
        EXPECT_EQ(c.line, line);
        const std::string wrapped = xt::frame::WrappedNotice(line);
        EXPECT_LE(std::count(wrapped.begin(), wrapped.end(), '\n'), 1) << wrapped;
        // Its repeat names the step alone, whatever the bound says.
        const std::string still = xt::frame::StillWaitingLine(line, std::chrono::seconds(5));
        EXPECT_EQ("  still " + line.substr(2, line.find(" (") - 2) + " (5.0 s so far)", still);
        // One line, however long the wait goes on.
        EXPECT_LE(xt::frame::StillWaitingLine(line, std::chrono::seconds(1000)).size(), xt::frame::kNoticeWidth) << line;
    }
}

}  // namespace
}  // namespace xt::frameprogram
