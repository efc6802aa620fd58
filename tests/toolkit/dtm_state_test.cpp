// The DTM's state machine and base object: states, the events a change posts, the state
// transition documents and the errors collected before the DTM runs.
#include <string>
#include <vector>

#include "dtm_test_fixture.h"

namespace xt::test {
namespace {

std::u16string TransitionDocument(const char16_t* previous, const char16_t* current) {
    return std::u16string(u"<?xml version=\"1.0\"?>\n<FDT xmlns=\"x-schema:DTMStateSchema.xml\" "
                          u"xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\">\n<DtmStateTransition>"
                          u"<PreviousState fdt:dtmStateMachine=\"") +
           previous + u"\" />\n<CurrentState fdt:dtmStateMachine=\"" + current +
           u"\" />\n </DtmStateTransition>\n</FDT>";
}

bool Signalled(HANDLE h) { return WaitForSingleObject(h, 0) == WAIT_OBJECT_0; }

TEST_F(DtmTest, MadeByClassIdItIsUpWithTheModulesParameters) {
    EXPECT_EQ(dsUP, Dtm().State());
    EXPECT_EQ(1024, Dtm().LanguageId());
    EXPECT_EQ(1u, Dtm().UserLevel());
    EXPECT_EQ(0u, Dtm().OperationPhase());
    LONG count = 0;
    Dtm().Collection().GetCount(&count);
    EXPECT_EQ(18, count);  // the module table with its scan-range and new-address rows
    BSTR tag = reinterpret_cast<BSTR>(1);
    EXPECT_EQ(S_OK, dtm_->GetSystemTag(&tag));
    EXPECT_EQ(nullptr, tag);
    EXPECT_FALSE(Signalled(Dtm().OnlineReadyEvent()));
}

TEST_F(DtmTest, GettersRefuseNullPointers) {
    EXPECT_EQ(E_INVALIDARG, dtm_->GetDTMState(nullptr));
    EXPECT_EQ(E_INVALIDARG, dtm_->GetCurLanguageId(nullptr));
    EXPECT_EQ(E_INVALIDARG, dtm_->GetSystemTag(nullptr));
}

TEST_F(DtmTest, GetStringCopiesATextAndRefusesAnUnknownResourceId) {
    CComBSTR text;
    ASSERT_EQ(S_OK, Dtm().GetString("plain text", &text));
    EXPECT_EQ(std::u16string(u"plain text"), std::u16string(text, text.Length()));
    BSTR untouched = nullptr;
    EXPECT_EQ(E_FAIL, Dtm().GetString(reinterpret_cast<LPCSTR>(std::uintptr_t{4711}), &untouched));
    EXPECT_EQ(nullptr, untouched);
    EXPECT_EQ(E_INVALIDARG, Dtm().GetString(nullptr, &untouched));
}

// The whole walk of an FDT 1.2.1 frame's DTM: each change posts its state-reached event with the
// previous state, the transitions among the communication states reach the frame as documents,
// and the errors reported before the DTM ran reach it once, in order, when it runs.
TEST_F(DtmTest, WalkThroughTheStates) {
    Dtm().OnError("first error %d", 1);
    Dtm().OnError("second error %s", "two");
    StartWithFrame(vsFDT_1_2_1);

    struct Step {
        EDtmState state;
        bool onlineReady;
    };
    const Step walk[] = {{dsEXISTINGCREATED, false}, {dsRUNNING, false},     {dsCONFIGURED, false},
                         {dsCOMMUNICATIONSET, true}, {dsGOINGONLINE, false}, {dsONLINE, true},
                         {dsGOINGOFFLINE, false},    {dsCOMMUNICATIONSET, true}, {dsCONFIGURED, true},
                         {dsDESTROYED, true}};
    for (const Step& step : walk) {
        ASSERT_EQ(S_OK, dtm_->SetDTMState(step.state));
        EDtmState now = dsNOTHING;
        ASSERT_EQ(S_OK, dtm_->GetDTMState(&now));
        EXPECT_EQ(step.state, now);
        EXPECT_EQ(step.onlineReady, Signalled(Dtm().OnlineReadyEvent())) << "state " << step.state;
        if (step.state == dsRUNNING) Dtm().OnError("late error");
    }
    ASSERT_EQ(S_OK, dtm_->SetDTMState(dsDESTROYED));  // unchanged: nothing more happens

    const std::vector<StateReached> reached = Dtm().WaitForStateReached(7);
    const std::vector<std::pair<DWORD, LONG>> expected = {
        {64, dsEXISTINGCREATED}, {65, dsRUNNING},     {66, dsCONFIGURED}, {67, dsGOINGONLINE},
        {66, dsGOINGOFFLINE},    {65, dsCOMMUNICATIONSET}, {68, dsCONFIGURED}};
    ASSERT_EQ(expected.size(), reached.size());
    const DWORD dtmThread = Dtm().ThreadMgr().ThreadId();
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(expected[i].first, reached[i].messageId) << i;
        EXPECT_EQ(expected[i].second, reached[i].previousState) << i;
        EXPECT_EQ(dtmThread, reached[i].threadId) << i;
    }

    const std::vector<FrameCall> calls = Frame().WaitForCalls(7);
    const std::vector<std::pair<std::string, std::u16string>> toFrame = {
        {"OnErrorMessage", u"first error 1"},
        {"OnErrorMessage", u"second error two"},
        {"OnErrorMessage", u"late error"},
        {"OnStateChanged", TransitionDocument(u"communicationSet", u"goingOnline")},
        {"OnStateChanged", TransitionDocument(u"goingOnline", u"online")},
        {"OnStateChanged", TransitionDocument(u"online", u"goingOffline")},
        {"OnStateChanged", TransitionDocument(u"goingOffline", u"communicationSet")}};
    ASSERT_EQ(toFrame.size(), calls.size());
    for (std::size_t i = 0; i < toFrame.size(); ++i) {
        EXPECT_EQ(toFrame[i].first, calls[i].method) << i;
        ASSERT_EQ(2u, calls[i].args.size());
        EXPECT_EQ(std::u16string(kTag), calls[i].args[0]) << i;
        EXPECT_EQ(toFrame[i].second, calls[i].args[1]) << i;
        EXPECT_EQ(Frame().ThreadId(), calls[i].frameThreadId);
    }

    TearDown();
    const std::string trace = log_.Stop();
    for (const char* line : {"Set DTM state 1 -> 5\r\n", "Set DTM state 5 -> 7\r\n", "Set DTM state 10 -> 12\r\n",
                             "Set DTM state 8 -> 2\r\n", "Set DTM state 2 -> 2\r\n", "DTM state unchanged\r\n",
                             "CxtFDT_ThreadManagerImpl::SendThreadEvent() - dwEvent=0000001C\r\n",
                             "CxtFDT_ThreadManagerImpl::SendThreadEvent() - dwEvent=00000021\r\n"})
        EXPECT_NE(std::string::npos, trace.find(line)) << line;
}

// An error reported while the collected ones are being handed over (here from the DTM thread,
// as the first of them arrives there) reaches the frame after them, not before.
TEST_F(DtmTest, AnErrorReportedDuringTheFlushFollowsTheCollectedOnes) {
    Dtm().OnError("first");
    Dtm().OnError("second");
    StartWithFrame(vsFDT_1_2_1);
    Dtm().PlaceInState(dsEXISTINGCREATED);
    Dtm().OnThreadEvent([this](DWORD id) {
        if (id != ETM_FRAMEEVENT_ONERRORMESSAGE) return;
        Dtm().OnThreadEvent(nullptr);
        Dtm().OnError("during the flush");
    });
    ASSERT_EQ(S_OK, dtm_->SetDTMState(dsRUNNING));
    Dtm().OnError("after");
    const std::vector<FrameCall> calls = Frame().WaitForCalls(4);
    ASSERT_EQ(4u, calls.size());
    const char16_t* expected[] = {u"first", u"second", u"during the flush", u"after"};
    for (std::size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(std::u16string(expected[i]), calls[i].args[1]) << i;
}

// An error text is cut at 4095 characters; once the DTM runs, errors go to the frame at once.
TEST_F(DtmTest, ALongErrorTextIsCut) {
    StartWithFrame(vsFDT_1_2_1);
    ASSERT_EQ(S_OK, dtm_->SetDTMState(dsRUNNING));
    const std::string longText(5000, 'x');
    Dtm().OnError("%s", longText.c_str());
    const std::vector<FrameCall> calls = Frame().WaitForCalls(1);
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ(std::u16string(4095, u'x'), calls[0].args[1]);
}

// An FDT 1.2 frame hears of the online state instead of the transitions.
TEST_F(DtmTest, AnFdt12FrameIsToldTheOnlineStateAndNoTransitions) {
    StartWithFrame(vsFDT_1_2);
    Dtm().PlaceInState(dsCONFIGURED);
    for (EDtmState s : {dsCOMMUNICATIONSET, dsGOINGONLINE, dsONLINE, dsGOINGOFFLINE, dsCOMMUNICATIONSET})
        ASSERT_EQ(S_OK, dtm_->SetDTMState(s));
    const std::vector<FrameCall> calls = Frame().WaitForCalls(2);
    ASSERT_EQ(2u, calls.size());
    EXPECT_EQ("OnOnlineStateChanged", calls[0].method);
    EXPECT_EQ(u"true", calls[0].args[1]);
    EXPECT_EQ("OnOnlineStateChanged", calls[1].method);
    EXPECT_EQ(u"false", calls[1].args[1]);
    EXPECT_TRUE(Frame().CallsOf("OnStateChanged").empty());
}

}  // namespace
}  // namespace xt::test
