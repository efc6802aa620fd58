// A DTM's open user interfaces: registration and the set-up messages each gets, their count for
// the data-set lock, the messages fanned out to them, their dynamic parameters as the DTM thread
// gets them, closing them through the frame, and the older registration.
#include <thread>

#include "audit_events.h"
#include "function_container_fixture.h"

namespace xt::test {
namespace {

constexpr const char* kTranslationFolder = "/opt/kestro/translations";

// A function table with a user-interface function that shares the data-set lock (2) and one that
// leaves it alone (20).
class OpenUserInterfacesTest : public FunctionContainerTest {
protected:
    std::vector<TestFunctionInfo> Table() override {
        return {Row(eActiveXFunction, 2, "Device List"), Row(eActiveXFunction, 20, "Quick View", FUNC_ENABLED | FUNC_NOLOCK),
                TestFunctionInfo{}};
    }
    void SetUp() override {
        SetRegistryText(g_szMainTranslationKey, "TranslationPath", kTranslationFolder);
        FunctionContainerTest::SetUp();
        StartWithFrame(vsFDT_1_2);
        Dtm().PlaceInState(dsRUNNING);
        Dtm().FireSetDTMState(dsCONFIGURED);
        Dtm().SetDeviceType(u"73K-1200G HART");
        // The data set is stored: a lock held for the user interfaces alone goes back as soon as
        // they have left.
        Dtm().UseStorageState(0);
    }
    CComPtr<TestUserInterface> Open(const std::u16string& invokeId, int functionId = 0, DWORD mode = 0,
                                    HRESULT expected = S_OK) {
        CComPtr<TestUserInterface> ui = MakeUserInterface(functionId ? CallOf(functionId) : u"");
        EXPECT_EQ(expected, ui->Register(dtm_, invokeId, mode)) << Utf8(CComBSTR(invokeId.c_str()));
        return ui;
    }
    HRESULT Close(const std::u16string& invokeId) { return CTestUserInterface::Unregister(dtm_, invokeId); }
};

// Each step of the set-up in its order; the schema folder only for a user interface that cannot
// ask the frame itself; the first failure ends it and the interface stays listed, uncounted.
TEST_F(OpenUserInterfacesTest, RegistrationSendsTheSetUpSequence) {
    const std::vector<std::string> settings = {
        "SetDTMState 8",
        "ActiveXMessage 9996 bstr:73K-1200G HART",
        "ActiveXMessage 9988 ui4:1",
        std::string("ActiveXMessage 9995 bstr:") + kTranslationFolder + "\\",
        "ActiveXMessage 9984 i4:1024",
        "ActiveXMessage 9998 bool:-1",
        "ActiveXMessage 9999 ui2:0",  // the data-set state, from the DTM's own message 1
    };
    CComPtr<TestUserInterface> full = Open(u"UI-1", 2);
    std::vector<std::string> expected = {"SetContainer", "GetActiveXInformation 1"};
    expected.insert(expected.end(), settings.begin(), settings.end());
    expected.push_back("GetActiveXInformation 32");
    EXPECT_EQ(expected, full->TakeCalls());
    EXPECT_EQ(1u, RegisteredCount());

    // Without the information interface it is given the frame's schema folder, and then its
    // dynamic parameters cannot be asked for: the registration fails at its last step.
    CComPtr<TestUserInterface> older = MakeUserInterface();
    older->Offer(true, false);
    EXPECT_EQ(E_FAIL, older->Register(dtm_, u"UI-2"));
    expected = settings;
    expected.insert(expected.begin() + 1, "ActiveXMessage 9992 bstr:" XT_SCHEMA_DIR);
    EXPECT_EQ(expected, older->TakeCalls());
    EXPECT_EQ(1u, RegisteredCount());
    EXPECT_EQ(2u, OpenCount());

    // Without a frame there is no schema folder to give.
    Dtm().UseFrame(kTag, nullptr, vsFDT_1_2);
    CComPtr<TestUserInterface> frameless = MakeUserInterface();
    frameless->Offer(true, false);
    frameless->Register(dtm_, u"UI-3");
    const std::vector<std::string> calls = frameless->TakeCalls();
    EXPECT_EQ(settings.size(), calls.size());
    EXPECT_EQ(calls.end(), std::find(calls.begin(), calls.end(), "ActiveXMessage 9992 bstr:" XT_SCHEMA_DIR));
}

TEST_F(OpenUserInterfacesTest, AFailedSetUpStopsAtItsStepAndIsNotCounted) {
    CComPtr<TestUserInterface> ui = MakeUserInterface(CallOf(2));
    ui->FailMessage(AXMSG_DTM_STRING, E_ACCESSDENIED);
    EXPECT_EQ(E_ACCESSDENIED, ui->Register(dtm_, u"UI-1"));
    EXPECT_EQ((std::vector<std::string>{"SetContainer", "GetActiveXInformation 1", "SetDTMState 8",
                                        "ActiveXMessage 9996 bstr:73K-1200G HART"}),
              ui->TakeCalls());
    EXPECT_EQ(1u, OpenCount());
    EXPECT_EQ(0u, RegisteredCount());
    // A call document that does not name a function: not listed at all.
    CComPtr<TestUserInterface> unnamed = MakeUserInterface(u"<FDT/>");
    EXPECT_EQ(S_FALSE, unnamed->Register(dtm_, u"UI-2"));
    EXPECT_EQ(1u, OpenCount());
    EXPECT_EQ(E_POINTER, CComPtr<IxtFdtActiveXManagement>(static_cast<IxtFdtActiveXManagement*>(&Dtm()))
                             ->RegisterActiveX(CComBSTR(u"UI-3"), nullptr, 0));
}

// Two user interfaces with the data set locked: the lock goes back to the frame only when the
// second has closed.
TEST_F(OpenUserInterfacesTest, TheLastUserInterfaceToCloseGivesTheLockBack) {
    ASSERT_EQ(S_OK, Message(DTMEVENT_LOCK_DATASET));
    ASSERT_TRUE(Dtm().DataSetLocked());
    CComPtr<TestUserInterface> first = Open(u"UI-1", 2);
    CComPtr<TestUserInterface> second = Open(u"UI-2", 2);
    EXPECT_EQ(2u, RegisteredCount());
    EXPECT_EQ(S_OK, Close(u"UI-1"));
    EXPECT_EQ(1u, RegisteredCount());
    EXPECT_TRUE(Dtm().DataSetLocked());
    EXPECT_TRUE(Frame().CallsOf("UnlockDataSet").empty());
    EXPECT_EQ(S_OK, Close(u"UI-2"));
    EXPECT_EQ(0u, RegisteredCount());
    EXPECT_FALSE(Dtm().DataSetLocked());
    EXPECT_EQ(1u, Frame().CallsOf("UnlockDataSet").size());
    EXPECT_EQ(0u, OpenCount());
}

// Each user interface that locks under its invoke id holds one lock user and gives it back when
// it leaves, in either order and whatever its function's flags: the frame's lock goes back once,
// after the second has left.
TEST_F(OpenUserInterfacesTest, EachUserInterfaceGivesBackTheLockItTook) {
    struct Case {
        const char* name;
        int secondFunction;
        bool firstLeavesFirst;
    };
    for (const Case& c : {Case{"in order", 2, true}, Case{"reversed", 2, false}, Case{"no-lock function", 20, true}}) {
        SCOPED_TRACE(c.name);
        CComPtr<TestUserInterface> first = Open(u"UI-1", 2);
        CComPtr<TestUserInterface> second = Open(u"UI-2", c.secondFunction);
        const std::size_t unlocksBefore = Frame().CallsOf("UnlockDataSet").size();
        EXPECT_EQ(S_OK, Message(DTMEVENT_LOCK_DATASET, CComVariant(u"UI-1")));
        EXPECT_EQ(S_OK, Message(DTMEVENT_LOCK_DATASET, CComVariant(u"UI-2")));
        EXPECT_EQ(2u, Dtm().DataSetLockCount());
        EXPECT_TRUE(Dtm().DataSetLocked());
        EXPECT_EQ(S_OK, Close(c.firstLeavesFirst ? u"UI-1" : u"UI-2"));
        EXPECT_EQ(1u, Dtm().DataSetLockCount());
        EXPECT_TRUE(Dtm().DataSetLocked());
        EXPECT_EQ(unlocksBefore, Frame().CallsOf("UnlockDataSet").size());
        EXPECT_EQ(S_OK, Close(c.firstLeavesFirst ? u"UI-2" : u"UI-1"));
        EXPECT_EQ(0u, Dtm().DataSetLockCount());
        EXPECT_FALSE(Dtm().DataSetLocked());
        EXPECT_EQ(unlocksBefore + 1, Frame().CallsOf("UnlockDataSet").size());
        EXPECT_EQ(0u, RegisteredCount());
    }
}

// A user interface that took no lock user of its own (its set-up failed before its lock
// message) leaves the other's alone; an invoke id that is not open, or one that holds a lock
// already, takes none.
TEST_F(OpenUserInterfacesTest, AUserInterfaceWithoutALockLeavesTheOthersAlone) {
    CComPtr<TestUserInterface> holder = Open(u"UI-1", 2);
    CComPtr<TestUserInterface> failed = Open(u"UI-2", 2);
    ASSERT_EQ(S_OK, Message(DTMEVENT_LOCK_DATASET, CComVariant(u"UI-1")));
    EXPECT_EQ(E_INVALIDARG, Message(DTMEVENT_LOCK_DATASET, CComVariant(u"UI-1")));
    EXPECT_EQ(E_INVALIDARG, Message(DTMEVENT_LOCK_DATASET, CComVariant(u"UI-9")));
    EXPECT_EQ(1u, Dtm().DataSetLockCount());
    EXPECT_EQ(S_OK, Close(u"UI-2"));
    EXPECT_EQ(1u, Dtm().DataSetLockCount());
    EXPECT_TRUE(Dtm().DataSetLocked());
    EXPECT_TRUE(Frame().CallsOf("UnlockDataSet").empty());
    EXPECT_EQ(S_OK, Close(u"UI-1"));
    EXPECT_EQ(0u, Dtm().DataSetLockCount());
    EXPECT_EQ(1u, Frame().CallsOf("UnlockDataSet").size());
    EXPECT_EQ(1u, Frame().CallsOf("LockDataSet").size());
}

// Each entry gives back exactly what it took: an uncounted one nothing, a second registration
// under a listed invoke id is refused, a passive one is never counted, one of a function that
// leaves the lock alone gives its count back without unlocking.
TEST_F(OpenUserInterfacesTest, TheCountNeverGoesBelowZero) {
    ASSERT_EQ(S_OK, Message(DTMEVENT_LOCK_DATASET));
    CComPtr<TestUserInterface> failed = MakeUserInterface(CallOf(2));
    failed->FailMessage(AXMSG_DTM_STRING, E_FAIL);
    EXPECT_EQ(E_FAIL, failed->Register(dtm_, u"FAILED"));
    CComPtr<TestUserInterface> quick = Open(u"QUICK", 20);
    EXPECT_EQ(1u, RegisteredCount());
    EXPECT_EQ(S_OK, Close(u"FAILED"));  // never counted
    EXPECT_EQ(1u, RegisteredCount());
    CComPtr<TestUserInterface> again = Open(u"QUICK", 20, 0, E_FAIL);
    EXPECT_TRUE(again->TakeCalls().empty());
    CComPtr<TestUserInterface> passive = Open(u"PASSIVE", 2, ACTX_MODE_PASSIVE);
    EXPECT_EQ(1u, RegisteredCount());
    EXPECT_EQ(S_OK, Close(u"PASSIVE"));
    EXPECT_EQ(1u, RegisteredCount());
    EXPECT_EQ(S_OK, Close(u"QUICK"));
    EXPECT_EQ(0u, RegisteredCount());
    EXPECT_TRUE(Dtm().DataSetLocked());  // its function leaves the lock alone
    EXPECT_EQ(S_OK, Close(u"QUICK"));    // not listed any more: nothing happens
    EXPECT_EQ(0u, RegisteredCount());
    EXPECT_EQ(0u, OpenCount());
    EXPECT_TRUE(Frame().CallsOf("UnlockDataSet").empty());
    EXPECT_NE(std::string::npos, log_.Stop().find("vbSuccess"));
}

// A message goes to every open user interface in order; a failure is remembered and the others
// are still told, but an entry without the user interface's interface ends the walk.
TEST_F(OpenUserInterfacesTest, TheFanOutStopsAtAnEntryWithoutTheInterface) {
    CComPtr<TestUserInterface> first = Open(u"UI-1");
    CComPtr<TestUserInterface> infoOnly = MakeUserInterface();
    infoOnly->Offer(false, true);
    ASSERT_EQ(S_OK, infoOnly->Register(dtm_, u"UI-2"));
    CComPtr<TestUserInterface> third = Open(u"UI-3");
    first->TakeCalls();
    third->TakeCalls();
    EXPECT_EQ(E_UNEXPECTED, Dtm().FireActiveXMessage(CComVariant(9985u, VT_UI4), CComVariant(7)));
    EXPECT_EQ((std::vector<std::string>{"ActiveXMessage 9985 i4:7"}), first->TakeCalls());
    EXPECT_TRUE(third->TakeCalls().empty());
    EXPECT_EQ(E_UNEXPECTED, Dtm().FireSetDTMState(dsONLINE));
    EXPECT_EQ(E_UNEXPECTED, Dtm().FireErrorDevParResponse(CComVariant(), CComBSTR(u"no answer"), CComVariant()));

    ASSERT_EQ(S_OK, Close(u"UI-2"));
    first->TakeCalls();
    first->FailMessage(9985, E_ACCESSDENIED);
    EXPECT_EQ(E_ACCESSDENIED, Dtm().FireActiveXMessage(CComVariant(9985u, VT_UI4), CComVariant(8)));
    EXPECT_EQ((std::vector<std::string>{"ActiveXMessage 9985 i4:8"}), third->TakeCalls());
    EXPECT_EQ(S_OK, Dtm().FireErrorDevParResponse(CComVariant(), CComBSTR(u"no answer"), CComVariant()));
    EXPECT_EQ((std::vector<std::string>{"ErrorDevParResponse no answer"}), third->TakeCalls());
    EXPECT_EQ(S_OK, Dtm().FireSetDTMState(dsONLINE));
    EXPECT_EQ((std::vector<std::string>{"SetDTMState 12"}), third->TakeCalls());
    // A user interface registering now starts from the state last fanned out.
    CComPtr<TestUserInterface> late = Open(u"UI-4");
    EXPECT_EQ("SetDTMState 12", late->TakeCalls().at(2));  // after SetContainer and its function call
}

// The parameters each user interface reads cyclically reach the DTM thread as added, changed and
// removed entries.
TEST_F(OpenUserInterfacesTest, DynamicParametersReachTheDtmThread) {
    std::mutex lock;
    std::vector<std::string> updates;
    Dtm().OnThreadEventWith([&](DWORD id, const VARIANT& data) {
        if (id < ETM_PARAMUPDATE_ADD || id > ETM_PARAMUPDATE_CHANGE) return;
        SParamUpdateInfo record;
        record.FromVariant(data);
        const char* kind = id == ETM_PARAMUPDATE_ADD ? "add " : id == ETM_PARAMUPDATE_REMOVE ? "remove " : "change ";
        std::lock_guard<std::mutex> hold(lock);
        updates.push_back(kind + std::to_string(record.m_dwParID) + "/" + std::to_string(record.m_dwInterval));
    });
    auto taken = [&] {
        std::lock_guard<std::mutex> hold(lock);
        return std::exchange(updates, {});
    };
    CComPtr<TestUserInterface> ui = MakeUserInterface();
    ui->UseDynamicParameters({{5, 500}, {6, 500}});
    ASSERT_EQ(S_OK, ui->Register(dtm_, u"UI-1"));
    EXPECT_EQ((std::vector<std::string>{"add 5/500", "add 6/500"}), taken());
    ui->UseDynamicParameters({{5, 1000}});
    EXPECT_EQ(S_OK, Message(DTMEVENT_ACTIVEX_DYNPARAMS_CHANGED, CComVariant(u"UI-1")));
    EXPECT_EQ((std::vector<std::string>{"change 5/1000", "remove 6/500"}), taken());
    ui->UseDynamicParameters({{5, 1000}, {7, 250}});
    EXPECT_EQ(S_OK, Message(DTMEVENT_ACTIVEX_DYNPARAMS_CHANGED, CComVariant(u"UI-1")));
    EXPECT_EQ((std::vector<std::string>{"add 7/250"}), taken());
    EXPECT_EQ(S_OK, Close(u"UI-1"));
    EXPECT_EQ((std::vector<std::string>{"remove 5/1000", "remove 7/250"}), taken());
    EXPECT_EQ(S_OK, Dtm().OnDynamicParamChanged(CComBSTR(u"UNKNOWN"), {}));
    EXPECT_TRUE(taken().empty());
    Dtm().OnThreadEventWith(nullptr);
}

TEST_F(OpenUserInterfacesTest, InformationFromAnOpenUserInterface) {
    CComPtr<TestUserInterface> ui = Open(u"UI-1", 2);
    CComVariant info;
    EXPECT_EQ(S_OK, Dtm().GetInfoFromActiveX(CComBSTR(u"UI-1"), ACTINFO_FUNCTIONCALL, &info));
    EXPECT_EQ("bstr:" + Utf8(CComBSTR(CallOf(2).c_str())), Describe(info));
    EXPECT_EQ(E_FAIL, Dtm().GetInfoFromActiveX(CComBSTR(u"UI-9"), ACTINFO_FUNCTIONCALL, &info));
    CComPtr<TestUserInterface> older = MakeUserInterface();
    older->Offer(true, false);
    older->Register(dtm_, u"UI-2");
    EXPECT_EQ(E_FAIL, Dtm().GetInfoFromActiveX(CComBSTR(u"UI-2"), ACTINFO_FUNCTIONCALL, &info));
    CComPtr<IUnknown> found;
    EXPECT_EQ(S_OK, Dtm().FindActiveX(CComBSTR(u"UI-1"), &found));
    EXPECT_EQ(ui->Identity(), found.p);
    EXPECT_EQ(E_POINTER, Dtm().FindActiveX(CComBSTR(u"UI-1"), nullptr));
}

// The frame closes the user interfaces it hosts; each then unregisters. Passive ones are left
// alone; the DTM's own hook runs once all were asked.
TEST_F(OpenUserInterfacesTest, CloseAllActiveXThroughTheFrame) {
    VARIANT_BOOL vb = VARIANT_FALSE;
    Dtm().TakeNotes();
    EXPECT_EQ(S_OK, Dtm().CloseAllActiveX(&vb));  // none open: the hook does not run
    EXPECT_EQ(VARIANT_TRUE, vb);
    EXPECT_TRUE(Dtm().TakeNotes().empty());

    CComPtr<TestUserInterface> passive = Open(u"PASSIVE", 0, ACTX_MODE_PASSIVE);
    Dtm().TakeNotes();
    vb = VARIANT_FALSE;
    EXPECT_EQ(S_OK, Dtm().CloseAllActiveX(&vb));
    EXPECT_EQ(VARIANT_TRUE, vb);
    EXPECT_EQ((std::vector<std::string>{"close added user interfaces"}), Dtm().TakeNotes());
    EXPECT_TRUE(Frame().CallsOf("CloseActiveXControlRequest").empty());

    CComPtr<TestUserInterface> first = Open(u"UI-1", 2);
    CComPtr<TestUserInterface> second = Open(u"UI-2", 2);
    IUnknown* dtm = dtm_;
    Frame().OnCallWith("CloseActiveXControlRequest",
                       [dtm](const FrameCall& call) { CTestUserInterface::Unregister(dtm, call.args[0]); });
    vb = VARIANT_FALSE;
    EXPECT_EQ(S_OK, Dtm().CloseAllActiveX(&vb));
    EXPECT_EQ(VARIANT_TRUE, vb);
    std::vector<std::u16string> closed;
    for (const FrameCall& c : Frame().CallsOf("CloseActiveXControlRequest")) closed.push_back(c.args[0]);
    EXPECT_EQ((std::vector<std::u16string>{u"UI-1", u"UI-2"}), closed);
    EXPECT_EQ(1u, OpenCount());  // the passive one
    // The frame tells the DTM of each closed application.
    for (int round = 0; round < 50 && Frame().CallsOf("OnApplicationClosed").size() < 2; ++round)
        Frame().WaitForCalls(Frame().Calls().size() + 1, 100);
    EXPECT_EQ(2u, Frame().CallsOf("OnApplicationClosed").size());

    // A frame that will not close one: the whole close fails.
    Frame().OnCallWith("CloseActiveXControlRequest", nullptr);
    CComPtr<TestUserInterface> stubborn = Open(u"UI-3", 2);
    Frame().SetAnswer("CloseActiveXControlRequest", S_OK, VARIANT_FALSE);
    EXPECT_EQ(E_FAIL, Dtm().CloseAllActiveX(&vb));
    Frame().SetAnswer("CloseActiveXControlRequest", E_ACCESSDENIED);
    EXPECT_EQ(E_ACCESSDENIED, Dtm().CloseAllActiveX(&vb));
    EXPECT_EQ(E_POINTER, Dtm().CloseAllActiveX(nullptr));
}

TEST_F(OpenUserInterfacesTest, ClosingOneUserInterface) {
    CComPtr<TestUserInterface> passive = Open(u"PASSIVE", 0, ACTX_MODE_PASSIVE);
    CComPtr<TestUserInterface> ui = Open(u"UI-1", 2);
    VARIANT_BOOL vb = VARIANT_FALSE;
    EXPECT_EQ(E_FAIL, Dtm().SendCloseActiveX(CComBSTR(u"UI-9"), &vb));
    EXPECT_EQ(S_FALSE, Dtm().SendCloseActiveX(CComBSTR(u"PASSIVE"), &vb));
    EXPECT_EQ(E_POINTER, Dtm().SendCloseActiveX(CComBSTR(u"UI-1"), nullptr));
    Frame().SetAnswer("CloseActiveXControlRequest", S_OK, VARIANT_FALSE);
    vb = VARIANT_BOOL(7);
    EXPECT_EQ(S_OK, Dtm().SendCloseActiveX(CComBSTR(u"UI-1"), &vb));
    EXPECT_EQ(VARIANT_BOOL(7), vb);  // refused: the caller's value stays
    Frame().SetAnswer("CloseActiveXControlRequest", S_OK, VARIANT_TRUE);
    EXPECT_EQ(S_OK, Dtm().SendCloseActiveX(CComBSTR(u"UI-1"), &vb));
    EXPECT_EQ(VARIANT_TRUE, vb);
    EXPECT_EQ(2u, OpenCount());  // listed until it unregisters
    Frame().HostUserInterfaces(false);
    vb = VARIANT_FALSE;
    EXPECT_EQ(S_OK, Dtm().SendCloseActiveX(CComBSTR(u"UI-1"), &vb));
    EXPECT_EQ(VARIANT_TRUE, vb);
    EXPECT_EQ(2u, Frame().CallsOf("CloseActiveXControlRequest").size());
}

// Older user interfaces register and deregister through SetActiveX; an empty invoke id with no
// interface asks for one more user of the data-set lock.
TEST_F(OpenUserInterfacesTest, TheOlderRegistration) {
    CComPtr<IxtFdtActiveXContainer> container;
    dtm_->QueryInterface(IID_IxtFdtActiveXContainer, reinterpret_cast<void**>(&container));
    CComPtr<TestUserInterface> ui = MakeUserInterface(CallOf(2));
    EXPECT_EQ(S_OK, container->SetActiveX(CComBSTR(u"UI-1"), ui->Identity()));
    EXPECT_EQ(1u, RegisteredCount());
    EXPECT_EQ(S_OK, container->SetActiveX(CComBSTR(u"UI-1"), nullptr));
    EXPECT_EQ(0u, OpenCount());
    EXPECT_EQ(S_OK, container->SetActiveX(CComBSTR(u""), nullptr));
    EXPECT_EQ(1u, Dtm().DataSetLockCount());
    EXPECT_EQ(1u, Frame().CallsOf("LockDataSet").size());
    const std::string trace = log_.Stop();
    EXPECT_NE(std::string::npos, trace.find("CxtFDT_FunctionContainerImpl::SetActiveX is depreciated"));
    EXPECT_NE(std::string::npos, trace.find("CxtFDT_BaseFunctionContainerImpl::SetActiveX is depreciated"));
}

// The audit trail hears when a user interface of a function opens and closes, with the
// function's label (translated labels come from files and may hold "&"): one started and one
// finished event, each a document the frame can read.
class AuditedUserInterfacesTest : public OpenUserInterfacesTest {
protected:
    std::vector<TestFunctionInfo> Table() override {
        return {Row(eActiveXFunction, 2, "Set & Go"), TestFunctionInfo{}};
    }
};

TEST_F(AuditedUserInterfacesTest, AuditEventsOfAFunctionsUserInterface) {
    Frame().KeepAuditTrail(true);
    CComPtr<IxtFdtAuditTrail> audit;
    ASSERT_EQ(S_OK, dtm_->QueryInterface(IID_IxtFdtAuditTrail, reinterpret_cast<void**>(&audit)));
    VARIANT_BOOL on = VARIANT_FALSE;
    ASSERT_EQ(S_OK, audit->EnableTransaction(VARIANT_TRUE, &on));
    ASSERT_EQ(VARIANT_TRUE, on);
    CComPtr<TestUserInterface> ui = Open(u"UI-1", 2);
    CComPtr<TestUserInterface> unnamed = Open(u"UI-2");
    CComPtr<TestUserInterface> passive = Open(u"UI-3", 2, ACTX_MODE_PASSIVE);
    EXPECT_EQ(S_OK, Close(u"UI-1"));
    EXPECT_EQ(S_OK, Close(u"UI-2"));
    EXPECT_EQ(S_OK, Close(u"UI-3"));
    std::vector<std::string> read;
    for (const FrameAuditEvent& e : FrameAuditEvents(Frame())) read.push_back(e.systemTag + "|" + e.descriptor + ": " + e.display);
    EXPECT_EQ((std::vector<std::string>{"DTM_TAG|Function started: Set & Go", "DTM_TAG|Function finished: Set & Go"}),
              read);
}

TEST(ActXList, EntriesAreKeptByTheirExactInvokeId) {
    CActXList list;
    VARIANT_BOOL ok = VARIANT_FALSE;
    EXPECT_EQ(S_OK, list.Insert(CComBSTR(u"A"), CComBSTR(u"call"), 3, nullptr, 0, &ok));
    EXPECT_EQ(VARIANT_TRUE, ok);
    EXPECT_EQ(S_OK, list.Insert(CComBSTR(u"a"), nullptr, 0, nullptr, 1, &ok));  // case counts
    EXPECT_EQ(S_OK, list.Insert(nullptr, nullptr, 0, nullptr, 0, &ok));
    EXPECT_EQ(S_FALSE, list.Insert(CComBSTR(u""), nullptr, 0, nullptr, 0, &ok));  // empty equals null
    EXPECT_EQ(VARIANT_FALSE, ok);
    EXPECT_EQ(E_POINTER, list.Insert(CComBSTR(u"B"), nullptr, 0, nullptr, 0, nullptr));
    EXPECT_TRUE(list.Remove(CComBSTR(u"A")));
    EXPECT_FALSE(list.Remove(CComBSTR(u"A")));
    CComBSTR id, call;
    int functionId = -1;
    CComPtr<IUnknown> unk;
    DWORD mode = 9;
    ASSERT_EQ(S_OK, list.ActiveXAt(0, &id, &call, &functionId, &unk, &mode));  // the later ones moved down
    EXPECT_EQ("a", Utf8(id));
    EXPECT_EQ(1u, mode);
    EXPECT_EQ(E_FAIL, list.ActiveXAt(2, &id, &call, &functionId, &unk, &mode));
    EXPECT_EQ(E_FAIL, list.Find(CComBSTR(u"A"), &call, &functionId, &unk, &mode));
    EXPECT_EQ(E_POINTER, list.ActiveXAt(0, &id, &call, &functionId, nullptr, &mode));
    EXPECT_TRUE(list.MarkCounted(CComBSTR(u"a")));
    EXPECT_FALSE(list.MarkCounted(CComBSTR(u"a")));  // counted once
    EXPECT_FALSE(list.MarkCounted(CComBSTR(u"X")));
    bool counted = false;
    EXPECT_TRUE(list.Remove(CComBSTR(u"a"), &counted));
    EXPECT_TRUE(counted);
    DWORD left = 9;
    EXPECT_TRUE(list.LowerCount(&left));
    EXPECT_EQ(0u, left);
    EXPECT_FALSE(list.LowerCount(&left));  // never below zero
    EXPECT_EQ(0u, left);
}

}  // namespace
}  // namespace xt::test
