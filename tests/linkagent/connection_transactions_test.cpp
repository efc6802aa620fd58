// Pending requests and their answers: how an answer finds its request (letter case, ids of the
// wrong length, twice), which handler reads it by the kind of its request data, answers that no
// request carries, blocking callers that each get their own answer, callers that give up waiting,
// and the reading of a communication error.
#include <thread>

#include "connection_fixture.h"
#include "orvelkestro7300_requestinfo.h"
#include "platform/clock.h"
#include "platform/safearray.h"

namespace xt::test {
namespace {

// A packed gateway transact request, the request data of the protocol's own transactions.
CComVariant TransactRequestData(const char16_t* requestData) {
    OrvelNexTransactRequestInfo request;
    request.m_bsCommReference = kRef;
    request.m_bsRequestData = requestData;
    CComVariant packed;
    EXPECT_TRUE(request.ToVariant(&packed));
    return packed;
}

// Request data headed by a kind text written as given.
CComVariant HeadedBy(const char16_t* kindText) {
    CComVariant packed;
    EXPECT_EQ(S_OK, xt::connection::PackKindRequestData(kindText, &packed, CComVariant(u"x")));
    return packed;
}

// Sends an asynchronous transaction and returns its invoke id.
CComBSTR Send(Connection* conn, CTestRecordingParent* parent, const VARIANT& data) {
    VARIANT_BOOL ok = VARIANT_FALSE;
    EXPECT_EQ(S_OK, conn->StartTransactionRequest(data, B(u"<FDT/>"), &ok));
    return B(parent->Requests().back().invokeId.c_str());
}

TEST_F(ConnectionTest, AnAnswerFindsItsRequestInAnyLetterCaseButNeverByAnIdOfAnotherLength) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    const CComVariant data = TransactRequestData(u"AB");
    const CComBSTR id = Send(conn_, parent_, data);
    const std::u16string text = U(id);
    for (const std::u16string& wrong : {text.substr(0, 35), text + u"0"})
        EXPECT_EQ(E_FAIL, conn_->OnTransactionResponse(B(wrong.c_str()), TransactResponse(kRef, u"CD")));
    EXPECT_EQ(1u, conn_->PendingInvokeIds().size());
    CComBSTR lower(id);
    lower.ToLower();
    EXPECT_EQ(S_OK, conn_->OnTransactionResponse(lower, TransactResponse(kRef, u"CD")));
    EXPECT_TRUE(conn_->PendingInvokeIds().empty());
    EXPECT_EQ(E_FAIL, conn_->OnTransactionResponse(id, TransactResponse(kRef, u"CD")));  // answered already
    const std::string log = Log();
    EXPECT_NE(std::string::npos, log.find("(0 != bsGuid2) && (36 == SysStringLen(bsGuid2))"));
}

TEST_F(ConnectionTest, DeletingAPendingItemTellsAnEmptyListFromAMissingId) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    EXPECT_EQ(E_FAIL, conn_->DeleteInvokeItem(B(kRef)));
    const CComBSTR id = Send(conn_, parent_, TransactRequestData(u"AB"));
    EXPECT_EQ(E_FAIL, conn_->DeleteInvokeItem(B(kRef)));
    EXPECT_EQ(S_OK, conn_->DeleteInvokeItem(id));
    const std::string log = Log();
    EXPECT_NE(std::string::npos, log.find("!\"DeleteInvokeItem(): No InvokeId in List!\""));
    EXPECT_NE(std::string::npos, log.find("!\"DeleteInvokeItem(): InvokeId not in List!\""));
}

// Each kind of request data goes to its own reader: the kind text must match as written.
TEST_F(ConnectionTest, AnswersAreReadByTheHandlerTheirRequestDataNames) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    // A request document that says "error" is answered with a communication error.
    AnswerTransactions([](const ParentRequest& r) {
        if (r.document == u"<FDT>not XML</FDT>") return B(u"<FDT>");
        return r.document == u"<FDT>error</FDT>" ? CommunicationErrorDocument() : TransactResponse(kRef, u"C0FFEE");
    });

    // Generic service data: the result text.
    VARIANT_BOOL ok = VARIANT_FALSE;
    CComVariant out;
    ASSERT_EQ(S_OK, conn_->BlockingServiceCall(B(u"internal"), CComVariant(u"AB"), CComVariant(), &out, &ok));
    EXPECT_EQ(u"C0FFEE", U(out));

    // Connection-specific data: the gateway's response record.
    CComVariant response;
    ASSERT_EQ(S_OK, conn_->PerformBlockingConnectionSpecificTransaction(TransactRequestData(u"AB"), &response));
    OrvelNexTransactResponseInfo record;
    ASSERT_TRUE(record.FromVariant(response));
    EXPECT_EQ(kRef, U(record.m_bsCommReference));
    EXPECT_EQ(u"C0FFEE", U(record.m_bsResultData));

    // The protocol's own data, and direct read/write data whose request the protocol reads.
    EXPECT_EQ(S_OK, conn_->StartBlockingTransactionRequest(TransactRequestData(u"AB"), B(u"<FDT/>"), &ok));
    CComVariant direct;
    ASSERT_EQ(S_OK, conn_->PackDirectRequestData(&direct, TransactRequestData(u"AB")));
    EXPECT_EQ(S_OK, conn_->StartBlockingTransactionRequest(direct, B(u"<FDT/>"), &ok));

    // A communication error is a result for the generic reader, but no answer the protocol can
    // read: the generic text in lower case is not generic data.
    EXPECT_EQ(S_OK, conn_->StartBlockingTransactionRequest(HeadedBy(GUID_GenericServiceData), B(u"<FDT>error</FDT>"), &ok));
    CComBSTR lowerGeneric(GUID_GenericServiceData);
    lowerGeneric.ToLower();
    EXPECT_TRUE(FAILED(conn_->StartBlockingTransactionRequest(HeadedBy(lowerGeneric), B(u"<FDT>error</FDT>"), &ok)));
    // An answer that is no document fails its caller at once (not at the bound, E_ABORT).
    EXPECT_EQ(E_FAIL, conn_->StartBlockingTransactionRequest(TransactRequestData(u"AB"), B(u"<FDT>not XML</FDT>"), &ok));
    EXPECT_EQ(0u, conn_->ResultCount());
    EXPECT_TRUE(conn_->PendingInvokeIds().empty());
}

TEST_F(ConnectionTest, AnAnswerWithoutInvokeIdGoesToTheOwnerUnchanged) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    Send(conn_, parent_, TransactRequestData(u"AB"));
    for (BSTR none : {static_cast<BSTR>(nullptr), B(u"").Detach()}) {
        EXPECT_EQ(S_FALSE, conn_->OnTransactionResponse(none, B(u"<FDT>unsolicited</FDT>")));  // the owner's result
        SysFreeString(none);
    }
    const auto calls = owner_->Calls();
    ASSERT_EQ(3u, calls.size());
    EXPECT_EQ("OnTransactionResponse", calls[1].method);
    EXPECT_FALSE(calls[1].success);  // a null id stays null
    EXPECT_TRUE(calls[2].success);
    EXPECT_EQ(u"<FDT>unsolicited</FDT>", calls[2].text);
    EXPECT_EQ(1u, conn_->PendingInvokeIds().size());
    owner_->Withhold<IFdtCommunicationEvents>();
    EXPECT_EQ(E_NOINTERFACE, conn_->OnTransactionResponse(nullptr, B(u"<FDT/>")));
    EXPECT_NE(std::string::npos, Log().find("spCE"));
}

TEST_F(ConnectionTest, ATransactionTheParentRefusesLeavesNothingPending) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    VARIANT_BOOL ok = VARIANT_TRUE;
    parent_->Answer(S_OK, VARIANT_FALSE);
    EXPECT_EQ(E_FAIL, conn_->StartTransactionRequest(TransactRequestData(u"AB"), B(u"<FDT/>"), &ok));
    EXPECT_EQ(VARIANT_FALSE, ok);
    EXPECT_EQ(E_FAIL, conn_->StartBlockingTransactionRequest(TransactRequestData(u"AB"), B(u"<FDT/>"), &ok));
    parent_->Answer(E_FAIL, VARIANT_FALSE);
    EXPECT_EQ(E_FAIL, conn_->StartBlockingTransactionRequest(TransactRequestData(u"AB"), B(u"<FDT/>"), &ok));
    EXPECT_TRUE(conn_->PendingInvokeIds().empty());
}

// Two blocking transactions at once, answered in the other order with different outcomes: each
// caller gets the outcome of its own answer.
TEST_F(ConnectionTest, ConcurrentBlockingTransactionsEachGetTheirOwnResult) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    HRESULT first = S_FALSE, second = S_FALSE;
    std::jthread a([&] {
        VARIANT_BOOL ok = VARIANT_FALSE;
        first = conn_->StartBlockingTransactionRequest(TransactRequestData(u"01"), B(u"<FDT>first</FDT>"), &ok);
    });
    ASSERT_EQ(2u, parent_->WaitForRequests(2).size());  // the connect and the first
    std::jthread b([&] {
        VARIANT_BOOL ok = VARIANT_FALSE;
        second = conn_->StartBlockingTransactionRequest(TransactRequestData(u"02"), B(u"<FDT>second</FDT>"), &ok);
    });
    const auto both = parent_->WaitForRequests(3);
    ASSERT_EQ(3u, both.size());
    // The second is answered for another connection (the protocol refuses it), then the first.
    EXPECT_EQ(E_FAIL, conn_->OnTransactionResponse(B(both[2].invokeId.c_str()),
                                                   TransactResponse(u"9A9A9A9A-5B2D-4C3E-9A7F-112233445566", u"")));
    EXPECT_EQ(S_OK, conn_->OnTransactionResponse(B(both[1].invokeId.c_str()), TransactResponse(kRef, u"")));
    a.join();
    b.join();
    EXPECT_EQ(S_OK, first);
    EXPECT_EQ(E_FAIL, second);
    EXPECT_EQ(0u, conn_->ResultCount());
}

// The clock never moves: only the abort can end the waits, and it ends them with a failure.
TEST_F(ConnectionTest, AnAbortWakesBlockingTransactionsWithAFailure) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    TestClock clock;
    HRESULT protocol = S_OK, specific = S_OK;
    Caller a(clock, [&] {
        VARIANT_BOOL ok = VARIANT_FALSE;
        protocol = conn_->StartBlockingTransactionRequest(TransactRequestData(u"01"), B(u"<FDT/>"), &ok);
    });
    Caller b(clock, [&] {
        CComVariant response;
        specific = conn_->PerformBlockingConnectionSpecificTransaction(TransactRequestData(u"02"), &response);
    });
    ASSERT_TRUE(clock.WaitForTimedWaiters(2, kWaitBoundMs));
    EXPECT_EQ(S_OK, conn_->OnAbort(B(kRef)));
    a.JoinWithin();
    b.JoinWithin();
    EXPECT_EQ(E_FAIL, protocol);
    EXPECT_EQ(E_FAIL, specific);
    EXPECT_TRUE(conn_->PendingInvokeIds().empty());
}

// A caller that gave up waiting has taken its request back: its late answer is unknown, wakes
// nobody and leaves no record behind.
TEST_F(ConnectionTest, ALateAnswerAfterATimeOutWakesNobodyAndLeavesNothing) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    TestClock clock;
    HRESULT blocking = S_OK, service = S_OK;
    // Past both bounds where the test ends before it moved the clock.
    const auto release = [&clock] { clock.Advance(30100); };
    JoiningThread a(
        [&] {
            VARIANT_BOOL ok = VARIANT_FALSE;
            blocking = conn_->StartBlockingTransactionRequest(TransactRequestData(u"01"), B(u"<FDT/>"), &ok);
        },
        release);
    JoiningThread b(
        [&] {
            VARIANT_BOOL ok = VARIANT_FALSE;
            CComVariant out;
            service = conn_->BlockingServiceCall(B(u"internal"), CComVariant(u"02"), CComVariant(), &out, &ok);
        },
        release);
    ASSERT_TRUE(clock.WaitForTimedWaiters(2, kWaitBoundMs));
    clock.Advance(30000);  // the transaction's bound
    a.join();
    EXPECT_EQ(E_ABORT, blocking);
    EXPECT_EQ(1u, conn_->PendingInvokeIds().size());  // the service call waits 100 ms longer
    clock.Advance(100);
    b.join();
    EXPECT_EQ(E_FAIL, service);
    EXPECT_TRUE(conn_->PendingInvokeIds().empty());
    for (const ParentRequest& request : parent_->Requests()) {
        if (request.kind != "transaction") continue;
        EXPECT_EQ(E_FAIL, conn_->OnTransactionResponse(B(request.invokeId.c_str()), TransactResponse(kRef, u"")));
    }
    EXPECT_EQ(0u, conn_->ResultCount());
}

// The connection object with its steps of the answer's way open to the test.
class SteppedConnection : public COrvelNexConnection {
public:
    using Base::AnswerArrivedAfterAll;
    using Base::AppendInvokeItem;
    using Base::DeliverResult;
};

// The caller gives up while its answer is being read (the answer took the request, its result is
// not there yet): the result is dropped when it comes, and nobody is woken. Had the result come
// first, the caller takes it.
TEST(ConnectionAnswers, AnAnswerBeingReadWhenItsCallerGivesUpIsDroppedOrTaken) {
    xt::ComObject<SteppedConnection>* created = nullptr;
    ASSERT_EQ(S_OK, xt::ComObject<SteppedConnection>::CreateInstance(&created));
    CComPtr<xt::ComObject<SteppedConnection>> conn;
    conn.Attach(created);
    HANDLE event = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    for (const bool resultFirst : {false, true}) {
        ResetEvent(event);
        CComBSTR id;
        ASSERT_EQ(S_OK, CreateInvokeId(&id));
        ASSERT_TRUE(conn->AppendInvokeItem(id, CComVariant(), event));
        CComVariant data;
        HANDLE taken = nullptr;
        ASSERT_EQ(S_OK, conn->GetAndDeleteInvokeData(id, &data, &taken));  // the answer takes it
        CComVariant result(u"AB");
        if (resultFirst) {
            ASSERT_EQ(S_OK, conn->DeliverResult(id, taken, &result, S_OK));
            EXPECT_TRUE(conn->AnswerArrivedAfterAll(id));
            CComVariant out;
            EXPECT_EQ(S_OK, conn->GetAndDeleteTransactResult(id, &out));
            EXPECT_EQ(u"AB", U(out));
        } else {
            EXPECT_FALSE(conn->AnswerArrivedAfterAll(id));
            ASSERT_EQ(S_OK, conn->DeliverResult(id, taken, &result, S_OK));
            EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(event, 0));
        }
        EXPECT_EQ(0u, conn->ResultCount());
    }
    CloseHandle(event);
}

TEST_F(ConnectionTest, ACommunicationErrorIsFoundAndTextsThatAreNoDocumentAreRefused) {
    ASSERT_EQ(S_OK, Init());
    bool isError = true;
    CComBSTR text;
    EXPECT_EQ(E_INVALIDARG, conn_->ExtractFdtCommunicationError(B(u"<FDT/>"), nullptr, &text));
    EXPECT_EQ(E_INVALIDARG, conn_->ExtractFdtCommunicationError(B(u"<FDT/>"), &isError, nullptr));
    ASSERT_EQ(S_OK, conn_->ExtractFdtCommunicationError(TransactResponse(kRef, u"AB"), &isError, &text));
    EXPECT_FALSE(isError);
    EXPECT_EQ(nullptr, text.m_str);
    ASSERT_EQ(S_OK, conn_->ExtractFdtCommunicationError(CommunicationErrorDocument(), &isError, &text));
    EXPECT_TRUE(isError);
    EXPECT_NE(std::u16string::npos, U(text).find(u"CommunicationError"));
    EXPECT_NE(std::u16string::npos, U(text).find(u"module gone"));
    EXPECT_EQ(E_FAIL, conn_->ExtractFdtCommunicationError(B(u"<FDT>"), &isError, &text));
}

}  // namespace
}  // namespace xt::test
