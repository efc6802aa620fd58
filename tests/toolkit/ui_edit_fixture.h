// A user interface of the tests' own (edit_test_ui.h) opened on the test thread in a window of
// the test's own, on the test module DTM's parameter handler or on a handler double whose
// parameters stand for every row of its map. Input is given as a person gives it and pumped.
#pragma once

#include <string>

#include "dtm_test_fixture.h"
#include "edit_test_ui.h"
#include "fake_param_handler.h"
#include "platform/ui_locale.h"
#include "platform/ui_test.h"

namespace xt::test {

class UiEditTest : public DtmTest {
protected:
    void SetUp() override {
        DtmTest::SetUp();
        parent_ = xt::CreateWindowWithProc(&DefWindowProcA);
        EditTestUi* ui = nullptr;
        EditTestUi::CreateInstance(&ui);
        ui_.Attach(ui);
        FakeParamHandler* handler = nullptr;
        FakeParamHandler::CreateInstance(&handler);
        fake_.Attach(handler);
        for (DWORD row = 0; row < kRowCount; ++row) fake_->params[ParOfRow(row)] = FakeParameter{};
        FakeParameter& address = fake_->params[kParScanAddress];
        address.vt = VT_UI1;
        address.value = CComVariant(static_cast<BYTE>(0));
        address.ranged = true;
        address.max = 63;
        fake_->params[kParTag].vt = VT_BSTR;
        fake_->params[kParTag].value = CComVariant(u"tag");
        fake_->params[kParScanStart].status = 0;
        fake_->params[ParOfRow(kRowFloat)].vt = VT_R8;
        fake_->params[ParOfRow(kRowBytes)].vt = VT_ARRAY | VT_UI1;
        fake_->params[ParOfRow(kRowCheck)].vt = VT_BOOL;
    }
    void TearDown() override {
        if (open_) {
            VARIANT_BOOL released = VARIANT_FALSE;
            ui_->ActiveX_Release(&released);
        }
        ui_->Deactivate();
        ui_.Release();
        fake_.Release();
        DestroyWindow(parent_);
        xt::SetDecimalSeparator(".");
        CEditTestUi::ScanFormat() = "%u";
        DtmTest::TearDown();
    }

    // Shows the dialog and initialises it on the handler; the user is an observer only when asked.
    void Open(IUnknown* handler, DWORD dialogType = DLGTYPE_OFFLINE, bool observer = false) {
        ui_->m_dwDialogType = dialogType;
        ui_->m_bObserver = observer;  // the user level the DTM would tell
        const RECT rect{0, 0, 400, 200};
        ASSERT_EQ(S_OK, ui_->Activate(nullptr, parent_, &rect));
        ShowWindow(parent_, SW_SHOW);
        VARIANT_BOOL initialized = VARIANT_FALSE;
        ASSERT_EQ(S_OK, ui_->ActiveX_Initialize(handler, &initialized));
        open_ = true;
        xt::ui::PumpUntilIdle();
    }
    void OpenOnDtm(DWORD dialogType = DLGTYPE_OFFLINE) { Open(dtm_.p, dialogType); }
    void OpenOnFake(DWORD dialogType = DLGTYPE_OFFLINE, bool observer = false) {
        Open(fake_->ControllingUnknown(), dialogType, observer);
    }
    // The user level as the DTM tells it (1 is the observer).
    void TellUserLevel(DWORD level) {
        ASSERT_EQ(S_OK, ui_->ActiveXMessage(CComVariant(AXMSG_USER_LEVEL, VT_UI4), CComVariant(level, VT_UI4)));
    }

    HWND Control(DWORD row) { return ui_->DialogItem(ControlOfRow(row)); }
    DWORD Status(DWORD row) { return ui_->m_pParInfo[row].m_dwStatus; }
    // Selects the control's whole text and types over it, then lets the dialog handle it.
    void Type(DWORD row, std::string_view text) {
        HWND hWnd = Control(row);
        SetFocus(hWnd);
        SendMessageA(hWnd, EM_SETSEL, 0, -1);
        xt::ui::TypeText(hWnd, text);
        ASSERT_TRUE(xt::ui::PumpUntilIdle());
    }
    // The text pasted into the control at once.
    void Paste(DWORD row, const std::string& text) {
        SetWindowTextA(Control(row), text.c_str());
        ASSERT_TRUE(xt::ui::PumpUntilIdle());
    }
    CComVariant DtmValue(DWORD parId) {
        CComPtr<IxtFdtParameterHandler4> handler;
        dtm_->QueryInterface(IxtFdtParameterHandler4::iid, reinterpret_cast<void**>(&handler));
        CComVariant value;
        if (handler) handler->GetParameterValue(CComVariant(parId, VT_UI4), &value);
        return value;
    }
    std::string ReadBack(DWORD row, HRESULT expected = S_OK) {
        CComVariant value;
        EXPECT_EQ(expected, ui_->ReadParameterDisplayByIndex(row, &value)) << row;
        return Describe(value);
    }

    HWND parent_ = nullptr;
    CComPtr<EditTestUi> ui_;
    CComPtr<FakeParamHandler> fake_;
    bool open_ = false;
};

}  // namespace xt::test
