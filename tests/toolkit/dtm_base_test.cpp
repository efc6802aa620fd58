// The DTM base as an object: its parts and the interfaces a DTM class's map hands out from them,
// the slots of its own virtual operations, its members' initial values, what its construction
// asks of the object's other parts, and the steps of a state change that reach the user
// interfaces, the communication cache and the cyclic update.
#include <string>
#include <utility>
#include <vector>

#include "dtm_test_fixture.h"
#include "platform/guid_text.h"
#include "vtable_slot.h"

namespace xt::test {
namespace {

// ---- the interface map ----

template <class E>
struct EntryIid;
template <class I>
struct EntryIid<xt::Inherited<I>> {
    static constexpr IID iid = I::iid;
};
template <class... Es>
std::vector<std::string> IidsOf(xt::InterfaceList<Es...>*) {
    return {xt::FormatGuid(EntryIid<Es>::iid)...};
}

// The base contributes, in this order, what the module DTM's map lists of it.
TEST(DtmBase, ContributesItsInterfacesInTheModuleDtmsOrder) {
    const std::vector<IID> expected = {
        IxtFdtBaseDTM::iid,         IxtFdtDtmEvents::iid,
        IDtm::iid,                  IDtm2::iid,
        IDtmInformation::iid,       IDtmParameter::iid,
        IFdtEvents::iid,            IxtFdtParameterHandler4::iid,
        IxtFdtParameterInfo::iid,   IxtFdtParameterValidation::iid,
        IxtFdtParametersImportExport::iid, IPersistStreamInit::iid,
        IPersistPropertyBag::iid,   IxtFdtStorageState::iid,
        IxtFdtExtDocument::iid,     IDtmSingleDeviceDataAccess::iid,
        IDtmSingleInstanceDataAccess::iid, IxtSdaHandler::iid,
        IDtmImportExport::iid};
    std::vector<std::string> texts;
    for (const IID& iid : expected) texts.push_back(xt::FormatGuid(iid));
    EXPECT_EQ(texts, IidsOf(static_cast<TestModuleDtmBase::InterfaceMap*>(nullptr)));
}

// A DTM built as the module DTM answers what its map lists, with one identity and its own dual
// as IDispatch, and refuses the interfaces its base implements but its map leaves out.
TEST(DtmBase, TheModuleDtmAnswersItsMapAndRefusesWhatItLeavesOut) {
    TestDtmClasses classes;
    CComPtr<IxtFdtBaseDTM> dtm = TestDtmClasses::CreateDtm();
    ASSERT_TRUE(dtm);
    CComPtr<IUnknown> identity;
    ASSERT_EQ(S_OK, dtm->QueryInterface(IUnknown::iid, reinterpret_cast<void**>(&identity)));
    const std::pair<const char*, IID> answered[] = {
        {"ITestModuleDtm", ITestModuleDtm::iid},
        {"IDispatch", IDispatch::iid},
        {"IxtFdtBaseDTM", IxtFdtBaseDTM::iid},
        {"IxtFdtDtmEvents", IxtFdtDtmEvents::iid},
        {"IDtm", IDtm::iid},
        {"IDtm2", IDtm2::iid},
        {"IDtmInformation", IDtmInformation::iid},
        {"IDtmInformation2", IDtmInformation2::iid},
        {"IDtmParameter", IDtmParameter::iid},
        {"IFdtEvents", IFdtEvents::iid},
        {"IxtFdtParameterHandler4", IxtFdtParameterHandler4::iid},
        {"IxtFdtParameterInfo", IxtFdtParameterInfo::iid},
        {"IxtFdtParameterValidation", IxtFdtParameterValidation::iid},
        {"IxtFdtParametersImportExport", IxtFdtParametersImportExport::iid},
        {"IPersistStreamInit", IPersistStreamInit::iid},
        {"IPersistPropertyBag", IPersistPropertyBag::iid},
        {"IxtFdtStorageState", IxtFdtStorageState::iid},
        {"IxtFdtExtDocument", IxtFdtExtDocument::iid},
        {"IDtmSingleDeviceDataAccess", IDtmSingleDeviceDataAccess::iid},
        {"IDtmSingleInstanceDataAccess", IDtmSingleInstanceDataAccess::iid},
        {"IxtSdaHandler", IxtSdaHandler::iid},
        {"IxtFdtActiveXContainer", IxtFdtActiveXContainer::iid},
        {"IxtFdtActiveXManagement", IxtFdtActiveXManagement::iid},
        {"IDtmActiveXInformation", IDtmActiveXInformation::iid},
        {"IDtmDocumentation", IDtmDocumentation::iid},
        {"IDtmImportExport", IDtmImportExport::iid},
        // The test DTM keeps the toolkit's audit trail; the module DTM's map leaves it out.
        {"IxtFdtAuditTrail", IxtFdtAuditTrail::iid},
    };
    for (const auto& [name, iid] : answered) {
        CComPtr<IUnknown> itf;
        ASSERT_EQ(S_OK, dtm->QueryInterface(iid, reinterpret_cast<void**>(&itf))) << name;
        CComPtr<IUnknown> same;
        ASSERT_EQ(S_OK, itf->QueryInterface(IUnknown::iid, reinterpret_cast<void**>(&same))) << name;
        EXPECT_EQ(identity.p, same.p) << name;
    }
    CComPtr<IDispatch> dispatch;
    ASSERT_EQ(S_OK, dtm->QueryInterface(IDispatch::iid, reinterpret_cast<void**>(&dispatch)));
    EXPECT_EQ(static_cast<IDispatch*>(static_cast<ITestModuleDtm*>(TestDtmClasses::ClassOf(dtm))), dispatch.p);
    const std::pair<const char*, IID> refused[] = {
        {"IDtmOnlineParameter", IDtmOnlineParameter::iid}, {"IDtmDiagnosis", IDtmDiagnosis::iid},
        {"IDtmOnlineDiagnosis", IDtmOnlineDiagnosis::iid}, {"IDtmApplication", IDtmApplication::iid},
        {"IxtFDT_AboutInformations", IxtFDT_AboutInformations::iid},
    };
    for (const auto& [name, iid] : refused) {
        IUnknown* itf = reinterpret_cast<IUnknown*>(1);
        EXPECT_EQ(E_NOINTERFACE, dtm->QueryInterface(iid, reinterpret_cast<void**>(&itf))) << name;
        EXPECT_EQ(nullptr, itf) << name;
    }
}

// The base's own virtual operations follow IxtFdtBaseDTM's methods in the object's first table,
// in their order.
TEST(DtmBase, OwnVirtualOperationsSitInTheirSlots) {
    using B = TestModuleDtmBase;
    EXPECT_EQ(VtableSlot(&IxtFdtBaseDTM::SetDTMState), 7u);
    EXPECT_EQ(VtableSlot(&IxtFdtBaseDTM::OnDevParResponse), 12u);
    const std::vector<std::pair<const char*, std::optional<std::size_t>>> slots = {
        {"EnvPart1", VtableSlot(&B::EnvPart1)},
        {"EnvPart2", VtableSlot(&B::EnvPart2)},
        {"GetString", VtableSlot(&B::GetString)},
        {"SendStateChangedEvent", VtableSlot(&B::SendStateChangedEvent)},
        {"UploadDataSet", VtableSlot(&B::UploadDataSet)},
        {"LockDataSet", VtableSlot(&B::LockDataSet)},
        {"UnlockDataSet", VtableSlot(&B::UnlockDataSet)},
        {"UnlockDataSetAtFrame", VtableSlot(&B::UnlockDataSetAtFrame)},
        {"UpdateDTMState", VtableSlot(&B::UpdateDTMState)},
        {"CompareAllParameters", VtableSlot(&B::CompareAllParameters)},
        {"CompareParListParameters", VtableSlot(&B::CompareParListParameters)},
        {"InitAlternativeParamLists", VtableSlot(&B::InitAlternativeParamLists)},
        {"InitializeDeviceType", VtableSlot(&B::InitializeDeviceType)},
        {"UnInitializeDeviceType", VtableSlot(&B::UnInitializeDeviceType)},
        {"CheckDeviceType", VtableSlot(&B::CheckDeviceType)},
        {"DecodeDeviceTypeString", VtableSlot(&B::DecodeDeviceTypeString)},
        {"EncodeDeviceTypeString", VtableSlot(&B::EncodeDeviceTypeString)},
        {"InitializeChannels", VtableSlot(&B::InitializeChannels)},
        {"UnInitializeChannels", VtableSlot(&B::UnInitializeChannels)},
        {"OnDeviceTypeInitialized", VtableSlot(&B::OnDeviceTypeInitialized)},
        {"OnDeviceTypeUnInitialized", VtableSlot(&B::OnDeviceTypeUnInitialized)},
        {"DoParameterSetting", VtableSlot(&B::DoParameterSetting)},
        {"SetChannelIndices", VtableSlot(&B::SetChannelIndices)},
        {"CheckDataSetFormat", VtableSlot(&B::CheckDataSetFormat)},
    };
    for (std::size_t i = 0; i < slots.size(); ++i) EXPECT_EQ(slots[i].second, 13 + i) << slots[i].first;
}

// ---- construction ----

TEST_F(DtmTest, MembersStartAsTheBaseTableGivesThem) {
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"m_vCompareParListID", "0"},
        {"m_bCompareInitialized", "0"},
        {"m_bCompareRunning", "0"},
        {"m_bsCompareSystemTag", "null"},
        {"m_spCompareDtmParamInfo", "false"},
        {"m_dwUserLevel", "1"},
        {"m_dwOperationPhase", "0"},
        {"m_bDataSetLocked", "false"},
        {"m_bDataSetLockedByFrame", "false"},
        {"m_vsFdtFrameVersion", "0"},
        {"m_DynParams", "0"},
        {"m_vecInitErrors", "0"},
        {"m_bCollectInitError", "true"},
        {"m_spContainer", "false"},
        {"m_bsDeviceType", "null"},
        {"m_dwDeviceType", "0"},
        {"m_hProgressEvent", "signalled"},
        {"m_bsSystemTag", "null"},
        {"m_bsUserInfo", "null"},
        {"m_spEventSink", "false"},
        {"m_spEvent2Sink", "false"},
        {"communication error texts", "false"},
        {"m_CurLanguageId", "1024"},  // 0 until FinalConstruct
        {"m_bUnlockPending", "false"},
        {"m_hOnlineReadyEvent", "reset"},
        {"m_dwOnlineTimeout", "60000"},
        {"m_dwDatasetLockCount", "0"},
        {"m_eDtmState", "1"},  // dsNOTHING until FinalConstruct
        {"m_bGoOnlineOnSetCommunication", "true"},
        {"thread", "0"},
        {"m_CondAccActions", "0"},
        {"m_dwRespParID", "4294967295"},
        {"m_vRespValue", "0"},
        {"m_bRespSuccess", "0"},
        {"m_bsRespError", "null"},
        {"m_bDirty", "0"},
        {"m_eStorageState", "1"},
        {"m_bSaveRequestDelayed", "false"},
        {"m_dwDelaySaveCount", "0"},
        {"m_Documents", "0"},
    };
    EXPECT_EQ(expected, Dtm().Members());
    DWORD open = 7;
    EXPECT_EQ(S_OK, Dtm().GetDynActiveXCount(&open));
    EXPECT_EQ(0u, open);
    VARIANT_BOOL closed = VARIANT_FALSE;
    EXPECT_EQ(S_OK, Dtm().CloseAllActiveX(&closed));
    EXPECT_EQ(VARIANT_TRUE, closed);
}

TEST(DtmBase, ConstructionWritesTheEntryLinesOfItsParts) {
    TestDtmClasses classes;
    LogCapture log(xt::trace::kFunctionEntry);
    CComPtr<IxtFdtBaseDTM> dtm = TestDtmClasses::CreateDtm();
    ASSERT_TRUE(dtm);
    const std::string trace = log.Stop();
    const auto persist = trace.find(") : CxtFDT_PersistXXXImpl::CxtFDT_PersistXXXImpl()\r\n");
    const auto base = trace.find(") : CxtFDT_BaseDTMImpl::CxtFDT_BaseDTMImpl()\r\n");
    ASSERT_NE(std::string::npos, persist) << trace;
    ASSERT_NE(std::string::npos, base) << trace;
    EXPECT_LT(persist, base);
}

// ---- what the base asks of the object's other parts ----

inline constexpr CLSID CLSID_PartsDtm = MakeGuid("0B6F2E31-7C54-4A18-9E03-D5A8C4B21F70");

// Where the stand-ins below write what they were asked (tests create one object at a time).
std::vector<std::string>* g_partsLog = nullptr;
void NoteCall(std::string what) {
    if (g_partsLog) g_partsLog->push_back(std::move(what));
}
std::string Ansi(BSTR b) { return b ? std::string(b, b + SysStringLen(b)) : std::string(); }
void NoteMessage(const char* who, const VARIANT& vId, const VARIANT& vData) {
    CComVariant id, data;
    VariantChangeType(&id, const_cast<VARIANT*>(&vId), 0, VT_UI4);
    VariantChangeType(&data, const_cast<VARIANT*>(&vData), 0, VT_BSTR);
    NoteCall(std::string(who) + " " + std::to_string(id.ulVal) + " " + Ansi(data.bstrVal));
}

// The channel container as a part of its own, as the DTM classes have it (its Broadcast is not
// the base's).
class ChannelsStandIn : public xt::DispatchImpl<IxtFdtChannelContainer4> {
public:
    static inline HRESULT s_broadcast = S_OK;
    HRESULT DisableCommunication(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT CreateChannels(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT EnableCommunication() override { return E_NOTIMPL; }
    HRESULT ReleaseChannels(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT Broadcast(VARIANT vId, VARIANT vData) override {
        NoteMessage("channels", vId, vData);
        return s_broadcast;
    }
    HRESULT GetChannel(VARIANT*, IUnknown**) override { return E_NOTIMPL; }
    HRESULT InitNewChannelContainer(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT LoadChannelContainer(IUnknown*, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT SaveChannelContainer(IUnknown*, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT PrepareXmlChannelRefs(BSTR*) override { return E_NOTIMPL; }
};

// A DTM with recording stand-ins for the parts the base reaches through the controlling unknown:
// channel container, user-interface container, translation and audit trail.
class CPartsDtm : public CxtFDT_BaseDTMImpl<CPartsDtm, &CLSID_PartsDtm, &CLSID_TestDtmThread>,
                  public ChannelsStandIn,
                  public xt::ComClass<xt::Inherited<IxtFdtBaseDTM>, xt::Inherited<IxtFdtChannelContainer4>,
                                      IxtFdtActiveXContainer, xt::Dual<IxtFdtDtmTranslation>,
                                      xt::Dual<IxtFdtAuditTrail>> {
public:
    using InterfaceMap =
        xt::InterfaceList<xt::Inherited<IxtFdtBaseDTM>, xt::Inherited<IxtFdtChannelContainer4>, IxtFdtActiveXContainer,
                          xt::Dual<IxtFdtDtmTranslation>, xt::Dual<IxtFdtAuditTrail>>;

    // What the next object made is to do.
    static inline HRESULT s_translationResult = S_OK;
    static inline VARIANT_BOOL s_translationOk = VARIANT_TRUE;

    HRESULT FinalConstruct() { return CxtFDT_BaseDTMImpl::FinalConstruct(); }
    HRESULT DefineParameters(CParamCollection*, LONG*, DWORD) { return S_OK; }
    static const char* const* XMLSchemaList() {
        static const char* const kNone[] = {""};
        return kNone;
    }
    EDtmState State() const { return m_eDtmState.load(); }

    // IxtFdtActiveXContainer
    HRESULT GetActiveXFunctionList(BSTR*) override { return E_NOTIMPL; }
    HRESULT SetActiveX(BSTR, IUnknown*) override { return E_NOTIMPL; }
    HRESULT FireSetDTMState(DWORD s) override {
        NoteCall("ui state " + std::to_string(s));
        return S_OK;
    }
    HRESULT FireErrorDevParResponse(VARIANT, BSTR, VARIANT) override { return E_NOTIMPL; }
    HRESULT FireActiveXMessage(VARIANT vId, VARIANT vData) override {
        NoteMessage("ui", vId, vData);
        return S_OK;
    }
    HRESULT SendCloseActiveX(BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT SendOpenActiveX(LONG, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT SetActiveXEnable(LONG, VARIANT_BOOL) override { return E_NOTIMPL; }
    HRESULT UserMessage(BSTR, BSTR, VARIANT, LONG*) override { return E_NOTIMPL; }

    // IxtFdtDtmTranslation
    HRESULT InitializeTranslation(VARIANT_BOOL* pvbSuccess) override {
        NoteCall("translation in " + std::to_string(State()));
        *pvbSuccess = s_translationOk;
        return s_translationResult;
    }
    HRESULT UninitializeTranslation(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT OnSetLanguage(DWORD, VARIANT_BOOL*) override { return E_NOTIMPL; }

    // IxtFdtAuditTrail
    HRESULT EnableTransaction(VARIANT_BOOL, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT AddEvent(BSTR) override { return E_NOTIMPL; }
    HRESULT AddDeviceStatusEvent(BSTR, VARIANT, VARIANT, BSTR, BSTR) override { return E_NOTIMPL; }
    HRESULT AddFunctionEvent(BSTR bsDescriptor, BSTR bsDisplay) override {
        NoteCall("audit " + Ansi(bsDescriptor) + " / " + Ansi(bsDisplay));
        return E_FAIL;  // only logged by the sender
    }
    HRESULT AddVariableEvent(BSTR, BSTR, BSTR, BSTR) override { return E_NOTIMPL; }
};

class DtmParts : public ::testing::Test {
protected:
    void SetUp() override {
        ChannelsStandIn::s_broadcast = S_OK;
        CPartsDtm::s_translationResult = S_OK;
        CPartsDtm::s_translationOk = VARIANT_TRUE;
        g_partsLog = &log_;
    }
    void TearDown() override { g_partsLog = nullptr; }

    HRESULT Create(CComPtr<IxtFdtBaseDTM>& dtm) {
        return xt::ComObject<CPartsDtm>::CreateInstance(nullptr, IxtFdtBaseDTM::iid, reinterpret_cast<void**>(&dtm));
    }

    std::vector<std::string> log_;
    LogCapture trace_{xt::trace::kStateAndActivity};
};

// FinalConstruct tells the channels and then the user interfaces the language, comes up, and
// then starts the translation.
TEST_F(DtmParts, ConstructionTellsTheLanguageAndStartsTheTranslation) {
    CComPtr<IxtFdtBaseDTM> dtm;
    ASSERT_EQ(S_OK, Create(dtm));
    const std::vector<std::string> expected = {"channels 9984 1024", "ui 9984 1024", "ui 9999 0", "ui state 1",
                                               "translation in 1"};
    EXPECT_EQ(expected, log_);
    EDtmState state = dsNOTHING;
    EXPECT_EQ(S_OK, dtm->GetDTMState(&state));
    EXPECT_EQ(dsUP, state);
}

// A channel container that fails the broadcast stops it before the user interfaces, and fails
// the object's creation with its code and the pinned assertion.
TEST_F(DtmParts, AFailedBroadcastToTheChannelsFailsTheCreation) {
    ChannelsStandIn::s_broadcast = E_ACCESSDENIED;
    CComPtr<IxtFdtBaseDTM> dtm;
    EXPECT_EQ(E_ACCESSDENIED, Create(dtm));
    EXPECT_FALSE(dtm);
    EXPECT_EQ(std::vector<std::string>{"channels 9984 1024"}, log_);
    EXPECT_NE(std::string::npos,
              trace_.Stop().find(
                  "Broadcast(CFdtVariant((DWORD)XTFDT_MSG_SET_LANGUAGE), CComVariant(m_CurLanguageId))"));
}

// A translation that fails to start, or starts without success, is only logged.
TEST_F(DtmParts, ATranslationThatDoesNotStartIsOnlyLogged) {
    for (const auto& [hr, ok] : {std::pair{E_FAIL, VARIANT_TRUE}, std::pair{S_OK, VARIANT_FALSE}}) {
        CPartsDtm::s_translationResult = hr;
        CPartsDtm::s_translationOk = ok;
        CComPtr<IxtFdtBaseDTM> dtm;
        EXPECT_EQ(S_OK, Create(dtm));
    }
}

// A function's start or end goes to the audit trail as (event, function); a failing audit trail
// changes nothing for the caller, and a DTM without one (the module DTM) sends nothing.
TEST_F(DtmParts, FunctionEventsGoToTheAuditTrail) {
    CComPtr<IxtFdtBaseDTM> dtm;
    ASSERT_EQ(S_OK, Create(dtm));
    log_.clear();
    CPartsDtm& parts = static_cast<CPartsDtm&>(*dtm);
    EXPECT_EQ(S_OK, parts.SendFunctionEvent(CComBSTR(u"HART Settings"), CComBSTR(u"Function started")));
    EXPECT_EQ(std::vector<std::string>{"audit Function started / HART Settings"}, log_);

    TestDtmClasses classes;
    CComPtr<IxtFdtBaseDTM> module = TestDtmClasses::CreateDtm();
    ASSERT_TRUE(module);
    EXPECT_EQ(S_OK, TestDtmClasses::ClassOf(module)->SendFunctionEvent(CComBSTR(u"f"), CComBSTR(u"e")));
}

// ---- the base's own answers where a DTM class adds nothing ----

TEST_F(DtmTest, TheBaseAnswersWhatAClassLeavesToIt) {
    CComPtr<IDtm> idtm;
    CComPtr<IDtmInformation> information;
    CComPtr<IDtmParameter> parameter;
    CComPtr<IDtmSingleDeviceDataAccess> sda;
    CComPtr<IDtmSingleInstanceDataAccess> sida;
    CComPtr<IPersistStreamInit> persist;
    CComPtr<IxtFdtStorageState> storage;
    CComPtr<IFdtEvents> events;
    CComPtr<IxtSdaHandler> handler;
    CComPtr<IxtFdtExtDocument> documents;
    auto ask = [this](IID iid, auto& p) {
        return dtm_->QueryInterface(iid, reinterpret_cast<void**>(&p));
    };
    ASSERT_EQ(S_OK, ask(IDtm::iid, idtm));
    ASSERT_EQ(S_OK, ask(IDtmInformation::iid, information));
    ASSERT_EQ(S_OK, ask(IDtmParameter::iid, parameter));
    ASSERT_EQ(S_OK, ask(IDtmSingleDeviceDataAccess::iid, sda));
    ASSERT_EQ(S_OK, ask(IDtmSingleInstanceDataAccess::iid, sida));
    ASSERT_EQ(S_OK, ask(IPersistStreamInit::iid, persist));
    ASSERT_EQ(S_OK, ask(IxtFdtStorageState::iid, storage));
    ASSERT_EQ(S_OK, ask(IFdtEvents::iid, events));
    ASSERT_EQ(S_OK, ask(IxtSdaHandler::iid, handler));
    ASSERT_EQ(S_OK, ask(IxtFdtExtDocument::iid, documents));
    EXPECT_FALSE(Dtm().CheckDeviceType(nullptr));

    EXPECT_EQ(S_FALSE, events->OnChildParameterChanged(CComBSTR(u"child")));
    EXPECT_EQ(S_OK, handler->HandleCancelRequest(CComBSTR(u"id")));
    BSTR none = reinterpret_cast<BSTR>(1);
    EXPECT_EQ(S_OK, documents->GetDtmDocuments(&none, nullptr));
    EXPECT_EQ(nullptr, none);
    EXPECT_EQ(E_POINTER, Dtm().InitAlternativeParamLists(CComVariant(u"L"), CComVariant(), CComVariant()));
    EXPECT_EQ(0u, Dtm().DecodeDeviceTypeString(CComBSTR(u"<fdt:DtmDeviceType/>")));
    EXPECT_EQ(nullptr, Dtm().EncodeDeviceTypeString());
    EXPECT_EQ(S_OK, Dtm().OnDeviceTypeInitialized());
    EXPECT_EQ(S_OK, Dtm().OnDeviceTypeUnInitialized());
}

// ---- the steps of a state change ----

class DtmStateSteps : public DtmTest {
protected:
    void SetUp() override {
        DtmTest::SetUp();
        StartWithFrame(vsFDT_1_2_1);
        CTestDtmThread::OnUpdateTimer([this](LONG interval) {
            Dtm().Note("timer " + std::to_string(interval) + " in " + std::to_string(Dtm().State()));
        });
        Dtm().TakeNotes();
    }
    void TearDown() override {
        CTestDtmThread::OnUpdateTimer(nullptr);
        DtmTest::TearDown();
    }
    std::vector<std::string> Walk(std::initializer_list<EDtmState> states) {
        for (EDtmState s : states) EXPECT_EQ(S_OK, dtm_->SetDTMState(s)) << s;
        return Dtm().TakeNotes();
    }
};

// Communication set from configured empties the communication cache before the state is
// stored; coming back from going offline does not.
TEST_F(DtmStateSteps, TheCommunicationCacheIsEmptiedWhenCommunicationIsFirstSet) {
    Dtm().PlaceInState(dsCONFIGURED);
    const std::vector<std::string> first = {"cache in 8", "ui state 9 in 9"};
    EXPECT_EQ(first, Walk({dsCOMMUNICATIONSET}));
    Dtm().PlaceInState(dsGOINGOFFLINE);
    EXPECT_EQ(std::vector<std::string>{"ui state 9 in 9"}, Walk({dsCOMMUNICATIONSET}));
}

// Every change tells the open user interfaces the new state once it is stored; an unchanged
// state tells nothing. The cyclic update starts on entering online and stops on leaving it,
// after the user interfaces heard of the state.
TEST_F(DtmStateSteps, UserInterfacesHearEachStateAndTheCyclicUpdateFollowsOnline) {
    Dtm().PlaceInState(dsCOMMUNICATIONSET);
    const std::vector<std::string> expected = {"ui state 10 in 10", "ui state 12 in 12", "timer 100 in 12",
                                               "ui state 11 in 11", "timer 0 in 11",     "ui state 9 in 9"};
    EXPECT_EQ(expected, Walk({dsGOINGONLINE, dsONLINE, dsONLINE, dsGOINGOFFLINE, dsCOMMUNICATIONSET}));
}

}  // namespace
}  // namespace xt::test
