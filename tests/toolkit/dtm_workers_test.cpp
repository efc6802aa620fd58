// One-shot workers: progress messages to the frame and reload messages to the open user
// interfaces, each delivered from a thread of its own; progress messages one at a time.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "info_dtm_fixture.h"
#include "platform/message.h"
#include "platform/pumping_wait.h"
#include "platform/thread.h"
#include "test_frame.h"
#include "vtable_slot.h"

namespace xt::test {
namespace {

constexpr const char16_t* kTag = u"MODULE_TAG";
constexpr DWORD kBound = 10000;

bool EventSet(HANDLE h) { return WaitForSingleObject(h, 0) == WAIT_OBJECT_0; }

// A frame's event interface without the container: a worker cannot be given the frame.
class EventsOnly : public xt::ComClass<xt::Dual<IDtmEvents>> {
public:
    HRESULT OnApplicationClosed(BSTR) override { return S_OK; }
    HRESULT OnChannelFunctionChanged(BSTR, BSTR) override { return S_OK; }
    HRESULT OnNavigation(BSTR, BSTR) override { return S_OK; }
    HRESULT OnDownloadFinished(BSTR, VARIANT_BOOL) override { return S_OK; }
    HRESULT OnErrorMessage(BSTR, BSTR) override { return S_OK; }
    HRESULT OnFunctionChanged(BSTR) override { return S_OK; }
    HRESULT OnInvokedFunctionFinished(BSTR, VARIANT_BOOL) override { return S_OK; }
    HRESULT OnPrint(BSTR) override { return S_OK; }
    HRESULT OnOnlineStateChanged(BSTR, VARIANT_BOOL) override { return S_OK; }
    HRESULT OnParameterChanged(BSTR, BSTR) override { return S_OK; }
    HRESULT OnPreparedToRelease(BSTR) override { return S_OK; }
    HRESULT OnPreparedToReleaseCommunication(BSTR) override { return S_OK; }
    HRESULT OnProgress(BSTR, BSTR, SHORT, VARIANT_BOOL) override { return S_OK; }
    HRESULT OnUploadFinished(BSTR, VARIANT_BOOL) override { return S_OK; }
    HRESULT OnScanResponse(BSTR, BSTR) override { return S_OK; }
};

class DtmWorkers : public InfoDtmTest {
protected:
    void SetUp() override {
        release_ = CreateEvent(nullptr, TRUE, FALSE, nullptr);
        MakeDtm();
    }
    void TearDown() override {
        SetEvent(release_);
        EXPECT_TRUE(xt::dtm::WaitForWorkerThreads(kBound));
        dtm_.Release();
        frame_.reset();
        CloseHandle(release_);
    }

    void UseFrame() {
        frame_ = std::make_unique<TestFrame>();
        Dtm().UseFrame(kTag, frame_->Container(), vsFDT_1_2);
    }
    // The frame holds each progress message until the test lets it go.
    void HoldProgressAtTheFrame() {
        HANDLE release = release_;
        frame_->OnCall("OnProgress", [release] { WaitForSingleObject(release, kBound); });
    }
    std::vector<FrameCall> Progress() { return frame_->CallsOf("OnProgress"); }

    HANDLE release_ = nullptr;
    std::unique_ptr<TestFrame> frame_;
};

// A worker's one call comes first in its table, its destructor after it.
TEST(DtmWorkerLayout, ExecuteComesBeforeTheDestructor) {
    EXPECT_EQ(VtableSlot(&CWorker::Execute), 0u);
    EXPECT_EQ(VtableSlot(&CProgressMessageWorker::Execute), 0u);
    EXPECT_EQ(VtableSlot(&CActiveXMessageWorker::Execute), 0u);
}

// A progress message reaches the frame's OnProgress from a worker thread (neither the caller's
// nor the frame's own), with the DTM's tag; then the next one may go.
TEST_F(DtmWorkers, ProgressReachesTheFrameFromAThreadOfItsOwn) {
    UseFrame();
    EXPECT_EQ(S_OK, Dtm().SendProgress(u"Upload", 50, VARIANT_TRUE));
    ASSERT_TRUE(xt::dtm::WaitForWorkerThreads(kBound));
    EXPECT_TRUE(EventSet(Dtm().ProgressEvent()));
    EXPECT_EQ(S_OK, Dtm().SendProgress(u"Upload", 100, VARIANT_FALSE));
    ASSERT_TRUE(xt::dtm::WaitForWorkerThreads(kBound));
    const std::vector<FrameCall> calls = Progress();
    ASSERT_EQ(2u, calls.size());
    EXPECT_EQ((std::vector<std::u16string>{kTag, u"Upload", u"50", u"true"}), calls[0].args);
    EXPECT_EQ((std::vector<std::u16string>{kTag, u"Upload", u"100", u"false"}), calls[1].args);
    for (const FrameCall& call : calls) {
        EXPECT_NE(GetCurrentThreadId(), call.callerThreadId);
        EXPECT_NE(frame_->ThreadId(), call.callerThreadId);
        EXPECT_EQ(frame_->ThreadId(), call.frameThreadId);
    }
    EXPECT_NE(calls[0].callerThreadId, calls[1].callerThreadId);
}

// While a message is on its way a second "show" is dropped at once, and a "hide" gives way after
// its short wait; neither reaches the frame.
TEST_F(DtmWorkers, WhileOneIsOnItsWayAShowIsDroppedAndAHideGivesWay) {
    UseFrame();
    HoldProgressAtTheFrame();
    ASSERT_EQ(S_OK, Dtm().SendProgress(u"Scan", 10, VARIANT_TRUE));
    frame_->WaitForCalls(1);
    EXPECT_FALSE(EventSet(Dtm().ProgressEvent()));
    EXPECT_EQ(S_OK, Dtm().SendProgress(u"Scan", 20, VARIANT_TRUE));
    EXPECT_EQ(S_FALSE, Dtm().SendProgress(u"Scan", 0, VARIANT_FALSE));
    SetEvent(release_);
    ASSERT_TRUE(xt::dtm::WaitForWorkerThreads(kBound));
    ASSERT_EQ(1u, Progress().size());
    EXPECT_EQ(u"10", Progress()[0].args[2]);
    EXPECT_TRUE(EventSet(Dtm().ProgressEvent()));
}

// A "hide" that finds a message on its way goes as soon as that one has arrived; its wait keeps
// the calling thread serving the calls made to it meanwhile.
TEST_F(DtmWorkers, AHideGoesAsSoonAsTheMessageOnItsWayArrived) {
    UseFrame();
    MSG msg;
    PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE);  // the test thread can be called
    const DWORD testThread = GetCurrentThreadId();
    std::atomic<bool> served{false};
    // The frame finishes the first message only once it has reached the waiting test thread.
    frame_->OnCall("OnProgress", [testThread, &served] {
        if (!served.exchange(true)) xt::RunOnThread(testThread, [] { return S_OK; });
    });
    ASSERT_EQ(S_OK, Dtm().SendProgress(u"Scan", 90, VARIANT_TRUE));
    frame_->WaitForCalls(1);
    EXPECT_EQ(S_OK, Dtm().SendProgress(u"Scan", 100, VARIANT_FALSE));
    ASSERT_TRUE(xt::dtm::WaitForWorkerThreads(kBound));
    const std::vector<FrameCall> calls = Progress();
    ASSERT_EQ(2u, calls.size());
    EXPECT_EQ(u"false", calls[1].args[3]);
}

// Without a frame nothing goes; a frame that fails the call still lets the next message go.
TEST_F(DtmWorkers, TheNextMessageCanGoWhateverBecameOfTheLast) {
    EXPECT_EQ(E_FAIL, Dtm().SendProgress(u"T", 1, VARIANT_TRUE));
    EXPECT_TRUE(EventSet(Dtm().ProgressEvent()));

    UseFrame();
    frame_->SetAnswer("OnProgress", E_FAIL);
    EXPECT_EQ(S_OK, Dtm().SendProgress(u"T", 1, VARIANT_TRUE));
    ASSERT_TRUE(xt::dtm::WaitForWorkerThreads(kBound));
    EXPECT_EQ(S_OK, Dtm().SendProgress(u"T", 2, VARIANT_TRUE));
    ASSERT_TRUE(xt::dtm::WaitForWorkerThreads(kBound));
    EXPECT_EQ(2u, Progress().size());
    EXPECT_TRUE(EventSet(Dtm().ProgressEvent()));
}

// A worker that cannot be started (the frame's event interface is not a container) leaves the
// progress event set.
TEST_F(DtmWorkers, AWorkerThatCannotStartLeavesTheEventSet) {
    CComPtr<IDtmEvents> eventsOnly;
    ASSERT_EQ(S_OK, xt::ComObject<EventsOnly>::CreateInstance(nullptr, IDtmEvents::iid,
                                                               reinterpret_cast<void**>(&eventsOnly)));
    Dtm().UseEventSink(eventsOnly);
    EXPECT_EQ(E_FAIL, Dtm().SendProgress(u"T", 1, VARIANT_TRUE));
    EXPECT_TRUE(EventSet(Dtm().ProgressEvent()));
    EXPECT_EQ(E_FAIL, Dtm().SendProgress(u"T", 1, VARIANT_FALSE));
    EXPECT_TRUE(EventSet(Dtm().ProgressEvent()));
}

// The reload message reaches the DTM's open user interfaces from a worker thread.
TEST_F(DtmWorkers, TheReloadMessageGoesToTheUserInterfacesFromAWorker) {
    UseFrame();
    Dtm().TakeNotes();
    auto* worker = new CActiveXMessageWorker(5);
    ASSERT_EQ(S_OK, Dtm().ExecuteWorkerThread(worker));
    ASSERT_TRUE(xt::dtm::WaitForWorkerThreads(kBound));
    const std::vector<std::string> notes = Dtm().TakeNotes();
    ASSERT_EQ(1u, notes.size());
    EXPECT_EQ(0u, notes[0].find("ui message 10003 5 vt 19 on thread ")) << notes[0];
    EXPECT_NE("ui message 10003 5 vt 19 on thread " + std::to_string(GetCurrentThreadId()), notes[0]);
}

// Many DTMs send progress from two threads each and start reload workers, all at once: each
// frame gets its messages one at a time, and every progress event ends up set.
TEST(DtmWorkersAtOnce, ManyDtmsSendProgressFromSeveralThreads) {
    LogCapture log(xt::trace::kStateAndActivity);
    constexpr int kDtms = 6;
    struct One {
        std::unique_ptr<TestFrame> frame = std::make_unique<TestFrame>();
        CComPtr<IxtFdtBaseDTM> dtm;
    };
    std::vector<One> dtms(kDtms);
    for (One& one : dtms) {
        xt::ComObject<CInfoTestDtm>::CreateInstance(nullptr, IxtFdtBaseDTM::iid, reinterpret_cast<void**>(&one.dtm));
        ASSERT_TRUE(one.dtm);
        static_cast<CInfoTestDtm*>(one.dtm.p)->UseFrame(kTag, one.frame->Container(), vsFDT_1_2);
    }
    auto sender = [](LPVOID pv) -> DWORD {
        auto* dtm = static_cast<CInfoTestDtm*>(static_cast<IxtFdtBaseDTM*>(pv));
        for (int i = 0; i < 15; ++i) {
            dtm->SendProgress(u"Scan", static_cast<SHORT>(i), i % 3 == 2 ? VARIANT_FALSE : VARIANT_TRUE);
            if (i % 5 == 0) dtm->ExecuteWorkerThread(new CActiveXMessageWorker(static_cast<DWORD>(i)));
        }
        return 0;
    };
    std::vector<HANDLE> threads;
    for (One& one : dtms)
        for (int t = 0; t < 2; ++t) threads.push_back(CreateThread(nullptr, 0, sender, one.dtm.p, 0, nullptr));
    for (HANDLE h : threads) {
        EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(h, 60000));
        CloseHandle(h);
    }
    EXPECT_TRUE(xt::dtm::WaitForWorkerThreads(60000));
    for (One& one : dtms) {
        EXPECT_FALSE(one.frame->Overlapped());
        EXPECT_FALSE(one.frame->CallsOf("OnProgress").empty());
        EXPECT_TRUE(EventSet(static_cast<CInfoTestDtm*>(one.dtm.p)->ProgressEvent()));
    }
}

}  // namespace
}  // namespace xt::test
