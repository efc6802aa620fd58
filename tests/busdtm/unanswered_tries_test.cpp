// A request the link sent again after it went unanswered, or after the peer closed the session
// instead of answering, is told once, with how often and how long it was awaited; a single send, a
// session start's own steps and another request's end stay as they are.
#include <gtest/gtest.h>

#include <string>

#include "unansweredtries.h"

namespace xt::test {
namespace {

using xt::busdtm::UnansweredTriesTold;

const std::string kCommand = "the command to a field device (command 77)";
const std::string kGivenUp = " went unanswered for 1.0 s, when the request was given up";
const std::string kClosed = "the peer closed the connection instead of answering " + kCommand;
const std::string kIdle = ", once the session had been silent for 1.0 s, past the 1.0 s of inactivity the controller granted";

// The idle close after the silence a send measured.
std::string SilentFor(const std::string& silence, const std::string& granted = "2.0 s") {
    return ", once the session had been silent for " + silence + ", past the " + granted +
           " of inactivity the controller granted";
}

TEST(UnansweredTries, ARequestSentAgainIsToldOnceWithItsSendsAndTheirWaits) {
    struct Row {
        std::string account;
        std::string told;
    } rows[] = {
        {kCommand + " went unanswered", kCommand + " went unanswered"},
        {kCommand + kGivenUp, kCommand + kGivenUp},
        {kCommand + " went unanswered; then " + kCommand + " went unanswered",
         kCommand + " went unanswered twice, on two sessions in turn, each for the time-out of 5.0 s"},
        {kCommand + " went unanswered; then " + kCommand + kGivenUp,
         kCommand + " went unanswered twice, on two sessions in turn: once for the time-out of 5.0 s, then for 1.0 s, "
                    "when the request was given up"},
        {kCommand + " went unanswered; then " + kCommand + " went unanswered; then " + kCommand + kGivenUp,
         kCommand + " went unanswered 3 times, on three sessions in turn: twice for the time-out of 5.0 s, then for "
                    "1.0 s, when the request was given up"},
        // What came before and after the sends stays.
        {"the peer reset the connection instead of answering " + kCommand + "; then " + kCommand +
             " went unanswered; then " + kCommand +
             " went unanswered; then connected, but the session request went "
             "unanswered",
         "the peer reset the connection instead of answering " + kCommand + "; then " + kCommand +
             " went unanswered twice, on two sessions in turn, each for the time-out of 5.0 s; then connected, but the "
             "session request went unanswered"},
        // A session start's steps are no request sent again, nor is another request's end.
        {"connected, but the session request went unanswered; then connected, but the session request went unanswered",
         "connected, but the session request went unanswered; then connected, but the session request went unanswered"},
        {kCommand + " went unanswered; then the I/O card read (command 128)" + kGivenUp,
         kCommand + " went unanswered; then the I/O card read (command 128)" + kGivenUp},
        // A close or reset instead of an answer ends the session too: the same one on session after
        // session is told once, with its sends; another close, or one alone, stays as it is.
        {kClosed + kIdle + "; then " + kClosed + kIdle + "; then " + kClosed + kIdle,
         kClosed + " 3 times, on three sessions in turn" + kIdle},
        {kClosed + kIdle + "; then " + kClosed + kIdle + "; then connected, but the session request went unanswered",
         kClosed + " twice, on two sessions in turn" + kIdle + "; then connected, but the session request went unanswered"},
        {kClosed + kIdle + "; then " + kClosed, kClosed + kIdle + "; then " + kClosed},
        // A request without a command number has its count where its name ends, not after a later
        // parenthesis.
        {"the peer reset the connection instead of answering the session request, once (after 1.0 s); then the "
         "peer reset the connection instead of answering the session request, once (after 1.0 s)",
         "the peer reset the connection instead of answering the session request twice, on two sessions in turn, "
         "once (after 1.0 s)"},
        {kClosed, kClosed},
        {"", ""},
    };
    for (const Row& row : rows) EXPECT_EQ(UnansweredTriesTold(row.account, 5000), row.told) << row.account;
}

// Each send that went unanswered closed its session, and the close the controller left unanswered
// too was waited for as well: a run of sends tells those seconds, so that its waits add up to the
// request's; a send told alone names no seconds, and its close is not told.
TEST(UnansweredTries, TheClosesLeftUnansweredAreToldWithTheSendsTheyFollowed) {
    const std::string close = "; then " + xt::busdtm::UnansweredCloseText(2000);
    const std::string unanswered = kCommand + " went unanswered";
    const std::string afterEach = ", each time followed by 2.0 s for the session's close, which went unanswered too";
    struct Row {
        std::string account;
        std::string told;
    } rows[] = {
        {unanswered + close + "; then " + unanswered + close + "; then " + kCommand + kGivenUp,
         kCommand + " went unanswered 3 times, on three sessions in turn: twice for the time-out of 5.0 s" + afterEach +
             ", then for 1.0 s, when the request was given up"},
        {unanswered + close + "; then " + kCommand + kGivenUp,
         kCommand + " went unanswered twice, on two sessions in turn: once for the time-out of 5.0 s, followed by 2.0 s "
                    "for the session's close, which went unanswered too, then for 1.0 s, when the request was given up"},
        {unanswered + close + "; then " + unanswered + "; then " + kCommand + kGivenUp,
         kCommand + " went unanswered 3 times, on three sessions in turn: twice for the time-out of 5.0 s, once "
                    "followed by 2.0 s for the session's close, which went unanswered too, then for 1.0 s, when the "
                    "request was given up"},
        {unanswered + close + "; then " + unanswered + close + "; then " + unanswered + close,
         kCommand + " went unanswered 3 times, on three sessions in turn, each for the time-out of 5.0 s" + afterEach},
        {unanswered + close + "; then connected, but the session request went unanswered",
         unanswered + "; then connected, but the session request went unanswered"},
    };
    for (const Row& row : rows) EXPECT_EQ(UnansweredTriesTold(row.account, 5000), row.told) << row.account;
}

// Each send measures the silence before the controller's close itself, which a loaded machine
// stretches: the same close on session after session is told once with its count all the same,
// the silences as they were.
TEST(UnansweredTries, TheSameCloseIsToldOnceWhateverSilenceEachSendMeasured) {
    const std::string reset = "the peer reset the connection instead of answering the I/O card read (command 128)";
    const std::string device =
        "the peer closed the connection instead of answering the command to a field device "
        "(command 3, carried in the gateway's command 77)";
    struct Row {
        std::string account;
        std::string told;
    } rows[] = {
        {kClosed + SilentFor("2.0 s") + "; then " + kClosed + SilentFor("2.1 s") + "; then " + kClosed +
             SilentFor("2.0 s"),
         kClosed + " 3 times, on three sessions in turn" + SilentFor("2.0 to 2.1 s")},
        {reset + SilentFor("2.3 s") + "; then " + reset + SilentFor("2.0 s"),
         reset + " twice, on two sessions in turn" + SilentFor("2.0 to 2.3 s")},
        // Below a second a silence is told in milliseconds: the range names each unit where they differ.
        {kClosed + SilentFor("300 ms", "100 ms") + "; then " + kClosed + SilentFor("450 ms", "100 ms"),
         kClosed + " twice, on two sessions in turn" + SilentFor("300 to 450 ms", "100 ms")},
        {kClosed + SilentFor("900 ms", "900 ms") + "; then " + kClosed + SilentFor("1.1 s", "900 ms"),
         kClosed + " twice, on two sessions in turn" + SilentFor("900 ms to 1.1 s", "900 ms")},
        // The count of a command to a field device goes after the parenthesis that names it.
        {device + SilentFor("2.0 s") + "; then " + device + SilentFor("2.2 s") + "; then " + device +
             SilentFor("2.1 s"),
         device + " 3 times, on three sessions in turn" + SilentFor("2.0 to 2.2 s")},
        {device + "; then " + device, device + " twice, on two sessions in turn"},
        // Another grant, another request or a close without the silence is another failure.
        {kClosed + SilentFor("2.0 s") + "; then " + kClosed + SilentFor("2.1 s", "1.0 s"),
         kClosed + SilentFor("2.0 s") + "; then " + kClosed + SilentFor("2.1 s", "1.0 s")},
        {kClosed + SilentFor("2.0 s") + "; then " + reset + SilentFor("2.1 s"),
         kClosed + SilentFor("2.0 s") + "; then " + reset + SilentFor("2.1 s")},
        {kClosed + SilentFor("2.0 s") + "; then " + kClosed, kClosed + SilentFor("2.0 s") + "; then " + kClosed},
    };
    for (const Row& row : rows) EXPECT_EQ(UnansweredTriesTold(row.account, 5000), row.told) << row.account;
}

}  // namespace
}  // namespace xt::test
