// Connecting and disconnecting: the connect request the owner's going online sends, the parent's
// connect and disconnect answers and what the owner hears of them, the FDT 1.2.1 answer's version
// check, GoOffline with and without an answer, the parent's abort, and the blocking connect and
// disconnect.
#include <chrono>
#include <future>
#include <thread>

#include "connection_fixture.h"
#include "packed_image.h"
#include "platform/clock.h"

namespace xt::test {
namespace {

constexpr char16_t kConnectDocument[] =
    u"<?xml version=\"1.0\"?>\n<FDT>\n    <ConnectRequest expansion=\"2\" slot=\"7\" />\n</FDT>";

std::string Image(const VARIANT& v) {
    CComBSTR image;
    EXPECT_EQ(S_OK, VariantToHexImage(v, &image));
    return std::string(image.View().begin(), image.View().end());
}

TEST_F(ConnectionTest, GoingOnlineSendsTheModulesConnectRequestOnlyWhileTheOwnerGoesOnline) {
    VARIANT_BOOL ok = VARIANT_TRUE;
    EXPECT_EQ(E_ACCESSDENIED, conn_->GoOnline(&ok));  // not bound
    ASSERT_EQ(S_OK, Init());
    for (EDtmState state : {dsONLINE, dsCOMMUNICATIONSET, dsGOINGOFFLINE}) {
        owner_->m_eState = state;
        EXPECT_EQ(E_FAIL, conn_->GoOnline(&ok)) << state;
    }
    EXPECT_TRUE(parent_->Requests().empty());

    owner_->m_eState = dsGOINGONLINE;
    ASSERT_EQ(S_OK, conn_->GoOnline(&ok));
    EXPECT_EQ(VARIANT_TRUE, ok);
    const auto requests = parent_->Requests();
    ASSERT_EQ(1u, requests.size());
    EXPECT_EQ("connect", requests[0].kind);
    EXPECT_EQ(kGateway, requests[0].protocolId);
    EXPECT_EQ(kConnectDocument, requests[0].document);
    EXPECT_EQ(static_cast<IFdtCommunicationEvents*>(conn_.p), requests[0].callback.p);
    const auto pending = conn_->PendingInvokeIds();
    ASSERT_EQ(1u, pending.size());
    EXPECT_EQ(requests[0].invokeId, U(pending[0]));
    CComBSTR upper(pending[0]);
    upper.ToUpper();
    EXPECT_EQ(U(upper), U(pending[0]));
    EXPECT_TRUE(owner_->Calls().empty());  // the answer reaches the owner later
}

TEST_F(ConnectionTest, AConnectTheProtocolOrTheParentRefusesLeavesNothingPending) {
    ASSERT_EQ(S_OK, Init());
    owner_->m_eState = dsGOINGONLINE;
    owner_->Position(CComVariant(2), CComVariant(BYTE{7}));  // not the unit's one byte
    VARIANT_BOOL ok = VARIANT_TRUE;
    EXPECT_EQ(E_UNEXPECTED, conn_->GoOnline(&ok));
    EXPECT_EQ(VARIANT_FALSE, ok);
    EXPECT_TRUE(parent_->Requests().empty());

    owner_->Position(CComVariant(BYTE{2}), CComVariant(BYTE{7}));
    parent_->Answer(S_OK, VARIANT_FALSE);
    EXPECT_EQ(S_FALSE, conn_->GoOnline(&ok));
    EXPECT_EQ(VARIANT_FALSE, ok);
    EXPECT_TRUE(conn_->PendingInvokeIds().empty());
    parent_->Answer(E_FAIL, VARIANT_FALSE);
    EXPECT_EQ(E_FAIL, conn_->GoOnline(&ok));
    EXPECT_TRUE(conn_->PendingInvokeIds().empty());
    EXPECT_EQ(2u, parent_->Requests().size());
}

// ---- the connect answer ----

struct ConnectAnswerCase {
    const char* name;
    CComBSTR (*response)();
    HRESULT hr;
    bool ownerTold;
    bool success;
    const char16_t* error;
    const char16_t* reference;
};
void PrintTo(const ConnectAnswerCase& c, std::ostream* os) { *os << c.name; }

class ConnectAnswers : public ConnectionTest, public ::testing::WithParamInterface<ConnectAnswerCase> {};

TEST_P(ConnectAnswers, SetTheReferenceAndTellTheOwnerWithTheKeptRequest) {
    const ConnectAnswerCase& c = GetParam();
    ASSERT_EQ(S_OK, Init());
    owner_->m_eState = dsGOINGONLINE;
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(S_OK, conn_->GoOnline(&ok));
    const CComBSTR invokeId(parent_->Requests()[0].invokeId.c_str());
    EXPECT_EQ(c.hr, conn_->OnConnectResponse(invokeId, c.response()));
    EXPECT_EQ(c.reference, U(conn_->CommReference()));
    EXPECT_TRUE(conn_->PendingInvokeIds().empty());
    const auto calls = owner_->Calls();
    ASSERT_EQ(c.ownerTold ? 1u : 0u, calls.size());
    if (!c.ownerTold) return;
    EXPECT_EQ("COC_ConnectResponse", calls[0].method);
    EXPECT_EQ(U(conn_->ConnectionId()), calls[0].id);
    EXPECT_EQ(c.success, calls[0].success);
    EXPECT_EQ(c.error, calls[0].text);
    EXPECT_EQ("0C2002000000110002110007", Image(calls[0].data));  // the packed request: unit 2, slot 7
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConnectAnswers,
    ::testing::Values(
        ConnectAnswerCase{"Connected", [] { return ConnectResponse(kRef); }, S_OK, true, true, u"", kRef},
        ConnectAnswerCase{"CommunicationError", [] { return CommunicationErrorDocument(); }, S_OK, true, false,
                          u"Error: module gone", u""},
        ConnectAnswerCase{"NoReference", [] { return B(u"<FDT><ConnectResponse/></FDT>"); }, E_FAIL, false, false,
                          u"", u""},
        ConnectAnswerCase{"NotXml", [] { return B(u"<FDT>"); }, E_FAIL, false, false, u"", u""}));

TEST_F(ConnectionTest, AConnectAnswerForAConnectedObjectKeepsTheOldReferenceAndUnknownIdsAreRefused) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    owner_->m_eState = dsGOINGONLINE;
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(S_OK, conn_->GoOnline(&ok));
    const CComBSTR second(parent_->Requests().back().invokeId.c_str());
    EXPECT_EQ(E_UNEXPECTED, conn_->OnConnectResponse(second, ConnectResponse(u"9A9A9A9A-5B2D-4C3E-9A7F-112233445566")));
    EXPECT_EQ(kRef, U(conn_->CommReference()));
    EXPECT_TRUE(conn_->PendingInvokeIds().empty());
    EXPECT_EQ(E_FAIL, conn_->OnConnectResponse(second, ConnectResponse(kRef)));  // answered already
    EXPECT_EQ(1u, owner_->Calls().size());
    EXPECT_NE(std::string::npos, Log().find("0 == m_bsCommRef.Length()"));
}

TEST_F(ConnectionTest, TheFdt121AnswerConnectsAndAcceptsOnlyParentsOfFdt120And121) {
    struct Row {
        int major, minor, release;
        HRESULT hr;
    } const rows[] = {{1, 2, 1, S_OK}, {1, 2, 0, S_OK}, {1, 3, 0, S_FALSE}, {2, 2, 0, S_FALSE}};
    ASSERT_EQ(S_OK, Init());
    for (const Row& row : rows) {
        owner_->m_eState = dsGOINGONLINE;
        VARIANT_BOOL ok = VARIANT_FALSE;
        ASSERT_EQ(S_OK, conn_->GoOnline(&ok));
        const CComBSTR invokeId(parent_->Requests().back().invokeId.c_str());
        EXPECT_EQ(row.hr, conn_->OnConnectResponse2(invokeId, ParentVersion(row.major, row.minor, row.release),
                                                    ConnectResponse(kRef)))
            << row.major << "." << row.minor << "." << row.release;
        EXPECT_EQ(kRef, U(conn_->CommReference()));  // connected either way
        // Disconnected for the next row, as the channel answers a GoOffline.
        parent_->OnRequest([this](const ParentRequest& r) {
            if (r.kind == "disconnect") conn_->OnDisconnectResponse(B(r.invokeId.c_str()), DisconnectResponse(kRef));
        });
        ASSERT_EQ(S_OK, conn_->GoOffline(&ok));
        parent_->OnRequest(nullptr);
    }
    EXPECT_EQ(S_FALSE, conn_->OnConnectResponse2(B(u"1"), B(u"<FDT>"), ConnectResponse(kRef)));
    EXPECT_NE(std::string::npos, Log().find("!\"BusDTM provides an unsupported FDT version!\""));
}

// ---- disconnect ----

TEST_F(ConnectionTest, GoingOfflineWhileNotConnectedSendsNothing) {
    ASSERT_EQ(S_OK, Init());
    VARIANT_BOOL result = VARIANT_FALSE;
    EXPECT_EQ(E_INVALIDARG, conn_->GoOffline(nullptr));
    EXPECT_EQ(S_OK, conn_->GoOffline(&result));
    EXPECT_EQ(VARIANT_TRUE, result);
    EXPECT_TRUE(parent_->Requests().empty());
}

TEST_F(ConnectionTest, GoingOfflineWaitsForTheDisconnectAnswerFromTheParentsThread) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    std::thread answering([this] {
        const auto requests = parent_->WaitForRequests(2);
        ASSERT_EQ(2u, requests.size());
        EXPECT_EQ(S_OK, conn_->OnDisconnectResponse(B(requests[1].invokeId.c_str()), DisconnectResponse(kRef)));
    });
    VARIANT_BOOL result = VARIANT_FALSE;
    EXPECT_EQ(S_OK, conn_->GoOffline(&result));
    answering.join();
    EXPECT_EQ(VARIANT_TRUE, result);
    const auto requests = parent_->Requests();
    EXPECT_EQ("disconnect", requests[1].kind);
    EXPECT_EQ(u"<?xml version=\"1.0\"?>\n<FDT>\n<DisconnectRequest communicationReference=\"" + std::u16string(kRef) +
                  u"\" />\n</FDT>",
              requests[1].document);
    EXPECT_EQ(u"", U(conn_->CommReference()));
    const auto calls = owner_->Calls();
    ASSERT_EQ(2u, calls.size());
    EXPECT_EQ("COC_DisconnectResponse", calls[1].method);
    EXPECT_TRUE(calls[1].success);
    EXPECT_EQ(u"", calls[1].text);
    EXPECT_EQ(VT_ARRAY | VT_VARIANT, calls[1].data.vt);  // the packed disconnect request
}

TEST_F(ConnectionTest, ADisconnectAnswerThatFailsStillEndsTheConnection) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    parent_->OnRequest([this](const ParentRequest& r) {
        conn_->OnDisconnectResponse(B(r.invokeId.c_str()), DisconnectResponse(u"9A9A9A9A-5B2D-4C3E-9A7F-112233445566"));
    });
    VARIANT_BOOL result = VARIANT_FALSE;
    EXPECT_EQ(S_OK, conn_->GoOffline(&result));
    EXPECT_EQ(u"", U(conn_->CommReference()));
    const auto calls = owner_->Calls();
    ASSERT_EQ(2u, calls.size());
    EXPECT_FALSE(calls[1].success);
    EXPECT_EQ(u"Error: communicationreference does not match", calls[1].text);
}

// The parent aborts the connection instead of answering the disconnect (it went offline): the
// abort ends the connection and the wait for the answer, and the owner hears the abort.
TEST_F(ConnectionTest, AnAbortWhileGoingOfflineEndsTheConnectionAndTheWait) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    owner_->m_eState = dsGOINGOFFLINE;
    parent_->OnRequest([this](const ParentRequest& r) {
        if (r.kind == "disconnect") {
            EXPECT_EQ(S_OK, conn_->OnAbort(B(kRef)));
        }
    });
    // The clock stands still: only the abort can end the wait for the answer.
    TestClock clock;
    VARIANT_BOOL result = VARIANT_FALSE;
    HRESULT hr = E_FAIL;
    std::promise<void> done;
    std::thread offline([&] {
        hr = conn_->GoOffline(&result);
        done.set_value();
    });
    const bool ended = done.get_future().wait_for(std::chrono::milliseconds(kWaitBoundMs)) == std::future_status::ready;
    if (!ended) clock.Advance(30000);  // lets the thread end: the wait should have ended already
    offline.join();
    EXPECT_TRUE(ended);
    EXPECT_EQ(S_OK, hr);
    EXPECT_EQ(VARIANT_TRUE, result);
    EXPECT_EQ(u"", U(conn_->CommReference()));
    const auto calls = owner_->Calls();
    ASSERT_EQ(2u, calls.size());
    EXPECT_EQ("COC_Abort", calls[1].method);
}

// The parent refuses the disconnect and then aborts the connection: the owner, which keeps a
// refused connection open, hears the abort of it, once.
TEST_F(ConnectionTest, AnAbortAfterARefusedDisconnectReachesTheOwner) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    owner_->m_eState = dsGOINGOFFLINE;
    parent_->OnRequest([this](const ParentRequest& r) {
        if (r.kind == "disconnect")
            conn_->OnDisconnectResponse(B(r.invokeId.c_str()), DisconnectResponse(u"9A9A9A9A-5B2D-4C3E-9A7F-112233445566"));
    });
    VARIANT_BOOL result = VARIANT_FALSE;
    EXPECT_EQ(S_OK, conn_->GoOffline(&result));
    EXPECT_EQ(u"", U(conn_->CommReference()));
    EXPECT_EQ(S_OK, conn_->OnAbort(B(kRef)));
    EXPECT_EQ(E_FAIL, conn_->OnAbort(B(kRef)));  // told once
    auto calls = owner_->Calls();
    ASSERT_EQ(3u, calls.size());
    EXPECT_FALSE(calls[1].success);
    EXPECT_EQ("COC_Abort", calls[2].method);
    EXPECT_EQ(U(conn_->ConnectionId()), calls[2].id);

}

// A parent aborting all its connections answers a disconnect it carried out meanwhile with
// noConnection, and no abort of that connection follows: the connection ends as aborted, and the
// owner, which keeps a refused connection open, hears the abort.
TEST_F(ConnectionTest, ADisconnectAnsweredNoConnectionEndsTheConnectionAsAborted) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    owner_->m_eState = dsGOINGOFFLINE;
    parent_->OnRequest([this](const ParentRequest& r) {
        if (r.kind == "disconnect") {
            EXPECT_EQ(S_OK, conn_->OnDisconnectResponse(B(r.invokeId.c_str()), CommunicationErrorDocument()));
        }
    });
    VARIANT_BOOL result = VARIANT_FALSE;
    EXPECT_EQ(S_OK, conn_->GoOffline(&result));
    EXPECT_EQ(VARIANT_TRUE, result);
    EXPECT_EQ(u"", U(conn_->CommReference()));
    EXPECT_TRUE(conn_->Aborted());
    EXPECT_EQ(E_FAIL, conn_->OnAbort(B(kRef)));  // nothing is held open for an abort
    const auto calls = owner_->Calls();
    ASSERT_EQ(2u, calls.size());
    EXPECT_EQ("COC_Abort", calls[1].method);
    EXPECT_EQ(U(conn_->ConnectionId()), calls[1].id);
}

// The answer never comes: the connection ends here, the owner hears it as from an answer, a late
// answer changes nothing, and the object connects again.
TEST_F(ConnectionTest, GoingOfflineWithoutAnAnswerClosesTheConnectionLocallyAfterItsBound) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    TestClock clock;
    VARIANT_BOOL result = VARIANT_FALSE;
    HRESULT hr = E_FAIL;
    JoiningThread offline([&] { hr = conn_->GoOffline(&result); }, [&clock] { clock.Advance(30000); });
    ASSERT_TRUE(clock.WaitForTimedWaiters(1, kWaitBoundMs));
    clock.Advance(29999);
    EXPECT_EQ(u"" + std::u16string(kRef), U(conn_->CommReference()));  // still waiting
    clock.Advance(1);
    offline.join();
    EXPECT_EQ(S_OK, hr);
    EXPECT_EQ(VARIANT_TRUE, result);
    EXPECT_EQ(u"", U(conn_->CommReference()));
    EXPECT_TRUE(conn_->PendingInvokeIds().empty());
    auto calls = owner_->Calls();
    ASSERT_EQ(2u, calls.size());
    EXPECT_EQ("COC_DisconnectResponse", calls[1].method);
    EXPECT_TRUE(calls[1].success);
    EXPECT_EQ(VT_ARRAY | VT_VARIANT, calls[1].data.vt);

    const CComBSTR late(parent_->Requests()[1].invokeId.c_str());
    EXPECT_EQ(E_FAIL, conn_->OnDisconnectResponse(late, DisconnectResponse(kRef)));
    EXPECT_EQ(2u, owner_->Calls().size());

    owner_->m_eState = dsGOINGONLINE;
    ASSERT_EQ(S_OK, conn_->GoOnline(&result));
    ASSERT_EQ(S_OK, conn_->OnConnectResponse(B(parent_->Requests().back().invokeId.c_str()), ConnectResponse(kRef)));
    EXPECT_EQ(kRef, U(conn_->CommReference()));
    const std::string log = Log();
    EXPECT_NE(std::string::npos, log.find("no DisconnectResponse came in time (waiting up to 30000 ms)"));
    EXPECT_NE(std::string::npos, log.find("the answer came after GoOffline gave up, it changes nothing"));
}

// A parent that takes no disconnect (one whose communication ended, or that holds the connection
// no more) will never answer one: the connection ends at once, the owner hears it as from an
// answer and goes offline, and nothing stays pending.
class RefusedDisconnects : public ConnectionTest, public ::testing::WithParamInterface<HRESULT> {};

TEST_P(RefusedDisconnects, EndTheConnectionAtOnceAndTellTheOwner) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    owner_->m_eState = dsGOINGOFFLINE;
    parent_->Answer(GetParam(), VARIANT_FALSE);
    VARIANT_BOOL result = VARIANT_FALSE;
    EXPECT_EQ(S_OK, conn_->GoOffline(&result));
    EXPECT_EQ(VARIANT_TRUE, result);
    EXPECT_EQ("disconnect", parent_->Requests().back().kind);
    EXPECT_EQ(u"", U(conn_->CommReference()));
    EXPECT_TRUE(conn_->PendingInvokeIds().empty());
    const auto calls = owner_->Calls();
    ASSERT_EQ(2u, calls.size());
    EXPECT_EQ("COC_DisconnectResponse", calls[1].method);
    EXPECT_TRUE(calls[1].success);
    EXPECT_NE(std::string::npos, Log().find("the parent refused the disconnect"));
}

INSTANTIATE_TEST_SUITE_P(RefusedOrFailed, RefusedDisconnects, ::testing::Values(S_OK, E_UNEXPECTED),
                         [](const auto& info) { return info.param == S_OK ? "Refused" : "Failed"; });

// ---- abort ----

// The parent aborts every connection right after it answered a connect: its abort, on its own
// thread, may come before the answer. The connect then ends as failed, and the owner, told so,
// stays offline rather than go online over a connection the parent has let go.
TEST_F(ConnectionTest, AnAbortThatComesBeforeTheConnectAnswerEndsTheConnectAsFailed) {
    ASSERT_EQ(S_OK, Init());
    owner_->m_eState = dsGOINGONLINE;
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(S_OK, conn_->GoOnline(&ok));
    EXPECT_EQ(E_FAIL, conn_->OnAbort(B(kRef)));
    EXPECT_EQ(S_OK, conn_->OnConnectResponse(B(parent_->Requests().back().invokeId.c_str()), ConnectResponse(kRef)));
    EXPECT_EQ(u"", U(conn_->CommReference()));
    const auto calls = owner_->Calls();
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ("COC_ConnectResponse", calls[0].method);
    EXPECT_FALSE(calls[0].success);
    EXPECT_EQ(u"the parent aborted the connection before its connect answer came", calls[0].text);
    // The next connect is not taken for that one.
    ASSERT_EQ(S_OK, conn_->GoOnline(&ok));
    EXPECT_EQ(S_OK, conn_->OnConnectResponse(B(parent_->Requests().back().invokeId.c_str()), ConnectResponse(kRef)));
    EXPECT_EQ(kRef, U(conn_->CommReference()));
}

TEST_F(ConnectionTest, AnAbortEndsTheConnectionOnlyForItsReferenceWhileTheOwnerIsOnline) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    CComBSTR lower(kRef);
    lower.ToLower();
    EXPECT_EQ(E_FAIL, conn_->OnAbort(lower));
    EXPECT_EQ(E_FAIL, conn_->OnAbort(nullptr));
    owner_->m_eState = dsCOMMUNICATIONSET;
    EXPECT_EQ(E_FAIL, conn_->OnAbort(B(kRef)));
    EXPECT_EQ(kRef, U(conn_->CommReference()));
    EXPECT_FALSE(conn_->Aborted());
    EXPECT_EQ(1u, owner_->Calls().size());

    owner_->m_eState = dsONLINE;
    EXPECT_EQ(S_OK, conn_->OnAbort(B(kRef)));
    EXPECT_EQ(u"", U(conn_->CommReference()));
    EXPECT_TRUE(conn_->Aborted());
    const auto calls = owner_->Calls();
    ASSERT_EQ(2u, calls.size());
    EXPECT_EQ("COC_Abort", calls[1].method);
    EXPECT_EQ(U(conn_->ConnectionId()), calls[1].id);
    EXPECT_EQ(E_FAIL, conn_->OnAbort(B(kRef)));  // nothing left to abort
    const std::string log = Log();
    EXPECT_NE(std::string::npos, log.find("m_bsCommRef == communicationReference"));
    EXPECT_NE(std::string::npos, log.find("dsONLINE == eDtmState"));
}

// The owner drops its connection object when told of a disconnect or an abort: the object lives
// until its answer handler has returned.
TEST_F(ConnectionTest, TheObjectOutlivesTheOwnersLastReleaseInsideItsCallbacks) {
    for (const std::string end : {"disconnect", "abort"}) {
        ASSERT_NO_FATAL_FAILURE(Connect());
        Connection* object = conn_.p;
        VARIANT_BOOL ok = VARIANT_FALSE;
        if (end == "disconnect") {
            ASSERT_EQ(S_OK, object->SendParDisconnectRequest(&ok));
        }
        const CComBSTR invokeId(parent_->Requests().back().invokeId.c_str());
        // The test's reference is the last one: the parent and its records let go of the object.
        object->SetExternalCommunication(nullptr);
        parent_ = CTestRecordingParent::Create();
        const LONG alive = xt::ModuleLockCount();
        owner_->OnCallback([this](const OwnerCall&) { conn_.Release(); });
        if (end == "disconnect")
            EXPECT_EQ(S_OK, object->OnDisconnectResponse(invokeId, DisconnectResponse(kRef)));
        else
            EXPECT_EQ(S_OK, object->OnAbort(B(kRef)));
        EXPECT_EQ(nullptr, conn_.p) << end;
        EXPECT_EQ(alive - 1, xt::ModuleLockCount()) << end;  // gone once its handler returned
        owner_->OnCallback(nullptr);
        conn_ = NewConnection();
    }
}

// ---- the blocking connect and disconnect ----

TEST_F(ConnectionTest, BlockingConnectAndDisconnectEndWithTheirAnswerOrTheirBound) {
    ASSERT_EQ(S_OK, Init());
    TestClock clock;  // never advanced but once: only the answers end the other waits
    parent_->OnRequest([this](const ParentRequest& r) {
        if (r.kind == "connect") conn_->OnConnectResponse(B(r.invokeId.c_str()), ConnectResponse(kRef));
        if (r.kind == "disconnect") conn_->OnDisconnectResponse(B(r.invokeId.c_str()), DisconnectResponse(kRef));
    });
    EXPECT_EQ(S_OK, conn_->BlockingConnect(B(kConnectDocument), B(kGateway)));
    EXPECT_EQ(kRef, U(conn_->CommReference()));
    EXPECT_EQ(S_OK, conn_->BlockingDisconnect(B(u"<FDT/>")));
    EXPECT_EQ(u"", U(conn_->CommReference()));

    // A refused answer wakes the caller at once.
    parent_->OnRequest([this](const ParentRequest& r) {
        conn_->OnConnectResponse(B(r.invokeId.c_str()), CommunicationErrorDocument());
    });
    EXPECT_EQ(E_FAIL, conn_->BlockingConnect(B(kConnectDocument), B(kGateway)));

    // A second blocking connect while one runs is refused.
    HRESULT nested = S_OK;
    parent_->OnRequest([this, &nested](const ParentRequest&) {
        nested = conn_->BlockingConnect(B(kConnectDocument), B(kGateway));
    });
    JoiningThread waiting([this] { EXPECT_EQ(E_FAIL, conn_->BlockingConnect(B(kConnectDocument), B(kGateway))); },
                          [&clock] { clock.Advance(30000); });
    ASSERT_TRUE(clock.WaitForTimedWaiters(1, kWaitBoundMs));
    clock.Advance(30000);  // no answer: the bound ends the wait and the request is dropped
    waiting.join();
    EXPECT_EQ(E_ACCESSDENIED, nested);
    EXPECT_TRUE(conn_->PendingInvokeIds().empty());
}

}  // namespace
}  // namespace xt::test
