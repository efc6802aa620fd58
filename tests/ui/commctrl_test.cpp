// The common controls in a dialog of the tests' own, driven as a person would: the address
// control, the report-view list, the tooltip and the progress bar.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/commctrl.h"
#include "platform/dialog.h"
#include "platform/ui_test.h"

namespace xt::test {
namespace {
// Puts an address control, a report-view list and a progress bar into one dialog, drives them with
// messages and simulated input, and checks both their answers and what they report to the parent.
// The dialog procedure is a plain function, so it records notifications through a global pointer
// that the fixture aims at its own record while a test runs. Simulated input needs the message
// queue pumped until idle before results are read. The tooltip test makes its own window, with the
// address control as the tool.
constexpr int kAddress = 201;
constexpr int kList = 202;
constexpr int kProgress = 203;

// The last four numbers are x, y, width and height in dialog units, not pixels. LVS_SINGLESEL
// makes a pick replace the previous selection, which the row test relies on.
const xt::ui::DialogItem kItems[] = {
    {kAddress, WC_IPADDRESSA, "", WS_VISIBLE | WS_TABSTOP, 0, 4, 4, 80, 12},
    {kList, WC_LISTVIEWA, "", WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS, 0, 4, 20, 150, 80},
    {kProgress, PROGRESS_CLASSA, "", WS_VISIBLE, 0, 4, 104, 150, 8},
};
const xt::ui::DialogTemplate kDialog{WS_VISIBLE | DS_SETFONT, 0, 160, 120, "MS Shell Dlg", 8, "Controls", kItems};

// What the dialog heard from its controls.
struct Heard {
    // The low word is the control's id and the high word its notification code; EnChanges takes
    // them apart.
    std::vector<WPARAM> commands;  // WM_COMMAND wParam
    // Whole copies, because the structure behind a WM_NOTIFY lParam is valid only while the
    // message is being handled.
    std::vector<NMITEMACTIVATE> notes;
};
// Borrowed from the running fixture and null between tests; DialogProc records nothing while it is
// null.
Heard* g_heard = nullptr;

// Answers TRUE to WM_INITDIALOG alone, so the dialog manager sets the first focus. Recorded
// messages still get FALSE and with it their default handling.
INT_PTR DialogProc(HWND, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (!g_heard) return FALSE;
    if (msg == WM_COMMAND) g_heard->commands.push_back(wParam);
    if (msg == WM_NOTIFY) {
        const auto* hdr = reinterpret_cast<const NMHDR*>(lParam);
        // A list view sends these two codes with an NMITEMACTIVATE, which begins with the NMHDR.
        // Other notifications may carry a smaller structure, so the code is tested before the
        // cast.
        if (hdr->code == NM_CLICK || hdr->code == NM_DBLCLK) g_heard->notes.push_back(*reinterpret_cast<const NMITEMACTIVATE*>(lParam));
    }
    return msg == WM_INITDIALOG;
}

class CommonControls : public ::testing::Test {
protected:
    void SetUp() override {
        // Must come before the creation: the dialog procedure already runs during it, and without
        // a record it would answer FALSE to WM_INITDIALOG.
        g_heard = &heard_;
        dialog_ = xt::ui::CreateDialogFromTemplate(nullptr, kDialog, nullptr, DialogProc, 0);
        ASSERT_NE(dialog_, nullptr);
        // Drops whatever the controls reported while being created, so a test starts counting from
        // nothing. The assignment keeps the object in place, so g_heard stays valid.
        heard_ = {};
    }
    void TearDown() override {
        // The window goes first, while the record is still there for anything reported during
        // destruction; the pointer is cleared before the fixture and its record end.
        DestroyWindow(dialog_);
        g_heard = nullptr;
    }
    HWND Item(int id) { return GetDlgItem(dialog_, id); }
    int EnChanges(int id) {
        int n = 0;
        // The comparison adds 0 or 1 per command, so other controls and other codes count for
        // nothing.
        for (WPARAM w : heard_.commands) n += LOWORD(w) == id && HIWORD(w) == EN_CHANGE;
        return n;
    }
    // Inserts the row with its first column, then sets the second column's text in a separate
    // message, as insertion covers subitem 0 only. The insert returns the index used, so the check
    // fails if the row lands elsewhere. A failed ASSERT here leaves this helper, not the calling
    // test.
    void AddRow(int at, const char* name, const char* value, LPARAM param) {
        LVITEMA item{};
        item.mask = LVIF_TEXT | LVIF_PARAM;
        item.iItem = at;
        item.pszText = const_cast<LPSTR>(name);
        item.lParam = param;
        ASSERT_EQ(SendMessageA(Item(kList), LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item)), at);
        item.iSubItem = 1;
        item.pszText = const_cast<LPSTR>(value);
        ASSERT_TRUE(SendMessageA(Item(kList), LVM_SETITEMTEXTA, at, reinterpret_cast<LPARAM>(&item)));
    }
    Heard heard_;
    HWND dialog_ = nullptr;
};

TEST_F(CommonControls, AnAddressTypedReadsBackWithItsFields) {
    struct Case {
        const char* typed;
        // The number of fields that are not blank. Blank ones read as 0 in the address, so "1.2"
        // gives 2 fields and 0x01020000.
        LRESULT fields;
        DWORD address;
        int changes;  // one per digit taken
    };
    // In "192168.1.1" the third digit of 168 has already moved on, so the dot after it, typed in a
    // blank field, must not skip one. "300.4" takes 3 and 0, refuses the next 0, then takes 4:
    // 30.4 with three changes. In "7.\b\b8" the first backspace returns to field one and the
    // second erases the 7, so typing, erasing and typing again make three.
    const Case cases[] = {
        {"10.1.2.3", 4, 0x0A010203, 5},
        {"192168.1.1", 4, 0xC0A80101, 8},  // three digits move on by themselves
        {"1.2", 2, 0x01020000, 2},
        {"300.4", 2, 0x1E040000, 3},        // a digit that would pass 255 is not taken
        {"7.\b\b8", 1, 0x08000000, 3},      // backspace goes back from a blank field
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        SendMessageA(Item(kAddress), IPM_CLEARADDRESS, 0, 0);
        // Emptied after the clearing message, so that changes reported by the clearing are not
        // counted as typing.
        heard_ = {};
        xt::ui::TypeText(Item(kAddress), c.typed);
        ASSERT_TRUE(xt::ui::PumpUntilIdle());
        DWORD address = 0;
        EXPECT_EQ(SendMessageA(Item(kAddress), IPM_GETADDRESS, 0, reinterpret_cast<LPARAM>(&address)), c.fields);
        EXPECT_EQ(address, c.address);
        EXPECT_EQ(EnChanges(kAddress), c.changes);
    }
    SendMessageA(Item(kAddress), IPM_SETADDRESS, 0, MAKEIPADDRESS(10, 0, 0, 254));
    EXPECT_NE(xt::ui::DescribeDialog(dialog_).find("address 10.0.0.254"), std::string::npos);
    SendMessageA(Item(kAddress), IPM_CLEARADDRESS, 0, 0);
    // Starts at a value other than 0, so the check below shows that the control wrote the result.
    DWORD address = 1;
    EXPECT_EQ(SendMessageA(Item(kAddress), IPM_GETADDRESS, 0, reinterpret_cast<LPARAM>(&address)), 0);
    EXPECT_EQ(address, 0u);
    EnableWindow(Item(kAddress), FALSE);  // a disabled control takes nothing
    xt::ui::TypeText(Item(kAddress), "1");
    ASSERT_TRUE(xt::ui::PumpUntilIdle());
    EXPECT_TRUE(SendMessageA(Item(kAddress), IPM_ISBLANK, 0, 0));
}

TEST_F(CommonControls, AClickOnARowSelectsItAndTellsTheParent) {
    HWND list = Item(kList);
    LVCOLUMNA column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
    column.pszText = const_cast<LPSTR>("Name");
    column.cx = 80;
    EXPECT_EQ(SendMessageA(list, LVM_INSERTCOLUMNA, 0, reinterpret_cast<LPARAM>(&column)), 0);
    column.pszText = const_cast<LPSTR>("Value");
    column.fmt = LVCFMT_RIGHT;
    EXPECT_EQ(SendMessageA(list, LVM_INSERTCOLUMNA, 1, reinterpret_cast<LPARAM>(&column)), 1);
    AddRow(0, "a", "1", 100);
    AddRow(1, "b", "2", 200);
    AddRow(2, "c", "3", 300);
    EXPECT_EQ(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0), 3);
    // A search from -1 includes row 0. The later search from 1 looks past row 1, so its -1 shows
    // that no further row is selected.
    EXPECT_EQ(SendMessageA(list, LVM_GETNEXTITEM, WPARAM(-1), LVNI_SELECTED), -1);

    xt::ui::PickItem(list, 1);
    ASSERT_TRUE(xt::ui::PumpUntilIdle());
    EXPECT_EQ(SendMessageA(list, LVM_GETNEXTITEM, WPARAM(-1), LVNI_SELECTED), 1);
    EXPECT_EQ(SendMessageA(list, LVM_GETNEXTITEM, 1, LVNI_SELECTED), -1);
    ASSERT_EQ(heard_.notes.size(), 1u);
    EXPECT_EQ(heard_.notes[0].hdr.code, NM_CLICK);
    EXPECT_EQ(heard_.notes[0].hdr.hwndFrom, list);
    EXPECT_EQ(heard_.notes[0].hdr.idFrom, UINT_PTR(kList));
    EXPECT_EQ(heard_.notes[0].iItem, 1);
    EXPECT_EQ(GetFocus(), list);
    EXPECT_NE(xt::ui::DescribeDialog(dialog_).find("columns [Name|Value] rows [a|1; *b|2; c|3]"), std::string::npos)
        << xt::ui::DescribeDialog(dialog_);

    // A double click where the rows are.
    heard_ = {};
    xt::ui::DoubleClick(list);
    ASSERT_TRUE(xt::ui::PumpUntilIdle());
    ASSERT_FALSE(heard_.notes.empty());
    // Only the last note is compared, since the first press of a double click may be reported as a
    // click of its own.
    EXPECT_EQ(heard_.notes.back().hdr.code, NM_DBLCLK);

    // Found by parameter; texts and images read back.
    LVFINDINFOA find{};
    find.flags = LVFI_PARAM;
    find.lParam = 300;
    EXPECT_EQ(SendMessageA(list, LVM_FINDITEMA, WPARAM(-1), reinterpret_cast<LPARAM>(&find)), 2);
    find.lParam = 400;
    EXPECT_EQ(SendMessageA(list, LVM_FINDITEMA, WPARAM(-1), reinterpret_cast<LPARAM>(&find)), -1);
    LVITEMA item{};
    item.mask = LVIF_IMAGE;
    item.iItem = 2;
    item.iSubItem = 1;
    item.iImage = 4;
    EXPECT_TRUE(SendMessageA(list, LVM_SETITEMA, 0, reinterpret_cast<LPARAM>(&item)));
    // Room for exactly one character and the terminator; cchTextMax counts both.
    char text[2] = {};
    LVITEMA read{};
    // The parameter belongs to the row, so it reads back as 300 even through subitem 1. The text
    // "3" also shows that setting the image alone left it untouched.
    read.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM;
    read.iItem = 2;
    read.iSubItem = 1;
    read.pszText = text;
    read.cchTextMax = sizeof text;
    EXPECT_TRUE(SendMessageA(list, LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&read)));
    EXPECT_STREQ(text, "3");
    EXPECT_EQ(read.iImage, 4);
    EXPECT_EQ(read.lParam, 300);
    const DWORD styles = LVS_EX_FULLROWSELECT | LVS_EX_HEADERDRAGDROP | LVS_EX_SUBITEMIMAGES | LVS_EX_GRIDLINES;
    // A zero wParam applies all of lParam instead of a masked part.
    SendMessageA(list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, styles);
    EXPECT_EQ(DWORD(SendMessageA(list, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0)), styles);
    EXPECT_TRUE(SendMessageA(list, LVM_DELETEALLITEMS, 0, 0));
    EXPECT_EQ(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0), 0);
}

TEST_F(CommonControls, ATooltipKeepsItsToolsTexts) {
    HWND control = Item(kAddress);
    HWND tip = CreateWindowExA(WS_EX_TOPMOST, TOOLTIPS_CLASSA, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP,
                               CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, control, nullptr, nullptr, nullptr);
    ASSERT_NE(tip, nullptr);
    // Returns the previous width, where -1 means that none was set.
    EXPECT_EQ(SendMessageA(tip, TTM_SETMAXTIPWIDTH, 0, 300), -1);
    EXPECT_EQ(SendMessageA(tip, TTM_GETMAXTIPWIDTH, 0, 0), 300);
    TOOLINFOA tool{};
    tool.cbSize = sizeof tool;
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = control;
    tool.lpszText = const_cast<LPSTR>("first");
    EXPECT_TRUE(SendMessageA(tip, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&tool)));
    tool.lpszText = const_cast<LPSTR>("second text");
    SendMessageA(tip, TTM_UPDATETIPTEXTA, 0, reinterpret_cast<LPARAM>(&tool));
    // Six characters and the terminator: "second text" comes back as "second", and the message
    // returns 6.
    char text[7] = {};
    tool.lpszText = text;
    EXPECT_EQ(SendMessageA(tip, TTM_GETTEXTA, sizeof text, reinterpret_cast<LPARAM>(&tool)), 6);
    EXPECT_STREQ(text, "second");  // cut to the buffer the caller gave
    // A structure claiming fewer bytes than the one compiled here is refused, never read past.
    tool.cbSize = 48;
    EXPECT_FALSE(SendMessageA(tip, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&tool)));
    SendMessageA(tip, TTM_DELTOOLA, 0, reinterpret_cast<LPARAM>(&tool));
    // Still 1: with the short size neither the add nor the delete had an effect. The full size
    // must be restored before the tool can be removed.
    EXPECT_EQ(SendMessageA(tip, TTM_GETTOOLCOUNT, 0, 0), 1);
    tool.cbSize = sizeof tool;
    SendMessageA(tip, TTM_DELTOOLA, 0, reinterpret_cast<LPARAM>(&tool));
    EXPECT_EQ(SendMessageA(tip, TTM_GETTOOLCOUNT, 0, 0), 0);
    EXPECT_TRUE(DestroyWindow(tip));
}

TEST_F(CommonControls, AProgressBarKeepsItsColours) {
    HWND bar = Item(kProgress);
    // Each set message returns the colour it replaces: the default at first, then red when green
    // is set. The cast cuts the result to 32 bits for the comparison.
    EXPECT_EQ(COLORREF(SendMessageA(bar, PBM_SETBARCOLOR, 0, RGB(255, 0, 0))), CLR_DEFAULT);
    EXPECT_EQ(COLORREF(SendMessageA(bar, CCM_SETBKCOLOR, 0, RGB(0, 0, 255))), CLR_DEFAULT);
    EXPECT_EQ(COLORREF(SendMessageA(bar, PBM_SETBARCOLOR, 0, RGB(0, 255, 0))), RGB(255, 0, 0));
    EXPECT_EQ(COLORREF(SendMessageA(bar, PBM_GETBARCOLOR, 0, 0)), RGB(0, 255, 0));
    EXPECT_EQ(COLORREF(SendMessageA(bar, PBM_GETBKCOLOR, 0, 0)), RGB(0, 0, 255));
    EXPECT_NE(xt::ui::DescribeDialog(dialog_).find("bar #00FF00 background #0000FF"), std::string::npos);
}
}  // namespace
}  // namespace xt::test
