// The generic service and the remaining request paths: the blocking service call's checks, its
// TransactRequest document, its answers (result, communication error, another connection's
// answer), its wait ending on an abort and on its bound; advised sinks and service requests; the
// direct access and the protocol's reads and writes the gateway protocol does not offer; the
// packing of request data under the record kinds; a caller's event that says it waits no more.
#include <atomic>
#include <thread>

#include "connection_fixture.h"
#include "platform/clock.h"
#include "platform/handle.h"
#include "platform/pumping_wait.h"
#include "platform/safearray.h"

namespace xt::test {
namespace {

TEST_F(ConnectionTest, TheServiceCallChecksItsArgumentsAndConnectionBeforeSending) {
    CComVariant out;
    VARIANT_BOOL ok = VARIANT_TRUE;
    EXPECT_EQ(E_INVALIDARG, conn_->BlockingServiceCall(B(u"internal"), CComVariant(5), CComVariant(), &out, nullptr));
    ASSERT_EQ(S_OK, Init());
    EXPECT_EQ(E_UNEXPECTED, conn_->BlockingServiceCall(B(u"internal"), CComVariant(u"00"), CComVariant(), &out, &ok));
    EXPECT_EQ(VARIANT_FALSE, ok);
    ASSERT_NO_FATAL_FAILURE(ConnectBound());
    EXPECT_EQ(E_INVALIDARG, conn_->BlockingServiceCall(B(u"internal"), CComVariant(5), CComVariant(), &out, &ok));
    parent_->Answer(S_OK, VARIANT_FALSE);
    EXPECT_EQ(E_FAIL, conn_->BlockingServiceCall(B(u"internal"), CComVariant(u"00"), CComVariant(), &out, &ok));
    EXPECT_TRUE(conn_->PendingInvokeIds().empty());
    EXPECT_EQ(2u, parent_->Requests().size());  // the connect and the refused call
    const std::string log = Log();
    EXPECT_NE(std::string::npos, log.find("VT_BSTR == ((&vInput)->vt)"));
    EXPECT_NE(std::string::npos, log.find("0 < m_bsCommRef.Length()"));
}

struct ServiceAnswerCase {
    const char* name;
    const char16_t* request;
    CComBSTR (*answer)(const std::u16string& requestData);
    HRESULT hr;
    const char16_t* result;  // null: the output stays untouched
};
void PrintTo(const ServiceAnswerCase& c, std::ostream* os) { *os << c.name; }

class ServiceAnswers : public ConnectionTest, public ::testing::WithParamInterface<ServiceAnswerCase> {};

TEST_P(ServiceAnswers, ComeBackAsTheResultText) {
    const ServiceAnswerCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(Connect());
    std::u16string event;
    AnswerTransactions([&](const ParentRequest& r) {
        // The call's event bears its invoke id while it waits.
        HANDLE named = OpenEventA(EVENT_ALL_ACCESS, FALSE, xt::Utf16ToAnsi(r.invokeId).c_str());
        if (named) {
            event = r.invokeId;
            CloseHandle(named);
        }
        return c.answer(r.document);
    });
    CComVariant out(u"untouched");
    VARIANT_BOOL ok = VARIANT_FALSE;
    EXPECT_EQ(c.hr, conn_->BlockingServiceCall(B(u"internal"), CComVariant(c.request), CComVariant(7), &out, &ok));
    EXPECT_EQ(SUCCEEDED(c.hr) ? VARIANT_TRUE : VARIANT_FALSE, ok);  // true only for an answer in hand
    EXPECT_EQ(c.result ? c.result : u"untouched", U(out));
    const auto request = parent_->Requests().back();
    EXPECT_EQ(u"<FDT>\n<TransactRequest communicationReference=\"" + std::u16string(kRef) + u"\" requestData=\"" +
                  c.request + u"\" />\n</FDT>",
              request.document);
    EXPECT_EQ(request.invokeId, event);
    EXPECT_TRUE(conn_->PendingInvokeIds().empty());
    EXPECT_EQ(0u, conn_->ResultCount());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ServiceAnswers,
    ::testing::Values(
        ServiceAnswerCase{"Result", u"0100FE", [](const std::u16string&) { return TransactResponse(kRef, u"0200A5"); },
                          S_OK, u"0200A5"},
        ServiceAnswerCase{"EmptyRequest", u"", [](const std::u16string&) { return TransactResponse(kRef, u""); }, S_OK,
                          u""},
        ServiceAnswerCase{"CommunicationError", u"0100FE",
                          [](const std::u16string&) { return CommunicationErrorDocument(); }, S_OK, u"comm error"},
        ServiceAnswerCase{"AnotherConnectionsAnswer", u"0100FE",
                          [](const std::u16string&) {
                              return TransactResponse(u"9A9A9A9A-5B2D-4C3E-9A7F-112233445566", u"0200A5");
                          },
                          E_UNEXPECTED, nullptr}));

// The clock never moves: the call can only end by its event, which the abort sets.
TEST_F(ConnectionTest, AnAbortReleasesAWaitingServiceCallAtOnceAndLaterCallsFindNoConnection) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    TestClock clock;
    HRESULT hr = S_OK;
    VARIANT_BOOL ok = VARIANT_FALSE;
    Caller calling(clock, [&] {
        CComVariant out;
        hr = conn_->BlockingServiceCall(B(u"internal"), CComVariant(u"0100"), CComVariant(), &out, &ok);
    });
    ASSERT_TRUE(clock.WaitForTimedWaiters(1, kWaitBoundMs));
    // The waiters are released before the owner hears of the abort (its abort may wait for them).
    std::size_t pendingWhenTold = 99;
    owner_->OnCallback([&](const OwnerCall&) {
        if (pendingWhenTold == 99) pendingWhenTold = conn_->PendingInvokeIds().size();
    });
    EXPECT_EQ(S_OK, conn_->OnAbort(B(kRef)));
    EXPECT_EQ(0u, pendingWhenTold);
    calling.JoinWithin();
    EXPECT_EQ(E_FAIL, hr);
    EXPECT_EQ(VARIANT_FALSE, ok);  // the parent took the request, but the call failed
    CComVariant out;
    EXPECT_EQ(E_UNEXPECTED, conn_->BlockingServiceCall(B(u"internal"), CComVariant(u"0100"), CComVariant(), &out, &ok));
}

// The connection ended (a disconnect answered) while a call waited: its answer cannot be read,
// and the caller hears so at once instead of at its bound.
TEST_F(ConnectionTest, AnAnswerAfterTheConnectionEndedWakesItsCallerWithAFailure) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    TestClock clock;
    HRESULT hr = S_OK;
    Caller calling(clock, [&] {
        CComVariant out;
        VARIANT_BOOL ok = VARIANT_FALSE;
        hr = conn_->BlockingServiceCall(B(u"internal"), CComVariant(u"0100"), CComVariant(), &out, &ok);
    });
    ASSERT_TRUE(clock.WaitForTimedWaiters(1, kWaitBoundMs));
    const CComBSTR transaction(parent_->Requests().back().invokeId.c_str());
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(S_OK, conn_->SendParDisconnectRequest(&ok));
    ASSERT_EQ(S_OK, conn_->OnDisconnectResponse(B(parent_->Requests().back().invokeId.c_str()), DisconnectResponse(kRef)));
    EXPECT_EQ(E_UNEXPECTED, conn_->OnTransactionResponse(transaction, TransactResponse(kRef, u"0200")));
    calling.JoinWithin();
    EXPECT_EQ(E_UNEXPECTED, hr);
    EXPECT_EQ(0u, conn_->ResultCount());
}

TEST_F(ConnectionTest, AnUnansweredServiceCallFailsAtItsBoundAndTakesItsRequestBack) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    TestClock clock;
    HRESULT hr = S_OK;
    VARIANT_BOOL ok = VARIANT_TRUE;
    JoiningThread calling(
        [&] {
            CComVariant out;
            hr = conn_->BlockingServiceCall(B(u"internal"), CComVariant(u"0100"), CComVariant(), &out, &ok);
        },
        [&clock] { clock.Advance(30100); });
    ASSERT_TRUE(clock.WaitForTimedWaiters(1, kWaitBoundMs));
    EXPECT_EQ(30100u, xt::connection::ServiceCallBound(30000));
    clock.Advance(30100);
    calling.join();
    EXPECT_EQ(E_FAIL, hr);
    EXPECT_EQ(VARIANT_FALSE, ok);
    EXPECT_TRUE(conn_->PendingInvokeIds().empty());
}

// ---- a caller that stops waiting ----

// The caller hands the call its event that says it no longer waits: that event sets the call's own
// event (the one the parent's channel opens under the call's invoke id) on the thread that sets
// the caller's, before that returns, so that the parent's channel sends nothing more of the call
// whatever the call's own thread is doing; the clock never moves, so only an event ends the call.
TEST_F(ConnectionTest, TheCallersEventSetsTheCallsEventOnTheThreadThatSetsIt) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    TestClock clock;
    const HANDLE gone = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    std::atomic<DWORD> callerThread{0};
    HRESULT hr = S_OK;
    VARIANT_BOOL ok = VARIANT_TRUE;
    Caller calling(clock, [&] {
        callerThread = GetCurrentThreadId();
        CComVariant out;
        hr = conn_->BlockingServiceCall(B(u"internal"), CComVariant(u"0100"), CComVariant(xt::HandleId(gone), VT_UI4),
                                        &out, &ok);
    });
    ASSERT_TRUE(clock.WaitForTimedWaiters(1, kWaitBoundMs));
    const HANDLE callEvent =
        OpenEventA(EVENT_ALL_ACCESS, FALSE, xt::Utf16ToAnsi(parent_->Requests().back().invokeId).c_str());
    ASSERT_NE(callEvent, nullptr);
    EXPECT_NE(WaitForSingleObject(callEvent, 0), WAIT_OBJECT_0);
    // The call's thread runs a call of the test's, which its wait serves, until the test lets it
    // go: it cannot wake for the caller's event meanwhile.
    const HANDLE held = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    const HANDLE release = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    {
        JoiningThread holding(
            [&] {
                xt::RunOnThread(callerThread, [&] {
                    SetEvent(held);
                    WaitForSingleObject(release, kWaitBoundMs);
                    return S_OK;
                });
            },
            [&] { SetEvent(release); });
        EXPECT_EQ(WaitForSingleObject(held, kWaitBoundMs), WAIT_OBJECT_0);
        SetEvent(gone);
        EXPECT_EQ(WaitForSingleObject(callEvent, 0), WAIT_OBJECT_0);
        // The parent, which sees its caller gone at once, answers the call with its failure before
        // the call's thread wakes: the call is still the caller's giving up, its answer dropped.
        EXPECT_EQ(S_OK, conn_->OnTransactionResponse(B(parent_->Requests().back().invokeId.c_str()),
                                                     CommunicationErrorDocument()));
    }
    calling.JoinWithin();
    EXPECT_EQ(E_FAIL, hr);
    EXPECT_EQ(VARIANT_FALSE, ok);
    EXPECT_TRUE(conn_->PendingInvokeIds().empty());
    EXPECT_EQ(0u, conn_->ResultCount());
    for (HANDLE h : {callEvent, held, release, gone}) CloseHandle(h);
}

// A caller that stopped waiting before it called has the call's event set before the parent has
// the call; the call fails at once.
TEST_F(ConnectionTest, ACallerThatGaveUpBeforeItCalledHasTheCallsEventSetBeforeTheParentHasTheCall) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    const HANDLE gone = CreateEvent(nullptr, TRUE, TRUE, nullptr);
    int setWhenTheParentHadIt = -1;
    parent_->OnRequest([&](const ParentRequest& request) {
        if (request.kind != "transaction") return;
        const HANDLE callEvent = OpenEventA(EVENT_ALL_ACCESS, FALSE, xt::Utf16ToAnsi(request.invokeId).c_str());
        setWhenTheParentHadIt = callEvent && WaitForSingleObject(callEvent, 0) == WAIT_OBJECT_0;
        if (callEvent) CloseHandle(callEvent);
    });
    CComVariant out;
    VARIANT_BOOL ok = VARIANT_TRUE;
    EXPECT_EQ(E_FAIL, conn_->BlockingServiceCall(B(u"internal"), CComVariant(u"0100"),
                                                 CComVariant(xt::HandleId(gone), VT_UI4), &out, &ok));
    EXPECT_EQ(VARIANT_FALSE, ok);
    EXPECT_EQ(setWhenTheParentHadIt, 1);
    CloseHandle(gone);
}

// ---- the asynchronous service ----

class TestServiceSink : public NoLateBinding<xt::ComClass<IxtFDTGenericCommServiceEvents>> {
public:
    HRESULT OnServiceResponse(BSTR, VARIANT, VARIANT) override { return S_OK; }
};

TEST_F(ConnectionTest, SinksAreAdvisedByIdAndTheGatewayProtocolBuildsNoServiceRequest) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    CComVariant sinkId;
    VARIANT_BOOL ok = VARIANT_TRUE;
    EXPECT_EQ(E_INVALIDARG, conn_->AdviseEventSink(nullptr, &sinkId, &ok));
    EXPECT_EQ(S_FALSE, conn_->AdviseEventSink(owner_->Unknown(), &sinkId, &ok));  // no service events
    EXPECT_EQ(VARIANT_FALSE, ok);
    EXPECT_EQ(VT_EMPTY, sinkId.vt);

    xt::ComObject<TestServiceSink>* sink = nullptr;
    ASSERT_EQ(S_OK, xt::ComObject<TestServiceSink>::CreateInstance(&sink));
    CComPtr<IUnknown> held;
    held.Attach(static_cast<IxtFDTGenericCommServiceEvents*>(sink));
    ASSERT_EQ(S_OK, conn_->AdviseEventSink(held, &sinkId, &ok));
    EXPECT_EQ(VARIANT_TRUE, ok);
    ASSERT_EQ(VT_BSTR, sinkId.vt);
    EXPECT_EQ(36u, SysStringLen(sinkId.bstrVal));

    EXPECT_EQ(S_FALSE, conn_->ServiceRequest(B(u"svc"), sinkId, B(u"r1"), CComVariant(u"00"), CComVariant(), &ok));
    EXPECT_EQ(VARIANT_FALSE, ok);
    EXPECT_EQ(S_FALSE, conn_->ServiceRequest(B(u"svc"), CComVariant(u"never advised"), B(u"r1"), CComVariant(u"00"),
                                             CComVariant(), &ok));
    EXPECT_EQ(1u, parent_->Requests().size());  // nothing went to the parent

    EXPECT_EQ(S_OK, conn_->UnadviseEventSink(sinkId, &ok));
    EXPECT_EQ(VARIANT_TRUE, ok);
    EXPECT_EQ(S_FALSE, conn_->UnadviseEventSink(sinkId, &ok));
    EXPECT_EQ(VARIANT_FALSE, ok);
}

// ---- what the gateway protocol does not offer ----

TEST_F(ConnectionTest, DirectAccessAndProtocolReadsAndWritesAreNotImplementedAndSendNothing) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    const CComVariant par(1033);
    CComVariant value;
    VARIANT_BOOL ok = VARIANT_TRUE;
    EXPECT_EQ(E_INVALIDARG, conn_->DirectReadDeviceParameter(par, nullptr));
    EXPECT_EQ(E_NOTIMPL, conn_->DirectReadDeviceParameter(par, &value));
    EXPECT_EQ(E_NOTIMPL, conn_->DirectWriteDeviceParameter(par, CComVariant(BYTE{1})));
    EXPECT_EQ(E_NOTIMPL, conn_->SendReadRequest(par, &ok));
    EXPECT_EQ(E_NOTIMPL, conn_->SendWriteRequest(par, CComVariant(BYTE{1}), &ok));
    EXPECT_EQ(E_NOTIMPL, conn_->SendBlockingReadRequest(par, &ok));
    EXPECT_EQ(E_NOTIMPL, conn_->SendBlockingWriteRequest(par, CComVariant(BYTE{1}), &ok));
    EXPECT_EQ(VARIANT_FALSE, ok);
    EXPECT_EQ(E_NOTIMPL, conn_->PerformBlockingDirectTransaction(CComVariant(), &value));
    CComVariant docs, data;
    EXPECT_EQ(E_FAIL, conn_->PerformTransactions(docs, data, nullptr, nullptr));
    docs.vt = VT_ARRAY | VT_BSTR;
    docs.parray = SafeArrayCreateVector(VT_BSTR, 0, 0);
    data.vt = VT_ARRAY | VT_VARIANT;
    data.parray = SafeArrayCreateVector(VT_VARIANT, 0, 0);
    EXPECT_EQ(E_NOTIMPL, conn_->PerformTransactions(docs, data, nullptr, nullptr));
    EXPECT_EQ(1u, parent_->Requests().size());
    EXPECT_NE(std::string::npos, Log().find("!\"is this function needed?\""));
}

// ---- request data under the record kinds ----

TEST_F(ConnectionTest, RequestDataIsPackedUnderItsKindAndUnpackedOnlyUnderIt) {
    CComVariant packed;
    ASSERT_EQ(S_OK, conn_->PackConnectionSpecificRequestData(&packed, CComVariant(u"request")));
    ASSERT_EQ(VT_ARRAY | VT_VARIANT, packed.vt);
    LONG upper = -1;
    SafeArrayGetUBound(packed.parray, 1, &upper);
    EXPECT_EQ(2, upper);
    CComVariant elements[3];
    for (LONG i : {0L, 1L, 2L}) ASSERT_EQ(S_OK, SafeArrayGetElement(packed.parray, &i, &elements[i]));
    EXPECT_EQ(u"{376C3881-9CC1-4afb-84BC-81503E68869D}", U(elements[0]));
    EXPECT_EQ(u"request", U(elements[1]));
    EXPECT_EQ(VT_EMPTY, elements[2].vt);
    EXPECT_TRUE(conn_->IsConnectionSpecificResponse(packed));
    EXPECT_FALSE(conn_->IsDirectReadWriteResponse(packed));
    CComVariant request;
    EXPECT_EQ(E_INVALIDARG, conn_->UnpackDirectRequestData(packed, &request));
    EXPECT_EQ(E_INVALIDARG, conn_->UnpackConnectionSpecificRequestData(CComVariant(u"x"), &request));
    EXPECT_EQ(E_INVALIDARG, conn_->UnpackConnectionSpecificRequestData(packed, nullptr));
    ASSERT_EQ(S_OK, conn_->UnpackConnectionSpecificRequestData(packed, &request));
    EXPECT_EQ(u"request", U(request));

    // The generic service's request data: the kind text and an empty request value.
    SGenericBlockingInfo blocking;
    CComVariant generic;
    ASSERT_TRUE(blocking.ToVariant(&generic));
    EXPECT_TRUE(conn_->IsGenericResponse(generic));
    SafeArrayGetUBound(generic.parray, 1, &upper);
    EXPECT_EQ(1, upper);
}

}  // namespace
}  // namespace xt::test
