// The connection object against a channel that speaks the gateway protocol on the toolkit's
// request handler (answers on the channel's threads): going online, the HART road's service
// call, a communication error, an abort releasing a waiting call, going offline, and many callers
// at once with an abort in the middle. Here the channel's answers are the test's to choose; the
// same paths against the communication DTM's own channel and the controller simulator are in
// busdtm/connection_busdtm_test.cpp.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "gateway_channel_fixture.h"
#include "platform/clock.h"

namespace xt::test {
namespace {

class ChannelConnectionTest : public GatewayChannelTest {
protected:
    void SetUp() override {
        GatewayChannelTest::SetUp();
        conn_ = NewConnection();
    }
    void TearDown() override {
        if (conn_) conn_->SetExternalCommunication(nullptr);
        channel_.Release();  // stops its threads; its connection records let go of the object
        conn_.Release();
        ExpectEveryObjectGone();
    }
    // The log's text once everything is written: the objects that write to it go first.
    std::string Log() {
        TearDown();
        EXPECT_EQ(1, TraceLog::InstanceCount()) << "a connection object is still alive";
        return log_.Stop();
    }

    // The channel with that many comm threads, and the object bound to it.
    void Open(LONG commThreads, bool fdt121 = false) {
        ASSERT_EQ(S_OK, EnableChannel(commThreads, fdt121));
        CComBSTR id;
        ASSERT_EQ(S_OK, conn_->InitConnection(B(kGateway), owner_->Unknown(), Channel(), B(u"" XT_SCHEMA_DIR), &id));
    }
    // Online as the owner's going online makes it: the connect answer comes on the channel's thread.
    void GoOnline() {
        owner_->m_eState = dsGOINGONLINE;
        VARIANT_BOOL ok = VARIANT_FALSE;
        ASSERT_EQ(S_OK, conn_->GoOnline(&ok));
        const auto calls = owner_->WaitForCalls(1);
        ASSERT_EQ(1u, calls.size());
        ASSERT_EQ("COC_ConnectResponse", calls[0].method);
        ASSERT_TRUE(calls[0].success);
        owner_->m_eState = dsONLINE;
    }
    HRESULT Call(const char16_t* request, CComVariant& out) {
        VARIANT_BOOL ok = VARIANT_FALSE;
        return conn_->BlockingServiceCall(B(u"internal"), CComVariant(request), CComVariant(), &out, &ok);
    }

    CComPtr<xt::ComObject<CTestConnectionOwner>> owner_ = CTestConnectionOwner::Create();
    CComPtr<Connection> conn_;
};

struct OnlineCase {
    const char* name;
    LONG commThreads;
    bool fdt121Channel;
    bool fdt121Owner;
};
void PrintTo(const OnlineCase& c, std::ostream* os) { *os << c.name; }

class GoingOnlineThroughTheChannel : public ChannelConnectionTest, public ::testing::WithParamInterface<OnlineCase> {};

TEST_P(GoingOnlineThroughTheChannel, KeepsTheChannelsConnectionAsReference) {
    const OnlineCase& c = GetParam();
    if (!c.fdt121Owner) owner_->Withhold<IDtm2>();
    ASSERT_NO_FATAL_FAILURE(Open(c.commThreads, c.fdt121Channel));
    ASSERT_NO_FATAL_FAILURE(GoOnline());
    ASSERT_EQ(1, channel_->GetConnectionCount());
    {
        CComPtr<CTestGatewayConnection> connection;
        ASSERT_EQ(S_OK, channel_->GetConnection(0, &connection));
        EXPECT_EQ(U(connection->m_bsConnRefUUID), U(conn_->CommReference()));
        EXPECT_EQ(c.fdt121Owner ? 1 : 0, connection->m_bEvents2);
    }
    EXPECT_EQ((std::pair<int, int>{2, 7}), channel_->LastPosition());
    EXPECT_TRUE(conn_->PendingInvokeIds().empty());
    const std::string log = Log();
    EXPECT_EQ(std::string::npos, log.find("unsupported FDT version")) << log;
    EXPECT_EQ(std::string::npos, log.find("vbRes")) << log;  // the parent's version document loaded
}

INSTANTIATE_TEST_SUITE_P(Cases, GoingOnlineThroughTheChannel,
                         ::testing::Values(OnlineCase{"MainThreadOnly", 0, false, true},
                                           OnlineCase{"CommThreads", 5, false, true},
                                           OnlineCase{"Fdt121ChannelAndOwner", 0, true, true},
                                           OnlineCase{"Fdt121ChannelFdt120Owner", 5, true, false}));

TEST_F(ChannelConnectionTest, TheServiceCallCarriesTheRequestTextAndBringsTheResultText) {
    ASSERT_NO_FATAL_FAILURE(Open(5));
    ASSERT_NO_FATAL_FAILURE(GoOnline());
    CComVariant out;
    ASSERT_EQ(S_OK, Call(u"01002A0000030000", out));
    EXPECT_EQ(u"0001002A0000030000", U(out));
    channel_->AnswerWith([](const std::u16string&) { return GatewayAnswer{GatewayAnswer::kCommunicationError, u""}; });
    out.Clear();
    ASSERT_EQ(S_OK, Call(u"0100", out));
    EXPECT_EQ(u"comm error", U(out));
    EXPECT_EQ(0u, conn_->ResultCount());
}

// The clock never moves once the call waits: only the abort can end the wait.
TEST_F(ChannelConnectionTest, TheChannelsAbortReleasesAWaitingCallAtOnce) {
    ASSERT_NO_FATAL_FAILURE(Open(0));
    ASSERT_NO_FATAL_FAILURE(GoOnline());
    channel_->AnswerWith([](const std::u16string&) { return GatewayAnswer{GatewayAnswer::kNone, u""}; });
    const CComBSTR reference = conn_->CommReference();
    TestClock clock;
    HRESULT hr = S_OK;
    Caller calling(clock, [&] {
        CComVariant out;
        hr = Call(u"0100", out);
    });
    ASSERT_TRUE(channel_->WaitForTransactions(1));
    ASSERT_TRUE(clock.WaitForTimedWaiters(1, kWaitBoundMs));
    EXPECT_EQ(S_OK, channel_->AbortConnection(reference));
    calling.JoinWithin();
    EXPECT_EQ(E_FAIL, hr);
    const auto calls = owner_->Calls();
    ASSERT_EQ(2u, calls.size());
    EXPECT_EQ("COC_Abort", calls[1].method);
    EXPECT_EQ(0, channel_->GetConnectionCount());
}

TEST_F(ChannelConnectionTest, GoingOfflineDisconnectsFromTheChannel) {
    ASSERT_NO_FATAL_FAILURE(Open(5));
    ASSERT_NO_FATAL_FAILURE(GoOnline());
    owner_->m_eState = dsGOINGOFFLINE;
    VARIANT_BOOL result = VARIANT_FALSE;
    ASSERT_EQ(S_OK, conn_->GoOffline(&result));
    EXPECT_EQ(VARIANT_TRUE, result);
    EXPECT_EQ(u"", U(conn_->CommReference()));
    EXPECT_EQ(0, channel_->GetConnectionCount());
    const auto calls = owner_->Calls();
    ASSERT_EQ(2u, calls.size());
    EXPECT_EQ("COC_DisconnectResponse", calls[1].method);
    EXPECT_TRUE(calls[1].success);
    EXPECT_EQ(u"", calls[1].text);
}

// Eight HART requests at a time on one connection, as the module's comm threads make them; every
// fourth request of a thread stays unanswered, until the channel aborts the connection. The clock
// stands still: only the abort can end those requests' waits.
TEST_F(ChannelConnectionTest, ManyCallersAtOnceEachGetTheirOwnAnswerOrTheAbort) {
    constexpr int kThreads = 8;
    constexpr int kAnsweredFirst = 3;
    ASSERT_NO_FATAL_FAILURE(Open(5));
    ASSERT_NO_FATAL_FAILURE(GoOnline());
    channel_->AnswerWith([](const std::u16string& request) {
        return request.ends_with(u"03") ? GatewayAnswer{GatewayAnswer::kNone, u""} : CTestGatewayChannel::Echo(request);
    });
    const CComBSTR reference = conn_->CommReference();
    std::atomic<bool> aborting{false};
    struct Outcome {
        std::u16string request;
        HRESULT hr;
        std::u16string result;
        bool afterAbort;
    };
    std::vector<std::vector<Outcome>> outcomes(kThreads);
    std::mutex finishedLock;
    std::condition_variable finishedChanged;
    int finished = 0;
    TestClock clock;
    std::vector<JoiningThread> callers;
    for (int t = 0; t < kThreads; ++t) {
        callers.emplace_back([&, t] {
            for (int i = 0; i <= kAnsweredFirst + 2; ++i) {
                const std::u16string request = xt::StringFormatW(u"%02X%02X", t, i);
                CComVariant out;
                VARIANT_BOOL ok = VARIANT_FALSE;
                const HRESULT hr = conn_->BlockingServiceCall(B(u"internal"), CComVariant(request.c_str()),
                                                              CComVariant(), &out, &ok);
                outcomes[t].push_back({request, hr, out.vt == VT_BSTR ? U(out) : u"", aborting.load()});
            }
            std::lock_guard<std::mutex> hold(finishedLock);
            ++finished;
            finishedChanged.notify_all();
        }, [&clock] { clock.Advance(120000); });
    }
    // Every thread waits in its unanswered request, or has passed it: then the abort.
    ASSERT_TRUE(channel_->WaitForTransactions(kThreads * (kAnsweredFirst + 1)));
    aborting = true;
    EXPECT_EQ(S_OK, channel_->AbortConnection(reference));
    bool allEnded = false;
    {
        // The abort releases the waiting calls: nothing else would.
        std::unique_lock<std::mutex> hold(finishedLock);
        allEnded = finishedChanged.wait_for(hold, std::chrono::milliseconds(kWaitBoundMs),
                                            [&] { return finished == kThreads; });
    }
    if (!allEnded) clock.Advance(120000);  // the calls end before the test does
    EXPECT_TRUE(allEnded) << "calls still wait";
    for (JoiningThread& caller : callers) caller.join();

    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(static_cast<std::size_t>(kAnsweredFirst + 3), outcomes[t].size());
        for (int i = 0; i < static_cast<int>(outcomes[t].size()); ++i) {
            const Outcome& o = outcomes[t][i];
            if (i < kAnsweredFirst) {
                EXPECT_EQ(S_OK, o.hr) << t << "/" << i;
                EXPECT_EQ(u"00" + o.request, o.result) << t << "/" << i;  // its own answer
            } else {
                // The unanswered one ends with the abort, the later ones find no connection.
                EXPECT_EQ(i == kAnsweredFirst ? E_FAIL : E_UNEXPECTED, o.hr) << t << "/" << i;
                EXPECT_TRUE(o.afterAbort) << t << "/" << i;
            }
        }
    }
    EXPECT_TRUE(conn_->PendingInvokeIds().empty());
    EXPECT_EQ(0u, conn_->ResultCount());
}

}  // namespace
}  // namespace xt::test
