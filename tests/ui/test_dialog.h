// A dialog of the tests' own, built from a template, whose procedure records every WM_COMMAND
// its controls send; and the fixture that makes it on the test's thread and ends it.
#pragma once

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "platform/dialog.h"
#include "platform/thread.h"
#include "platform/ui_test.h"

namespace xt::test {

// Supplies a dialog with common controls inside a frame window, and a fixture that records the
// notifications those controls send. SetUp creates the frame, then the dialog as its child, fills
// the lists, handles what is pending and empties the record, so a test begins with no commands.
// Notifications arrive in a static procedure that appends them to `commands` through a shared
// static pointer, so one fixture can record at a time. The template can also be used without the
// fixture, with another procedure.
enum TestIds : int {
    kNameLabel = 100,
    kDigitsEdit = 101,
    kDisabledEdit = 102,
    kHiddenEdit = 103,
    kReadOnlyEdit = 104,
    kPickCombo = 105,
    kPickList = 106,
    kCheckBox = 107,
    kTextCombo = 108,
};

inline constexpr DWORD kVisibleTab = WS_VISIBLE | WS_TABSTOP;

// kDigitsEdit is the first tab stop and so gets the initial focus. kHiddenEdit has WS_TABSTOP
// without WS_VISIBLE, and kDisabledEdit has both but is disabled: tab stops that can't take the
// focus.
inline constexpr xt::ui::DialogItem kTestItems[] = {
    {kNameLabel, "Static", "Name:", WS_VISIBLE | SS_LEFT, 0, 7, 9, 40, 8},
    {kDigitsEdit, "Edit", "", kVisibleTab | ES_NUMBER | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE, 50, 7, 60, 12},
    {kDisabledEdit, "Edit", "", kVisibleTab | WS_DISABLED, WS_EX_CLIENTEDGE, 50, 23, 60, 12},
    {kHiddenEdit, "Edit", "", WS_TABSTOP, WS_EX_CLIENTEDGE, 50, 39, 60, 12},
    {kReadOnlyEdit, "Edit", "", kVisibleTab | ES_READONLY, WS_EX_CLIENTEDGE, 50, 55, 60, 12},
    {kPickCombo, "ComboBox", "", kVisibleTab | CBS_DROPDOWNLIST, 0, 50, 71, 60, 60},
    {kPickList, "ListBox", "", kVisibleTab | LBS_NOTIFY, WS_EX_CLIENTEDGE, 120, 7, 60, 40},
    {kCheckBox, "Button", "Check", kVisibleTab | BS_AUTOCHECKBOX, 0, 120, 55, 60, 10},
    {kTextCombo, "ComboBox", "", kVisibleTab | CBS_DROPDOWN, 0, 120, 71, 60, 60},
    {IDOK, "Button", "OK", kVisibleTab | BS_DEFPUSHBUTTON, 0, 70, 90, 50, 14},
    {IDCANCEL, "Button", "Cancel", kVisibleTab | BS_PUSHBUTTON, 0, 130, 90, 50, 14},
};

// As a WS_CHILD window the dialog needs a parent and ends with it.
inline constexpr xt::ui::DialogTemplate kTestDialog{
    DS_SETFONT | DS_CONTROL | WS_CHILD | WS_VISIBLE, 0, 186, 110, "MS Shell Dlg", 8, "", kTestItems};

// One WM_COMMAND the dialog heard: the control's id and its notification code.
using Command = std::pair<int, WORD>;

class TestDialog : public ::testing::Test {
protected:
    void SetUp() override {
        // Set before any window exists, so commands sent during creation are recorded too and then
        // dropped by the clear below.
        log_ = &commands;
        ASSERT_TRUE(xt::ui::RegisterWindowClass("XtTestFrame", DefWindowProcA));
        frame = CreateWindowExA(0, "XtTestFrame", "frame", WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(frame, nullptr);
        dialog = xt::ui::CreateDialogFromTemplate(nullptr, kTestDialog, frame, &Proc, 0);
        ASSERT_NE(dialog, nullptr);
        const char* items[] = {"red", "green", "blue"};
        for (const char* item : items) {
            SendDlgItemMessageA(dialog, kPickCombo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
            SendDlgItemMessageA(dialog, kPickList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
            SendDlgItemMessageA(dialog, kTextCombo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
        }
        // Pending messages are handled before the clear; otherwise a late notification from the
        // setup could count towards the test.
        xt::ui::PumpUntilIdle();
        commands.clear();
    }
    void TearDown() override {
        // A test may have ended the frame itself. Destroying it takes the dialog along.
        if (IsWindow(frame)) DestroyWindow(frame);
        xt::ui::PumpUntilIdle();
        // Comes after the pump, so that Proc still has a valid list for the last messages.
        log_ = nullptr;
    }

    HWND Item(int id) const { return GetDlgItem(dialog, id); }
    // The commands of one control with one code.
    int Count(int id, WORD code) const {
        int n = 0;
        for (const Command& c : commands) n += c.first == id && c.second == code ? 1 : 0;
        return n;
    }

    HWND frame = nullptr;
    HWND dialog = nullptr;
    std::vector<Command> commands;

private:
    // WM_COMMAND carries the control's id in the low word of wParam and the notification code in
    // the high word, which become the pair's first and second.
    static INT_PTR Proc(HWND, UINT msg, WPARAM wParam, LPARAM) {
        if (msg == WM_INITDIALOG) return TRUE;  // the first tab stop gets the focus
        if (msg == WM_COMMAND && log_) log_->emplace_back(LOWORD(wParam), HIWORD(wParam));
        return msg == WM_COMMAND ? TRUE : FALSE;
    }
    static inline std::vector<Command>* log_ = nullptr;
};

}  // namespace xt::test
