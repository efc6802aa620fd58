// The request threads of a channel: where requests run and in which order, which comm thread
// takes a request, who answers and on which thread, what is dropped, and how the handler starts
// and stops — under many threads at once too.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "channel_test_fixture.h"
#include "held_until_released.h"
#include "joining_thread.h"
#include "platform/handle.h"
#include "platform/pumping_wait.h"
#include "platform/thread_slots.h"

namespace xt::test {
namespace {

using RequestHandler = ChannelTest;

std::vector<std::u16string> InvokeIdsOf(const std::vector<ChildAnswer>& answers, const std::string& method) {
    std::vector<std::u16string> ids;
    for (const ChildAnswer& a : answers)
        if (a.method == method) ids.push_back(a.invokeId);
    return ids;
}

const RanRequest* RunOf(const std::vector<RanRequest>& ran, BSTR invokeId) {
    for (const RanRequest& r : ran)
        if (r.invokeId == U16(invokeId)) return &r;
    return nullptr;
}

TEST_F(RequestHandler, WithoutCommThreadsRequestsRunInPostingOrderOnTheMainThreadWhichAnswers) {
    Open(0);
    const CComBSTR ref = ConnectAndWait(child_);
    std::vector<CComBSTR> ids;
    for (int i = 0; i < 3; ++i) {
        ids.push_back(InvokeId());
        ASSERT_EQ(S_OK, Transact(ids.back(), ref));
    }
    const auto answers = child_->WaitForAnswers(4);
    ASSERT_EQ(4u, answers.size());
    const auto ran = channel_->Ran();
    ASSERT_EQ(4u, ran.size());
    const DWORD main = channel_->MainThread();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(reqTRANSACTION, ran[i + 1].requestId);
        EXPECT_EQ(U16(ids[i]), ran[i + 1].invokeId);
        EXPECT_FALSE(ran[i + 1].processRequest2);
        EXPECT_EQ(main, ran[i + 1].threadId);
        EXPECT_EQ("OnTransactionResponse", answers[i + 1].method);
        EXPECT_EQ(U16(ids[i]), answers[i + 1].invokeId);
    }
    // The main thread answered everything itself; the callback thread had nothing to do.
    for (const ChildAnswer& a : answers) EXPECT_EQ(main, a.callerThreadId);
}

TEST_F(RequestHandler, WithoutCommThreadsASecondRequestBeforeTheFirstRanIsRefusedAndStaysWithTheCaller) {
    Open(0);
    HeldUntilReleased gate;
    channel_->OnRequest([&](UINT id, baseRequestInfo*) {
        if (id == reqSCAN) gate.Wait();
    });
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(S_OK, channel_->ScanRequest(InvokeId(), &ok));  // holds the main thread
    channel_->WaitForRan(1);

    CComPtr<CTestConnection> connection(new CTestConnection);
    ASSERT_EQ(S_OK, connection->CreateConnectionID());
    connection->m_spCallback = Events(child_);
    const CComBSTR connectId = InvokeId();
    ASSERT_EQ(S_OK, channel_->ExecuteRequest(reqCONNECT, Record(connectId, connection)));
    // Its callback is on its way to the main thread with the connect: nothing to answer with.
    std::unique_ptr<CTestRequest> second(Record(InvokeId(), connection));
    EXPECT_EQ(E_FAIL, channel_->ExecuteRequest(reqTRANSACTION, second.get()));

    gate.Release();
    ASSERT_EQ(1u, child_->WaitForAnswers(1).size());
    EXPECT_EQ(U16(connectId), child_->Answers()[0].invokeId);
    // Once the connect has run, the main thread's callback serves the connection.
    const CComBSTR thirdId = InvokeId();
    ASSERT_EQ(S_OK, channel_->ExecuteRequest(reqTRANSACTION, Record(thirdId, connection)));
    ASSERT_EQ(2u, child_->WaitForAnswers(2).size());
    EXPECT_EQ(U16(thirdId), child_->Answers()[1].invokeId);
}

class MainThreadGone : public ChannelTest, public ::testing::WithParamInterface<LONG> {};

TEST_P(MainThreadGone, ExecuteRequestFailsAndLeavesRecordAndConnectionWhole) {
    Open(GetParam());
    CComPtr<CTestConnection> connection(new CTestConnection);
    ASSERT_EQ(S_OK, connection->CreateConnectionID());
    connection->m_spCallback = Events(child_);
    std::unique_ptr<CTestRequest> record(Record(InvokeId(), connection));

    // The main thread ends without being stopped: it ends the channel as it goes.
    ASSERT_TRUE(PostThreadMessage(channel_->MainThread(), WM_QUIT, 0, 0));
    ASSERT_TRUE(channel_->WaitForUnInitialize());
    EXPECT_EQ(E_FAIL, channel_->ExecuteRequest(reqCONNECT, record.get()));
    EXPECT_TRUE(connection->m_spCallback);  // still the caller's to try again with

    // A stop and a new start, and the same record goes through.
    EXPECT_EQ(S_OK, channel_->StopRequestHandler());
    ASSERT_EQ(S_OK, channel_->StartRequestHandler());
    ASSERT_EQ(S_OK, channel_->ExecuteRequest(reqCONNECT, record.release()));
    ASSERT_EQ(1u, child_->WaitForAnswers(1).size());
    EXPECT_EQ("OnConnectResponse", child_->Answers()[0].method);
}

INSTANTIATE_TEST_SUITE_P(MainOnlyAndCommThreads, MainThreadGone, ::testing::Values(0, 5));

TEST_F(RequestHandler, CommThreadsAreChosenByFewestPendingEarlierOnATieAndNewWhileBusy) {
    Open(5);
    const CComBSTR ref = ConnectAndWait(child_);
    std::vector<CComBSTR> ids;
    for (int i = 0; i < 8; ++i) ids.push_back(InvokeId());
    const std::set<std::u16string> held{U16(ids[0]), U16(ids[1]), U16(ids[2]), U16(ids[3]), U16(ids[4])};
    HeldUntilReleased gate;
    channel_->OnRequest([&](UINT, baseRequestInfo* record) {
        if (held.count(U16(record->m_bsInvokeID))) gate.Wait();
    });
    // One held request per thread: each finds the earlier threads busy and starts the next.
    for (std::size_t i = 0; i < 5; ++i) {
        ASSERT_EQ(S_OK, Transact(ids[i], ref));
        ASSERT_EQ(i + 2, channel_->WaitForRan(i + 2).size());
    }
    // Five busy threads: the first has one pending, so does every other; the first wins the tie
    // and then has two, so the next goes to the second.
    ASSERT_EQ(S_OK, Transact(ids[5], ref));
    ASSERT_EQ(S_OK, Transact(ids[6], ref));
    gate.Release();
    ASSERT_EQ(8u, child_->WaitForAnswers(8).size());
    // All idle: the first thread takes the next request.
    ASSERT_EQ(S_OK, Transact(ids[7], ref));
    const auto answers = child_->WaitForAnswers(9);
    ASSERT_EQ(9u, answers.size());

    const auto ran = channel_->Ran();
    std::vector<DWORD> thread;
    for (const CComBSTR& id : ids) {
        const RanRequest* r = RunOf(ran, id);
        ASSERT_NE(nullptr, r);
        EXPECT_TRUE(r->processRequest2);
        thread.push_back(r->threadId);
    }
    EXPECT_EQ(5u, std::set<DWORD>(thread.begin(), thread.begin() + 5).size());
    EXPECT_EQ(ran[0].threadId, thread[0]);  // the connect started the first thread
    EXPECT_EQ(thread[0], thread[5]);
    EXPECT_EQ(thread[1], thread[6]);
    EXPECT_EQ(thread[0], thread[7]);
    // Every answer came on the callback thread, which is none of the request threads.
    const DWORD callback = channel_->CallbackThread();
    EXPECT_FALSE(std::count(thread.begin(), thread.end(), callback));
    EXPECT_NE(channel_->MainThread(), callback);
    for (const ChildAnswer& a : answers) EXPECT_EQ(callback, a.callerThreadId);
}

TEST_F(RequestHandler, AFullCommThreadSendsTheRequestToTheMainThread) {
    Open(1);
    const CComBSTR ref = ConnectAndWait(child_);
    CComPtr<CTestConnection> connection;
    ASSERT_EQ(S_OK, channel_->RetrieveConnection(ref, &connection));
    HeldUntilReleased gate;
    const CComBSTR first = InvokeId();
    channel_->OnRequest([&](UINT, baseRequestInfo* record) {
        if (U16(record->m_bsInvokeID) == U16(first)) gate.Wait();
    });
    ASSERT_EQ(S_OK, channel_->ExecuteRequest(reqTRANSACTION, Record(first, connection)));
    channel_->WaitForRan(2);
    // 999 more behind it: the only comm thread has 1000 pending and may not take another.
    for (int i = 0; i < 999; ++i) ASSERT_EQ(S_OK, channel_->ExecuteRequest(reqTRANSACTION, Record(InvokeId(), connection)));
    const CComBSTR overflow = InvokeId();
    ASSERT_EQ(S_OK, channel_->ExecuteRequest(reqTRANSACTION, Record(overflow, connection)));
    const auto ran = channel_->WaitForRan(3);
    ASSERT_EQ(3u, ran.size());
    EXPECT_EQ(U16(overflow), ran[2].invokeId);
    EXPECT_FALSE(ran[2].processRequest2);
    EXPECT_EQ(channel_->MainThread(), ran[2].threadId);
    gate.Release();
    EXPECT_EQ(1002u, child_->WaitForAnswers(1002).size());
}

// A connect that comes while the only comm thread is still starting is queued to that thread: it
// runs there, after the connect that started it, and nothing goes to the main thread. The second
// connect is made from a window message that only the first connect's wait for its starting
// thread dispatches.
TEST_F(RequestHandler, ARequestThatMeetsAStartingCommThreadIsQueuedToIt) {
    Open(1);
    CComPtr<xt::ComObject<CTestChildDtm>> second = NewChild(false, false);
    // The comm thread stays in its start until the second connect was made, however quickly the
    // machine would start it: the first connect's wait for it has to serve the window message.
    const HANDLE gate = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    ASSERT_TRUE(gate);
    // The gate outlives the test's early ends: a held thread may still wait on it.
    struct Closer {
        HANDLE h;
        ~Closer() {
            HoldNextThreadStartForTesting(nullptr);
            SetEvent(h);
            CloseHandle(h);
        }
    } closeGate{gate};
    HoldNextThreadStartForTesting(gate);
    int calls = 0;
    std::function<void()> connectSecond = [&] {
        ++calls;
        Connect(second);
        SetEvent(gate);
    };
    const HWND window = xt::CreateWindowWithProc(
        [](HWND hwnd, UINT msg, WPARAM, LPARAM) -> LRESULT {
            if (msg == WM_USER + 1) (*reinterpret_cast<std::function<void()>*>(GetWindowLongPtr(hwnd, GWLP_USERDATA)))();
            return 0;
        },
        reinterpret_cast<LONG_PTR>(&connectSecond));
    ASSERT_TRUE(window);
    ASSERT_TRUE(PostMessage(window, WM_USER + 1, 0, 0));
    const CComBSTR first = Connect(child_);
    DestroyWindow(window);
    ASSERT_EQ(1, calls);  // made while the first connect waited for the thread
    ASSERT_EQ(1u, child_->WaitForAnswers(1).size());
    ASSERT_EQ(1u, second->WaitForAnswers(1).size());
    const auto ran = channel_->WaitForRan(2);
    ASSERT_EQ(2u, ran.size());
    EXPECT_EQ(U16(first), ran[0].invokeId);
    for (const RanRequest& r : ran) {
        EXPECT_TRUE(r.processRequest2);
        EXPECT_NE(channel_->MainThread(), r.threadId);
        EXPECT_EQ(ran[0].threadId, r.threadId);
    }
    EXPECT_EQ(std::string::npos, log_.Stop().find("ASSERTION")) << "no thread failed to start";
}

// A comm thread that cannot be started is not kept: the request that wanted it runs on the main
// thread, which answers it, the failure is logged, and the next request starts a comm thread.
TEST_F(RequestHandler, ARequestWhoseCommThreadCannotStartRunsOnTheMainThread) {
    Open(1);
    FailNextThreadStartForTesting();
    const CComBSTR first = Connect(child_);
    ASSERT_EQ(1u, child_->WaitForAnswers(1).size());
    EXPECT_EQ("OnConnectResponse", child_->Answers()[0].method);
    const CComBSTR second = InvokeId();
    ASSERT_EQ(S_OK, Transact(second, ReferenceIn(child_->Answers()[0].response)));
    const auto answers = child_->WaitForAnswers(2);
    ASSERT_EQ(2u, answers.size());
    EXPECT_EQ(U16(second), answers[1].invokeId);
    const auto ran = channel_->WaitForRan(2);
    ASSERT_EQ(2u, ran.size());
    EXPECT_EQ(U16(first), ran[0].invokeId);
    EXPECT_FALSE(ran[0].processRequest2);
    EXPECT_EQ(channel_->MainThread(), ran[0].threadId);
    EXPECT_EQ(U16(second), ran[1].invokeId);
    EXPECT_TRUE(ran[1].processRequest2);
    EXPECT_NE(channel_->MainThread(), ran[1].threadId);
    EXPECT_NE(std::string::npos, log_.Stop().find("ASSERTION")) << "the failed start is logged";
}

TEST_F(RequestHandler, AScanRunsOnTheMainThreadAlsoWithCommThreadsAndItsResultGoesToTheFrame) {
    Open(5);
    const CComBSTR id = InvokeId();
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(S_OK, channel_->ScanRequest(id, &ok));
    EXPECT_EQ(VARIANT_TRUE, ok);
    frame_.WaitForCalls(2);  // the schema folder the channel asked for when it was set up, then the answer
    const auto calls = frame_.CallsOf("OnScanResponse");
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ((std::vector<std::u16string>{U16(id), u"<FDT><ScanResult/></FDT>"}), calls[0].args);
    const auto ran = channel_->Ran();
    ASSERT_EQ(1u, ran.size());
    EXPECT_EQ(reqSCAN, ran[0].requestId);
    EXPECT_EQ(channel_->MainThread(), ran[0].threadId);
}

// What makes a comm thread drop the answer of a request it carried out.
enum class Aborted { Connection, Channel };
class DroppedAnswers : public ChannelTest, public ::testing::WithParamInterface<Aborted> {};

TEST_P(DroppedAnswers, ACommThreadDropsTheAnswerOfAnAbortedConnectionOrChannel) {
    Open(5);
    const CComBSTR ref = ConnectAndWait(child_);
    HeldUntilReleased gate;
    const CComBSTR held = InvokeId();
    channel_->OnRequest([&](UINT, baseRequestInfo* record) {
        if (U16(record->m_bsInvokeID) == U16(held)) gate.Wait();
    });
    ASSERT_EQ(S_OK, Transact(held, ref));
    channel_->WaitForRan(2);
    if (GetParam() == Aborted::Connection) {
        ASSERT_EQ(S_OK, channel_->Abort(CComBSTR(ReferenceDocument(u"Abort", ref).c_str())));
        channel_->WaitForRan(3);
    } else {
        channel_->m_eChannelState = chsABORTED;
    }
    gate.Release();
    // The stop delivers every answer that was made before it returns.
    EXPECT_EQ(S_OK, channel_->StopRequestHandler());
    const auto answers = child_->Answers();
    ASSERT_EQ(1u, answers.size());  // the connect's only
    EXPECT_TRUE(RunOf(channel_->Ran(), held));
}

INSTANTIATE_TEST_SUITE_P(ConnectionAndChannel, DroppedAnswers, ::testing::Values(Aborted::Connection, Aborted::Channel),
                         [](const auto& info) { return info.param == Aborted::Connection ? "Connection" : "Channel"; });

TEST_F(RequestHandler, StartsFreshAfterAStopRefusesBeforeAStartAndEndsTheChannelOnItsMainThread) {
    std::unique_ptr<CTestRequest> early(Record(InvokeId()));
    EXPECT_EQ(E_UNEXPECTED, channel_->ExecuteRequest(reqSCAN, early.get()));
    EXPECT_FALSE(channel_->SendMessage(WM_XTFDT_MSG, 0, 0));  // never started: at once
    EXPECT_EQ(S_OK, channel_->StopRequestHandler());           // nothing to stop

    Open(0);
    const DWORD firstMain = channel_->MainThread();
    EXPECT_EQ(chsSTARTING, channel_->StateSeenInInitialize());
    EXPECT_EQ(chsRUNNING, channel_->m_eChannelState.load());
    EXPECT_EQ(S_OK, channel_->StopRequestHandler());
    EXPECT_EQ(chsSTOPPED, channel_->m_eChannelState.load());
    EXPECT_EQ(1, channel_->UnInitializeCount());
    EXPECT_TRUE(ThreadGone(firstMain));
    EXPECT_EQ(E_UNEXPECTED, channel_->ExecuteRequest(reqSCAN, early.get()));

    ASSERT_EQ(S_OK, channel_->StartRequestHandler());
    EXPECT_NE(firstMain, channel_->MainThread());
    EXPECT_EQ(2, channel_->InitializeCount());
    ConnectAndWait(child_);
    // The handler's own threads cannot stop it: they would wait for themselves.
    HRESULT fromInside = S_OK;
    channel_->OnRequest([&](UINT, baseRequestInfo*) { fromInside = channel_->StopRequestHandler(); });
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(S_OK, channel_->ScanRequest(InvokeId(), &ok));
    channel_->WaitForRan(2);
    EXPECT_EQ(S_OK, channel_->StopRequestHandler());
    EXPECT_EQ(E_FAIL, fromInside);
}

// What InitializeChannel answers, and the channel state a refused start leaves.
struct RefusedStart {
    HRESULT initialize;
    LONG stateAfter;
};
void PrintTo(const RefusedStart& c, std::ostream* os) { *os << "InitializeChannel " << c.initialize; }
class RefusedStarts : public ChannelTest, public ::testing::WithParamInterface<RefusedStart> {};

TEST_P(RefusedStarts, AChannelThatRefusesItsStartLeavesTheHandlerStoppedAndTheNextStartTriesAgain) {
    channel_->SetMaxCommThreads(0);
    channel_->OnInitialize(nullptr, GetParam().initialize);
    EXPECT_EQ(E_FAIL, channel_->Enable(static_cast<IDtm*>(owner_.p), frame_.Container()));
    EXPECT_EQ(GetParam().stateAfter, channel_->m_eChannelState.load());
    std::unique_ptr<CTestRequest> record(Record(InvokeId()));
    EXPECT_EQ(E_UNEXPECTED, channel_->ExecuteRequest(reqSCAN, record.get()));
    EXPECT_EQ(0, channel_->UnInitializeCount());  // a refused start has nothing to end

    channel_->OnInitialize(nullptr, S_OK);
    EXPECT_EQ(S_OK, channel_->StartRequestHandler());
    EXPECT_EQ(2, channel_->InitializeCount());
}

INSTANTIATE_TEST_SUITE_P(FailureAndFalse, RefusedStarts,
                         ::testing::Values(RefusedStart{E_FAIL, chsSTOPPED}, RefusedStart{S_FALSE, chsSTARTING}),
                         [](const auto& info) { return info.param.initialize == S_FALSE ? "False" : "Failure"; });

TEST_F(RequestHandler, ChannelMessagesWaitUntilTheStartHasFinishedAndRunOnTheMainThread) {
    channel_->SetMaxCommThreads(0);
    HeldUntilReleased gate;
    HeldUntilReleased initializing;
    channel_->OnInitialize([&] {
        initializing.Release();
        gate.Wait();
    });
    std::jthread starter([&] { EXPECT_EQ(S_OK, channel_->Enable(static_cast<IDtm*>(owner_.p), frame_.Container())); });
    ASSERT_TRUE(initializing.Wait());

    std::atomic<DWORD> senderId{0};
    std::atomic<bool> sent{false};
    HeldUntilReleased senderReady;
    std::jthread sender([&] {
        MSG msg;
        PeekMessage(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
        senderId = GetCurrentThreadId();
        senderReady.Release();
        auto* block = new SChannelMessage(XTFDT_MSG_FRAME_VERSION, CComVariant(1));
        if (channel_->SendMessage(WM_XTFDT_MSG, 0, reinterpret_cast<LPARAM>(block)))
            sent = true;
        else
            delete block;
    });
    ASSERT_TRUE(senderReady.Wait());
    // Served only once the sender pumps, that is, inside SendMessage's wait.
    EXPECT_EQ(S_OK, xt::RunOnThread(senderId.load(), [] { return S_OK; }));
    EXPECT_FALSE(sent.load());
    gate.Release();
    sender.join();
    starter.join();
    EXPECT_TRUE(sent.load());
    ASSERT_EQ(S_OK, channel_->StopRequestHandler());  // the message ran before the end
    const auto messages = channel_->ChannelMessages();
    ASSERT_EQ(1u, messages.size());
    EXPECT_EQ(XTFDT_MSG_FRAME_VERSION, messages[0].messageId);
    EXPECT_EQ(VT_UI4, messages[0].idType);
    EXPECT_EQ(VT_I4, messages[0].data.vt);
    EXPECT_EQ(1, messages[0].data.lVal);
}

TEST_F(RequestHandler, EachThreadGetsTheDtmAndContainerItMayUse) {
    channel_->SetMaxCommThreads(5);
    ASSERT_EQ(S_OK, channel_->Enable(static_cast<IDtm*>(owner_.p), frame_.Container()));
    struct Found {
        HRESULT dtm = E_FAIL;
        HRESULT container = E_FAIL;
        bool same = false;
    };
    const auto lookUp = [&] {
        Found found;
        CComPtr<IDtm> dtm;
        CComPtr<IFdtContainer> container;
        found.dtm = channel_->GetDtmByCurrentThread(&dtm);
        found.container = channel_->GetContainerForCurrentThread(&container);
        found.same = dtm.IsEqualObject(static_cast<IDtm*>(owner_.p)) && container.IsEqualObject(frame_.Container());
        return found;
    };
    std::vector<Found> found;
    std::mutex lock;
    channel_->OnRequest([&](UINT, baseRequestInfo*) {
        std::lock_guard<std::mutex> hold(lock);
        found.push_back(lookUp());
    });
    {
        std::lock_guard<std::mutex> hold(lock);
        found.push_back(lookUp());  // the frame's thread: the channel's own
    }
    ConnectAndWait(child_);     // a comm thread
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(S_OK, channel_->ScanRequest(InvokeId(), &ok));  // the main thread
    channel_->WaitForRan(2);
    ASSERT_EQ(S_OK, channel_->StopRequestHandler());
    ASSERT_EQ(3u, found.size());
    for (const Found& f : found) {
        EXPECT_EQ(S_OK, f.dtm);
        EXPECT_EQ(S_OK, f.container);
        EXPECT_TRUE(f.same);
    }
    EXPECT_EQ(E_POINTER, channel_->GetDtmByCurrentThread(nullptr));
    EXPECT_EQ(E_POINTER, channel_->GetContainerForCurrentThread(nullptr));
    channel_->m_spContainer.Release();
    CComPtr<IFdtContainer> none;
    EXPECT_EQ(E_FAIL, channel_->GetContainerForCurrentThread(&none));
}

// Takes every thread slot the process has left, and gives them back when it goes.
class AllThreadSlots {
public:
    AllThreadSlots() {
        for (DWORD slot; (slot = TlsAlloc()) != TLS_OUT_OF_INDEXES;) taken_.push_back(slot);
    }
    ~AllThreadSlots() {
        for (DWORD slot : taken_) TlsFree(slot);
    }
    AllThreadSlots(const AllThreadSlots&) = delete;
    AllThreadSlots& operator=(const AllThreadSlots&) = delete;

private:
    std::vector<DWORD> taken_;
};

// Whether the process has a thread slot left when the channel is built.
class CommThreadProxies : public ChannelTest, public ::testing::WithParamInterface<bool> {};

TEST_P(CommThreadProxies, ACommThreadFindsItsOwnProxiesNotTheChannels) {
    std::optional<AllThreadSlots> noSlotLeft;
    if (!GetParam()) {
        channel_.Release();
        noSlotLeft.emplace();
        xt::ComObject<CTestCommChannel>* channel = nullptr;
        ASSERT_EQ(S_OK, xt::ComObject<CTestCommChannel>::CreateInstance(&channel));
        channel_.Attach(channel);
    }
    Open(1);
    const CComBSTR ref = ConnectAndWait(child_);  // the comm thread starts and takes its proxies
    // Only the comm thread still has a container: the channel's own is gone.
    channel_->m_spContainer.Release();
    std::atomic<HRESULT> onCommThread{E_UNEXPECTED};
    channel_->OnRequest([&](UINT, baseRequestInfo*) {
        CComPtr<IFdtContainer> container;
        onCommThread = channel_->GetContainerForCurrentThread(&container);
    });
    ASSERT_EQ(S_OK, Transact(InvokeId(), ref));
    ASSERT_EQ(2u, child_->WaitForAnswers(2).size());
    EXPECT_EQ(S_OK, onCommThread.load());
    CComPtr<IFdtContainer> none;
    EXPECT_EQ(E_FAIL, channel_->GetContainerForCurrentThread(&none));  // the frame's thread
    ASSERT_EQ(S_OK, channel_->StopRequestHandler());
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutAThreadSlot, CommThreadProxies, ::testing::Bool());

TEST_F(RequestHandler, AHandlerGivesItsThreadSlotBackWhenItGoes) {
    AllThreadSlots noSlotLeft;
    ASSERT_EQ(TLS_OUT_OF_INDEXES, TlsAlloc());
    channel_.Release();
    const DWORD slot = TlsAlloc();
    EXPECT_NE(TLS_OUT_OF_INDEXES, slot);
    TlsFree(slot);
}

// A refused connect answered by the main thread: which answer method for which frame and client.
struct ConnectError {
    LONG frameVersion;
    bool events2;
    const char* method;
};
void PrintTo(const ConnectError& c, std::ostream* os) { *os << c.method; }
class ConnectErrors : public ChannelTest, public ::testing::WithParamInterface<ConnectError> {};

TEST_P(ConnectErrors, TheMainThreadAnswersARefusedConnectWithTooManyConnections) {
    Open(0);
    channel_->m_lFrameVersionMode = GetParam().frameVersion;
    const auto child = NewChild(GetParam().events2, false);
    CComPtr<CTestConnection> connection(new CTestConnection);
    ASSERT_EQ(S_OK, connection->CreateConnectionID());
    connection->m_bEvents2 = GetParam().events2 ? 1 : 0;
    ASSERT_EQ(0, channel_->InsertConnection(connection));
    const CComBSTR id = InvokeId();
    CTestRequest* record = Record(id, connection);
    CComPtr<IStream> stream;
    ASSERT_EQ(S_OK, channel_->MarshalInterface(Events(child), &stream));
    record->m_spUnk.Attach(stream.Detach());
    connection.Release();
    ASSERT_TRUE(channel_->SendMessage(WM_TM_SEND_CONNECT_ERROR, 0, reinterpret_cast<LPARAM>(record)));

    const auto answers = child->WaitForAnswers(1);
    ASSERT_EQ(1u, answers.size());
    EXPECT_EQ(GetParam().method, answers[0].method);
    EXPECT_EQ(U16(id), answers[0].invokeId);
    EXPECT_EQ(u"<FDT xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\">\n<fdt:CommunicationError "
              u"communicationError=\"noConnection\" tag=\"error\" descriptor=\"too many connections\" />\n</FDT>",
              answers[0].response);
    if (std::string(GetParam().method) == "OnConnectResponse2") {
        EXPECT_NE(std::u16string::npos,
                  answers[0].parentVersion.find(u"<fdtvers:FDTVersion major=\"1\" minor=\"2\" release=\"1\" build=\"0\" />"));
    }
    EXPECT_EQ(0, channel_->GetConnectionCount());
}

INSTANTIATE_TEST_SUITE_P(FrameAndClient, ConnectErrors,
                         ::testing::Values(ConnectError{vsFDT_1_2_1, true, "OnConnectResponse2"},
                                           ConnectError{vsFDT_1_2, true, "OnConnectResponse"},
                                           ConnectError{vsFDT_1_2_1, false, "OnConnectResponse"}),
                         [](const auto& info) {
                             return std::string(info.param.frameVersion == vsFDT_1_2_1 ? "Frame121" : "Frame12") +
                                    (info.param.events2 ? "Events2" : "Events");
                         });

// A stop while one request runs and two wait behind it on the same thread.
class StopWhileBusy : public ChannelTest, public ::testing::WithParamInterface<LONG> {};

TEST_P(StopWhileBusy, TheRunningRequestIsAnsweredTheQueuedOnesAreDroppedAndEveryThreadEnds) {
    Open(GetParam());
    // The child lives on this thread, which is also the one that stops the handler: the answer
    // made during the stop reaches it only because the stop's waits pump.
    const auto child = NewChild(false, true);
    const CComBSTR ref = ConnectAndWait(child);
    HeldUntilReleased gate;
    const CComBSTR running = InvokeId();
    channel_->OnRequest([&](UINT, baseRequestInfo* record) {
        if (U16(record->m_bsInvokeID) == U16(running)) gate.Wait();
    });
    ASSERT_EQ(S_OK, Transact(running, ref));
    channel_->WaitForRan(2);
    const CComBSTR queued1 = InvokeId();
    const CComBSTR queued2 = InvokeId();
    ASSERT_EQ(S_OK, Transact(queued1, ref));
    ASSERT_EQ(S_OK, Transact(queued2, ref));

    const DWORD self = GetCurrentThreadId();
    std::thread releaser([&] {
        // Served once this thread pumps inside the stop, which then refuses and drops requests.
        EXPECT_EQ(S_OK, xt::RunOnThread(self, [] { return S_OK; }));
        gate.Release();
    });
    const DWORD main = channel_->MainThread();
    const DWORD callback = channel_->CallbackThread();
    const auto ranBefore = channel_->Ran();
    EXPECT_EQ(S_OK, channel_->StopRequestHandler());
    releaser.join();

    const auto answers = child->Answers();
    EXPECT_EQ((std::vector<std::u16string>{U16(running)}), InvokeIdsOf(answers, "OnTransactionResponse"));
    const auto ran = channel_->Ran();
    EXPECT_EQ(2u, ran.size());
    EXPECT_FALSE(RunOf(ran, queued1));
    EXPECT_FALSE(RunOf(ran, queued2));
    EXPECT_TRUE(ThreadGone(main));
    EXPECT_TRUE(ThreadGone(callback));
    for (const RanRequest& r : ranBefore) EXPECT_TRUE(ThreadGone(r.threadId));
    EXPECT_EQ(chsSTOPPED, channel_->m_eChannelState.load());
}

INSTANTIATE_TEST_SUITE_P(MainOnlyAndOneCommThread, StopWhileBusy, ::testing::Values(0, 1));

// The answer a connect got, the only one: failed, noConnection, for the reason given.
void ExpectTheConnectFailed(const std::vector<ChildAnswer>& answers, const std::u16string& why) {
    ASSERT_EQ(1u, answers.size());
    EXPECT_EQ("OnConnectResponse", answers[0].method);
    EXPECT_NE(std::u16string::npos, answers[0].response.find(u"communicationError=\"noConnection\""));
    EXPECT_NE(std::u16string::npos, answers[0].response.find(why));
}

// Stops the handler from this thread and lets `held` go once the stop has begun: the call another
// thread makes to this one is served only once this thread pumps inside the stop.
HRESULT StopThenRelease(CTestCommChannel& channel, const HeldUntilReleased& held) {
    const DWORD self = GetCurrentThreadId();
    JoiningThread releaser(
        [&] {
            EXPECT_EQ(S_OK, xt::RunOnThread(self, [] { return S_OK; }));
            held.Release();
        },
        [&] { held.Release(); });
    const HRESULT stopped = channel.StopRequestHandler();
    releaser.join();
    return stopped;
}

// What overtakes a connect while it runs on its comm thread.
enum class Overtaker { AbortOfEveryConnection, Stop };
class ConnectOvertaken : public ChannelTest, public ::testing::WithParamInterface<Overtaker> {};

// A connect's client holds no reference that an abort of every connection could name: the answer
// is all it hears. The abort, or a stop of the handler, comes while the connect is held on its comm
// thread before the channel carries it out; the connect then makes its connection, which leaves
// the table again, and is answered as failed.
TEST_P(ConnectOvertaken, WhileItRanIsAnsweredNoConnectionAndLeavesNone) {
    Open(1);
    HeldUntilReleased connect;
    channel_->OnRequest([&connect](UINT id, baseRequestInfo*) {
        if (id == reqCONNECT) connect.Wait();
    });
    Connect(child_);
    ASSERT_EQ(1u, channel_->WaitForRan(1).size());
    if (GetParam() == Overtaker::AbortOfEveryConnection) {
        // As a DTM has its channels abort their connections before it goes offline.
        const HANDLE aborted = CreateEvent(nullptr, TRUE, FALSE, nullptr);
        ASSERT_EQ(S_OK, channel_->PostChannelMessage(CComVariant(XTFDT_MSG_ABORT_CONNECTIONS, VT_UI4),
                                                     CComVariant(xt::HandleId(aborted), VT_UI4)));
        EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(aborted, kWaitBoundMs));
        CloseHandle(aborted);
        ASSERT_EQ(chsABORTED, channel_->m_eChannelState.load());
        connect.Release();
    } else {
        EXPECT_EQ(S_OK, StopThenRelease(*channel_, connect));
    }
    ExpectTheConnectFailed(child_->WaitForAnswers(1), GetParam() == Overtaker::Stop
                                                          ? u"the channel's communication ended"
                                                          : u"the channel aborted every connection");
    EXPECT_EQ(0, channel_->GetConnectionCount());
}

INSTANTIATE_TEST_SUITE_P(AbortAndStop, ConnectOvertaken,
                         ::testing::Values(Overtaker::AbortOfEveryConnection, Overtaker::Stop), [](const auto& info) {
                             return info.param == Overtaker::Stop ? "Stop" : "AbortOfEveryConnection";
                         });

// A connect the stop finds queued never runs, and is answered as failed all the same.
TEST_F(RequestHandler, AConnectTheStopFindsQueuedIsAnsweredNoConnection) {
    Open(1);
    const CComBSTR ref = ConnectAndWait(child_);
    HeldUntilReleased transaction;
    const CComBSTR running = InvokeId();
    channel_->OnRequest([&](UINT, baseRequestInfo* record) {
        if (U16(record->m_bsInvokeID) == U16(running)) transaction.Wait();
    });
    ASSERT_EQ(S_OK, Transact(running, ref));
    channel_->WaitForRan(2);
    const auto other = NewChild(false, false);
    Connect(other);  // behind the transaction on the one comm thread
    EXPECT_EQ(S_OK, StopThenRelease(*channel_, transaction));
    EXPECT_EQ(2u, channel_->Ran().size());  // the connect did not run
    ExpectTheConnectFailed(other->Answers(), u"the channel's communication ended");
}

// Many children at once, an abort and a stop in the middle.
class ManyChildren : public ChannelTest, public ::testing::WithParamInterface<LONG> {};

TEST_P(ManyChildren, SendAtOnceWithAnAbortAndAStopInTheMiddle) {
    Open(GetParam());
    constexpr int kChildren = 8;
    constexpr int kRequests = 25;
    std::vector<CComPtr<xt::ComObject<CTestChildDtm>>> children;
    std::vector<CComBSTR> refs(kChildren);
    for (int i = 0; i < kChildren; ++i) children.push_back(NewChild(i % 2 == 0, false));
    std::atomic<int> connected{0};
    std::atomic<int> sent{0};
    HeldUntilReleased allConnected;
    std::vector<std::jthread> threads;
    for (int c = 0; c < kChildren; ++c) {
        threads.emplace_back([&, c] {
            refs[c] = ConnectAndWait(children[c]);
            if (++connected == kChildren) allConnected.Release();
            for (int r = 0; r < kRequests; ++r) {
                if (SUCCEEDED(Transact(InvokeId(), refs[c]))) ++sent;
                if (c == 0 && r == kRequests / 2)
                    channel_->Abort(CComBSTR(ReferenceDocument(u"Abort", refs[c]).c_str()));
            }
        });
    }
    ASSERT_TRUE(allConnected.Wait());
    EXPECT_EQ(S_OK, channel_->StopRequestHandler());
    std::vector<std::size_t> atStop;
    for (const auto& child : children) atStop.push_back(child->Answers().size());
    for (std::jthread& t : threads) t.join();

    for (int c = 0; c < kChildren; ++c) {
        const auto answers = children[c]->Answers();
        EXPECT_EQ(atStop[c], answers.size()) << "an answer after the stop";
        std::set<std::u16string> seen;
        for (const ChildAnswer& a : answers) EXPECT_TRUE(seen.insert(a.invokeId).second) << "answered twice";
    }
}

INSTANTIATE_TEST_SUITE_P(MainOnlyAndFiveCommThreads, ManyChildren, ::testing::Values(0, 5));

TEST_F(RequestHandler, ConnectsThatStartTheHandlerAtOnceMakeOneMainThread) {
    channel_->SetMaxCommThreads(0);
    channel_->m_spDtm = static_cast<IDtm*>(owner_.p);
    channel_->m_spContainer = frame_.Container();
    channel_->InitializeSchemaCache(CComBSTR(XT_SCHEMA_DIR));
    channel_->m_bCommunicationEnabled = TRUE;
    constexpr int kChildren = 8;
    HeldUntilReleased initialize;
    std::atomic<int> calling{0};
    channel_->OnInitialize([&] { initialize.Wait(); });
    std::vector<CComPtr<xt::ComObject<CTestChildDtm>>> children;
    for (int i = 0; i < kChildren; ++i) children.push_back(NewChild(false, false));
    std::vector<std::thread> threads;
    for (int c = 0; c < kChildren; ++c)
        threads.emplace_back([&, c] {
            if (++calling == kChildren) initialize.Release();  // the others are on their way in
            Connect(children[c]);
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(1, channel_->InitializeCount());
    for (const auto& child : children) EXPECT_EQ(1u, child->WaitForAnswers(1).size());
    std::set<DWORD> threadsRun;
    for (const RanRequest& r : channel_->Ran()) threadsRun.insert(r.threadId);
    EXPECT_EQ((std::set<DWORD>{channel_->MainThread()}), threadsRun);
}

// The trace of a transaction on a comm thread: each thread tells what it does whenever the log is
// open; the detail lines and the request documents need their flags.
class Traces : public ChannelTest, public ::testing::WithParamInterface<DWORD> {
protected:
    Traces() : ChannelTest(GetParam()) {}
};

TEST_P(Traces, TellWhatEachThreadDoes) {
    Open(5);
    const CComBSTR ref = ConnectAndWait(child_);
    const CComBSTR id = InvokeId();
    ASSERT_EQ(S_OK, Transact(id, ref));
    ASSERT_EQ(2u, child_->WaitForAnswers(2).size());
    auto* block = new SChannelMessage(XTFDT_MSG_FRAME_VERSION, CComVariant(0));
    ASSERT_TRUE(channel_->SendMessage(WM_XTFDT_MSG, 0, reinterpret_cast<LPARAM>(block)));
    ASSERT_EQ(S_OK, channel_->StopRequestHandler());
    const std::string log = log_.Stop();
    const std::string idText = xt::Utf16ToAnsi(U16(id));
    for (const char* line :
         {"before ProcessRequest2 (type = 0x00000003)\r\n", "after ProcessRequest2\r\n", "posting into callback thread\r\n",
          "callback thread starting up\r\n", "in callback thread at WM_SEND_CALLBACK\r\n",
          "UnMarshalInterface in MainCallbackThreadProc (WM_SEND_CALLBACK)\r\n",
          "UnMarshalInterface in MainThreadProc (WM_STARTTHREAD)\r\n",
          "UnMarshalInterface in MainThreadProc (WM_STARTTHREAD 2)\r\n",
          "UnMarshalInterface in MainCommThreadProc (WM_STARTTHREAD)\r\n",
          "UnMarshalInterface in MainCommThreadProc (WM_STARTTHREAD 2)\r\n", "UMI: before CoGetInterfaceAndReleaseStream\r\n",
          "UMI: after CoGetInterfaceAndReleaseStream\r\n", "UMI: before QueryInterface\r\n", "UMI: after QueryInterface\r\n",
          "CxtFDT_MultiRequestHandler::SendMessage 0x00000469\r\n", "received WM_XTFDT_MSG in MultiRequestHandler!\r\n",
          "received WM_XTFDT_MSG in MultiRequestHandler forwarding inner message 0x00002716!\r\n",
          "callback thread got WM_ENDTHREAD message\r\n", "callback thread couninitializing\r\n", "callback thread done\r\n"})
        EXPECT_NE(std::string::npos, log.find(line)) << line;
    const bool detail = (GetParam() & xt::trace::kStateAndActivity) != 0;
    for (const std::string& line :
         {std::string("starting comm thread\r\n"), std::string("ending comm thread\r\n"),
          std::string("Firing transaction response\r\n"), "Firing response for invoke ID \"" + idText + "\"\r\n",
          "OnTransactionResponse returned 0x00000000 for invoke ID \"" + idText + "\"\r\n"})
        EXPECT_EQ(detail, log.find(line) != std::string::npos) << line;
    const bool documents = (GetParam() & xt::trace::kLongTexts) != 0;
    EXPECT_EQ(documents, log.find("<FDT><TransactRequest communicationReference=") != std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Flags, Traces,
                         ::testing::Values(xt::trace::kChannelErrors,
                                           xt::trace::kStateAndActivity | xt::trace::kLongTexts),
                         [](const auto& info) { return info.param == xt::trace::kChannelErrors ? "Plain" : "Detailed"; });

}  // namespace
}  // namespace xt::test
