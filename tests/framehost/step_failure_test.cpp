// The one rule that names why a step of kestro-frame failed, for each kind of end and each step:
// the stop, the loss (from the communication DTM's account), a controller that left the request
// unanswered, and an answer the step reads in its own words. The frame is fed what the DTM told as
// the DTM tells it; an account still on its way comes only once the rule says it waits for it, so a
// rule that did not wait would name another cause every time.
#include "step_failure.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "framehost/road.h"
#include "joining_thread.h"
#include "platform/sync.h"
#include "wait_bound.h"

namespace xt::frameprogram {
namespace {

using Kind = StepFailure::Kind;

// What a DTM tells the frame.
void Tell(xt::frame::HostFrame& events, const char* method, const std::string& what) {
    VARIANT_BOOL result = VARIANT_TRUE;
    ASSERT_EQ(S_OK, events.Begin({method, {xt::frame::kBusDtmTag, xt::frame::Widen(what)}, 0, 0}, &result));
}
void TellError(xt::frame::HostFrame& events, const std::string& error) { Tell(events, "OnErrorMessage", error); }
void TellOnline(xt::frame::HostFrame& events, bool online) {
    Tell(events, "OnOnlineStateChanged", online ? "true" : "false");
}

const std::string kLoss = "the connection to the controller is lost (the communication DTM is offline); ";
const std::string kDisturbed = "The connection to ORVEL Kestro 7300 seems to be disturbed.";
const std::string kCommand0 = "the command to a field device (command 0, carried in the gateway's command 77)";
const std::string kCommand6 = "the command to a field device (command 6, carried in the gateway's command 77)";
const std::string kLostAtCommand0 =
    "the connection to the controller is lost: " + kCommand0 + " went unanswered; then connected, but the session "
    "request went unanswered";
const std::string kClosedAtCommand3 =
    "the connection to the controller is lost: the peer closed the connection instead of answering the command to a "
    "field device (command 3, carried in the gateway's command 77)";
const std::string kModuleBound = kCommand6 + " went unanswered for 30.1 s, when the module DTM stopped waiting for it";
const std::string kRefused = "the controller answered " + kCommand0 + " with response code 64";
const std::string kRefusedNamed = kRefused + ", command not implemented";
const std::string kAnsweredThenSilent =
    "the controller answered " + kCommand0 + " with response code 22; then " + kCommand0 + " went unanswered";
const std::string kSilentThenRefused =
    kCommand0 + " went unanswered; then the controller answered " + kCommand0 + " with response code 16";
const std::string kCardReadLost = "unable to read IO card configuration, the connection to the controller is lost: the "
                                  "I/O card read (command 128) went unanswered; then connected, but the session "
                                  "request went unanswered";
const std::string kCardReadRefused =
    "unable to read IO card configuration: the controller answered the I/O card read (command 128) with response "
    "code 16";

// A step's request as the step asks the rule.
StepRequest Request(AccountReading reading, Seen seen, std::string own, std::string seenOfALoss = {},
                    std::string beforeLoss = {}) {
    StepRequest r;
    r.reading = std::move(reading);
    r.seen = seen;
    r.timeoutMs = 5000;
    r.ownWords = std::move(own);
    r.seenOfALoss = std::move(seenOfALoss);
    r.beforeLoss = std::move(beforeLoss);
    return r;
}

TEST(StepFailure, EachKindOfEndOfEachStepIsNamedByTheOneRule) {
    struct Case {
        const char* name;
        StepRequest request;
        std::vector<std::string> told;  // by the communication DTM since the request began
        bool online;                    // the DTM's state when the step asks
        bool stop;
        Kind kind;
        std::string cause;
    };
    const StepRequest change = Request(DeviceCommandAccount, Seen::MaybeNone,
                                       "the field device at polling address 5 did not take polling address 9",
                                       "the module DTM told nothing of its command 6 (write polling address 9)");
    const StepRequest changeCheck =
        Request(DeviceCommandAccount, Seen::NoAnswer, "the device's own words", "",
                "the field device at polling address 5 answered command 6 (write polling address 9), then ");
    const StepRequest channelScan = Request(DeviceCommandAccount, Seen::NoAnswer, "the scan stopped at address 2");
    const StepRequest connect =
        Request(DeviceCommandAccount, Seen::NoAnswer, "the channel answered noConnection", "the connect brought no answer");
    const StepRequest command = Request(DeviceCommandAccount, Seen::NoAnswer, "no answer within 30.1 s",
                                        "no answer within 30.1 s");
    const StepRequest moduleScan =
        Request(CardReadAccount, Seen::NoAnswer, "the gateway channel answered an error", "the gateway channel answered an error");
    const Case cases[] = {
        // A person's stop names no fault of the controller's, whatever was told.
        {"a change stopped", change, {kLostAtCommand0}, false, true, Kind::Stopped, "the run was asked to stop"},
        {"a module scan stopped", moduleScan, {}, true, true, Kind::Stopped, "the run was asked to stop"},
        // The loss is the DTM's account, whatever its state at the moment: the loss first, then
        // what the request met and the time-out each answer had.
        {"a change lost before its command 6, the DTM still online", change, {kDisturbed, kLostAtCommand0}, true, false,
         Kind::Lost,
         kLoss + kCommand0 + " went unanswered; then connected, but the session request went unanswered (a time-out of "
                 "5.0 s for each answer)"},
        {"a change lost at its check", changeCheck, {kLostAtCommand0}, false, false, Kind::Lost,
         kLoss + "the field device at polling address 5 answered command 6 (write polling address 9), then " + kCommand0 +
             " went unanswered; then connected, but the session request went unanswered (a time-out of 5.0 s for each "
             "answer)"},
        {"a channel scan lost", channelScan, {kClosedAtCommand3}, false, false, Kind::Lost,
         kLoss + "the peer closed the connection instead of answering the command to a field device (command 3, carried "
                 "in the gateway's command 77)"},
        {"a device command lost", command, {kClosedAtCommand3, kDisturbed}, false, false, Kind::Lost,
         kLoss + "the peer closed the connection instead of answering the command to a field device (command 3, carried "
                 "in the gateway's command 77)"},
        {"a module scan lost", moduleScan, {kCardReadLost}, false, false, Kind::Lost,
         kLoss + "the I/O card read (command 128) went unanswered; then connected, but the session request went "
                 "unanswered (a time-out of 5.0 s for each answer)"},
        // A loss the DTM gave no account of: the step says what it saw.
        {"a connect lost without an account", connect, {kDisturbed}, false, false, Kind::Lost,
         kLoss + "the connect brought no answer"},
        {"a module scan lost without an account, its answer saying nothing more", Request(CardReadAccount, Seen::NoAnswer, "error"),
         {}, false, false, Kind::Lost, "the connection to the controller is lost (the communication DTM is offline)"},
        // The controller served and left the request unanswered: its account names the controller.
        {"a change left unanswered at the module DTM's bound", change, {kModuleBound}, true, false, Kind::ControllerFault,
         "the controller did not answer: " + kModuleBound},
        {"a channel scan left unanswered", channelScan, {kModuleBound}, true, false, Kind::ControllerFault,
         "the controller did not answer: " + kModuleBound},
        {"a module scan refused", moduleScan, {kCardReadRefused}, true, false, Kind::ControllerFault,
         kCardReadRefused + ", access restricted"},
        // An account that tells a refusal or an unanswered command names the controller, whatever
        // the DTM's state by the time the step asks: it is no loss.
        {"a command left unanswered, the DTM offline since", command, {kModuleBound}, false, false,
         Kind::ControllerFault, "the controller did not answer: " + kModuleBound},
        {"a change the controller refused, the DTM offline since", change, {kRefused}, false, false,
         Kind::ControllerFault, kRefusedNamed},
        // The last account is the request's: an earlier failure the step went past is not.
        {"a change failed at a command after one the controller left unanswered", change, {kModuleBound, kLostAtCommand0},
         false, false, Kind::Lost,
         kLoss + kCommand0 + " went unanswered; then connected, but the session request went unanswered (a time-out of "
                 "5.0 s for each answer)"},
        // No answer and no account, the controller still there.
        {"a channel scan nothing answered", channelScan, {kDisturbed}, true, false, Kind::NoAnswer,
         "the controller did not answer the requests (the scan stopped at address 2)"},
        {"a device command nothing answered", command, {}, true, false, Kind::NoAnswer,
         "the controller did not answer the requests (no answer within 30.1 s)"},
        // A code in the controller's own answer is the controller's, not the device's: the step's
        // own reading of the outcome is no cause then.
        {"a change the controller refused", change, {kRefused}, true, false, Kind::ControllerFault, kRefusedNamed},
        {"a device command the gateway refused", command, {kRefused}, true, false, Kind::ControllerFault, kRefusedNamed},
        // The last try ended the request: read by it, whatever the tries before it met.
        {"a change whose check the controller answered, then left unanswered", change, {kAnsweredThenSilent}, true,
         false, Kind::ControllerFault,
         "the controller did not answer: " + kCommand0 + " went unanswered; before it, the controller answered " +
             kCommand0 + " with response code 22, a code of the command's own"},
        {"a channel scan the controller left unanswered, then refused", channelScan, {kSilentThenRefused}, true, false,
         Kind::ControllerFault,
         "the controller answered " + kCommand0 + " with response code 16, access restricted; before it, " + kCommand0 +
             " went unanswered"},
        // The controller passed the device's answer on: the step's own words.
        {"a change without a word of the road", change, {}, true, false, Kind::Device,
         "the field device at polling address 5 did not take polling address 9"},
        {"a connect the device answered", Request(DeviceCommandAccount, Seen::Answer, "no field device answered at 4"),
         {}, true, false, Kind::Device, "no field device answered at 4"},
    };
    for (const Case& c : cases) {
        xt::frame::HostFrame events(u"", [](const std::string&) {});
        TellOnline(events, true);
        TellError(events, kModuleBound);  // an earlier step's, which is not this request's
        StepRequest request = c.request;
        // The wait for a loss that does not come is not what a row is about.
        if (c.kind == Kind::NoAnswer) request.timeoutMs = 1;
        request.busErrorsBefore = events.ErrorsOf(xt::frame::kBusDtmTag).size();
        for (const std::string& told : c.told) TellError(events, told);
        if (!c.online) TellOnline(events, false);
        if (c.stop) events.RequestStop();
        // A loss told while the DTM is still online is followed by its going offline, which the rule
        // waits for: the DTM goes offline once the rule says so.
        std::vector<std::string> said;
        const StepFailure failure = WhyTheStepFailed(events, request, [&](const std::string& s) {
            said.push_back(s);
            if (s.starts_with("  waiting for the communication DTM to go offline")) TellOnline(events, false);
        });
        EXPECT_EQ(c.kind, failure.kind) << c.name;
        EXPECT_EQ(c.cause, failure.cause) << c.name;
        EXPECT_EQ(!c.online || c.kind == Kind::Lost, failure.controllerGone) << c.name;
        if (c.online) {
            EXPECT_EQ(c.kind == Kind::Lost, !events.Online(xt::frame::kBusDtmTag))
                << c.name << ": whether the rule waited for the DTM to go offline after its loss";
        }
    }
}

// A request whose account is still on its way when the step hears of its end: the account comes
// only once the rule has said that it waits for it, told from the notice's thread as the thread
// that carried the request tells it. An earlier step's account, and the DTM's notice of a
// disturbed connection told before it, are no account of this request and do not end the wait.
TEST(StepFailure, AnAccountOnItsWayIsAwaitedForEachWayAStepSeesItsEnd) {
    for (const Seen seen : {Seen::MaybeNone, Seen::NoAnswer}) {
        xt::frame::HostFrame events(u"", [](const std::string&) {});
        TellOnline(events, true);
        TellError(events, kModuleBound);  // an earlier step's
        StepRequest request = Request(DeviceCommandAccount, seen, "the device's own words");
        request.busErrorsBefore = events.ErrorsOf(xt::frame::kBusDtmTag).size();
        TellError(events, kDisturbed);
        request.accountWaitMs = xt::test::kWaitBoundMs;
        std::atomic<int> notices = 0;
        const StepFailure failure = WhyTheStepFailed(events, request, [&](const std::string& notice) {
            if (notices++ > 0) {
                // Then the DTM's going offline after the loss it told.
                EXPECT_TRUE(notice.starts_with("  waiting for the communication DTM to go offline")) << notice;
                TellOnline(events, false);
                return;
            }
            EXPECT_TRUE(notice.starts_with("  waiting for the communication DTM to tell what became of the request"))
                << notice;
            TellError(events, kLostAtCommand0);
        });
        EXPECT_EQ(Kind::Lost, failure.kind) << failure.cause;
        EXPECT_EQ(2, notices.load());
    }
}

// Once the DTM went offline, the account of a request lost with the controller is awaited a moment
// only, not the step's whole bound (an hour here): a request the DTM never sent has none. The
// rule runs on a thread of the test's; a rule that waited the bound would outlast the hang guard,
// after which the account is told to end its wait.
TEST(StepFailure, AfterTheDtmWentOfflineAnAccountIsAwaitedAMomentNotTheStepsBound) {
    xt::frame::HostFrame events(u"", [](const std::string&) {});
    TellOnline(events, true);
    StepRequest request = Request(DeviceCommandAccount, Seen::NoAnswer, "no answer", "what the step saw");
    request.accountWaitMs = 3600 * 1000;
    request.timeoutMs = 3600 * 1000;
    HANDLE decided = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    StepFailure failure;
    {
        xt::test::JoiningThread rule(
            [&] {
                failure = WhyTheStepFailed(events, request, [&](const std::string& notice) {
                    if (notice.starts_with("  waiting for the communication DTM to tell what became of the request"))
                        TellOnline(events, false);
                });
                SetEvent(decided);
            },
            [&] { TellError(events, kLostAtCommand0); });
        EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(decided, xt::test::kWaitBoundMs))
            << "the rule still waits for an account after the DTM went offline";
    }
    CloseHandle(decided);
    EXPECT_EQ(Kind::Lost, failure.kind);
    EXPECT_EQ(kLoss + "what the step saw", failure.cause);
}

// The account of a request lost with the controller may come a moment after the DTM went offline,
// from the thread that carried the request: where the rule waited for the offline, it waits for
// that account too, and names what the request met. Told only once the rule says it waits for it.
TEST(StepFailure, AnAccountThatComesAfterTheOfflineTheRuleWaitedForIsRead) {
    xt::frame::HostFrame events(u"", [](const std::string&) {});
    TellOnline(events, true);
    StepRequest request = Request(DeviceCommandAccount, Seen::NoAnswer, "no answer", "what the step saw");
    request.timeoutMs = xt::test::kWaitBoundMs;
    std::vector<std::string> said;
    const StepFailure failure = WhyTheStepFailed(events, request, [&](const std::string& notice) {
        said.push_back(notice);
        if (notice.starts_with("  waiting for the communication DTM to go offline")) TellOnline(events, false);
        if (notice.starts_with("  waiting for the communication DTM to tell what the request met"))
            TellError(events, kLostAtCommand0);
    });
    ASSERT_EQ(2u, said.size());
    EXPECT_EQ(Kind::Lost, failure.kind);
    EXPECT_EQ(kLoss + kCommand0 + " went unanswered; then connected, but the session request went unanswered (a "
                      "time-out of 60.0 s for each answer)",
              failure.cause);
}

// Only a request nothing answered, of which the DTM told nothing, waits to learn whether the
// controller is lost: the DTM goes offline within one time-out of its link, here once the rule says
// it waits for that. A step that may have had an answer does not wait, and names its own words.
TEST(StepFailure, OnlyARequestNothingAnsweredWaitsForTheLoss) {
    xt::frame::HostFrame events(u"", [](const std::string&) {});
    TellOnline(events, true);
    StepRequest request = Request(DeviceCommandAccount, Seen::NoAnswer, "no answer", "what the step saw");
    request.timeoutMs = xt::test::kWaitBoundMs;
    std::vector<std::string> said;
    const StepFailure lost = WhyTheStepFailed(events, request, [&](const std::string& notice) {
        said.push_back(notice);
        if (said.size() == 1) TellOnline(events, false);
    });
    ASSERT_FALSE(said.empty());
    EXPECT_TRUE(said[0].starts_with("  waiting for the communication DTM to go offline")) << said[0];
    // Then, a moment, for an account of the request that never comes.
    for (std::size_t i = 1; i < said.size(); ++i)
        EXPECT_TRUE(said[i].starts_with("  waiting for the communication DTM to tell what the request met")) << said[i];
    EXPECT_EQ(Kind::Lost, lost.kind);
    EXPECT_EQ(kLoss + "what the step saw", lost.cause);

    xt::frame::HostFrame answered(u"", [](const std::string&) {});
    TellOnline(answered, true);
    request.seen = Seen::MaybeNone;
    said.clear();
    const StepFailure own = WhyTheStepFailed(answered, request, [&](const std::string& notice) {
        said.push_back(notice);
        TellOnline(answered, false);
    });
    EXPECT_TRUE(said.empty());
    EXPECT_EQ(Kind::Device, own.kind);
    EXPECT_EQ("no answer", own.cause);
}

}  // namespace
}  // namespace xt::frameprogram
