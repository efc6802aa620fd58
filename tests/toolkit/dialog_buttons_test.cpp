// A user interface's Apply, OK and Cancel, and its keyboard as a person uses it through the
// frame loop: Apply stores each changed row where its kind and the dialog type say and disables
// itself; OK closes only after a successful Apply; Escape, Return and Tab; the frame's own keys
// and a control that keeps a key for itself.
#include "dialog_ui_fixture.h"

namespace xt::test {
namespace {

using Ui = CDialogTestUi;

class DialogButtonsTest : public DialogUiTest {
protected:
    HRESULT Apply() { return FromFrame<HRESULT>([&] { return ui_->Apply(); }); }
    bool ApplyEnabled() { return FromFrame<bool>([&] { return IsWindowEnabled(Item(Ui::kApply)) != FALSE; }); }
    void EnableApply() { OnFrame([&] { ui_->EnableApplyButton(TRUE); }); }
    static std::vector<std::string> Calls() { return Ui::TakeCalls(); }
    // An online dialog whose device row A and data-set row B are changed; its writes and stores
    // answer as given.
    void OpenWithChangedRows(HRESULT writes, HRESULT stores) {
        OpenUi();
        UseDialogType(DLGTYPE_ONLINE);
        UseStatus(Ui::kRowA, PARSTAT_EDITABLE | PARSTAT_MODIFIED);
        UseStatus(Ui::kRowB, PARSTAT_EDITABLE | PARSTAT_MODIFIED);
        OnFrame([&] {
            ui_->AnswerWrites(writes);
            ui_->AnswerStores(stores);
        });
    }
};

// Each changed row goes to the data set or the device by its kind, the dialog type and, in a
// mixed dialog, its display flag 0x100; unchanged rows stay; Apply is disabled afterwards.
TEST_F(DialogButtonsTest, ApplyStoresEachChangedRowWhereItsKindAndTheDialogTypeSay) {
    struct Case {
        DWORD dialogType;
        int row;
        DWORD displayFlags;
        std::string expected;
    };
    const std::string device = std::to_string(Ui::kDeviceParameter);
    const std::string dataSet = std::to_string(Ui::kDataSetParameter);
    const Case cases[] = {{DLGTYPE_ONLINE, Ui::kRowB, 0, "store " + dataSet},
                          {DLGTYPE_OFFLINE, Ui::kRowA, 0, "store " + device},
                          {DLGTYPE_ONLINE, Ui::kRowA, 0, "write " + device},
                          {DLGTYPE_MIXED, Ui::kRowA, 0, "write " + device},
                          {DLGTYPE_MIXED, Ui::kRowA, DISPFLAG_STORE_IN_MIXED, "store " + device}};
    OpenUi();
    EXPECT_FALSE(ApplyEnabled());  // until the user changes something
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected + " in dialog type " + std::to_string(c.dialogType));
        UseDialogType(c.dialogType);
        OnFrame([&] { ui_->Row(c.row).m_dwDisplayFlags = c.displayFlags; });
        UseStatus(c.row, PARSTAT_EDITABLE | PARSTAT_MODIFIED);
        EnableApply();
        ASSERT_EQ(S_OK, Apply());
        EXPECT_EQ(std::vector<std::string>{c.expected}, Calls());
        EXPECT_FALSE(ApplyEnabled());
        UseStatus(c.row, PARSTAT_EDITABLE);
    }
}

// A failed attribute read stops Apply before the rows after it; Apply stays enabled.
TEST_F(DialogButtonsTest, AFailedAttributeReadStopsApply) {
    OpenUi();
    UseStatus(Ui::kRowUnknown, PARSTAT_EDITABLE | PARSTAT_MODIFIED);
    UseStatus(Ui::kRowB, PARSTAT_EDITABLE | PARSTAT_MODIFIED);
    EnableApply();
    EXPECT_TRUE(FAILED(Apply()));
    EXPECT_TRUE(Calls().empty());
    EXPECT_TRUE(ApplyEnabled());
}

// Only an S_OK store or write counts as done: a refused one fails Apply and leaves closing
// silent at a DTM that could take the changes, a successful one makes it ask.
TEST_F(DialogButtonsTest, OnlyASucceededWriteMakesClosingAsk) {
    Dtm().FireSetDTMState(dsCOMMUNICATIONSET);
    OpenWithChangedRows(S_FALSE, S_FALSE);
    EXPECT_EQ(E_FAIL, Apply());
    EXPECT_EQ((std::vector<std::string>{"write " + std::to_string(Ui::kDeviceParameter),
                                        "store " + std::to_string(Ui::kDataSetParameter)}),
              Calls());
    EXPECT_FALSE(FromFrame<bool>([&] { return ui_->m_bWrittenToDevice || ui_->m_bStoredToDataSet; }));
    OnFrame([&] { ui_->AnswerWrites(E_ACCESSDENIED); });
    EXPECT_EQ(E_ACCESSDENIED, Apply());
    EXPECT_FALSE(FromFrame<bool>([&] { return ui_->m_bWrittenToDevice; }));
    const std::size_t told = Frame().CallsOf("UserDialog").size();  // each failed Apply said so
    EXPECT_EQ(2u, told);
    VARIANT_BOOL released = VARIANT_FALSE;
    EXPECT_EQ(S_OK, FromFrame<HRESULT>([&] { return ui_->PrepareToRelease(&released); }));
    EXPECT_EQ(VARIANT_TRUE, released);
    EXPECT_EQ(told, Frame().CallsOf("UserDialog").size());  // closing asked nothing
}

// OK after a store or write that failed keeps the dialog open with Apply enabled, and the frame's
// message box tells the user which parameters failed and how; once they go through, OK closes.
TEST_F(DialogButtonsTest, AFailedStoreOrWriteKeepsTheDialogOpenAndSaysWhatFailed) {
    OpenWithChangedRows(E_FAIL, S_FALSE);
    EnableApply();
    xt::ui::Click(Item(IDOK));
    Settle();
    ASSERT_TRUE(IsOpen());
    EXPECT_TRUE(ApplyEnabled());
    EXPECT_TRUE(Frame().CallsOf("CloseActiveXControlRequest").empty());
    const auto boxes = Frame().CallsOf("UserDialog");
    ASSERT_EQ(1u, boxes.size());
    const std::string shown = Utf8(CComBSTR(boxes[0].args[1].c_str()));
    EXPECT_NE(std::string::npos, shown.find("Parameter A could not be written to the device (hRes = 80004005)!")) << shown;
    EXPECT_NE(std::string::npos, shown.find("Parameter B could not be stored in the data set (hRes = 00000001)!")) << shown;
    EXPECT_NE(std::string::npos, shown.find("title=\"Warning\"")) << shown;

    OnFrame([&] {
        ui_->AnswerWrites(S_OK);
        ui_->AnswerStores(S_OK);
    });
    xt::ui::Click(Item(IDOK));
    SettleClosed(1);
    EXPECT_FALSE(IsOpen());
    EXPECT_EQ(1u, Frame().CallsOf("UserDialog").size());
}

TEST_F(DialogButtonsTest, ASucceededWriteIsRecorded) {
    OpenUi();
    UseDialogType(DLGTYPE_ONLINE);
    UseStatus(Ui::kRowA, PARSTAT_EDITABLE | PARSTAT_MODIFIED);
    UseStatus(Ui::kRowB, PARSTAT_EDITABLE | PARSTAT_MODIFIED);
    ASSERT_EQ(S_OK, Apply());
    EXPECT_TRUE(FromFrame<bool>([&] { return ui_->m_bWrittenToDevice && ui_->m_bStoredToDataSet; }));
}

// OK with an invalid row stays open with that row's field focused and its text selected; with
// every row valid it applies and closes.
TEST_F(DialogButtonsTest, OkClosesOnlyAfterASuccessfulApply) {
    OpenUi();
    OnFrame([&] { SetWindowTextA(Item(Ui::kEditB), "12x"); });
    UseStatus(Ui::kRowB, PARSTAT_EDITABLE | PARSTAT_MODIFIED | PARSTAT_INVALID);
    xt::ui::Click(Item(IDOK));
    Settle();
    ASSERT_TRUE(IsOpen());
    EXPECT_EQ(Item(Ui::kEditB), FocusOnFrame());
    DWORD start = 9, end = 9;
    OnFrame([&] { SendMessageA(Item(Ui::kEditB), EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end)); });
    EXPECT_EQ(0u, start);
    EXPECT_EQ(3u, end);
    EXPECT_EQ(std::vector<std::string>{"OK"}, Calls());

    UseStatus(Ui::kRowB, PARSTAT_EDITABLE | PARSTAT_MODIFIED);
    xt::ui::Click(Item(IDOK));
    SettleClosed(1);
    EXPECT_FALSE(IsOpen());
    EXPECT_EQ(1u, Frame().CallsOf("CloseActiveXControlRequest").size());
}

// Disabling Apply while it holds the focus hands the focus to the next tab stop; disabling it
// while another control holds the focus leaves the focus there.
TEST_F(DialogButtonsTest, DisablingApplyMovesTheFocusOffIt) {
    OpenUi();
    EnableApply();
    FocusTo(Ui::kApply);
    OnFrame([&] { ui_->EnableApplyButton(FALSE); });
    EXPECT_EQ(Item(Ui::kAfterApply), FocusOnFrame());
    EXPECT_FALSE(ApplyEnabled());

    EnableApply();
    FocusTo(Ui::kEditA);
    OnFrame([&] { ui_->EnableApplyButton(FALSE); });
    EXPECT_EQ(Item(Ui::kEditA), FocusOnFrame());
}

// Escape in any control closes the user interface through the DTM and the frame.
TEST_F(DialogButtonsTest, EscapeInAnyControlCloses) {
    for (int id : {Ui::kEditA, int(Ui::kList), int(IDOK), int(Ui::kCheck)}) {
        SCOPED_TRACE(id);
        const std::size_t before = Frame().CallsOf("CloseActiveXControlRequest").size();
        OpenUi();
        FocusTo(id);
        xt::ui::PressKey(Item(id), VK_ESCAPE);
        SettleClosed(before + 1);
        EXPECT_FALSE(IsOpen());
        EXPECT_EQ(before + 1, Frame().CallsOf("CloseActiveXControlRequest").size());
        EXPECT_TRUE(Calls().empty());  // not through the class's Cancel button
    }
}

// Return presses the default button (OK: it applies and asks to close); Tab moves to the next
// tab stop.
TEST_F(DialogButtonsTest, ReturnPressesTheDefaultButtonAndTabMovesOn) {
    OpenUi();
    FocusTo(Ui::kEditA);
    xt::ui::PressKey(Item(Ui::kEditA), VK_TAB);
    Settle();
    EXPECT_EQ(Item(Ui::kEditB), FocusOnFrame());
    xt::ui::PressKey(Item(Ui::kEditB), VK_TAB, true);
    Settle();
    EXPECT_EQ(Item(Ui::kEditA), FocusOnFrame());
    UseStatus(Ui::kRowB, PARSTAT_EDITABLE | PARSTAT_MODIFIED);
    Calls();
    xt::ui::PressKey(Item(Ui::kEditA), VK_RETURN);
    Settle();
    EXPECT_EQ(1u, Frame().WaitForCallsOf("CloseActiveXControlRequest", 1).size());
    EXPECT_EQ((std::vector<std::string>{"OK", "store " + std::to_string(Ui::kDataSetParameter)}), Calls());
}

// The frame's keys are left to the frame; the dialog's keys are the dialog's; input for another
// window is not taken.
TEST_F(DialogButtonsTest, TheFramesKeysAreLeftToTheFrame) {
    OpenUi();
    FocusTo(Ui::kEditA);
    CComPtr<IXtInPlaceControl> control;
    OnFrame([&] { ui_->ControllingUnknown()->QueryInterface(IXtInPlaceControl::iid, reinterpret_cast<void**>(&control)); });
    ASSERT_TRUE(control);
    struct Case {
        UINT key;
        HRESULT taken;
    };
    for (const Case& c : {Case{VK_CANCEL, S_FALSE}, Case{VK_EXECUTE, S_FALSE}, Case{VK_TAB, S_OK}}) {
        SCOPED_TRACE(c.key);
        MSG msg{Item(Ui::kEditA), WM_KEYDOWN, c.key, 0, 0, {0, 0}};
        EXPECT_EQ(c.taken, FromFrame<HRESULT>([&] { return control->TranslateAccelerator(&msg); }));
    }
    MSG outside{nullptr, WM_KEYDOWN, VK_ESCAPE, 0, 0, {0, 0}};
    EXPECT_EQ(S_FALSE, FromFrame<HRESULT>([&] { return control->TranslateAccelerator(&outside); }));
    MSG paint{Item(Ui::kEditA), WM_PAINT, 0, 0, 0, {0, 0}};
    EXPECT_EQ(S_FALSE, FromFrame<HRESULT>([&] { return control->TranslateAccelerator(&paint); }));
    xt::ui::PressKey(Item(Ui::kEditA), VK_CANCEL);
    xt::ui::PressKey(Item(Ui::kEditA), VK_EXECUTE);
    Settle();
    EXPECT_TRUE(IsOpen());
    OnFrame([&] { control.Release(); });
}

// The dialog's message map: a change goes to the change handler, a lost focus to the kill-focus
// handler, a gained focus to the focus handler.
TEST_F(DialogButtonsTest, TheMessageMapRoutesChangesAndFocus) {
    OpenUi();
    FocusTo(Ui::kEditA);
    OnFrame([&] { ui_->TakeRouted(); });
    xt::ui::TypeText(Item(Ui::kEditA), "7");
    xt::ui::Click(Item(Ui::kEditB));
    Settle();
    EXPECT_EQ((std::vector<std::string>{"change 200 code " + std::to_string(EN_CHANGE), "kill focus 200"}),
              FromFrame<std::vector<std::string>>([&] { return ui_->TakeRouted(); }));
    EXPECT_EQ(Ui::kEditB, FromFrame<int>([&] { return ui_->m_nFocusCtrlId; }));
}

// A control of the dialog that answers the forwarded message with 1 keeps the key: Escape
// there does not close.
std::atomic<int> g_forwarded{0};
WNDPROC g_editProc = nullptr;
LRESULT KeepsKeys(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_FORWARDMSG) {
        ++g_forwarded;
        return 1;
    }
    return CallWindowProcA(g_editProc, hwnd, msg, wParam, lParam);
}

TEST_F(DialogButtonsTest, AControlAnsweringTheForwardedMessageKeepsTheKey) {
    OpenUi();
    g_forwarded = 0;
    OnFrame([&] {
        g_editProc = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrA(Item(Ui::kEditA), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&KeepsKeys)));
        SetFocus(Item(Ui::kEditA));
    });
    xt::ui::PressKey(Item(Ui::kEditA), VK_ESCAPE);
    Settle();
    EXPECT_TRUE(IsOpen());
    EXPECT_EQ(2, g_forwarded.load());  // key down and key up
    // Without the focus there the key is the dialog's again.
    FocusTo(Ui::kEditB);
    xt::ui::PressKey(Item(Ui::kEditB), VK_ESCAPE);
    SettleClosed(1);
    EXPECT_FALSE(IsOpen());
}

}  // namespace
}  // namespace xt::test
