// The dialog manager's keys: Tab and Shift+Tab through the tab stops, Return and Escape.
#include "test_dialog.h"

namespace xt::test {
namespace {

using DialogKeys = TestDialog;

TEST_F(DialogKeys, TabAndShiftTabWalkTheTabStopsSkippingDisabledAndHidden) {
    // 102 is disabled and 103 hidden; the static has no tab stop.
    const int forward[] = {kReadOnlyEdit, kPickCombo, kPickList, kCheckBox, kTextCombo, IDOK, IDCANCEL, kDigitsEdit};
    ASSERT_EQ(GetFocus(), Item(kDigitsEdit));
    for (int id : forward) {
        xt::ui::PressKey(GetFocus(), VK_TAB);
        xt::ui::PumpUntilIdle();
        HWND focus = GetFocus();
        // A drop-down combo box's edit holds the focus for it.
        if (GetParent(focus) != dialog) focus = GetParent(focus);
        EXPECT_EQ(GetDlgCtrlID(focus), id);
    }
    const int backward[] = {IDCANCEL, IDOK, kTextCombo, kCheckBox, kPickList, kPickCombo, kReadOnlyEdit, kDigitsEdit};
    for (int id : backward) {
        xt::ui::PressKey(GetFocus(), VK_TAB, true);
        xt::ui::PumpUntilIdle();
        HWND focus = GetFocus();
        if (GetParent(focus) != dialog) focus = GetParent(focus);
        EXPECT_EQ(GetDlgCtrlID(focus), id);
    }
    // Enabled and shown again, both are tab stops once more.
    EnableWindow(Item(kDisabledEdit), TRUE);
    ShowWindow(Item(kHiddenEdit), SW_SHOW);
    EXPECT_EQ(GetNextDlgTabItem(dialog, Item(kDigitsEdit), FALSE), Item(kDisabledEdit));
    EXPECT_EQ(GetNextDlgTabItem(dialog, Item(kDisabledEdit), FALSE), Item(kHiddenEdit));
}

TEST_F(DialogKeys, ReturnPressesTheDefaultButtonAndEscapeGivesCancel) {
    xt::ui::TypeText(Item(kDigitsEdit), "7");
    xt::ui::PressKey(Item(kDigitsEdit), VK_RETURN);
    xt::ui::PressKey(Item(kDigitsEdit), VK_ESCAPE);
    xt::ui::PumpUntilIdle();
    const std::vector<Command> expected = {{kDigitsEdit, EN_UPDATE}, {kDigitsEdit, EN_CHANGE}, {IDOK, BN_CLICKED},
                                           {IDCANCEL, BN_CLICKED}};
    EXPECT_EQ(commands, expected);
    EXPECT_EQ(xt::ui::ReadText(Item(kDigitsEdit)), "7");  // neither key became a character
    EXPECT_TRUE(xt::ui::ReadState(Item(IDOK)).isDefault);

    commands.clear();
    SendMessageA(dialog, DM_SETDEFID, IDCANCEL, 0);
    EXPECT_EQ(SendMessageA(dialog, DM_GETDEFID, 0, 0), static_cast<LRESULT>(MAKELONG(IDCANCEL, DC_HASDEFID)));
    EXPECT_FALSE(xt::ui::ReadState(Item(IDOK)).isDefault);
    EXPECT_TRUE(xt::ui::ReadState(Item(IDCANCEL)).isDefault);
    xt::ui::PressKey(Item(kDigitsEdit), VK_RETURN);
    xt::ui::PumpUntilIdle();
    EXPECT_EQ(commands, (std::vector<Command>{{IDCANCEL, BN_CLICKED}}));
}

// An edit that asks the dialog manager for Escape and counts the ones it gets.
int gEscapesSeen = 0;
WNDPROC gEditProc = nullptr;
LRESULT WantsEscape(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_GETDLGCODE) {
        const auto* asked = reinterpret_cast<const MSG*>(lParam);
        if (asked && asked->message == WM_KEYDOWN && asked->wParam == VK_ESCAPE) return DLGC_WANTMESSAGE;
    }
    if (msg == WM_KEYDOWN && wParam == VK_ESCAPE) ++gEscapesSeen;
    return CallWindowProcA(gEditProc, hwnd, msg, wParam, lParam);
}

TEST_F(DialogKeys, EscapeStaysInAnEditWhoseDialogCodeAsksForIt) {
    gEscapesSeen = 0;
    gEditProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(Item(kDigitsEdit), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&WantsEscape)));
    xt::ui::PressKey(Item(kDigitsEdit), VK_ESCAPE);
    xt::ui::PumpUntilIdle();
    EXPECT_EQ(gEscapesSeen, 1);
    EXPECT_EQ(Count(IDCANCEL, BN_CLICKED), 0);
    // Elsewhere Escape still cancels.
    xt::ui::PressKey(Item(kReadOnlyEdit), VK_ESCAPE);
    xt::ui::PumpUntilIdle();
    EXPECT_EQ(Count(IDCANCEL, BN_CLICKED), 1);
}

}  // namespace
}  // namespace xt::test
