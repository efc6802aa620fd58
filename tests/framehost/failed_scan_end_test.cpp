// kestro-frame's wait for the end of a failed scan: the communication DTM tells of a delayed answer
// it polled on as the scan's client stops waiting, on its own thread, which may be after the module
// DTM ended the scan. The host waits for that account before it prints the scan, so the account is
// printed in the scan's block and names what failed it. Here the account comes only once the host
// says it waits for it, so a host that did not wait would print the scan without it every time.
#include "failed_scan_end.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "framehost/road.h"
#include "wait_bound.h"

namespace xt::test {
namespace {

constexpr const char16_t* kModule = u"MODULE-U0-S3";
constexpr const char16_t* kAccount = u"the command to a field device (command 77) went unanswered";

// What a DTM tells the frame: its system tag and what the call carries.
void Tell(xt::frame::HostFrame& events, const char* method, std::u16string tag, std::u16string what) {
    VARIANT_BOOL result = VARIANT_TRUE;
    ASSERT_EQ(S_OK, events.Begin({method, {std::move(tag), std::move(what)}, 0, 0}, &result));
}

TEST(FailedScanEnd, TheHostWaitsForTheCommunicationDtmsAccountOfTheScansCommand) {
    xt::frame::HostFrame events(u"", [](const std::string&) {});
    Tell(events, "OnOnlineStateChanged", xt::frame::kBusDtmTag, u"true");
    Tell(events, "OnErrorMessage", xt::frame::kBusDtmTag, u"an account of an earlier step");
    std::atomic<int> notices = 0;
    // The notice comes from a thread of its own once the wait has lasted a second: the account
    // comes then, as the communication DTM's thread tells it.
    xt::frameprogram::AwaitTheFailedScansEnd(
        events, kModule, kWaitBoundMs, kWaitBoundMs, 1, [&](const std::string& notice) {
            if (notices++ == 0) Tell(events, "OnErrorMessage", xt::frame::kBusDtmTag, kAccount);
            EXPECT_TRUE(notice.starts_with("    waiting for the DTMs to end the failed scan")) << notice;
        });
    EXPECT_EQ(1, notices.load());
    const std::vector<std::string> errors = events.ErrorsOf(xt::frame::kBusDtmTag);
    ASSERT_EQ(2u, errors.size());
    EXPECT_EQ("the command to a field device (command 77) went unanswered", errors.back());
}

// The communication DTM's notice of a disturbed connection, told from its link's thread before the
// account of the scan's command lost with the controller, is no account: the wait goes on for it.
TEST(FailedScanEnd, TheNoticeOfADisturbedConnectionIsNoAccountOfTheCommand) {
    xt::frame::HostFrame events(u"", [](const std::string&) {});
    Tell(events, "OnOnlineStateChanged", xt::frame::kBusDtmTag, u"true");
    Tell(events, "OnErrorMessage", xt::frame::kBusDtmTag, u"The connection to ORVEL Kestro 7300 seems to be disturbed.");
    constexpr const char16_t* kLost = u"the connection to the controller is lost: the peer closed the connection "
                                      u"instead of answering the command to a field device (command 0, carried in "
                                      u"the gateway's command 77)";
    std::atomic<int> notices = 0;
    xt::frameprogram::AwaitTheFailedScansEnd(events, kModule, kWaitBoundMs, kWaitBoundMs, 0,
                                             [&](const std::string&) {
                                                 if (notices++ == 0)
                                                     Tell(events, "OnErrorMessage", xt::frame::kBusDtmTag, kLost);
                                             });
    EXPECT_EQ(1, notices.load());
    ASSERT_EQ(2u, events.ErrorsOf(xt::frame::kBusDtmTag).size());
}

// An account told before the scan's end, as the communication DTM tells every failure but of a
// delayed answer, is not waited for again: the end comes with the module DTM's.
TEST(FailedScanEnd, AnAccountAlreadyToldIsNotWaitedFor) {
    xt::frame::HostFrame events(u"", [](const std::string&) {});
    Tell(events, "OnOnlineStateChanged", xt::frame::kBusDtmTag, u"true");
    Tell(events, "OnErrorMessage", xt::frame::kBusDtmTag, kAccount);
    int notices = 0;
    xt::frameprogram::AwaitTheFailedScansEnd(events, kModule, kWaitBoundMs, kWaitBoundMs, 0,
                                             [&](const std::string&) { ++notices; });
    EXPECT_EQ(0, notices);
}

}  // namespace
}  // namespace xt::test
