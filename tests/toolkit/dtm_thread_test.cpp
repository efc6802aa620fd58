// The DTM thread: events answered, queued or passed to the frame by the DTM's state, jobs in
// posting order, notifications one at a time, and the thread's start and stop.
#include <atomic>
#include <string>
#include <utility>
#include <vector>

#include "dtm_test_fixture.h"
#include "platform/message.h"

namespace xt::test {
namespace {

// Which states each frame notification is due in (first and last state of the range).
struct Gate {
    DWORD id;
    EDtmState first;
    EDtmState last;
    const char* method;  // the frame call; null for events without a notification of their own
};
constexpr Gate kGates[] = {
    {12, dsRUNNING, dsONLINE, "OnFunctionChanged"},
    {13, dsCONFIGURED, dsONLINE, "OnPrint"},
    {14, dsZOMBIE, dsZOMBIE, "OnPreparedToRelease"},
    {15, dsCOMMUNICATIONSET, dsONLINE, "OnPreparedToReleaseCommunication"},
    {16, dsRUNNING, dsONLINE, "OnParameterChanged"},
    {17, dsEXISTINGCREATED, dsONLINE, "OnErrorMessage"},
    {18, dsRUNNING, dsONLINE, "OnChannelFunctionChanged"},
    {19, dsRUNNING, dsONLINE, "OnNavigation"},
    {20, dsCONFIGURED, dsONLINE, nullptr},
    {21, dsCOMMUNICATIONSET, dsONLINE, "OnOnlineStateChanged"},
    {22, dsRUNNING, dsONLINE, "OnApplicationClosed"},
    {33, dsNOTHING, dsONLINE, "OnStateChanged"},
};

std::string Label(DWORD id, int state) { return "event " + std::to_string(id) + " in " + std::to_string(state); }

// Every frame notification in every state: answered S_OK and delivered inside its gate, S_FALSE
// and dropped outside; what is delivered reaches the frame one at a time, in the accepted order,
// from the frame-event thread.
TEST_F(DtmTest, FrameNotificationsFollowTheStateGates) {
    StartWithFrame(vsFDT_1_2_1);
    std::vector<std::pair<std::string, std::u16string>> expected;
    for (int state = dsNOTHING; state <= dsONLINE; ++state) {
        Dtm().PlaceInState(static_cast<EDtmState>(state));
        for (const Gate& gate : kGates) {
            const std::string label = Label(gate.id, state);
            const CComVariant data = gate.id == ETM_FRAMEEVENT_ONONLINESTATECHANGED ? CComVariant(1u, VT_UI4)
                                                                                     : CComVariant(label.c_str());
            const bool due = state >= gate.first && state <= gate.last;
            EXPECT_EQ(due ? S_OK : S_FALSE, Send(gate.id, data)) << label;
            // The frame hears the text, the online flag, or (events without data) the system tag.
            const std::u16string heard = gate.id == ETM_FRAMEEVENT_ONONLINESTATECHANGED ? u"true"
                                         : gate.id == 12 || gate.id == 13 || gate.id == 14 || gate.id == 15
                                             ? std::u16string(kTag)
                                                                                          : U16(label);
            if (due && gate.method) expected.emplace_back(gate.method, heard);
        }
    }
    const std::vector<FrameCall> calls = Frame().WaitForCalls(expected.size());
    ASSERT_EQ(expected.size(), calls.size());
    const DWORD deliverer = calls[0].callerThreadId;
    EXPECT_NE(Dtm().ThreadMgr().ThreadId(), deliverer);
    EXPECT_NE(Frame().ThreadId(), deliverer);
    for (std::size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(expected[i].first, calls[i].method) << i;
        EXPECT_EQ(expected[i].second, calls[i].args.back()) << i;
        EXPECT_EQ(deliverer, calls[i].callerThreadId) << i;
    }
    EXPECT_FALSE(Frame().Overlapped());
}

TEST_F(DtmTest, EventsOutsideTheTableAreAnsweredSFalse) {
    StartWithFrame(vsFDT_1_2_1);
    Dtm().PlaceInState(dsONLINE);
    for (DWORD id : {0u, 23u, 34u, 1000u}) EXPECT_EQ(S_FALSE, Send(id)) << id;
    EXPECT_TRUE(Frame().Calls().empty());
}

// Going online and offline change the state before the event is answered, and only from the
// state the step starts from.
TEST_F(DtmTest, GoingOnlineAndOfflineAreGatedByTheState) {
    StartWithFrame(vsFDT_1_2_1);
    Dtm().PlaceInState(dsCONFIGURED);
    HANDLE done = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    const CComVariant vDone(xt::HandleId(done), VT_UI4);
    EXPECT_EQ(E_FAIL, Send(ETM_GO_ONLINE, vDone));
    EXPECT_EQ(dsCONFIGURED, Dtm().State());
    EXPECT_EQ(E_FAIL, Send(ETM_GO_OFFLINE));

    Dtm().PlaceInState(dsCOMMUNICATIONSET);
    // The job that follows may already have moved the state on: the transitions below show the
    // step's state was set before it ran.
    EXPECT_EQ(S_OK, Send(ETM_GO_ONLINE, vDone));
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(done, 5000));  // the job signals the sender

    Dtm().PlaceInState(dsONLINE);
    EXPECT_EQ(S_OK, Send(ETM_GO_OFFLINE));
    CloseHandle(done);
    // The state changes made on the DTM thread posted their transitions from there; the go-online
    // job found no channel to enable and fell back to communicationSet.
    const std::vector<FrameCall> calls = Frame().WaitForCalls(3);
    ASSERT_LE(3u, calls.size());
    EXPECT_NE(std::u16string::npos, calls[0].args[1].find(u"<CurrentState fdt:dtmStateMachine=\"goingOnline\""));
    EXPECT_NE(std::u16string::npos, calls[1].args[1].find(u"<CurrentState fdt:dtmStateMachine=\"communicationSet\""));
    EXPECT_NE(std::u16string::npos, calls[2].args[1].find(u"<CurrentState fdt:dtmStateMachine=\"goingOffline\""));
}

// An upload or download must name its invoke id: an empty one is what marks that nothing is
// pending, so a request under it could start a second transfer while the first runs.
TEST_F(DtmTest, AnUploadOrDownloadWithoutInvokeIdIsRefused) {
    StartWithFrame(vsFDT_1_2_1);
    Dtm().PlaceInState(dsONLINE);
    auto request = [](const char16_t* invokeId) {
        SOnlineParamData data;
        data.m_bsInvokeId = invokeId;
        data.m_bsParamPath = u"/FDT";
        CComVariant packed;
        EXPECT_TRUE(data.ToVariant(&packed));
        return packed;
    };
    EXPECT_EQ(E_FAIL, Send(ETM_UPLOAD, request(u"")));
    EXPECT_EQ(E_FAIL, Send(ETM_DOWNLOAD, request(u"")));
    // Nothing was taken as pending: a named request is accepted.
    EXPECT_EQ(S_OK, Send(ETM_UPLOAD, request(u"5A0C9E2B-1D47-4F38-A6B1-7E3D2C0F9A84")));
}

// Jobs run on the DTM thread, one at a time, in the order they were posted.
TEST_F(DtmTest, JobsRunOnTheDtmThreadInPostingOrder) {
    StartWithFrame(vsFDT_1_2_1);
    constexpr int kJobs = 60;
    for (int i = 0; i < kJobs; ++i)
        ASSERT_EQ(S_OK, Send(ETM_STATEREACHED_RUNNING + i % 5, CComVariant(i))) << i;
    const std::vector<StateReached> reached = Dtm().WaitForStateReached(kJobs);
    ASSERT_EQ(static_cast<std::size_t>(kJobs), reached.size());
    for (int i = 0; i < kJobs; ++i) {
        EXPECT_EQ(DTMEVENT_STATEREACHED_RUNNING + i % 5, reached[i].messageId) << i;
        EXPECT_EQ(i, reached[i].previousState) << i;
        EXPECT_EQ(Dtm().ThreadMgr().ThreadId(), reached[i].threadId) << i;
    }
    EXPECT_FALSE(Dtm().Overlapped());
}

// The stop returns only once the jobs and notifications queued before it have run.
TEST_F(DtmTest, TheStopRunsWhatWasQueuedFirst) {
    StartWithFrame(vsFDT_1_2_1);
    Dtm().PlaceInState(dsRUNNING);
    constexpr int kQueued = 30;
    for (int i = 0; i < kQueued; ++i) {
        ASSERT_EQ(S_OK, Send(ETM_STATEREACHED_CONFIGURED, CComVariant(i)));
        ASSERT_EQ(S_OK, Send(ETM_FRAMEEVENT_ONERRORMESSAGE, CComVariant(std::to_string(i).c_str())));
    }
    ASSERT_TRUE(Dtm().ThreadMgr_StopThread());
    EXPECT_EQ(static_cast<std::size_t>(kQueued), Dtm().WaitForStateReached(0).size());
    EXPECT_EQ(static_cast<std::size_t>(kQueued), Frame().Calls().size());
}

// An event accepted while the stop's quit already waits in the DTM thread's queue has its job
// queued behind the quit. The job still runs before the thread ends, so a sender waiting for it
// (going online, handing over a pointer) is released instead of waiting for ever.
TEST_F(DtmTest, AJobAcceptedBehindTheQuitStillRuns) {
    StartWithFrame(vsFDT_1_2_1);
    Dtm().PlaceInState(dsCOMMUNICATIONSET);
    HANDLE done = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    std::atomic<HRESULT> accepted{E_UNEXPECTED};
    Dtm().OnStateReached([&](DWORD) {
        Dtm().OnStateReached(nullptr);
        // What the stop posts, then an event from another of the DTM's senders.
        PostThreadMessage(GetCurrentThreadId(), WM_QUIT, 0, 0);
        accepted = Dtm().SendThreadEvent(ETM_GO_ONLINE, CComVariant(xt::HandleId(done), VT_UI4));
    });
    ASSERT_EQ(S_OK, Send(ETM_STATEREACHED_RUNNING, CComVariant(1)));
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(done, 5000));
    EXPECT_EQ(S_OK, accepted.load());
    // The loop has ended: later events are refused.
    EXPECT_TRUE(FAILED(Send(ETM_STATEREACHED_RUNNING, CComVariant(2))));
    CloseHandle(done);
}

// A frame that lets go of the DTM when told it was prepared to release (the notification sent
// just before the stop) may drop its last reference while the stop still runs; the DTM stays
// alive until its stop has returned.
TEST_F(DtmTest, TheDtmOutlivesItsStopWhenTheFrameLetsGoMeanwhile) {
    StartWithFrame(vsFDT_1_2_1);
    Dtm().PlaceInState(dsZOMBIE);
    CTestModuleDtm* dtm = &Dtm();
    IxtFdtBaseDTM* frameReference = dtm_.Detach();
    Frame().OnCall("OnPreparedToRelease", [&frameReference] {
        if (frameReference) std::exchange(frameReference, nullptr)->Release();
    });
    ASSERT_EQ(S_OK, dtm->SendThreadEvent(ETM_FRAMEEVENT_ONPREPAREDTORELEASE, CComVariant()));
    ASSERT_EQ(S_OK, dtm->SetInterfacePointer(ETM_SET_FRAME, nullptr));
    EXPECT_TRUE(dtm->ThreadMgr_StopThread());
    EXPECT_EQ(1u, Frame().CallsOf("OnPreparedToRelease").size());
}

TEST_F(DtmTest, WithoutARunningThreadEventsAreRefused) {
    EXPECT_EQ(E_FAIL, Send(ETM_FRAMEEVENT_ONERRORMESSAGE, CComVariant("no thread")));
    EXPECT_TRUE(Dtm().ThreadMgr_StopThread());  // nothing to stop
    ASSERT_TRUE(Dtm().ThreadMgr_StartThread());
    const DWORD first = Dtm().ThreadMgr().ThreadId();
    EXPECT_TRUE(Dtm().ThreadMgr_StartThread());  // already running: nothing new
    EXPECT_EQ(first, Dtm().ThreadMgr().ThreadId());
    EXPECT_EQ(S_OK, Dtm().SetInterfacePointer(ETM_SET_FRAME, nullptr));
    EXPECT_TRUE(Dtm().ThreadMgr_StopThread());
    EXPECT_EQ(E_FAIL, Send(ETM_STATEREACHED_RUNNING, CComVariant(1)));
}

// A refused or skipped step writes the assertion line that names what was missing.
TEST_F(DtmTest, MissingPartsAreNamedInTheAssertionLines) {
    EXPECT_EQ(E_FAIL, Send(ETM_FRAMEEVENT_ONERRORMESSAGE, CComVariant("no thread")));
    StartWithFrame(vsFDT_1_2);  // an FDT 1.2 frame has no IDtmEvents2 for a state transition
    EXPECT_EQ(S_OK, Send(ETM_FRAMEEVENT_ONSTATECHANGED, CComVariant("transition")));
    Dtm().PlaceInState(dsRUNNING);
    EXPECT_EQ(S_OK, Send(ETM_FRAMEEVENT_ONERRORMESSAGE, CComVariant("after the transition")));
    ASSERT_EQ(1u, Frame().WaitForCalls(1).size());
    TearDown();
    const std::string trace = log_.Stop();
    for (const char* expression : {"m_spDtmThread", "spDtmEvents2"})
        EXPECT_NE(std::string::npos, trace.find(std::string("): ") + expression + "\r\n")) << expression;
}

// Notifications sent before the frame is known are dropped and still answered S_OK.
TEST_F(DtmTest, ANotificationBeforeTheFrameIsKnownIsDropped) {
    ASSERT_TRUE(Dtm().ThreadMgr_StartThread());
    Dtm().PlaceInState(dsRUNNING);
    EXPECT_EQ(S_OK, Send(ETM_FRAMEEVENT_ONFUNCTIONCHANGED));
    frame_ = std::make_unique<TestFrame>(true);
    Dtm().UseFrame(kTag, frame_->Container(), vsFDT_1_2_1);
    ASSERT_EQ(S_OK, Dtm().SetInterfacePointer(ETM_SET_FRAME, frame_->Container()));
    EXPECT_EQ(S_OK, Send(ETM_FRAMEEVENT_ONERRORMESSAGE, CComVariant("after")));
    const std::vector<FrameCall> calls = Frame().WaitForCalls(1);
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ("OnErrorMessage", calls[0].method);
}

// The DTM thread and its frame-event thread start and end again and again; once the stop has
// returned both threads are gone, and what was handed over before it was delivered.
TEST_F(DtmTest, TheDtmThreadStartsAndStopsManyTimes) {
    frame_ = std::make_unique<TestFrame>(true);
    Dtm().UseFrame(kTag, frame_->Container(), vsFDT_1_2_1);
    Dtm().PlaceInState(dsRUNNING);
    constexpr int kRounds = 20;
    const LONG idle = xt::ModuleLockCount();
    for (int round = 0; round < kRounds; ++round) {
        ASSERT_TRUE(Dtm().ThreadMgr_StartThread());
        // The running thread and its thread object keep the library loaded.
        EXPECT_EQ(idle + 2, xt::ModuleLockCount());
        const DWORD dtmThread = Dtm().ThreadMgr().ThreadId();
        ASSERT_EQ(S_OK, Dtm().SetInterfacePointer(ETM_SET_FRAME, frame_->Container()));
        const std::string text = "round " + std::to_string(round);
        ASSERT_EQ(S_OK, Send(ETM_FRAMEEVENT_ONERRORMESSAGE, CComVariant(text.c_str())));
        ASSERT_EQ(S_OK, Dtm().SetInterfacePointer(ETM_SET_FRAME, nullptr));
        ASSERT_TRUE(Dtm().ThreadMgr_StopThread());
        const std::vector<FrameCall> calls = Frame().Calls();
        ASSERT_EQ(static_cast<std::size_t>(round + 1), calls.size());
        EXPECT_EQ(U16(text), calls.back().args.back());
        // Both threads have ended: their queues are gone.
        EXPECT_FALSE(PostThreadMessage(dtmThread, WM_NULL, 0, 0));
        EXPECT_FALSE(PostThreadMessage(calls.back().callerThreadId, WM_NULL, 0, 0));
        EXPECT_EQ(idle, xt::ModuleLockCount());
    }
}

}  // namespace
}  // namespace xt::test
