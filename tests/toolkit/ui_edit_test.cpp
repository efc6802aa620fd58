// Editing a bound dialog as a person does: what was typed or picked is read back in the
// parameter's type, validated by the DTM's parameter handler, marks the row changed or invalid,
// makes the user interface dirty, enables Apply, and is stored into the DTM's data set.
#include "ui_edit_fixture.h"

namespace xt::test {
namespace {

// Typing a valid value other than the stored one marks the row changed, the user interface
// dirty and enables Apply; a value out of range marks it invalid instead.
TEST_F(UiEditTest, TypingMarksTheRowChangedOrInvalidAndEnablesApply) {
    OpenOnDtm();
    EXPECT_FALSE(ui_->m_bDirty);
    EXPECT_FALSE(ui_->applyEnabled);
    EXPECT_EQ(0u, Status(kRowScanAddress) & (PARSTAT_MODIFIED | PARSTAT_INVALID));

    Type(kRowScanAddress, "12");
    EXPECT_EQ(PARSTAT_MODIFIED, Status(kRowScanAddress) & (PARSTAT_MODIFIED | PARSTAT_INVALID));
    EXPECT_TRUE(ui_->m_bDirty);
    EXPECT_TRUE(ui_->applyEnabled);

    Type(kRowScanAddress, "99");
    EXPECT_EQ(PARSTAT_INVALID, Status(kRowScanAddress) & PARSTAT_INVALID);
    VARIANT_BOOL valid = VARIANT_TRUE;
    EXPECT_EQ(S_OK, ui_->ValidateValueByIndex(kRowScanAddress, &valid));
    EXPECT_EQ(VARIANT_FALSE, valid);
}

// A value the user interface writes into a control is no edit: nothing becomes dirty, Apply
// stays disabled and the row unchanged.
TEST_F(UiEditTest, AValueTheUserInterfaceShowsIsNoEdit) {
    OpenOnDtm();
    EXPECT_EQ(S_OK, ui_->DisplayParameterByIndex(kRowScanAddress, CComVariant(static_cast<BYTE>(7))));
    xt::ui::PumpUntilIdle();
    EXPECT_EQ("7", xt::ui::ReadText(Control(kRowScanAddress)));
    EXPECT_FALSE(ui_->m_bDirty);
    EXPECT_FALSE(ui_->applyEnabled);
    EXPECT_EQ(0u, Status(kRowScanAddress) & PARSTAT_MODIFIED);
}

// A hidden row is not valid, without an error; a row that is not shown cannot be validated.
TEST_F(UiEditTest, AHiddenRowValidatesAsNotValidWithoutError) {
    OpenOnFake();
    ASSERT_EQ(S_OK, ui_->SetParameterStatusByIndex(kRowTag, Status(kRowTag) | PARSTAT_HIDDEN));
    VARIANT_BOOL valid = VARIANT_TRUE;
    EXPECT_EQ(S_OK, ui_->ValidateValueByIndex(kRowTag, &valid));
    EXPECT_EQ(VARIANT_FALSE, valid);
    EXPECT_EQ(E_INVALIDARG, ui_->ValidateValueByIndex(kRowCount, &valid));
    EXPECT_EQ(E_INVALIDARG, ui_->ValidateEnumParamByIndex(kRowTag, &valid));
    EXPECT_EQ(E_INVALIDARG, ui_->ValidateBitEnumParamByIndex(kRowEnumCombo, &valid));
}

// With two invalid rows the first in map order gets the focus with its whole text selected,
// and the answer says one was found; with none the answer is S_OK.
TEST_F(UiEditTest, SelectInvalidParamSelectsTheFirstInvalidRow) {
    OpenOnFake();
    Type(kRowFloat, "abc");
    Type(kRowScanAddress, "99");
    ASSERT_TRUE(Status(kRowScanAddress) & PARSTAT_INVALID);
    ASSERT_TRUE(Status(kRowFloat) & PARSTAT_INVALID);
    SetFocus(Control(kRowTag));
    EXPECT_EQ(E_FAIL, ui_->SelectInvalidParam());
    EXPECT_EQ(Control(kRowScanAddress), GetFocus());
    DWORD start = 1, end = 0;
    SendMessageA(Control(kRowScanAddress), EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    EXPECT_EQ(0u, start);
    EXPECT_EQ(2u, end);

    Type(kRowScanAddress, "5");
    Type(kRowFloat, "1.5");
    EXPECT_EQ(S_OK, ui_->SelectInvalidParam());
}

// What a control shows, read back in the parameter's type.
TEST_F(UiEditTest, ReadingBackGivesTheParametersType) {
    OpenOnFake();
    fake_->params[ParOfRow(kRowEnumCombo)].vt = VT_UI1;
    HWND list = Control(kRowBitList);
    HWND combo = Control(kRowEnumCombo);
    for (int value : {1, 2, 4}) {
        const LRESULT item = SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("entry"));
        SendMessageA(list, LB_SETITEMDATA, static_cast<WPARAM>(item), value);
        const LRESULT entry = SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("entry"));
        SendMessageA(combo, CB_SETITEMDATA, static_cast<WPARAM>(entry), value);
    }
    SendMessageA(list, LB_SETSEL, TRUE, 0);
    SendMessageA(list, LB_SETSEL, TRUE, 1);
    SendMessageA(combo, CB_SETCURSEL, 2, 0);
    SendMessageA(Control(kRowCheck), BM_SETCHECK, BST_CHECKED, 0);
    xt::SetDecimalSeparator(",");

    struct Case {
        DWORD row;
        const char* text;  // typed into the row's edit; null: the control as set above
        const char* read;
    };
    const Case cases[] = {{kRowBitList, nullptr, "ui4:3"},
                          {kRowEnumCombo, nullptr, "ui1:4"},
                          {kRowCheck, nullptr, "bool:-1"},
                          {kRowBitEdit, "Low | High", "ui4:5"},
                          {kRowEnumEdit, "Mid", "ui4:2"},
                          {kRowEnumScan, " 4", "ui4:4"},
                          {kRowFloat, "1.5", "r8:1.500000"},
                          {kRowFloat, "2,25", "r8:2.250000"},
                          {kRowBytes, "0A:B", "bytes:0A0B"},
                          {kRowBytes, "01 ab.CD", "bytes:01ABCD"},
                          {kRowBytes, "", "bytes:"},
                          {kRowScanAddress, "63", "ui1:63"},
                          {kRowTag, "new tag", "bstr:new tag"}};
    for (const Case& c : cases) {
        if (c.text) Paste(c.row, c.text);
        EXPECT_EQ(c.read, ReadBack(c.row)) << c.row << " " << (c.text ? c.text : "");
    }
    Paste(kRowEnumEdit, "None");
    EXPECT_EQ("empty", ReadBack(kRowEnumEdit, S_FALSE));
    Paste(kRowBytes, "0G");
    EXPECT_EQ("empty", ReadBack(kRowBytes, E_INVALIDARG));
}

// The three-argument forms tell whether the handler takes the value shown.
TEST_F(UiEditTest, TheInRangeFormsAskTheHandler) {
    OpenOnFake();
    fake_->params[ParOfRow(kRowEnumEdit)].ranged = true;
    fake_->params[ParOfRow(kRowEnumEdit)].max = 3;
    struct Case {
        const char* text;
        HRESULT hr;
        bool inRange;
    };
    for (const Case& c : {Case{"Mid", S_OK, true}, Case{"High", S_OK, false}, Case{"Nothing", S_FALSE, false}}) {
        Paste(kRowEnumEdit, c.text);
        CComVariant value;
        bool inRange = !c.inRange;
        EXPECT_EQ(c.hr, ui_->ReadEnumParameterDisplayByIndex(kRowEnumEdit, &value, &inRange)) << c.text;
        EXPECT_EQ(c.inRange, inRange) << c.text;
    }
    Paste(kRowBitEdit, "Low");
    CComVariant value;
    bool inRange = false;
    EXPECT_EQ(S_OK, ui_->ReadBitEnumParameterDisplayByIndex(kRowBitEdit, &value, &inRange));
    EXPECT_TRUE(inRange);
    EXPECT_EQ(E_INVALIDARG, ui_->ReadBitEnumParameterDisplayByIndex(kRowCount, &value, &inRange));
    EXPECT_EQ(E_POINTER, ui_->ReadBitEnumParameterDisplayByIndex(kRowBitEdit, &value, nullptr));
}

// A row's scan format reads exactly one number; a format that is not one numeric conversion is
// refused, whatever was typed.
TEST_F(UiEditTest, AScanFormatMustBeOneNumericConversion) {
    struct Case {
        const char* format;
        const char* text;
        HRESULT hr;
        const char* read;
    };
    const Case cases[] = {{"%u", "17", S_OK, "ui4:17"},         {"%x", "1f", S_OK, "ui4:31"},
                          {"#%d%%", "#-2%", S_OK, "ui4:4294967294"}, {"%2u", "123", S_OK, "ui4:12"},
                          {"%u", "x", E_FAIL, "empty"},          {"%s", "17", E_FAIL, "empty"},
                          {"%n", "17", E_FAIL, "empty"},         {"%u%u", "1 2", E_FAIL, "empty"},
                          {"%*u", "17", E_FAIL, "empty"},        {"", "17", S_FALSE, "empty"}};
    for (const Case& c : cases) {
        CEditTestUi::ScanFormat() = c.format;
        CComPtr<EditTestUi> ui;
        EditTestUi* made = nullptr;
        EditTestUi::CreateInstance(&made);
        ui.Attach(made);
        ui->m_bObserver = false;
        const RECT rect{0, 0, 400, 200};
        ASSERT_EQ(S_OK, ui->Activate(nullptr, parent_, &rect));
        VARIANT_BOOL initialized = VARIANT_FALSE;
        ASSERT_EQ(S_OK, ui->ActiveX_Initialize(fake_->ControllingUnknown(), &initialized));
        SetWindowTextA(ui->DialogItem(ControlOfRow(kRowEnumScan)), c.text);
        CComVariant value;
        EXPECT_EQ(c.hr, ui->ReadEnumParameterDisplayByIndex(kRowEnumScan, &value)) << c.format;
        EXPECT_EQ(c.read, Describe(value)) << c.format;
        ui->ActiveX_Release(&initialized);
        ui->Deactivate();
    }
}

// In a dialog that stores on leaving a field, leaving a changed valid edit stores it into the
// DTM at once; leaving an invalid one stores nothing.
TEST_F(UiEditTest, LeavingAFieldStoresAValidChange) {
    OpenOnDtm(DLGTYPE_OFFLINE | DLGTYPE_STORE_ON_KILLFOCUS);
    Type(kRowScanAddress, "12");
    SetFocus(Control(kRowTag));
    ASSERT_TRUE(xt::ui::PumpUntilIdle());
    EXPECT_EQ("ui1:12", Describe(DtmValue(kParScanAddress)));
    EXPECT_EQ(0u, Status(kRowScanAddress) & PARSTAT_MODIFIED);

    Type(kRowScanAddress, "99");
    SetFocus(Control(kRowTag));
    ASSERT_TRUE(xt::ui::PumpUntilIdle());
    EXPECT_EQ("ui1:12", Describe(DtmValue(kParScanAddress)));
}

// Without that dialog type, leaving a field stores nothing.
TEST_F(UiEditTest, LeavingAFieldOfAnOrdinaryDialogStoresNothing) {
    OpenOnDtm();
    Type(kRowScanAddress, "12");
    SetFocus(Control(kRowTag));
    ASSERT_TRUE(xt::ui::PumpUntilIdle());
    EXPECT_EQ("ui1:0", Describe(DtmValue(kParScanAddress)));
    EXPECT_TRUE(Status(kRowScanAddress) & PARSTAT_MODIFIED);
}

// Apply stores a changed row: the DTM validates and takes the value, the row is no longer
// changed. A row that cannot be edited is not stored.
TEST_F(UiEditTest, StoringAChangedRowSetsTheDtmsValue) {
    OpenOnDtm();
    Type(kRowScanAddress, "12");
    ASSERT_TRUE(Status(kRowScanAddress) & PARSTAT_MODIFIED);
    EXPECT_EQ(S_OK, ui_->Apply());
    EXPECT_EQ("ui1:12", Describe(DtmValue(kParScanAddress)));
    EXPECT_EQ(0u, Status(kRowScanAddress) & PARSTAT_MODIFIED);

    Type(kRowScanStart, "5");
    EXPECT_EQ(S_FALSE, ui_->SetParamToDataSet(kParScanStart));
    EXPECT_EQ("i4:0", Describe(DtmValue(kParScanStart)));
    EXPECT_EQ(E_INVALIDARG, ui_->SetParamToDataSet(4711));
}

// A row without a control shows no value. When its changed bit is set (its parameter's status
// said so), Apply leaves its parameter alone and counts nothing as stored, and a store of it
// puts no empty value in its place, neither into the data set nor into the device-value cache.
TEST_F(UiEditTest, ARowWithoutAControlIsNeverStoredEmpty) {
    const DWORD parId = ParOfRow(kRowFloat);
    fake_->params[parId].value = CComVariant(2.5);
    fake_->params[parId].cache = CComVariant(1.5);
    OpenOnFake();
    ui_->m_pParInfo[kRowFloat].m_nCtrlID = 0;  // a row that only follows its parameter
    ui_->m_pParInfo[kRowFloat].m_hWndCtrl = nullptr;
    ASSERT_EQ(S_OK, ui_->SetParameterStatusByIndex(kRowFloat, Status(kRowFloat) | PARSTAT_MODIFIED));
    EXPECT_EQ(S_OK, ui_->Apply());
    EXPECT_FALSE(ui_->m_bStoredToDataSet);
    EXPECT_EQ(S_FALSE, ui_->SetParamToDataSet(parId));
    EXPECT_EQ(S_FALSE, ui_->SetParamToDataSetCache(parId));
    EXPECT_EQ("r8:2.500000", Describe(fake_->params[parId].value));
    EXPECT_EQ("r8:1.500000", Describe(fake_->params[parId].cache));
}

// The device-value cache takes the shown value; the data set and the row status stay.
TEST_F(UiEditTest, StoringIntoTheCacheLeavesTheDataSet) {
    OpenOnFake();
    Type(kRowScanAddress, "12");
    const DWORD status = Status(kRowScanAddress);
    EXPECT_EQ(S_OK, ui_->SetParamToDataSetCache(kParScanAddress));
    EXPECT_EQ("ui1:12", Describe(fake_->params[kParScanAddress].cache));
    EXPECT_EQ("ui1:0", Describe(fake_->params[kParScanAddress].value));
    EXPECT_EQ(status, Status(kRowScanAddress));
}

// A device row of an online dialog is changed when it differs from what the device last told.
TEST_F(UiEditTest, ADeviceRowComparesWithTheDeviceValue) {
    fake_->params[kParScanAddress].kind = 1;
    fake_->params[kParScanAddress].cache = CComVariant(static_cast<BYTE>(12));
    ui_->SetAxStatus(AXSTATUS_ONLINE);
    OpenOnFake(DLGTYPE_ONLINE);
    Type(kRowScanAddress, "12");
    EXPECT_EQ(0u, Status(kRowScanAddress) & PARSTAT_MODIFIED);
    Type(kRowScanAddress, "13");
    EXPECT_TRUE(Status(kRowScanAddress) & PARSTAT_MODIFIED);
}

// A float row reads as the shown format rounds, with either decimal point; a 255-character text
// with a bare exponent does not fit once the exponent gets its 1: unreadable, the row invalid.
TEST_F(UiEditTest, AFloatRowReadsThroughItsFormat) {
    fake_->params[ParOfRow(kRowFloat)].vt = VT_R4;
    OpenOnFake();
    xt::SetDecimalSeparator(",");
    struct Case {
        const char* text;
        float read;
    };
    for (const Case& c : {Case{"2,46", 2.46f}, Case{"2.5", 2.5f}, Case{"e3", 1000.0f}}) {
        Paste(kRowFloat, c.text);
        CComVariant value;
        ASSERT_EQ(S_OK, ui_->ReadParameterDisplayByIndex(kRowFloat, &value)) << c.text;
        ASSERT_EQ(VT_R4, value.vt) << c.text;
        EXPECT_FLOAT_EQ(c.read, value.fltVal) << c.text;
    }
    EXPECT_FALSE(Status(kRowFloat) & PARSTAT_INVALID);
    Paste(kRowFloat, "e5" + std::string(253, '0'));
    EXPECT_TRUE(Status(kRowFloat) & PARSTAT_INVALID);
}

// Texts longer than a row holds are unreadable: the row becomes invalid, nothing is cut or
// written past a buffer; an odd byte text of the most a row holds reads whole.
TEST_F(UiEditTest, OverlongTextsAreUnreadableAndOddByteTextsReadWhole) {
    OpenOnFake();
    Paste(kRowFloat, "1" + std::string(254, '0'));
    EXPECT_FALSE(Status(kRowFloat) & PARSTAT_INVALID);
    Paste(kRowFloat, "e5" + std::string(253, '0'));
    EXPECT_TRUE(Status(kRowFloat) & PARSTAT_INVALID);
    Paste(kRowFloat, "1" + std::string(255, '0'));
    EXPECT_TRUE(Status(kRowFloat) & PARSTAT_INVALID);
    EXPECT_EQ("empty", ReadBack(kRowFloat, E_FAIL));

    std::string odd(255, 'A');
    Paste(kRowBytes, odd);
    CComVariant bytes;
    ASSERT_EQ(S_OK, ui_->ReadParameterDisplayByIndex(kRowBytes, &bytes));
    ASSERT_EQ(VT_ARRAY | VT_UI1, bytes.vt);
    ASSERT_EQ(128u, bytes.parray->rgsabound[0].cElements);
    const BYTE* data = static_cast<const BYTE*>(bytes.parray->pvData);
    EXPECT_EQ(0x0A, data[0]);
    EXPECT_EQ(0xAA, data[127]);
    Paste(kRowBytes, odd + "A");
    EXPECT_TRUE(Status(kRowBytes) & PARSTAT_INVALID);
}

}  // namespace
}  // namespace xt::test
