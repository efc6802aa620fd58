// The toolkit's user-interface object, opened on the test module DTM by a test frame's
// user-interface thread: its start-up with the DTM, its dialog type from the function, a second
// and a failed Init, its release, what it tells about itself and its display controls' events.
#include "function_container_fixture.h"
#include "parameter_kinds.h"
#include "test_ui_object.h"
#include "vtable_slot.h"
#include "xtfdt_workers.h"

#include <map>

namespace xt::test {
namespace {

// The functions of the test DTM: user interfaces without application id, one named
// "MainOperation", and standard functions of three application ids.
constexpr int kPlainUi = 2;
constexpr int kMainOperation = 8;
constexpr int kOnlineParameterize = 5;   // fdtOnlineParameterize (12)
constexpr int kOfflineParameterize = 6;  // fdtOfflineParameterize (10)
constexpr int kAuditTrail = 7;           // fdtAuditTrail (3)

TestFunctionInfo Standard(int id, int applicationId, const char* label) {
    TestFunctionInfo row = Row(eStandardFunction, id, label);
    row.m_nApplicationId = applicationId;
    return row;
}

// The DTM side a user interface registers with and talks to, alone: it records each call in
// order and answers every message box with `answer`.
class CRegistrationDtm : public xt::ComClass<xt::Dual<IxtFdtActiveXManagement>, xt::Dual<IxtFdtDtmEvents>,
                                             IxtFdtActiveXContainer> {
public:
    std::vector<std::string> calls;
    LONG answer = IDYES;

    HRESULT RegisterActiveX(BSTR bsInvokeId, IUnknown*, DWORD) override { return Note("register", bsInvokeId); }
    HRESULT UnregisterActiveX(BSTR bsInvokeId) override { return Note("unregister", bsInvokeId); }
    HRESULT DtmMessage(VARIANT vMessageId, VARIANT) override {
        CComVariant id;
        VariantChangeType(&id, &vMessageId, 0, VT_UI4);
        calls.push_back("message " + std::to_string(id.ulVal));
        return S_OK;
    }
    HRESULT UserMessage(BSTR, BSTR, VARIANT, LONG* plResult) override {
        calls.push_back("user message");
        *plResult = answer;
        return S_OK;
    }
    HRESULT GetActiveXFunctionList(BSTR*) override { return E_NOTIMPL; }
    HRESULT SetActiveX(BSTR, IUnknown*) override { return E_NOTIMPL; }
    HRESULT FireSetDTMState(DWORD) override { return E_NOTIMPL; }
    HRESULT FireErrorDevParResponse(VARIANT, BSTR, VARIANT) override { return E_NOTIMPL; }
    HRESULT FireActiveXMessage(VARIANT, VARIANT) override { return E_NOTIMPL; }
    HRESULT SendCloseActiveX(BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT SendOpenActiveX(LONG, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT SetActiveXEnable(LONG, VARIANT_BOOL) override { return E_NOTIMPL; }

private:
    HRESULT Note(const char* what, BSTR bsInvokeId) {
        calls.push_back(std::string(what) + " " + Utf8(bsInvokeId));
        return S_OK;
    }
};
using RegistrationDtm = xt::ComObject<CRegistrationDtm>;

class UiObjectTest : public FunctionContainerTest {
protected:
    std::vector<TestFunctionInfo> Table() override {
        return {Row(eActiveXFunction, kPlainUi, "Device List"), Row(eActiveXFunction, kMainOperation, "MainOperation"),
                Standard(kOnlineParameterize, 12, "Online"), Standard(kOfflineParameterize, 10, "Offline"),
                Standard(kAuditTrail, 3, "Audit"), TestFunctionInfo{}};
    }
    void SetUp() override {
        FunctionContainerTest::SetUp();
        StartWithFrame(vsFDT_1_2);
        Dtm().PlaceInState(dsRUNNING);
        Dtm().FireSetDTMState(dsCONFIGURED);
        Dtm().UseStorageState(0);
    }
    void TearDown() override {
        // An open user interface is let go as the frame does: it unregisters, then goes.
        for (auto& ui : uis_) {
            VARIANT_BOOL released = VARIANT_FALSE;
            ui->PrepareToRelease(&released);
            OnUiThread([&] { ui.Release(); });
        }
        uis_.clear();
        CTestUiObject::UseMap(UiMap::kThreeParameters);
        if (frameWindow_) OnUiThread([&] { DestroyWindow(frameWindow_); });
        FunctionContainerTest::TearDown();
    }
    // Runs call on the frame's user-interface thread.
    HRESULT CallOnUiThread(std::function<HRESULT()> call) { return xt::RunOnThread(Frame().ThreadId(), std::move(call)); }
    // Activates the user interface in a frame window of the test's own, on the frame's thread.
    HRESULT Activate(TestUiObject& ui) {
        return CallOnUiThread([&]() -> HRESULT {
            if (!frameWindow_) frameWindow_ = xt::CreateWindowWithProc(&DefWindowProcA);
            const RECT rect{0, 0, 300, 162};
            return ui.Activate(nullptr, frameWindow_, &rect);
        });
    }
    void OnUiThread(std::function<void()> call) {
        xt::RunOnThread(Frame().ThreadId(), [&]() -> HRESULT {
            call();
            return S_OK;
        });
    }
    // A new user interface made on the frame's thread (its home); the fixture releases it there.
    TestUiObject& MakeUi() {
        OnUiThread([&] {
            TestUiObject* ui = nullptr;
            TestUiObject::CreateInstance(&ui);
            uis_.emplace_back().Attach(ui);
        });
        return *uis_.back();
    }
    static std::u16string InvokeIdOf(int n) { return u"UI-" + U16(std::to_string(n)); }
    // Init with the function call of a function id.
    std::pair<HRESULT, VARIANT_BOOL> Init(TestUiObject& ui, const std::u16string& invokeId, const std::u16string& call) {
        VARIANT_BOOL result = VARIANT_FALSE;
        const HRESULT hr = ui.Init(CComBSTR(invokeId.c_str()), CComBSTR(call.c_str()), dtm_, &result);
        return {hr, result};
    }
    TestUiObject& Open(int functionId, const std::u16string& invokeId = u"UI-1") {
        TestUiObject& ui = MakeUi();
        EXPECT_EQ(std::make_pair(S_OK, VARIANT_TRUE), Init(ui, invokeId, CallOf(functionId)));
        return ui;
    }

    std::vector<CComPtr<TestUiObject>> uis_;
    HWND frameWindow_ = nullptr;
};

// The DTM's start-up messages in their order, every one on the user-interface thread, and then
// the user interface's own steps: its rows filled, its language message, and its lock of the
// data set last.
TEST_F(UiObjectTest, OpeningBringsTheStartUpCallsInOrderOnTheUiThread) {
    std::size_t callsAtLock = 0;
    TestUiObject& ui = MakeUi();
    Frame().OnCall("LockDataSet", [&] { callsAtLock = ui.CallCount(); });
    ASSERT_EQ(std::make_pair(S_OK, VARIANT_TRUE), Init(ui, u"UI-1", CallOf(kPlainUi)));
    const std::vector<CTestUiObject::Call> calls = ui.TakeCalls();
    std::vector<std::string> texts;
    for (const auto& call : calls) {
        texts.push_back(call.text);
        EXPECT_EQ(Frame().ThreadId(), call.threadId) << call.text;
    }
    const std::vector<std::string> expected = {
        "SetContainer", "SetDTMState 8", "ActiveXMessage 9996 bstr:", "ActiveXMessage 9988 ui4:1",
        "EnableParamDisplays 0",  // an observer's displays are read-only
        "ActiveXMessage 9995 bstr:", "ActiveXMessage 9984 i4:1024", "ActiveXMessage 9998 bool:-1",
        "ActiveXMessage 9999 ui2:0",
        // ActiveX_Initialize: every row from the data set, then the language to itself
        "InitDisplayFromDataSet 0", "InitDisplayFromDataSet 1", "InitDisplayFromDataSet 2", "InitDisplayFromDataSet 3",
        "ActiveXMessage 9984 i4:1024", "EnableParamDisplays 0"};
    EXPECT_EQ(expected, texts);
    EXPECT_EQ(expected.size(), callsAtLock);
    EXPECT_EQ(1u, Frame().CallsOf("LockDataSet").size());
    EXPECT_EQ(1u, RegisteredCount());
}

// The dialog type follows the function's application id; a function without one named
// "MainOperation" is the DTM's main operation.
TEST_F(UiObjectTest, TheFunctionsApplicationIdGivesTheDialogType) {
    struct Case {
        int functionId;
        DWORD applicationId;
        DWORD dialogType;
    };
    const Case cases[] = {{kOnlineParameterize, 12, DLGTYPE_ONLINE},
                          {kOfflineParameterize, 10, DLGTYPE_OFFLINE},
                          {kAuditTrail, 3, DLGTYPE_OFFLINE},
                          {kMainOperation, APPID_MAIN_OPERATION, DLGTYPE_OFFLINE},
                          {kPlainUi, 0, DLGTYPE_OFFLINE}};
    int n = 0;
    for (const Case& c : cases) {
        TestUiObject& ui = Open(c.functionId, InvokeIdOf(++n));
        EXPECT_EQ(c.applicationId, ui.m_dwApplicationId) << c.functionId;
        EXPECT_EQ(c.dialogType, ui.m_dwDialogType) << c.functionId;
        EXPECT_EQ(c.functionId, ui.m_lFunctionId);
    }
}

// A second Init is refused and changes nothing; a function call without a function id leaves
// the DTM's list again, after which a correct Init succeeds.
TEST_F(UiObjectTest, ASecondInitChangesNothingAndAFailedOneCanBeRepeated) {
    TestUiObject& ui = Open(kOnlineParameterize);
    ui.TakeCalls();
    EXPECT_EQ(std::make_pair(S_FALSE, VARIANT_FALSE), Init(ui, u"UI-2", CallOf(kPlainUi)));
    EXPECT_EQ(CComBSTR(u"UI-1"), ui.m_bsInvokeID);
    EXPECT_EQ(DLGTYPE_ONLINE, ui.m_dwDialogType);
    EXPECT_TRUE(ui.TakeCalls().empty());
    EXPECT_EQ(1u, OpenCount());

    TestUiObject& other = MakeUi();
    const std::u16string noId = u"<?xml version=\"1.0\"?><FDT xmlns=\"x-schema:DTMFunctionCallSchema.xml\" "
                                u"xmlns:func=\"x-schema:DTMFunctionsSchema.xml\"><FDTFunctionCall/></FDT>";
    EXPECT_EQ(std::make_pair(S_FALSE, VARIANT_FALSE), Init(other, u"UI-3", noId));
    EXPECT_EQ(0u, other.m_bsInvokeID.Length());
    EXPECT_EQ(1u, OpenCount());
    EXPECT_EQ(std::make_pair(S_FALSE, VARIANT_FALSE), Init(other, u"", CallOf(kPlainUi)));
    EXPECT_EQ(std::make_pair(S_OK, VARIANT_TRUE), Init(other, u"UI-3", CallOf(kPlainUi)));
    EXPECT_EQ(2u, OpenCount());
}

// A DTM that lists a user interface whatever its function call: a call without a function id
// takes the registration back and leaves the object free for another Init.
TEST_F(UiObjectTest, AFunctionCallWithoutAFunctionIdTakesTheRegistrationBack) {
    CComPtr<RegistrationDtm> dtm;
    RegistrationDtm::CreateInstance(&dtm.p);
    TestUiObject& ui = MakeUi();
    const std::u16string noId = u"<?xml version=\"1.0\"?><FDT xmlns=\"x-schema:DTMFunctionCallSchema.xml\" "
                                u"xmlns:func=\"x-schema:DTMFunctionsSchema.xml\"><FDTFunctionCall/></FDT>";
    VARIANT_BOOL result = VARIANT_TRUE;
    EXPECT_EQ(S_FALSE, ui.Init(CComBSTR(u"UI-9"), CComBSTR(noId.c_str()),
                               static_cast<IxtFdtActiveXManagement*>(dtm.p), &result));
    EXPECT_EQ(VARIANT_FALSE, result);
    EXPECT_EQ((std::vector<std::string>{"register UI-9", "unregister UI-9"}), dtm->calls);
    EXPECT_EQ(0u, ui.m_bsInvokeID.Length());
    EXPECT_FALSE(ui.m_spUnkBusiness);
}

// Yes at closing has the DTM load the device's values after a device write (upload, 49) and send
// its data set after a store (download, 50); the other way round would push the data set over
// newer device values. A user interface that did both asks about the device's values.
TEST_F(UiObjectTest, YesAtClosingAsksTheDtmForTheTransferItsChangesNeed) {
    struct Case {
        bool written;
        bool stored;
        const char* request;
    };
    for (const Case& c : {Case{true, false, "message 49"}, Case{false, true, "message 50"},
                          Case{true, true, "message 49"}}) {
        SCOPED_TRACE(c.request);
        CComPtr<RegistrationDtm> dtm;
        RegistrationDtm::CreateInstance(&dtm.p);
        TestUiObject& ui = MakeUi();
        OnUiThread([&] {
            ui.m_spUnkBusiness = static_cast<IxtFdtActiveXManagement*>(dtm.p);
            ui.m_bsInvokeID = u"UI-9";
            ui.m_dwDTMState = dsCOMMUNICATIONSET;
            ui.MarkWritten(c.written, c.stored);
        });
        VARIANT_BOOL released = VARIANT_FALSE;
        EXPECT_EQ(S_OK, ui.PrepareToRelease(&released));
        EXPECT_EQ(VARIANT_TRUE, released);
        EXPECT_EQ((std::vector<std::string>{"user message", c.request, "unregister UI-9"}), dtm->calls);
        OnUiThread([&] { ui.m_spUnkBusiness.Release(); });
    }
}

// PrepareToRelease asks only once the DTM can take the changes (communication set or online)
// and this user interface wrote some; Cancel keeps it open, Yes has the DTM upload.
TEST_F(UiObjectTest, PrepareToReleaseAsksAboutWrittenChangesOnlyWhenTheDtmCanTakeThem) {
    TestUiObject& configured = Open(kPlainUi, u"UI-1");
    configured.MarkWritten(true, true);
    VARIANT_BOOL released = VARIANT_FALSE;
    EXPECT_EQ(S_OK, configured.PrepareToRelease(&released));
    EXPECT_EQ(VARIANT_TRUE, released);
    EXPECT_TRUE(Frame().CallsOf("UserDialog").empty());
    EXPECT_EQ(AXSTATUS_RELEASING, configured.GetAxStatus());
    EXPECT_EQ(0u, OpenCount());

    Dtm().FireSetDTMState(dsCOMMUNICATIONSET);
    TestUiObject& online = Open(kPlainUi, u"UI-2");
    online.MarkWritten(true, false);
    Frame().SetUserMessageAnswer(u"<?xml version=\"1.0\"?><FDT xmlns=\"x-schema:FDTUserMessageSchema.xml\">"
                                 u"<FDTUserMessageResult resultMessage=\"buttonCancel\"/></FDT>");
    EXPECT_EQ(S_FALSE, online.PrepareToRelease(&released));
    EXPECT_EQ(VARIANT_FALSE, released);
    ASSERT_EQ(1u, Frame().CallsOf("UserDialog").size());
    const std::string question = Utf8(CComBSTR(Frame().CallsOf("UserDialog")[0].args[1].c_str()));
    EXPECT_NE(std::string::npos, question.find("Parameter changed in the device, do you want to load the changes to the DTM?"));
    EXPECT_NE(std::string::npos, question.find("title=\"Upload Parameters\""));
    EXPECT_NE(std::string::npos, question.find("buttonsYesNoCancel"));
    EXPECT_NE(std::string::npos, question.find("messageQuestion"));
    EXPECT_EQ(1u, OpenCount());
    EXPECT_NE(AXSTATUS_RELEASING, online.GetAxStatus());

    // Yes: the DTM gets the upload request (an observer may not upload: the DTM says so).
    Frame().SetUserMessageAnswer(u"<?xml version=\"1.0\"?><FDT xmlns=\"x-schema:FDTUserMessageSchema.xml\">"
                                 u"<FDTUserMessageResult resultMessage=\"buttonYes\"/></FDT>");
    EXPECT_EQ(S_OK, online.PrepareToRelease(&released));
    EXPECT_EQ(VARIANT_TRUE, released);
    EXPECT_EQ(0u, OpenCount());
    EXPECT_NE(std::string::npos, log_.Stop().find("m_dwUserLevel > FUR_OBSERVER"));
}

// What a user interface tells about itself: the ids of its rows, the packed records of its
// cyclically read rows, nothing for other kinds; an event for a parameter its control does not
// show fails.
TEST_F(UiObjectTest, InformationAndDisplayEvents) {
    CTestUiObject::UseMap(UiMap::kEmpty);
    TestUiObject& empty = MakeUi();
    CComVariant info;
    EXPECT_EQ(S_OK, empty.GetActiveXInformation(CComVariant(16), &info));
    ASSERT_EQ(VT_ARRAY | VT_UI4, info.vt);
    EXPECT_EQ(0u, info.parray->rgsabound[0].cElements);
    info.Clear();
    EXPECT_EQ(S_FALSE, empty.GetActiveXInformation(CComVariant(2), &info));
    EXPECT_EQ(VT_EMPTY, info.vt);

    CTestUiObject::UseMap(UiMap::kThreeParameters);
    TestUiObject& three = MakeUi();
    EXPECT_EQ(S_OK, three.GetActiveXInformation(CComVariant(16), &info));
    ASSERT_EQ(VT_ARRAY | VT_UI4, info.vt);
    std::vector<DWORD> ids(info.parray->rgsabound[0].cElements);
    for (LONG i = 0; i < static_cast<LONG>(ids.size()); ++i) SafeArrayGetElement(info.parray, &i, &ids[static_cast<std::size_t>(i)]);
    EXPECT_EQ((std::vector<DWORD>{kUiParA, kUiParB, kUiParB, kUiParC}), ids);
    info.Clear();
    EXPECT_EQ(S_OK, three.GetActiveXInformation(CComVariant(32u, VT_UI4), &info));
    std::vector<SParamUpdateInfo> records;
    ASSERT_EQ(S_OK, UnpackVector(&records, info));
    ASSERT_EQ(2u, records.size());
    EXPECT_EQ(std::make_pair(kUiParA, 500u), std::make_pair(records[0].m_dwParID, records[0].m_dwInterval));
    EXPECT_EQ(std::make_pair(kUiParC, 2000u), std::make_pair(records[1].m_dwParID, records[1].m_dwInterval));

    EXPECT_EQ(E_FAIL, three.OnDisplayEvent(303, PGDE_PARAMETER_EDITED, CComVariant(kUiParA, VT_UI4)));
    EXPECT_TRUE(three.TakeCallTexts().empty());
    EXPECT_EQ(S_OK, three.OnDisplayEvent(302, PGDE_PARAMETER_EDITED, CComVariant(kUiParB, VT_UI4)));
    EXPECT_EQ(std::vector<std::string>{"ValidateValueByID 1001"}, three.TakeCallTexts());
    EXPECT_EQ(E_UNEXPECTED, three.OnDisplayEvent(302, PGDE_PARAMETER_EDITED, CComVariant(1001)));
}

// A user interface initialised with a parameter handler of the test's own, to which the test
// sends the DTM's messages as the DTM's function container does.
class UiMessagesTest : public UiObjectTest {
protected:
    void SetUp() override {
        UiObjectTest::SetUp();
        xt::ComObject<CKindAnswers>* handler = nullptr;
        xt::ComObject<CKindAnswers>::CreateInstance(&handler);
        handler_.Attach(handler);
        handler->kinds = {{kUiParA, 1}, {kUiParB, 0}};
        ui_ = &MakeUi();
        VARIANT_BOOL initialized = VARIANT_FALSE;
        ASSERT_EQ(S_OK, ui_->ActiveX_Initialize(handler->ControllingUnknown(), &initialized));
        ui_->TakeCalls();
    }
    void TearDown() override {
        OnUiThread([&] { handler_.Release(); });
        UiObjectTest::TearDown();
    }
    HRESULT Message(DWORD id, const VARIANT& data) { return ui_->ActiveXMessage(CComVariant(id, VT_UI4), data); }
    // [id as VT_UI4, value]
    static CComVariant Addressed(DWORD id, const VARIANT& value = CComVariant()) {
        SAFEARRAY* psa = SafeArrayCreateVector(VT_VARIANT, 0, 2);
        CComVariant address(id, VT_UI4);
        LONG i = 0;
        SafeArrayPutElement(psa, &i, &address);
        i = 1;
        SafeArrayPutElement(psa, &i, const_cast<VARIANT*>(&value));
        CComVariant v;
        v.vt = VT_ARRAY | VT_VARIANT;
        v.parray = psa;
        return v;
    }
    void UseDialogType(DWORD type) {
        OnUiThread([&] { ui_->SetDialogType(type); });
    }

    CComPtr<xt::ComObject<CKindAnswers>> handler_;
    TestUiObject* ui_ = nullptr;
};

// The data-set lock: FALSE locks and disables the displays; data that is no VT_BOOL is refused
// and changes nothing. (A user above the observer level may edit once the lock is gone.)
TEST_F(UiMessagesTest, DataSetLockDisablesTheDisplaysAndTakesOnlyABool) {
    ASSERT_EQ(S_OK, Message(AXMSG_USER_LEVEL, CComVariant(2u, VT_UI4)));
    EXPECT_EQ(E_INVALIDARG, Message(AXMSG_DATASET_LOCK, CComVariant(0)));
    EXPECT_FALSE(ui_->m_bDataSetLocked);
    EXPECT_TRUE(ui_->m_bDisplaysEnabled);
    EXPECT_EQ(S_OK, Message(AXMSG_DATASET_LOCK, CComVariant(false)));
    EXPECT_TRUE(ui_->m_bDataSetLocked);
    EXPECT_FALSE(ui_->m_bDisplaysEnabled);
    EXPECT_EQ(S_OK, Message(AXMSG_DATASET_LOCK, CComVariant(true)));
    EXPECT_FALSE(ui_->m_bDataSetLocked);
    EXPECT_TRUE(ui_->m_bDisplaysEnabled);
}

// A status change is applied to a mapped parameter; while the displays are disabled an editable
// status is held (0x80) instead. (A user above the observer level has them enabled.)
TEST_F(UiMessagesTest, AStatusWhileTheDisplaysAreDisabledIsHeld) {
    ASSERT_EQ(S_OK, Message(AXMSG_USER_LEVEL, CComVariant(2u, VT_UI4)));
    ui_->TakeCalls();
    ui_->AnswerStatus(0x1);
    EXPECT_EQ(S_OK, Message(AXMSG_PARAM_STATUS, Addressed(kUiParB)));
    EXPECT_EQ((std::vector<std::string>{"ActiveXMessage 9994 [ui4:1001, empty]", "SetParameterStatusByID 1001 1"}),
              ui_->TakeCallTexts());
    Message(AXMSG_DATASET_LOCK, CComVariant(false));
    ui_->TakeCalls();
    EXPECT_EQ(S_OK, Message(AXMSG_PARAM_STATUS, Addressed(kUiParB)));
    EXPECT_EQ(S_OK, Message(AXMSG_PARAM_STATUS, Addressed(4711)));  // not shown here: ignored
    EXPECT_EQ((std::vector<std::string>{"ActiveXMessage 9994 [ui4:1001, empty]", "SetParameterStatusByID 1001 128",
                                        "ActiveXMessage 9994 [ui4:4711, empty]"}),
              ui_->TakeCallTexts());
}

// A changed value of a device parameter is taken only by dialogs that show the data set; a
// data-set parameter by every dialog; a message that is no addressed message is refused.
TEST_F(UiMessagesTest, AChangedValueIsReadAgainWhereTheDialogShowsItsSource) {
    struct Case {
        DWORD dialogType;
        DWORD parId;
        bool readAgain;
    };
    const Case cases[] = {{DLGTYPE_ONLINE, kUiParA, false},
                          {DLGTYPE_OFFLINE, kUiParA, true},
                          {DLGTYPE_MIXED, kUiParA, true},
                          {DLGTYPE_ONLINE, kUiParB, true}};
    for (const Case& c : cases) {
        UseDialogType(c.dialogType);
        ui_->TakeCalls();
        EXPECT_EQ(S_OK, Message(AXMSG_PARAM_CHANGED, Addressed(c.parId, CComVariant(5))));
        const std::vector<std::string> calls = ui_->TakeCallTexts();
        const bool read = std::find(calls.begin(), calls.end(), "GetParamFromDataSet " + std::to_string(c.parId)) !=
                          calls.end();
        EXPECT_EQ(c.readAgain, read) << c.dialogType << " " << c.parId;
    }
    EXPECT_EQ(E_UNEXPECTED, Message(AXMSG_PARAM_CHANGED, CComVariant(kUiParA, VT_UI4)));
}

// The data-set state takes a VT_UI2 of 0 to 3 and ignores others; the reload follows the
// online state only in online dialogs.
TEST_F(UiMessagesTest, DataSetStateAndReload) {
    EXPECT_EQ(S_OK, Message(AXMSG_DATASET_STATE, CComVariant(static_cast<USHORT>(5))));
    EXPECT_EQ(E_INVALIDARG, Message(AXMSG_DATASET_STATE, CComVariant(1)));
    struct Case {
        DWORD dialogType;
        DWORD event;
        bool reloads;
    };
    const Case cases[] = {{DLGTYPE_ONLINE, DTMEVENT_STATEREACHED_ONLINE, true},
                          {DLGTYPE_OFFLINE, DTMEVENT_STATEREACHED_ONLINE, false},
                          {DLGTYPE_ONLINE, DTMEVENT_STATEREACHED_RUNNING, false}};
    for (const Case& c : cases) {
        UseDialogType(c.dialogType);
        ui_->TakeCalls();
        EXPECT_EQ(S_OK, Message(AXMSG_RELOAD_ALL, CComVariant(c.event, VT_UI4)));
        EXPECT_EQ(c.reloads ? 5u : 1u, ui_->TakeCallTexts().size()) << c.dialogType << " " << c.event;
    }
}

// Once being released the base drops every message; the status-bar layer still answers.
TEST_F(UiMessagesTest, ABeingReleasedUserInterfaceDropsTheBasesMessages) {
    EXPECT_EQ(S_OK, Message(AXMSG_TRANSLATION_PATH, CComVariant(CComBSTR(u"/one"))));
    OnUiThread([&] { ui_->SetAxStatus(AXSTATUS_RELEASING); });
    EXPECT_EQ(S_FALSE, Message(AXMSG_TRANSLATION_PATH, CComVariant(CComBSTR(u"/two"))));
    EXPECT_EQ(CComBSTR(u"/one"), ui_->m_bsResourcePath);
    EXPECT_EQ(S_FALSE, Message(AXMSG_PARAM_STATUS, Addressed(kUiParB)));
    EXPECT_EQ(S_OK, Message(AXMSG_DATASET_STATE, CComVariant(static_cast<USHORT>(1))));
    EXPECT_EQ(S_OK, Message(AXMSG_DATASET_LOCK, CComVariant(false)));
    EXPECT_FALSE(ui_->m_bDataSetLocked);
}

// The DTM's error text reaches the output hook as it stands.
TEST_F(UiMessagesTest, AnErrorTextIsShownAsItStands) {
    EXPECT_EQ(S_OK, ui_->ErrorDevParResponse(CComVariant(), CComBSTR(u"%s%s%n"), CComVariant()));
    EXPECT_EQ(std::vector<std::string>{"%s%s%n"}, ui_->Outputs());
}

// A status bar that records what it is told: "pane <pane> <value>", "switches <a> <b> <c>",
// "translation <set|none>".
class CRecordingStatusBar : public xt::ComClass<xt::Dual<DisplayControlInterface>> {
public:
    std::vector<std::string> Take() {
        std::lock_guard<std::mutex> hold(lock_);
        return std::exchange(told_, {});
    }
    HRESULT CreatePane(LONG, WORD) override { return E_NOTIMPL; }
    HRESULT DefineState(LONG, LONG, WORD, WORD, BSTR, BSTR) override { return E_NOTIMPL; }
    HRESULT SetPaneValue(LONG pane, LONG value) override {
        return Note("pane " + std::to_string(pane) + " " + std::to_string(value));
    }
    HRESULT SetPaneLayout(LONG, WORD, WORD, WORD) override { return E_NOTIMPL; }
    HRESULT EnableValuePane(WORD on) override { return Note("value pane " + std::to_string(on)); }
    HRESULT EnableUserLevelPane(WORD on) override { return Note("user-level pane " + std::to_string(on)); }
    HRESULT EnableThirdFeature(WORD on) override { return Note("third feature " + std::to_string(on)); }
    HRESULT SetTranslation(IxtFdtTranslation* translation) override {
        return Note(std::string("translation ") + (translation ? "set" : "none"));
    }

private:
    HRESULT Note(std::string text) {
        std::lock_guard<std::mutex> hold(lock_);
        told_.push_back(std::move(text));
        return S_OK;
    }
    std::mutex lock_;
    std::vector<std::string> told_;
};

// The status bar gets the class's features when the dialog is made, and follows the DTM state,
// the dialog type and the status-bar messages, also once the user interface is being released.
TEST_F(UiMessagesTest, TheStatusBarFollowsStatesTypesAndMessages) {
    xt::ComObject<CRecordingStatusBar>* bar = nullptr;
    xt::ComObject<CRecordingStatusBar>::CreateInstance(&bar);
    CComPtr<IUnknown> held(bar->ControllingUnknown());
    bar->Release();
    ui_->UseStatusBar(held);
    OnUiThread([&] { ui_->m_dwUIFlags = UIFLAG_VALUE_PANE | UIFLAG_USERLEVEL_PANE; });
    ASSERT_EQ(S_OK, Activate(*ui_));
    EXPECT_EQ((std::vector<std::string>{"value pane 256", "user-level pane 512", "third feature 0"}), bar->Take());
    // A user above the observer level: the displays are enabled where the dialog type lets them be.
    ASSERT_EQ(S_OK, Message(AXMSG_USER_LEVEL, CComVariant(2u, VT_UI4)));
    EXPECT_EQ(std::vector<std::string>{"pane 512 2"}, bar->Take());

    struct Step {
        std::function<HRESULT()> act;
        std::vector<std::string> told;
    };
    const Step steps[] = {
        {[&] { return ui_->SetDTMState(dsONLINE); }, {"pane 1 2", "pane 2 1"}},  // cyclic rows shown online
        {[&] { return ui_->SetDTMState(dsCONFIGURED); }, {"pane 1 4", "pane 2 2"}},
        {[&] { return CallOnUiThread([&] { return ui_->SetDialogType(DLGTYPE_ONLINE | DLGTYPE_STORE_ON_KILLFOCUS); }); },
         {"pane 6 1", "pane 3 4"}},
        {[&] { return Message(AXMSG_DATASET_STATE, CComVariant(static_cast<USHORT>(2))); }, {"pane 4 2"}},
        {[&] { return Message(AXMSG_DATASET_STATE, CComVariant(static_cast<USHORT>(4))); }, {}},
        {[&] { return Message(AXMSG_STATUSBAR_BOOL, CComVariant(true)); }, {"pane 5 1"}},
        {[&] { return Message(AXMSG_STATUSBAR_VALUE, CComVariant(static_cast<USHORT>(7))); }, {"pane 256 7"}},
        {[&] { return Message(AXMSG_USER_LEVEL, CComVariant(4u, VT_UI4)); }, {"pane 512 4"}},
        {[&] { return Message(XTFDT_MSG_SET_LANGUAGE, CComVariant(1031)); }, {"translation none"}},
        {[&] { return Message(AXMSG_DATASET_LOCK, CComVariant(false)); }, {"pane 6 1", "pane 3 8"}},
        {[&] {
             return CallOnUiThread([&] {
                 ui_->SetAxStatus(AXSTATUS_RELEASING);
                 return S_OK;
             });
         },
         {}},
        {[&] { return Message(AXMSG_DATASET_STATE, CComVariant(static_cast<USHORT>(1))); }, {"pane 4 1"}},
        {[&] { return Message(AXMSG_DATASET_LOCK, CComVariant(true)); }, {"pane 6 1", "pane 3 8"}},
    };
    int n = 0;
    for (const Step& step : steps) {
        EXPECT_EQ(S_OK, step.act()) << "step " << n;
        EXPECT_EQ(step.told, bar->Take()) << "step " << n;
        ++n;
    }
    EXPECT_FALSE(ui_->m_bObserver);
    EXPECT_EQ(S_OK, ui_->Deactivate());
    ui_->UseStatusBar(nullptr);
}

// The state-reached worker's reload arrives from its own thread and runs on the user
// interface's thread.
TEST_F(UiObjectTest, AWorkersMessageRunsOnTheUiThread) {
    TestUiObject& ui = Open(kOnlineParameterize);
    ui.TakeCalls();
    Dtm().ExecuteWorkerThread(new CActiveXMessageWorker(DTMEVENT_STATEREACHED_ONLINE));
    ASSERT_TRUE(xt::dtm::WaitForWorkerThreads(10000));
    const std::vector<CTestUiObject::Call> calls = ui.TakeCalls();
    ASSERT_EQ(5u, calls.size());
    EXPECT_EQ("ActiveXMessage 10003 ui4:67", calls[0].text);
    EXPECT_EQ("InitDisplayFromDataSet 0", calls[1].text);
    for (const auto& call : calls) EXPECT_EQ(Frame().ThreadId(), call.threadId) << call.text;
}

// The frame sizes a user interface from its dialog: 200 by 100 dialog units in pixels, in
// HIMETRIC.
TEST_F(UiObjectTest, TheNaturalExtentIsTheDialogsSize) {
    TestUiObject& ui = MakeUi();
    LONG width = 0, height = 0;
    EXPECT_EQ(S_OK, ui.GetNaturalExtent(&width, &height));
    EXPECT_EQ(300, xt::ui::DialogUnitsToPixelsX(200));
    EXPECT_EQ(std::make_pair(LONG{7938}, xt::ui::PixelsToHimetric(xt::ui::DialogUnitsToPixelsY(100))),
              std::make_pair(width, height));
}

// SendClose from a handler returns at once; the frame's close request comes after the handler
// has ended, and the frame's release then unregisters the user interface, destroys its window
// and lets the object go.
TEST_F(UiObjectTest, SendCloseFromAHandlerAsksTheFrameAfterTheHandlerEnded) {
    TestUiObject& ui = Open(kPlainUi);
    ASSERT_EQ(S_OK, Activate(ui));
    HWND window = nullptr;
    ASSERT_EQ(S_OK, ui.GetControlWindow(&window));
    std::size_t requestsDuringHandler = 99;
    EXPECT_EQ(S_OK, CallOnUiThread([&]() -> HRESULT {
                  const HRESULT hr = ui.SendClose();
                  requestsDuringHandler = Frame().CallsOf("CloseActiveXControlRequest").size();
                  return hr;
              }));
    EXPECT_EQ(0u, requestsDuringHandler);
    const std::vector<FrameCall> requests = Frame().WaitForCallsOf("CloseActiveXControlRequest", 1);
    ASSERT_EQ(1u, requests.size());
    EXPECT_EQ(u"UI-1", requests[0].args[0]);
    // The close message acts for the dialog's own object; whatever its lParam holds is no pointer.
    EXPECT_TRUE(PostMessageA(window, WM_XTFDT_SENDCLOSE, 0, static_cast<LPARAM>(0x5EED)));
    ASSERT_EQ(2u, Frame().WaitForCallsOf("CloseActiveXControlRequest", 2).size());
    EXPECT_EQ(u"UI-1", Frame().CallsOf("CloseActiveXControlRequest")[1].args[0]);

    VARIANT_BOOL released = VARIANT_FALSE;
    EXPECT_EQ(S_OK, ui.PrepareToRelease(&released));
    EXPECT_EQ(S_OK, ui.Deactivate());
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(0u, OpenCount());
    OnUiThread([&] { uis_.clear(); });
}

// Two user interfaces of one DTM, closed in either order: the frame's data-set lock goes back
// once, when the second has left.
TEST_F(UiObjectTest, TwoUserInterfacesGiveTheDataSetLockBackOnceTheLastHasLeft) {
    for (const bool firstLeavesFirst : {true, false}) {
        TestUiObject& one = Open(kPlainUi, u"UI-1");
        TestUiObject& two = Open(kPlainUi, u"UI-2");
        const std::size_t unlocksBefore = Frame().CallsOf("UnlockDataSet").size();
        VARIANT_BOOL released = VARIANT_FALSE;
        EXPECT_EQ(S_OK, (firstLeavesFirst ? one : two).PrepareToRelease(&released));
        EXPECT_EQ(unlocksBefore, Frame().CallsOf("UnlockDataSet").size());
        EXPECT_EQ(S_OK, (firstLeavesFirst ? two : one).PrepareToRelease(&released));
        EXPECT_EQ(unlocksBefore + 1, Frame().CallsOf("UnlockDataSet").size());
        OnUiThread([&] { uis_.clear(); });
    }
}

// The operations keep their slots: callers and user-interface classes reach them by position
// after IxtFdtActiveX4's six; the display controls' interfaces keep theirs.
TEST(UiObjectLayout, OperationsAndDisplayInterfacesKeepTheirSlots) {
    using Ops = CxtFDT_BaseActiveXImpl<CTestUiObject, &CLSID_TestUiObject>;
    constexpr std::size_t kFirst = 7;  // after IUnknown's and IDispatch's
    using ReadEnum3 = HRESULT (Ops::*)(DWORD, VARIANT*, bool*);
    using ReadBitEnum2 = HRESULT (Ops::*)(DWORD, VARIANT*);
    const std::vector<std::pair<int, std::optional<std::size_t>>> operations = {
        {1, VtableSlot(&Ops::SetDTMState)},
        {4, VtableSlot(&Ops::ActiveXMessage)},
        {6, VtableSlot(&Ops::ActiveX_Release)},
        {7, VtableSlot(&Ops::InitDisplayFromDataSet)},
        {18, VtableSlot(static_cast<ReadEnum3>(&Ops::ReadEnumParameterDisplayByIndex))},
        {19, VtableSlot(static_cast<ReadBitEnum2>(&Ops::ReadBitEnumParameterDisplayByIndex))},
        {28, VtableSlot(&Ops::EnableParamDisplays)},
        {48, VtableSlot(&Ops::OnKillFocusParam)},
        {56, VtableSlot(&Ops::OnDrawItem)},
        {57, VtableSlot(&Ops::GetAxStatus)},
        {58, VtableSlot(&Ops::SetAxStatus)},
        {62, VtableSlot(&Ops::GetControlTypeByID)},
    };
    for (const auto& [number, slot] : operations) EXPECT_EQ(kFirst + number - 1, slot) << "operation " << number;

    EXPECT_EQ(kFirst, VtableSlot(&ParamGroupDisplayInterface::AttachParameterHandler));
    EXPECT_EQ(kFirst + 4, VtableSlot(&ParamGroupDisplayInterface::ShowValue));
    EXPECT_EQ(kFirst + 7, VtableSlot(&ParamGroupDisplayInterface::SetOwner));
    EXPECT_EQ(kFirst + 10, VtableSlot(&ParamGroupDisplayInterface::ReleaseResources));
    EXPECT_EQ(kFirst + 2, VtableSlot(&DisplayControlInterface::SetPaneValue));
    EXPECT_EQ(kFirst + 4, VtableSlot(&DisplayControlInterface::EnableValuePane));
    EXPECT_EQ(kFirst + 7, VtableSlot(&DisplayControlInterface::SetTranslation));
}

// A translation that knows one toolkit message.
class COneMessage : public xt::ComClass<xt::Dual<IxtFdtTranslation>> {
public:
    HRESULT TranslateString(BSTR path, BSTR* text, VARIANT_BOOL* translated) override {
        *text = nullptr;
        *translated = VARIANT_FALSE;
        if (CComBSTR(path) != CComBSTR(u"localization/ToolkitMessages/Message[@id=\"4002\"]")) return S_FALSE;
        *text = CComBSTR(u"Apply the changes now?").Detach();
        *translated = VARIANT_TRUE;
        return S_OK;
    }
    HRESULT GetSupportedLanguageCount(LONG*) override { return E_NOTIMPL; }
    HRESULT GetSupportedLanguageByIndex(LONG, DWORD*) override { return E_NOTIMPL; }
    HRESULT SelectLanguage(DWORD, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT SetLanguageDocument(BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT ValidatePath(BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }
};

// A user interface answers its interfaces, and IxtFdtTranslation only with its DTM's, whose
// toolkit texts replace the built-in ones.
TEST_F(UiObjectTest, ItAnswersItsInterfacesAndItsDtmsTranslation) {
    TestUiObject& ui = MakeUi();
    for (const IID& iid : {IDtmActiveXControl::iid, IxtFdtActiveX4::iid, IxtFdtActiveXInfo::iid,
                           IxtFDTParamGroupDisplayEvent::iid, IxtFdtTranslationEvent::iid, IXtInPlaceControl::iid,
                           ITestUiObject::iid, IDispatch::iid}) {
        CComPtr<IUnknown> answered;
        EXPECT_EQ(S_OK, ui.QueryInterface(iid, reinterpret_cast<void**>(&answered)));
    }
    CComPtr<IxtFdtTranslation> translation;
    EXPECT_EQ(E_NOINTERFACE, ui.QueryInterface(IxtFdtTranslation::iid, reinterpret_cast<void**>(&translation)));
    CComBSTR text;
    EXPECT_EQ(S_OK, ui.TranslateMessage(4002, &text));
    EXPECT_EQ(CComBSTR(u"Apply changes?"), text);
    text.Empty();
    EXPECT_EQ(S_OK, ui.TranslateMessage(9999, &text));
    EXPECT_EQ(nullptr, text.m_str);

    xt::ComObject<COneMessage>* dtms = nullptr;
    xt::ComObject<COneMessage>::CreateInstance(&dtms);
    Dtm().UseTranslation(dtms->ControllingUnknown());
    ASSERT_EQ(S_OK, Init(ui, u"UI-1", CallOf(kPlainUi)).first);
    ASSERT_EQ(S_OK, ui.QueryInterface(IxtFdtTranslation::iid, reinterpret_cast<void**>(&translation)));
    EXPECT_EQ(static_cast<IxtFdtTranslation*>(dtms), translation.p);
    EXPECT_EQ(S_OK, ui.TranslateMessage(4002, &text));
    EXPECT_EQ(CComBSTR(u"Apply the changes now?"), text);
    text.Empty();
    EXPECT_EQ(S_OK, ui.TranslateMessage(1002, &text));
    EXPECT_EQ(CComBSTR(u"Upload Parameters"), text);
    translation.Release();
    dtms->Release();
}

}  // namespace
}  // namespace xt::test
