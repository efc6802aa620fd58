// The host's wait for the communication DTM to go online ends on the DTM's giving up, not on an
// error it tells on its way online: a cut-off card list is told before the online state, and a
// wait that ended at it reported a DTM that went online as "Not online"; a giving up told before the
// wait began, as the DTM's communication was set, ends it too.
#include "framehost/road.h"

#include "framehost/frame_host.h"
#include "framehost/host_frame.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>

#include "platform/com_object.h"
#include "stub_dtm.h"
#include "wait_bound.h"

namespace xt::frame {
namespace {

constexpr const char* kCutOff =
    "the controller's I/O card list is cut off: it counts 1 card(s), but its answer carries 0 whole (3 bytes of 7 per "
    "card)";

HRESULT Tell(HostFrame& frame, const std::string& method, const std::u16string& value) {
    VARIANT_BOOL result = VARIANT_TRUE;
    return frame.Begin({method, {kBusDtmTag, value}, 0, 0}, &result);
}

TEST(CommunicationDtmOnlineWait, OnlyTheDtmsGivingUpEndsIt) {
    struct Row {
        const char* error;
        bool ends;
    } rows[] = {
        {"unable to connect: connection refused", true},
        {"unable to read IO card configuration: the controller answered the I/O card read (command 128) with "
         "response code 64",
         true},
        {kCutOff, false},
        {"unable to set master mode", false},
        {"unable to set master mode: the master mode write (command 87) went unanswered 3 times, on three sessions in "
         "turn, each for the time-out of 5.0 s",
         false},
        // The link lost with the write leaves no session to go online on.
        {"unable to set master mode, the connection to the controller is lost: the master mode write (command 87) "
         "went unanswered; then connected, but the session request went unanswered",
         true},
    };
    for (const Row& row : rows) EXPECT_EQ(row.ends, EndsGoingOnline(row.error)) << row.error;
}

// Tells the error again and again until `done` is ready or `forMs` passed: an error told before
// the waiter began to wait is not one it waits past, and a test cannot see when it began.
template <class Future>
void TellUntil(HostFrame& frame, const std::u16string& error, Future& done, unsigned forMs) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(forMs);
    do ASSERT_EQ(S_OK, Tell(frame, "OnErrorMessage", error));
    while (done.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready &&
           std::chrono::steady_clock::now() < until);
}

// The error and the online state come one after the other on the DTM's frame-event thread; the
// wait is shown the error first, then the online state comes.
TEST(CommunicationDtmOnlineWait, GoesOnPastAnErrorToldOnTheWayOnline) {
    HostFrame frame(u"schemas", [](const std::string&) {});
    std::promise<void> weighed;
    std::atomic<bool> once{false};
    auto online = std::async(std::launch::async, [&] {
        return frame.WaitForOnlineState(kBusDtmTag, true, 2 * xt::test::kWaitBoundMs, [&](const std::string& error) {
            const bool ends = EndsGoingOnline(error);
            if (!once.exchange(true)) weighed.set_value();
            return ends;
        });
    });
    std::future<void> seen = weighed.get_future();
    TellUntil(frame, u"the controller's I/O card list is cut off: it counts 1 card(s), but its answer carries 0 "
                     u"whole (3 bytes of 7 per card)",
              seen, xt::test::kWaitBoundMs);
    ASSERT_EQ(std::future_status::ready, seen.wait_for(std::chrono::milliseconds(0)));
    ASSERT_EQ(S_OK, Tell(frame, "OnOnlineStateChanged", u"true"));
    ASSERT_EQ(std::future_status::ready, online.wait_for(std::chrono::milliseconds(xt::test::kWaitBoundMs)));
    EXPECT_TRUE(online.get());
}

TEST(CommunicationDtmOnlineWait, EndsAtOnceWhenTheDtmGivesUpAndNotBefore) {
    HostFrame frame(u"schemas", [](const std::string&) {});
    auto online = std::async(std::launch::async,
                             [&] { return WaitForCommunicationDtmOnline(frame, 2 * xt::test::kWaitBoundMs); });
    // A wait that this error ended has ended long before the 300 ms are over on any machine; the
    // right one has not ended whatever the time, so its verdict does not depend on the machine.
    TellUntil(frame, u"unable to set master mode", online, 300);
    EXPECT_EQ(std::future_status::timeout, online.wait_for(std::chrono::milliseconds(0)));
    TellUntil(frame, u"unable to connect: connection refused", online, xt::test::kWaitBoundMs);
    ASSERT_EQ(std::future_status::ready, online.wait_for(std::chrono::milliseconds(0)));
    EXPECT_FALSE(online.get());
}

// The DTM may give up while its communication is set, before the host's wait begins (its session
// opened, then going online found the controller silent): the wait counts from the moment the host
// names, and ends at once on that giving up rather than run to its bound.
TEST(CommunicationDtmOnlineWait, EndsAtOnceOnAGivingUpToldBeforeItBegan) {
    HostFrame frame(u"schemas", [](const std::string&) {});
    const std::size_t toldBefore = frame.ErrorsOf(kBusDtmTag).size();
    ASSERT_EQ(S_OK, Tell(frame, "OnErrorMessage", u"unable to connect: connection refused"));
    auto online = std::async(std::launch::async, [&] {
        return WaitForCommunicationDtmOnline(frame, 2 * xt::test::kWaitBoundMs, toldBefore);
    });
    ASSERT_EQ(std::future_status::ready, online.wait_for(std::chrono::milliseconds(xt::test::kWaitBoundMs)));
    EXPECT_FALSE(online.get());
}

// A communication DTM that gives up going online while its communication is set, and says so from
// within that call: its session opened, then its going online found the controller silent.
class GivingUpWhileSetDtm : public xt::test::StubDtm {
public:
    HRESULT Environment(BSTR tag, IFdtContainer* container, VARIANT_BOOL* result) override {
        tag_ = tag;
        container->QueryInterface(IID_IDtmEvents, reinterpret_cast<void**>(&events_));
        return Answer(result, true);
    }
    HRESULT SetCommunication(IFdtCommunication*, VARIANT_BOOL* result) override {
        if (events_) events_->OnErrorMessage(CComBSTR(tag_.c_str()), CComBSTR(u"unable to connect: connection refused"));
        return Answer(result, true);
    }
    HRESULT PrepareToRelease(VARIANT_BOOL* result) override { return Answer(result, true); }
    HRESULT PrepareToReleaseCommunication(VARIANT_BOOL* result) override { return Answer(result, true); }
    HRESULT ReleaseCommunication(VARIANT_BOOL* result) override { return Answer(result, true); }

private:
    std::u16string tag_;
    CComPtr<IDtmEvents> events_;
};

// The host's step that sets the communication counts what the DTM told during the call: the wait
// for going online ends at once on it, not at its bound.
TEST(CommunicationDtmOnlineWait, ASetCommunicationThatGaveUpEndsTheWaitAtOnce) {
    xt::frame::FrameHost host(u"", [](const std::string&) {});
    xt::ComObject<GivingUpWhileSetDtm>* made = nullptr;
    ASSERT_EQ(S_OK, xt::ComObject<GivingUpWhileSetDtm>::CreateInstance(&made));
    CComPtr<IUnknown> dtm;
    dtm.Attach(static_cast<IDtm*>(made));  // the first reference is the test's
    std::string why;
    ASSERT_TRUE(host.Place({u"", kBusDtmTag, u"", u"", u""}, dtm, &why)) << why;
    auto online = std::async(std::launch::async, [&] {
        std::string failure;
        const bool went = SetCommunicationAndAwaitOnline(host, 2 * xt::test::kWaitBoundMs, &failure);
        return std::make_pair(went, failure);
    });
    ASSERT_EQ(std::future_status::ready, online.wait_for(std::chrono::milliseconds(xt::test::kWaitBoundMs)));
    const auto [went, failure] = online.get();
    EXPECT_FALSE(went);
    EXPECT_EQ("unable to connect: connection refused", failure);
    host.ReleaseAll();
}

}  // namespace
}  // namespace xt::frame
