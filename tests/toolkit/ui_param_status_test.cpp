// The row status on the controls, the holding of editable rows while the displays are disabled,
// and the accessors a user-interface class reads and sets its DTM's parameters with.
#include "ui_edit_fixture.h"

namespace xt::test {
namespace {

xt::ui::ControlState State(HWND hWnd) { return xt::ui::ReadState(hWnd); }

// A row that cannot be edited leaves its edit enabled but read-only, disables its combo box and
// makes a drop-down combo box's own edit read-only; editable again, all can be used.
TEST_F(UiEditTest, ANotEditableRowKeepsEditsReadableAndDisablesCombos) {
    OpenOnFake();
    HWND comboEdit = GetWindow(Control(kRowDropDown), GW_CHILD);
    ASSERT_TRUE(comboEdit);
    for (DWORD row : {kRowTag, kRowEnumCombo, kRowDropDown})
        ASSERT_EQ(S_OK, ui_->SetParameterStatusByIndex(row, Status(row) & ~PARSTAT_EDITABLE));
    EXPECT_TRUE(State(Control(kRowTag)).enabled);
    EXPECT_TRUE(State(Control(kRowTag)).readOnly);
    EXPECT_FALSE(State(Control(kRowEnumCombo)).enabled);
    EXPECT_FALSE(State(Control(kRowDropDown)).enabled);
    EXPECT_TRUE(State(comboEdit).readOnly);

    for (DWORD row : {kRowTag, kRowEnumCombo, kRowDropDown})
        ASSERT_EQ(S_OK, ui_->SetParameterStatusByIndex(row, Status(row) | PARSTAT_EDITABLE));
    EXPECT_FALSE(State(Control(kRowTag)).readOnly);
    EXPECT_TRUE(State(Control(kRowEnumCombo)).enabled);
    EXPECT_TRUE(State(Control(kRowDropDown)).enabled);
    EXPECT_FALSE(State(comboEdit).readOnly);
}

// A row's status mask lets through only its bits.
TEST_F(UiEditTest, TheStatusMaskLimitsWhatChanges) {
    OpenOnFake();
    ui_->m_pParInfo[kRowTag].m_dwStatusMask = PARSTAT_HIDDEN;
    const DWORD before = Status(kRowTag);
    ASSERT_EQ(S_OK, ui_->SetParameterStatusByIndex(kRowTag, 0x0F & ~before));
    EXPECT_EQ((before & ~PARSTAT_HIDDEN) | (~before & PARSTAT_HIDDEN), Status(kRowTag));
    EXPECT_EQ(E_INVALIDARG, ui_->SetParameterStatusByIndex(kRowCount, 0));
}

// Hiding a row hides its value, unit and marker; showing it brings all three back. A row
// without a marker is shown and hidden all the same.
TEST_F(UiEditTest, HidingARowHidesValueUnitAndMarker) {
    OpenOnFake();
    HWND marker = CreateWindowExA(0, "Static", "!", WS_CHILD | WS_VISIBLE, 0, 0, 8, 8, ui_->DialogWindow(), nullptr,
                                  nullptr, nullptr);
    ASSERT_TRUE(marker);
    ui_->m_pParInfo[kRowScanAddress].m_hWndMarker = marker;
    HWND unit = ui_->DialogItem(kUnitControl);
    ASSERT_EQ(S_OK, ui_->SetParameterStatusByIndex(kRowScanAddress, Status(kRowScanAddress) | PARSTAT_HIDDEN));
    ASSERT_EQ(S_OK, ui_->SetParameterStatusByIndex(kRowTag, Status(kRowTag) | PARSTAT_HIDDEN));
    for (HWND hWnd : {Control(kRowScanAddress), unit, marker, Control(kRowTag)}) EXPECT_FALSE(State(hWnd).visible);
    ASSERT_EQ(S_OK, ui_->SetParameterStatusByIndex(kRowScanAddress, Status(kRowScanAddress) & ~PARSTAT_HIDDEN));
    for (HWND hWnd : {Control(kRowScanAddress), unit, marker}) EXPECT_TRUE(State(hWnd).visible);
    EXPECT_FALSE(State(Control(kRowTag)).visible);
}

// An online dialog whose DTM is offline holds its device rows and keeps its data-set rows
// editable; while held, the handler's editable status reads as held.
TEST_F(UiEditTest, AnOfflineDtmHoldsTheDeviceRowsOfAnOnlineDialog) {
    fake_->params[kParScanAddress].kind = 1;
    OpenOnFake(DLGTYPE_ONLINE);  // the DTM is not online: the displays were disabled
    EXPECT_FALSE(ui_->m_bDisplaysEnabled);
    EXPECT_EQ(PARSTAT_HELD, Status(kRowScanAddress) & (PARSTAT_HELD | PARSTAT_EDITABLE));
    EXPECT_EQ(PARSTAT_EDITABLE, Status(kRowTag) & (PARSTAT_HELD | PARSTAT_EDITABLE));
    EXPECT_TRUE(State(Control(kRowScanAddress)).readOnly);
    DWORD status = 0;
    EXPECT_EQ(S_OK, ui_->GetParamStatus(kParTag, &status));
    EXPECT_EQ(PARSTAT_HELD, status & (PARSTAT_HELD | PARSTAT_EDITABLE));

    ASSERT_EQ(S_OK, ui_->EnableParamDisplays(TRUE));  // still offline: the same
    EXPECT_EQ(PARSTAT_HELD, Status(kRowScanAddress) & (PARSTAT_HELD | PARSTAT_EDITABLE));
    EXPECT_EQ(PARSTAT_EDITABLE, Status(kRowTag) & (PARSTAT_HELD | PARSTAT_EDITABLE));

    ui_->SetAxStatus(AXSTATUS_ONLINE);
    ASSERT_EQ(S_OK, ui_->EnableParamDisplays(TRUE));
    EXPECT_TRUE(ui_->m_bDisplaysEnabled);
    EXPECT_EQ(PARSTAT_EDITABLE, Status(kRowScanAddress) & (PARSTAT_HELD | PARSTAT_EDITABLE));
    EXPECT_FALSE(State(Control(kRowScanAddress)).readOnly);
    EXPECT_EQ(S_OK, ui_->GetParamStatus(kParTag, &status));
    EXPECT_EQ(PARSTAT_EDITABLE, status & (PARSTAT_HELD | PARSTAT_EDITABLE));
}

// A locked data set or an observer disables even when asked to enable: every editable row is
// held.
TEST_F(UiEditTest, ALockedDataSetOrAnObserverDisables) {
    OpenOnFake();
    for (int reason = 0; reason < 2; ++reason) {
        ui_->m_bDataSetLocked = reason == 0;
        ui_->m_bObserver = reason == 1;
        ASSERT_EQ(S_OK, ui_->EnableParamDisplays(TRUE));
        EXPECT_FALSE(ui_->m_bDisplaysEnabled) << reason;
        EXPECT_EQ(PARSTAT_HELD, Status(kRowTag) & (PARSTAT_HELD | PARSTAT_EDITABLE)) << reason;
        ui_->m_bDataSetLocked = ui_->m_bObserver = false;
        ASSERT_EQ(S_OK, ui_->EnableParamDisplays(TRUE));
        EXPECT_EQ(PARSTAT_EDITABLE, Status(kRowTag) & (PARSTAT_HELD | PARSTAT_EDITABLE)) << reason;
    }
}

// The accessors: an empty value is refused and changes nothing; ranges and types come from the
// handler; a new data-set value is shown with its status and no changed bit.
TEST_F(UiEditTest, AccessorsReadAndSetTheDtmsParameters) {
    OpenOnFake();
    EXPECT_EQ(E_INVALIDARG, ui_->SetParamValue(kParScanAddress, CComVariant()));
    EXPECT_EQ("ui1:0", Describe(fake_->params[kParScanAddress].value));
    EXPECT_EQ(S_OK, ui_->SetParamValue(kParScanAddress, CComVariant(static_cast<BYTE>(9))));
    CComVariant value, min, max;
    EXPECT_EQ(S_OK, ui_->GetParamValue(kParScanAddress, &value));
    EXPECT_EQ("ui1:9", Describe(value));
    EXPECT_EQ(S_OK, ui_->GetParamRanges(kParScanAddress, &min, &max));
    EXPECT_EQ("r8:63.000000", Describe(max));
    EXPECT_EQ(E_POINTER, ui_->GetParamRanges(kParScanAddress, &min, nullptr));
    VARTYPE vt = VT_EMPTY;
    EXPECT_EQ(S_OK, ui_->GetParamType(kParTag, &vt));
    EXPECT_EQ(VT_BSTR, vt);

    Type(kRowScanAddress, "12");
    ASSERT_TRUE(Status(kRowScanAddress) & PARSTAT_MODIFIED);
    EXPECT_EQ(S_OK, ui_->GetParamFromDataSet(kParScanAddress));
    EXPECT_EQ("9", xt::ui::ReadText(Control(kRowScanAddress)));
    EXPECT_EQ(0u, Status(kRowScanAddress) & PARSTAT_MODIFIED);

    fake_->params[kParScanAddress].cache = CComVariant(static_cast<BYTE>(33));
    ui_->m_dwDialogType = DLGTYPE_ONLINE;
    EXPECT_EQ(S_OK, ui_->GetOnlineParamFromDataSet(kParScanAddress));
    EXPECT_EQ("33", xt::ui::ReadText(Control(kRowScanAddress)));
    EXPECT_EQ(S_OK, ui_->EnablePrivateDialogs(FALSE));
    EXPECT_FALSE(ui_->m_bPrivateDialogsEnabled);
}

// An observer's dialog is read-only from its opening, an offline one too: what the observer types
// does not reach the field and Apply leaves the data set as it was. The user level the DTM tells
// later switches the fields: a higher level may edit, an observer again may not.
TEST_F(UiEditTest, AnObserversDialogIsReadOnlyFromItsOpening) {
    OpenOnFake(DLGTYPE_OFFLINE, true);
    struct Step {
        DWORD level;  // told before typing; 0: none told
        const char* typed;
        const char* stored;
    };
    for (const Step& step : {Step{0, "other", "bstr:tag"}, Step{2, "other", "bstr:other"},
                             Step{1, "third", "bstr:other"}}) {
        SCOPED_TRACE(step.typed + std::string(" at level ") + std::to_string(step.level));
        if (step.level) TellUserLevel(step.level);
        const bool observer = step.level != 2;
        EXPECT_EQ(observer, State(Control(kRowTag)).readOnly);
        Type(kRowTag, step.typed);
        EXPECT_EQ(observer ? std::string(step.stored).substr(5) : step.typed, xt::ui::ReadText(Control(kRowTag)));
        ASSERT_EQ(S_OK, ui_->Apply());
        EXPECT_EQ(step.stored, Describe(fake_->params[kParTag].value));
    }
}

// An online dialog takes input for its device parameters only while its DTM is online: their
// fields become writable when the DTM reaches online and read-only again when it leaves.
TEST_F(UiEditTest, AnOnlineDialogTakesInputOnceItsDtmIsOnline) {
    fake_->params[kParTag].kind = 1;
    OpenOnFake(DLGTYPE_ONLINE);
    EXPECT_TRUE(State(Control(kRowTag)).readOnly);
    ASSERT_EQ(S_OK, ui_->SetDTMState(dsONLINE));
    EXPECT_FALSE(State(Control(kRowTag)).readOnly);
    Type(kRowTag, "typed");
    EXPECT_EQ("typed", xt::ui::ReadText(Control(kRowTag)));
    ASSERT_EQ(S_OK, ui_->SetDTMState(dsCOMMUNICATIONSET));
    EXPECT_TRUE(State(Control(kRowTag)).readOnly);
}

}  // namespace
}  // namespace xt::test
