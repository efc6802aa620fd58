// The IDtm life cycle as the frame drives it: the whole sequence on the test frame, the load
// road, the state each call accepts and its answers to null arguments, the device-type check,
// the release's waits, and many DTMs taken through their life from several frame threads.
#include <algorithm>
#include <atomic>
#include <thread>

#include "dtm_lifecycle_fixture.h"
#include "test_user_interface.h"

namespace xt::test {
namespace {

// Environment, InitNew, Config, SetCommunication (online through the client), then the way back:
// PrepareToReleaseCommunication, ReleaseCommunication and PrepareToRelease, each on the frame's
// thread.
TEST_F(LifecycleTest, TheFramesWholeSequenceRunsOnTheTestFrame) {
    MakeFrame(vsFDT_1_2_1);
    CTestCommClient& client = UseClient();
    NewDataSet();
    EXPECT_EQ(std::make_pair(S_OK, VARIANT_TRUE), Environment());
    EXPECT_EQ(dsNEWENABLED, Dtm().State());
    EXPECT_NE(0u, Dtm().ThreadMgr().ThreadId());
    EXPECT_EQ(std::make_pair(S_OK, VARIANT_TRUE), InitNew());
    EXPECT_EQ(dsRUNNING, Dtm().State());
    EXPECT_NE(std::u16string::npos, std::u16string(Dtm().DeviceType()).find(kDeviceTypeName));
    EXPECT_EQ(std::make_pair(S_OK, VARIANT_TRUE), Config(u"maintenance"));
    EXPECT_EQ(dsCONFIGURED, Dtm().State());
    EXPECT_EQ(4u, Dtm().UserLevel());

    EXPECT_EQ(std::make_pair(S_OK, VARIANT_TRUE), SetCommunication());
    // The go-online job has run before SetCommunication returned: the client made the connection.
    EXPECT_EQ(dsONLINE, Dtm().State());
    for (LONG i = 0; i < 8; ++i) {
        CComPtr<IUnknown> channel;
        ASSERT_EQ(S_OK, Dtm().Channels().ChannelAt(i, &channel));
        const std::vector<DWORD> ids = TestChannelOf(channel)->MessageIds();
        EXPECT_NE(ids.end(), std::find(ids.begin(), ids.end(), XTFDT_MSG_SET_CHANNEL_INDEX)) << i;
        EXPECT_NE(ids.end(), std::find(ids.begin(), ids.end(), XTFDT_MSG_COMMUNICATION_ENABLED)) << i;
    }

    EXPECT_EQ(std::make_pair(S_OK, VARIANT_TRUE), Call([](IDtm* d, VARIANT_BOOL* vb) {
                  return d->PrepareToReleaseCommunication(vb);
              }));
    EXPECT_EQ(std::make_pair(S_OK, VARIANT_TRUE),
              Call([](IDtm* d, VARIANT_BOOL* vb) { return d->ReleaseCommunication(vb); }));
    EXPECT_EQ(dsCONFIGURED, Dtm().State());
    EXPECT_EQ(std::make_pair(S_OK, VARIANT_TRUE),
              Call([](IDtm* d, VARIANT_BOOL* vb) { return d->PrepareToRelease(vb); }));
    EXPECT_EQ(dsZOMBIE, Dtm().State());
    EXPECT_EQ(0u, Dtm().ThreadMgr().ThreadId());  // the DTM thread has ended

    EXPECT_EQ((std::vector<std::string>{"external set", "go online", "go offline", "external cleared",
                                        "external cleared"}),
              client.Calls());
    // An FDT 1.2 frame (Environment2 is what recognises a 1.2.1 frame) hears of the online state.
    std::vector<std::u16string> online;
    for (const FrameCall& c : Frame().CallsOf("OnOnlineStateChanged")) online.push_back(c.args.back());
    EXPECT_EQ((std::vector<std::u16string>{u"true", u"false"}), online);
    EXPECT_TRUE(Transitions().empty());
    EXPECT_EQ(1u, Frame().CallsOf("OnPreparedToReleaseCommunication").size());
    const std::vector<FrameCall> calls = Frame().Calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ("OnPreparedToRelease", calls.back().method);
    EXPECT_EQ(std::u16string(kTag), calls.back().args[0]);
    // The state-reached messages of the DTM's own class, in order.
    std::vector<DWORD> reached;
    for (const StateReached& r : Dtm().WaitForStateReached(0)) reached.push_back(r.messageId);
    EXPECT_EQ((std::vector<DWORD>{64, 65, 66, 67, 66, 65}), reached);

    const std::string trace = log_.Stop();
    for (const char* line : {"CxtFDT_BaseDTMImpl::SetCommunication() - DTMstate=8\r\n",
                             "CxtFDT_BaseDTMImpl:PrepareToReleaseCommunication() - DTMstate=12\r\n",
                             "CxtFDT_BaseDTMImpl:ReleaseCommunication() - DTMstate=",
                             "CxtFDT_BaseDTMImpl:PrepareToRelease() - DTMstate=8\r\n",
                             "CxtFdtDtmThread::GoOffline() call GoOffline on spCommClientOnlineState\r\n",
                             "CxtFdtDtmThread::GoOffline() call spChannelContainer->DisableCommunication\r\n"})
        EXPECT_NE(std::string::npos, trace.find(line)) << line;
    ExpectNoWaitRanOut(trace);
}

// A loaded data set: Environment sets its device type up (the channels) and goes straight to
// running; the errors reported meanwhile reach the frame once the DTM runs.
// Config runs the relations of every parameter and marks each parameter by whether its value is
// valid: an out-of-range value gets the invalid flag, a valid value loses a stale one.
TEST_F(LifecycleTest, ConfigChecksTheRelationsAndMarksInvalidValues) {
    constexpr DWORD kSource = 2101, kTarget = 2102, kOutOfRange = 2103, kStale = 2104;
    MakeFrame(vsFDT_1_2_1);
    NewDataSet();
    ASSERT_EQ(std::make_pair(S_OK, VARIANT_TRUE), Environment());
    ASSERT_EQ(std::make_pair(S_OK, VARIANT_TRUE), InitNew());
    CParamCollection* params = &Dtm().Collection();
    Dtm().AddRangeParameter(params, 0, kSource, -1, "Source", 0, VT_I4, 0, 100, 10, 30, TRUE, PS_DEFAULT, 1, 0,
                            nullptr, 0, nullptr, VALTYPE_DEFAULT, nullptr, 0, "relation(6,2102)");
    Dtm().AddRangeParameter(params, 0, kTarget, -1, "Target", 0, VT_I4, 0, 100, 10, 10);
    Dtm().AddRangeParameter(params, 0, kOutOfRange, -1, "OutOfRange", 0, VT_I4, 0, 100, 10, 50);
    Dtm().AddRangeParameter(params, 0, kStale, -1, "Stale", 0, VT_I4, 0, 100, 10, 5, TRUE, PS_DEFAULT | PS_INVALID);
    auto stored = [&](DWORD id) {
        ParInfo p;
        EXPECT_EQ(S_OK, Dtm().ParCollGetItemById(id, &p)) << id;
        return p;
    };
    // A value out of range as a stored data set may hold it: written without being checked.
    ParInfo outOfRange;
    outOfRange.m_vValue = CComVariant(150);
    ASSERT_EQ(S_OK, Dtm().ParCollSetParamAttributes(kOutOfRange, eMaskValue, outOfRange));
    ASSERT_EQ(CComVariant(150), stored(kOutOfRange).m_vValue);
    ASSERT_EQ(0u, stored(kOutOfRange).m_dwStatus & PS_INVALID);
    ASSERT_EQ(CComVariant(10), stored(kTarget).m_vDefValue);

    ASSERT_EQ(std::make_pair(S_OK, VARIANT_TRUE), Config());
    EXPECT_EQ(CComVariant(30), stored(kTarget).m_vDefValue) << "the source's relation ran";
    EXPECT_NE(0u, stored(kOutOfRange).m_dwStatus & PS_INVALID);
    EXPECT_EQ(0u, stored(kStale).m_dwStatus & PS_INVALID);
    EXPECT_EQ(PS_DEFAULT, stored(kStale).m_dwStatus & PS_DEFAULT) << "the other bits stay";
    EXPECT_EQ(0u, stored(kSource).m_dwStatus & PS_INVALID);
}

// PrepareToReleaseCommunication tells every channel to end its connections and waits, serving
// calls meanwhile, until each has ended them; PrepareToRelease then releases the device type's
// channels.
TEST_F(LifecycleTest, TheReleaseEndsEachChannelsConnectionsAndThenTheChannels) {
    Configured();
    std::vector<CTestChannel*> channels;
    for (LONG i = 0; i < 8; ++i) {
        CComPtr<IUnknown> channel;
        ASSERT_EQ(S_OK, Dtm().Channels().ChannelAt(i, &channel));
        channels.push_back(TestChannelOf(channel));
    }
    // The first channel ends its connections only through a call to the frame's thread, served
    // while the release waits there; the second is told only once the first has ended them.
    std::atomic<bool> ended{false};
    bool endedWhenSecondTold = false;
    std::thread ender;
    CTestChannel::Answers first = channels[0]->Current(), second = channels[1]->Current();
    const DWORD frameThread = Frame().ThreadId();
    first.onAbort = [&ended, &ender, frameThread](HANDLE hDone) {
        ender = std::thread([&ended, frameThread, hDone] {
            xt::RunOnThread(frameThread, [&ended, hDone] {
                ended = true;
                SetEvent(hDone);
                return S_OK;
            });
        });
    };
    second.onAbort = [&ended, &endedWhenSecondTold](HANDLE hDone) {
        endedWhenSecondTold = ended.load();
        SetEvent(hDone);
    };
    channels[0]->Set(first);
    channels[1]->Set(second);
    const auto released = Call([](IDtm* d, VARIANT_BOOL* vb) { return d->PrepareToReleaseCommunication(vb); });
    if (ender.joinable()) ender.join();
    first.onAbort = second.onAbort = nullptr;
    channels[0]->Set(first);
    channels[1]->Set(second);
    EXPECT_EQ(std::make_pair(S_OK, VARIANT_TRUE), released);
    EXPECT_TRUE(endedWhenSecondTold);
    for (std::size_t i = 0; i < channels.size(); ++i) {
        bool told = false;
        for (const ChannelMessageRecord& m : channels[i]->Seen().messages)
            told = told || (m.posted && m.id == XTFDT_MSG_ABORT_CONNECTIONS && m.data.vt == VT_UI4 && m.data.ulVal != 0);
        EXPECT_TRUE(told) << i;
    }

    ASSERT_EQ(std::make_pair(S_OK, VARIANT_TRUE),
              Call([](IDtm* d, VARIANT_BOOL* vb) { return d->ReleaseCommunication(vb); }));
    DWORD count = 0;
    ASSERT_EQ(S_OK, Dtm().Channels().GetCount(&count));
    ASSERT_EQ(8u, count);
    EXPECT_EQ(std::make_pair(S_OK, VARIANT_TRUE), Call([](IDtm* d, VARIANT_BOOL* vb) { return d->PrepareToRelease(vb); }));
    ASSERT_EQ(S_OK, Dtm().Channels().GetCount(&count));
    EXPECT_EQ(0u, count);
}

// The parent's abort takes the DTM offline just as the DTM thread takes up the go-offline of the
// release: the go-offline is refused, the DTM is offline all the same, and the release goes on.
TEST_F(LifecycleTest, AnAbortThatOvertakesTheReleasesGoOfflineDoesNotStopTheRelease) {
    Configured();
    CTestCommClient& client = UseClient();
    ASSERT_EQ(std::make_pair(S_OK, VARIANT_TRUE), SetCommunication());
    ASSERT_EQ(dsONLINE, Dtm().State());
    Dtm().OnNextStateReadOnDtmThread([this] { Dtm().SetDTMState(dsCOMMUNICATIONSET); });
    EXPECT_EQ(std::make_pair(S_OK, VARIANT_TRUE), Call([](IDtm* d, VARIANT_BOOL* vb) {
                  return d->PrepareToReleaseCommunication(vb);
              }));
    EXPECT_EQ(dsCOMMUNICATIONSET, Dtm().State());
    EXPECT_EQ(1u, WaitFor("OnPreparedToReleaseCommunication").size());
    EXPECT_EQ(std::make_pair(S_OK, VARIANT_TRUE),
              Call([](IDtm* d, VARIANT_BOOL* vb) { return d->ReleaseCommunication(vb); }));
    EXPECT_EQ(std::make_pair(S_OK, VARIANT_TRUE), Call([](IDtm* d, VARIANT_BOOL* vb) { return d->PrepareToRelease(vb); }));
    // The client was never asked to go offline: nothing was left to disconnect.
    const std::vector<std::string> calls = client.Calls();
    EXPECT_EQ(calls.end(), std::find(calls.begin(), calls.end(), "go offline"));
}

// Going offline is taken only from online and going online only from communication set, in one
// step with the check: a step decided before the parent's abort set communication set (or before
// the connection came up) is refused and leaves the state as it found it.
TEST_F(LifecycleTest, GoingOnlineOrOfflineIsTakenOnlyFromTheStateItLeaves) {
    Configured();
    UseClient();
    ASSERT_EQ(std::make_pair(S_OK, VARIANT_TRUE), SetCommunication());
    ASSERT_EQ(dsONLINE, Dtm().State());
    EXPECT_TRUE(FAILED(Dtm().SetDTMState(dsGOINGONLINE)));
    EXPECT_EQ(dsONLINE, Dtm().State());
    ASSERT_EQ(S_OK, Dtm().SetDTMState(dsCOMMUNICATIONSET));  // as the parent's abort leaves it
    EXPECT_TRUE(FAILED(Dtm().SetDTMState(dsGOINGOFFLINE)));
    EXPECT_EQ(dsCOMMUNICATIONSET, Dtm().State());
    EXPECT_EQ(S_OK, Dtm().SetDTMState(dsGOINGONLINE));
    EXPECT_EQ(dsGOINGONLINE, Dtm().State());
}

TEST_F(LifecycleTest, EnvironmentOnALoadedDataSetGoesStraightToRunning) {
    MakeFrame(vsFDT_1_2);
    LoadedDataSet();
    Dtm().OnError("reported while the data set loaded");
    EXPECT_EQ(std::make_pair(S_OK, VARIANT_TRUE), Environment());
    EXPECT_EQ(dsRUNNING, Dtm().State());
    CComPtr<IUnknown> channel;
    ASSERT_EQ(S_OK, Dtm().Channels().ChannelAt(0, &channel));
    EXPECT_NE(nullptr, TestChannelOf(channel)->Seen().dtm);  // created for the DTM
    // An error reported before the DTM ran reaches the frame now that it runs.
    const std::vector<FrameCall> errors = Frame().WaitForCallsOf("OnErrorMessage", 1);
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(u"reported while the data set loaded", errors.front().args.back());
    EXPECT_EQ("GetXmlSchemaPath", Frame().Calls()[0].method);
    EXPECT_EQ(std::make_pair(S_OK, VARIANT_TRUE), Config());
    EXPECT_EQ(std::make_pair(S_OK, VARIANT_TRUE),
              Call([](IDtm* d, VARIANT_BOOL* vb) { return d->PrepareToRelease(vb); }));
    ExpectNoWaitRanOut(log_.Stop());
}

// A loaded data set whose channels cannot be set up stays where it was and forgets the frame.
TEST_F(LifecycleTest, ALoadedDataSetThatCannotBeSetUpStaysLoaded) {
    MakeFrame();
    Dtm().SetDTMState(dsEXISTINGCREATED);  // no device type: nothing to set up
    EXPECT_EQ(std::make_pair(S_FALSE, VARIANT_FALSE), Environment());
    EXPECT_EQ(dsEXISTINGCREATED, Dtm().State());
    EXPECT_EQ(nullptr, Dtm().GetFrameContainer());
}

// Every IDtm life-cycle call in every state: outside the states it accepts it answers S_FALSE
// with VARIANT_FALSE and leaves the state as it was.
TEST_F(LifecycleTest, EachCallRefusesTheStatesItDoesNotAccept) {
    MakeFrame(vsFDT_1_2);
    UseClient();
    struct Row {
        const char* name;
        std::vector<EDtmState> accepted;
        IdtmCall call;
    };
    IFdtContainer* container = Frame().Container();
    const std::u16string deviceType = DeviceTypeDocument(kDeviceTypeName);
    const std::u16string userInfo = UserInformation(u"operator");
    const std::vector<Row> rows = {
        {"Environment", {dsNEWCREATED, dsEXISTINGCREATED},
         [container](IDtm* d, VARIANT_BOOL* vb) { return d->Environment(CComBSTR(kTag), container, vb); }},
        {"InitNew", {dsNEWENABLED},
         [&deviceType](IDtm* d, VARIANT_BOOL* vb) { return d->InitNew(CComBSTR(deviceType.c_str()), vb); }},
        {"Config", {dsRUNNING},
         [&userInfo](IDtm* d, VARIANT_BOOL* vb) { return d->Config(CComBSTR(userInfo.c_str()), vb); }},
        {"SetCommunication", {dsCONFIGURED},
         [container](IDtm* d, VARIANT_BOOL* vb) {
             return d->SetCommunication(reinterpret_cast<IFdtCommunication*>(container), vb);
         }},
        {"PrepareToReleaseCommunication",
         {dsCONFIGURED, dsCOMMUNICATIONSET, dsGOINGONLINE, dsGOINGOFFLINE, dsONLINE},
         [](IDtm* d, VARIANT_BOOL* vb) { return d->PrepareToReleaseCommunication(vb); }},
        {"ReleaseCommunication", {dsCOMMUNICATIONSET},
         [](IDtm* d, VARIANT_BOOL* vb) { return d->ReleaseCommunication(vb); }},
        {"PrepareToDelete", {dsCONFIGURED}, [](IDtm* d, VARIANT_BOOL* vb) { return d->PrepareToDelete(vb); }},
        {"SetLanguage", {dsRUNNING, dsCONFIGURED, dsCOMMUNICATIONSET, dsGOINGONLINE, dsGOINGOFFLINE, dsONLINE},
         [](IDtm* d, VARIANT_BOOL* vb) { return d->SetLanguage(0x409, vb); }},
        {"PrepareToRelease", {dsNEWENABLED, dsCONFIGURED, dsDESTROYED},
         [](IDtm* d, VARIANT_BOOL* vb) { return d->PrepareToRelease(vb); }},
    };
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(S_OK, Dtm().InitNewChannelContainer(&ok));
    Dtm().SetDeviceType(u"<fdt:DtmDeviceType/>");
    for (const Row& row : rows) {
        for (int s = dsNOTHING; s <= dsONLINE; ++s) {
            const EDtmState state = static_cast<EDtmState>(s);
            const bool accepted = std::find(row.accepted.begin(), row.accepted.end(), state) != row.accepted.end();
            Dtm().PlaceInState(state);
            const auto [hr, vb] = Call(row.call);
            // Jobs the call queued (going offline) have run before the next state is placed.
            if (Dtm().ThreadMgr().ThreadId()) Dtm().SetInterfacePointer(ETM_SET_FRAME, container);
            if (accepted) {
                EXPECT_EQ(S_OK, hr) << row.name << " in " << s;
                EXPECT_EQ(VARIANT_TRUE, vb) << row.name << " in " << s;
            } else {
                EXPECT_EQ(S_FALSE, hr) << row.name << " in " << s;
                EXPECT_EQ(VARIANT_FALSE, vb) << row.name << " in " << s;
                EXPECT_EQ(state, Dtm().State()) << row.name << " in " << s;
            }
        }
    }
    ExpectNoWaitRanOut(log_.Stop());
}

// A null result pointer is refused with E_INVALIDARG by some calls and E_POINTER by others; a
// null document is refused with S_FALSE; Environment needs its tag and container.
TEST_F(LifecycleTest, NullArgumentsAreRefusedAsEachCallSplitsThem) {
    MakeFrame();
    CComPtr<IDtm> d = Idtm();
    VARIANT_BOOL vb = VARIANT_TRUE;
    const std::pair<const char*, HRESULT> nullResult[] = {
        {"Environment", d->Environment(CComBSTR(kTag), Frame().Container(), nullptr)},
        {"InitNew", d->InitNew(CComBSTR(u"<FDT/>"), nullptr)},
        {"Config", d->Config(CComBSTR(u"<FDT/>"), nullptr)},
        {"SetCommunication", d->SetCommunication(nullptr, nullptr)},
        {"PrepareToRelease", d->PrepareToRelease(nullptr)},
        {"PrepareToReleaseCommunication", d->PrepareToReleaseCommunication(nullptr)},
        {"ReleaseCommunication", d->ReleaseCommunication(nullptr)},
        {"PrepareToDelete", d->PrepareToDelete(nullptr)},
        {"SetLanguage", d->SetLanguage(0x409, nullptr)},
    };
    const HRESULT expected[] = {E_INVALIDARG, E_POINTER, E_INVALIDARG, E_INVALIDARG, E_INVALIDARG,
                                E_INVALIDARG, E_POINTER,  E_POINTER,    E_POINTER};
    for (std::size_t i = 0; i < std::size(nullResult); ++i)
        EXPECT_EQ(expected[i], nullResult[i].second) << nullResult[i].first;

    Dtm().PlaceInState(dsNEWCREATED);
    EXPECT_EQ(E_INVALIDARG, d->Environment(nullptr, Frame().Container(), &vb));
    EXPECT_EQ(VARIANT_FALSE, vb);
    EXPECT_EQ(E_INVALIDARG, d->Environment(CComBSTR(kTag), nullptr, &vb));
    EXPECT_EQ(dsNEWCREATED, Dtm().State());
    Dtm().PlaceInState(dsNEWENABLED);
    EXPECT_EQ(S_FALSE, d->InitNew(nullptr, &vb));
    Dtm().PlaceInState(dsRUNNING);
    EXPECT_EQ(S_FALSE, d->Config(nullptr, &vb));
}

// A device type the DTM's information document does not list is refused, and so is a name that
// would change a query made of it: names are compared, never spliced.
TEST_F(LifecycleTest, InitNewAcceptsOnlyTheDeviceTypesTheDtmLists) {
    MakeFrame();
    NewDataSet();
    ASSERT_EQ(std::make_pair(S_OK, VARIANT_TRUE), Environment());
    // Names as the document writes them: a quote in a name is written &quot;.
    for (const char16_t* name : {u"73K-1200G", u"x&quot; or &quot;1&quot;=&quot;1",
                                 u"73K-1200G HART&quot; or &quot;1&quot;=&quot;1"}) {
        EXPECT_EQ(std::make_pair(S_FALSE, VARIANT_FALSE), InitNew(name)) << std::string(name, name + 8);
        EXPECT_EQ(dsNEWENABLED, Dtm().State());
    }
    // The requested element stays recorded after a refused check.
    EXPECT_NE(std::u16string::npos, std::u16string(Dtm().DeviceType()).find(u"73K-1200G HART&quot; or"));
    EXPECT_EQ(std::make_pair(S_OK, VARIANT_TRUE), InitNew(u"73K-1200G HART Rev 2"));
    EXPECT_EQ(dsRUNNING, Dtm().State());
}

// Before communication was ever set, nothing can signal the online-ready event: releasing the
// communication of a configured DTM does not wait for it and ends configured again.
TEST_F(LifecycleTest, ReleasingCommunicationNeverSetDoesNotWait) {
    Configured();
    EXPECT_EQ(std::make_pair(S_OK, VARIANT_TRUE), Call([](IDtm* d, VARIANT_BOOL* vb) {
                  return d->PrepareToReleaseCommunication(vb);
              }));
    EXPECT_EQ(dsCOMMUNICATIONSET, Dtm().State());
    EXPECT_EQ(std::make_pair(S_OK, VARIANT_TRUE),
              Call([](IDtm* d, VARIANT_BOOL* vb) { return d->ReleaseCommunication(vb); }));
    EXPECT_EQ(dsCONFIGURED, Dtm().State());
    ExpectNoWaitRanOut(log_.Stop());
}

// The release asks open user interfaces to close and goes on as soon as the last has closed;
// PrepareToDelete refuses while one is open.
TEST_F(LifecycleTest, TheReleaseWaitsForTheUserInterfacesToClose) {
    Configured();
    std::vector<CComPtr<TestUserInterface>> uis;
    for (const char16_t* id : {u"UI-1", u"UI-2", u"UI-3"}) {
        uis.push_back(MakeUserInterface());
        ASSERT_EQ(S_OK, uis.back()->Register(dtm_, id));
    }
    // The frame closes each window later; the user interface then unregisters from a thread of
    // its own.
    std::vector<std::thread> closers;
    IUnknown* dtm = dtm_;
    Frame().OnCallWith("CloseActiveXControlRequest", [&closers, dtm](const FrameCall& call) {
        closers.emplace_back([dtm, id = call.args[0]] { CTestUserInterface::Unregister(dtm, id); });
    });
    EXPECT_EQ(std::make_pair(S_FALSE, VARIANT_FALSE),
              Call([](IDtm* d, VARIANT_BOOL* vb) { return d->PrepareToDelete(vb); }));
    EXPECT_EQ(std::make_pair(S_OK, VARIANT_TRUE),
              Call([](IDtm* d, VARIANT_BOOL* vb) { return d->PrepareToRelease(vb); }));
    for (std::thread& closer : closers) closer.join();
    EXPECT_EQ(3u, closers.size());
    DWORD open = 1;
    Dtm().GetDynActiveXCount(&open);
    EXPECT_EQ(0u, open);
    EXPECT_EQ(dsZOMBIE, Dtm().State());
    ExpectNoWaitRanOut(log_.Stop());
}

// SetLanguage: the current language needs nothing; without a translation only English, told
// to the channels and user interfaces and, once running, to the frame (its functions' texts);
// before InitNew only for an FDT 1.2.1 frame.
TEST_F(LifecycleTest, SetLanguageTakesEnglishAndTellsTheFrame) {
    MakeFrame(vsFDT_1_2);
    NewDataSet();
    ASSERT_EQ(std::make_pair(S_OK, VARIANT_TRUE), Environment());
    auto setLanguage = [this](LONG id) {
        return Call([id](IDtm* d, VARIANT_BOOL* vb) { return d->SetLanguage(id, vb); });
    };
    EXPECT_EQ(std::make_pair(S_FALSE, VARIANT_FALSE), setLanguage(0x409));  // FDT 1.2, not yet running
    ASSERT_EQ(std::make_pair(S_OK, VARIANT_TRUE), InitNew());
    EXPECT_EQ(std::make_pair(S_FALSE, VARIANT_FALSE), setLanguage(0x407));
    Dtm().TakeNotes();
    EXPECT_EQ(std::make_pair(S_OK, VARIANT_TRUE), setLanguage(0x409));
    EXPECT_EQ(0x409, Dtm().LanguageId());
    EXPECT_EQ(std::make_pair(S_OK, VARIANT_TRUE), setLanguage(0x409));  // unchanged: nothing more to tell
    EXPECT_EQ((std::vector<std::string>{"ui message 9984 1033"}), Dtm().TakeNotes());
    EXPECT_EQ(1u, WaitFor("OnFunctionChanged").size());

    Dtm().PlaceInState(dsNEWENABLED);
    EXPECT_EQ(std::make_pair(S_FALSE, VARIANT_FALSE), setLanguage(0x409));
    Dtm().UseFrame(kTag, Frame().Container(), vsFDT_1_2_1);
    EXPECT_EQ(std::make_pair(S_OK, VARIANT_TRUE), setLanguage(0x409));
}

// Many DTMs made, taken through the whole sequence and released, from several frame threads at
// once; no thread, handle or object is left behind (the sanitizers check).
TEST(LifecycleMany, ManyDtmsFromSeveralFrameThreadsAtOnce) {
    TestDtmClasses classes;
    TestChannelClasses channelClasses;
    constexpr int kFrames = 4;
    constexpr int kDtmsPerFrame = 6;
    std::atomic<int> done{0};
    std::vector<std::thread> runners;
    for (int f = 0; f < kFrames; ++f) {
        runners.emplace_back([&done] {
            TestFrame frame(true);
            for (int i = 0; i < kDtmsPerFrame; ++i) {
                CComPtr<IxtFdtBaseDTM> dtm = TestDtmClasses::CreateDtm();
                CTestModuleDtm& c = *TestDtmClasses::ClassOf(dtm);
                c.UseInformation(kInformationDocument);
                xt::ComObject<CTestCommClient>* client = nullptr;
                xt::ComObject<CTestCommClient>::CreateInstance(&client);
                client->Attach(dtm);
                c.UseClient(static_cast<IxtFdtCommunicationClient4*>(client));
                client->Release();
                CComPtr<IDtm> idtm;
                dtm->QueryInterface(IID_IDtm, reinterpret_cast<void**>(&idtm));
                IFdtContainer* container = frame.Container();
                const HRESULT hr = xt::RunOnThread(frame.ThreadId(), [&]() -> HRESULT {
                    c.SetDTMState(dsNEWCREATED);
                    VARIANT_BOOL vb = VARIANT_FALSE;
                    c.InitNewChannelContainer(&vb);
                    bool all = SUCCEEDED(idtm->Environment(CComBSTR(u"TAG"), container, &vb)) && vb;
                    all = all && SUCCEEDED(idtm->InitNew(CComBSTR(DeviceTypeDocument(kDeviceTypeName).c_str()), &vb)) && vb;
                    all = all && SUCCEEDED(idtm->Config(CComBSTR(UserInformation(u"operator").c_str()), &vb)) && vb;
                    all = all && SUCCEEDED(idtm->SetCommunication(reinterpret_cast<IFdtCommunication*>(container), &vb)) && vb;
                    all = all && c.State() == dsONLINE;
                    all = all && SUCCEEDED(idtm->PrepareToReleaseCommunication(&vb)) && vb;
                    all = all && SUCCEEDED(idtm->ReleaseCommunication(&vb)) && vb;
                    all = all && SUCCEEDED(idtm->PrepareToRelease(&vb)) && vb;
                    return all ? S_OK : E_FAIL;
                });
                if (hr == S_OK) ++done;
            }
        });
    }
    for (std::thread& t : runners) t.join();
    EXPECT_EQ(kFrames * kDtmsPerFrame, done.load());
}

}  // namespace
}  // namespace xt::test
