// The paint pass over a dialog of the tests' own: each control asks the dialog for the colours
// of its kind and state and keeps what it was painted with; an owner-drawn button is drawn by
// the dialog onto its own surface, which reads back pixel by pixel.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "platform/commctrl.h"
#include "platform/dialog.h"
#include "platform/ui_paint.h"
#include "platform/ui_test.h"

namespace xt::test {
namespace {
// Paints a dialog holding controls of several kinds and states, then compares what each control
// recorded, and what its pixels show, with the answers the dialog gave. The fixture makes the
// brushes and a small source bitmap, publishes them through g_painting and then creates the
// dialog, whose procedure uses them while it handles paint messages. GetPaintedColors gives the
// recorded side and PixelOf the drawn side. The pointer has to stay set while the dialog can
// receive messages, so teardown destroys the dialog before it clears the pointer and frees the
// drawing objects.
enum : int {
    kEdit = 101, kReadOnlyEdit, kDisabledEdit, kStatic, kCheckBox, kRadio, kListBox, kPush, kOwnerDrawn, kAddress, kCombo,
    kBitmapStatic,
};
// After the id, class, text, style and extended style come x, y, width and height. The rectangles
// don't overlap, apart from nothing more than shared columns, so a pixel read in one control isn't
// a neighbour's.
const xt::ui::DialogItem kItems[] = {
    {kEdit, "Edit", "e", WS_VISIBLE | WS_TABSTOP, 0, 4, 4, 60, 12},
    {kReadOnlyEdit, "Edit", "r", WS_VISIBLE | ES_READONLY, 0, 4, 18, 60, 12},
    {kDisabledEdit, "Edit", "d", WS_VISIBLE | WS_DISABLED, 0, 4, 32, 60, 12},
    {kStatic, "Static", "s", WS_VISIBLE, 0, 4, 46, 60, 8},
    {kCheckBox, "Button", "c", WS_VISIBLE | BS_AUTOCHECKBOX, 0, 4, 56, 60, 10},
    {kRadio, "Button", "o", WS_VISIBLE | BS_AUTORADIOBUTTON | WS_GROUP, 0, 4, 68, 60, 10},
    {kListBox, "ListBox", "", WS_VISIBLE, 0, 70, 4, 60, 30},
    {kPush, "Button", "p", WS_VISIBLE | BS_PUSHBUTTON, 0, 70, 36, 40, 14},
    {kOwnerDrawn, "Button", "w", WS_VISIBLE | BS_OWNERDRAW | WS_TABSTOP, 0, 70, 52, 20, 10},
    {kAddress, WC_IPADDRESSA, "", WS_VISIBLE, 0, 70, 64, 60, 12},
    {kCombo, "ComboBox", "", WS_VISIBLE | CBS_DROPDOWN, 0, 70, 78, 60, 40},
    {kBitmapStatic, "Static", "", WS_VISIBLE | SS_BITMAP, 0, 4, 80, 20, 10},
};
const xt::ui::DialogTemplate kDialog{WS_VISIBLE | DS_SETFONT, 0, 140, 100, "MS Shell Dlg", 8, "Paint", kItems};

// The colours the dialog answers, one set per WM_CTLCOLOR*.
struct Answer {
    COLORREF text, background, brush;
};
// Within a set the brush differs from the background by one step of blue, as in 0, 0, 201 against
// 0, 0, 200, so a pixel tells which of the two filled it. No colour occurs in two sets, so a
// control that asked with the wrong message is noticed too.
const std::map<UINT, Answer> kAnswers = {
    {WM_CTLCOLOREDIT, {RGB(200, 0, 0), RGB(0, 0, 200), RGB(0, 0, 201)}},
    {WM_CTLCOLORSTATIC, {RGB(0, 200, 0), RGB(200, 200, 0), RGB(200, 200, 1)}},
    {WM_CTLCOLORLISTBOX, {RGB(0, 0, 10), RGB(10, 10, 10), RGB(10, 10, 11)}},
    {WM_CTLCOLORBTN, {RGB(0, 0, 20), RGB(20, 20, 20), RGB(20, 20, 21)}},
    {WM_CTLCOLORDLG, {RGB(0, 0, 30), RGB(30, 30, 30), RGB(30, 30, 31)}},
};

// Shared between the fixture, which owns the brushes and the pattern, and the dialog procedure,
// which uses them and records the draw states.
struct Painting {
    // Keyed by WM_CTLCOLOR* message. SetUp adds a brush for each key of kAnswers, so the
    // procedure's at() finds one for any message it looked up there.
    std::map<UINT, HBRUSH> brushes;
    HWND unanswered = nullptr;   // the dialog leaves this control's colours alone
    std::vector<UINT> drawStates;  // itemState of each WM_DRAWITEM
    HDC pattern = nullptr;         // a 2 by 2 bitmap copied onto the owner-drawn button
};
// The dialog procedure is a plain function without a fixture object, so it reaches the running
// test through this pointer. While it is null the procedure handles nothing.
Painting* g_painting = nullptr;

// Colour messages bring the device context in wParam and the control in lParam. The two colours
// are set on that context, and the brush travels back as the return value itself; FALSE leaves the
// choice to the system.
INT_PTR DialogProc(HWND, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (!g_painting) return FALSE;
    if (auto it = kAnswers.find(msg); it != kAnswers.end()) {
        if (reinterpret_cast<HWND>(lParam) == g_painting->unanswered) return FALSE;
        auto dc = reinterpret_cast<HDC>(wParam);
        SetTextColor(dc, it->second.text);
        SetBkColor(dc, it->second.background);
        return reinterpret_cast<INT_PTR>(g_painting->brushes.at(msg));
    }
    if (msg == WM_DRAWITEM) {
        const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        g_painting->drawStates.push_back(item->itemState);
        HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
        // The fill covers the whole button, so it has to come before the pixel and the bitmap,
        // which it would otherwise paint over.
        FillRect(item->hDC, &item->rcItem, blue);
        DeleteObject(blue);
        SetPixel(item->hDC, 1, 1, RGB(255, 0, 0));
        // Lands on 4,4 to 5,5, so 6,6 keeps the blue of the fill.
        BitBlt(item->hDC, 4, 4, 2, 2, g_painting->pattern, 0, 0, SRCCOPY);
        return TRUE;
    }
    // TRUE for WM_INITDIALOG lets the focus go to the first tab stop, kEdit, so the owner-drawn
    // button starts without it.
    return msg == WM_INITDIALOG;
}

class PaintPass : public ::testing::Test {
protected:
    // The brushes and the pattern are ready before the dialog is created, because its procedure
    // uses them as soon as a paint message arrives.
    void SetUp() override {
        for (const auto& [msg, answer] : kAnswers) painting_.brushes[msg] = CreateSolidBrush(answer.brush);
        painting_.pattern = CreateCompatibleDC(nullptr);
        patternBitmap_ = CreateCompatibleBitmap(painting_.pattern, 2, 2);
        // The bitmap selected before is kept so that TearDown can put it back.
        oldPattern_ = SelectObject(painting_.pattern, patternBitmap_);
        SetPixel(painting_.pattern, 0, 0, RGB(1, 1, 1));
        SetPixel(painting_.pattern, 1, 0, RGB(2, 2, 2));
        SetPixel(painting_.pattern, 0, 1, RGB(3, 3, 3));
        SetPixel(painting_.pattern, 1, 1, RGB(4, 4, 4));
        g_painting = &painting_;
        dialog_ = xt::ui::CreateDialogFromTemplate(nullptr, kDialog, nullptr, DialogProc, 0);
        ASSERT_NE(dialog_, nullptr);
        // The control exists once the dialog does, so the exception can't be named earlier.
        painting_.unanswered = Item(kStatic);
    }
    void TearDown() override {
        DestroyWindow(dialog_);
        g_painting = nullptr;
        for (const auto& [msg, brush] : painting_.brushes) DeleteObject(brush);
        // A bitmap can't be deleted while it is selected into a device context, so the old one
        // goes back first.
        SelectObject(painting_.pattern, oldPattern_);
        DeleteDC(painting_.pattern);
        DeleteObject(patternBitmap_);
    }
    HWND Item(int id) { return GetDlgItem(dialog_, id); }
    // Pending messages are handled first and their draw states dropped, then RDW_UPDATENOW paints
    // the dialog and its children before the call returns. Afterwards drawStates holds the entries
    // of this one pass.
    void Paint() {
        ASSERT_TRUE(xt::ui::PumpUntilIdle());
        painting_.drawStates.clear();
        ASSERT_TRUE(RedrawWindow(dialog_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN));
    }
    // x and y count from the top left corner of the window's own client area, not the dialog's.
    COLORREF PixelOf(HWND hwnd, int x, int y) {
        HDC dc = GetDC(hwnd);
        const COLORREF c = GetPixel(dc, x, y);
        ReleaseDC(hwnd, dc);
        return c;
    }
    Painting painting_;
    HBITMAP patternBitmap_ = nullptr;
    HGDIOBJ oldPattern_ = nullptr;
    HWND dialog_ = nullptr;
};

TEST_F(PaintPass, EachControlKeepsTheColoursItsParentAnsweredForItsKindAndState) {
    Paint();
    struct Case {
        const char* name;
        HWND control;
        UINT message;
    };
    // An edit that is read-only or disabled asks as a static, and so do the check box and the
    // radio button, while the push button has a message of its own. The combo box's edit is
    // reached as its first child, since the dialog's table has no id for it.
    const Case cases[] = {
        {"a writable edit", Item(kEdit), WM_CTLCOLOREDIT},
        {"a read-only edit", Item(kReadOnlyEdit), WM_CTLCOLORSTATIC},
        {"a disabled edit", Item(kDisabledEdit), WM_CTLCOLORSTATIC},
        {"a check box", Item(kCheckBox), WM_CTLCOLORSTATIC},
        {"a radio button", Item(kRadio), WM_CTLCOLORSTATIC},
        {"a list box", Item(kListBox), WM_CTLCOLORLISTBOX},
        {"a push button", Item(kPush), WM_CTLCOLORBTN},
        {"the address control", Item(kAddress), WM_CTLCOLOREDIT},
        {"a drop-down combo box's edit", GetWindow(Item(kCombo), GW_CHILD), WM_CTLCOLOREDIT},
        {"the dialog", dialog_, WM_CTLCOLORDLG},
    };
    // For the writable edit this expects text 200, 0, 0 on background 0, 0, 200, and brush 0, 0,
    // 201 both in the record and at pixel 0,0.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const xt::ui::PaintedColors painted = xt::ui::GetPaintedColors(c.control);
        ASSERT_TRUE(painted.painted);
        EXPECT_EQ(painted.message, c.message);
        const Answer& answer = kAnswers.at(c.message);
        EXPECT_EQ(painted.text, answer.text);
        EXPECT_EQ(painted.background, answer.background);
        EXPECT_EQ(painted.brush, answer.brush);
        EXPECT_EQ(PixelOf(c.control, 0, 0), answer.brush);  // painted with the brush it got
    }
    // A control whose colours the parent leaves keeps the system's.
    const xt::ui::PaintedColors left = xt::ui::GetPaintedColors(Item(kStatic));
    // The question was asked and recorded even though the dialog returned FALSE to it.
    EXPECT_EQ(left.message, WM_CTLCOLORSTATIC);
    EXPECT_EQ(left.text, GetSysColor(COLOR_WINDOWTEXT));
    EXPECT_EQ(left.background, GetSysColor(COLOR_BTNFACE));
    EXPECT_EQ(left.brush, GetSysColor(COLOR_BTNFACE));
    // A control that became read-only asks as a static from the next paint on.
    SendMessageA(Item(kEdit), EM_SETREADONLY, TRUE, 0);
    // The record dates from the last paint, so the new style shows in it after another pass.
    Paint();
    EXPECT_EQ(xt::ui::GetPaintedColors(Item(kEdit)).message, WM_CTLCOLORSTATIC);
}

TEST_F(PaintPass, AnOwnerDrawnButtonsDrawingReadsBackPixelByPixel) {
    Paint();
    ASSERT_EQ(painting_.drawStates.size(), 1u);
    EXPECT_EQ(painting_.drawStates[0] & ODS_FOCUS, 0u);
    HWND button = Item(kOwnerDrawn);
    EXPECT_TRUE(xt::ui::GetPaintedColors(button).painted);
    // The button gets WM_DRAWITEM instead of a colour question, so it counts as painted while its
    // message stays 0.
    EXPECT_EQ(xt::ui::GetPaintedColors(button).message, 0u);
    EXPECT_EQ(PixelOf(button, 0, 0), RGB(0, 0, 255));
    EXPECT_EQ(PixelOf(button, 1, 1), RGB(255, 0, 0));
    EXPECT_EQ(PixelOf(button, 4, 4), RGB(1, 1, 1));
    EXPECT_EQ(PixelOf(button, 5, 4), RGB(2, 2, 2));
    EXPECT_EQ(PixelOf(button, 4, 5), RGB(3, 3, 3));
    EXPECT_EQ(PixelOf(button, 5, 5), RGB(4, 4, 4));
    EXPECT_EQ(PixelOf(button, 6, 6), RGB(0, 0, 255));
    // With the focus it is told so.
    SetFocus(button);
    Paint();
    ASSERT_EQ(painting_.drawStates.size(), 1u);
    EXPECT_EQ(painting_.drawStates[0] & ODS_FOCUS, ODS_FOCUS);
}

// A bitmap static shows its image from its top left corner; the rest of it has the brush its
// parent answered.
TEST_F(PaintPass, ABitmapStaticShowsItsImage) {
    HDC source = CreateCompatibleDC(nullptr);
    HBITMAP image = CreateCompatibleBitmap(source, 2, 2);
    HGDIOBJ old = SelectObject(source, image);
    // Indexed by row first: pixels[0][1], the 6, 6, 6, belongs at x 1, y 0.
    const COLORREF pixels[2][2] = {{RGB(5, 5, 5), RGB(6, 6, 6)}, {RGB(7, 7, 7), RGB(8, 8, 8)}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) SetPixel(source, x, y, pixels[y][x]);
    // A bitmap can be selected into one device context at a time, so it is released here before
    // the control gets it.
    SelectObject(source, old);
    DeleteDC(source);
    HWND control = Item(kBitmapStatic);
    SendMessageA(control, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(image));
    Paint();
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) EXPECT_EQ(PixelOf(control, x, y), pixels[y][x]) << x << "," << y;
    // The image covers 0,0 to 1,1, which makes 2,2 the first pixel on the diagonal outside it.
    EXPECT_EQ(PixelOf(control, 2, 2), kAnswers.at(WM_CTLCOLORSTATIC).brush);
    // The control lets go of the image before it is deleted, so it isn't left with a dead handle.
    SendMessageA(control, STM_SETIMAGE, IMAGE_BITMAP, 0);
    DeleteObject(image);
}

TEST_F(PaintPass, WhatWasDrawnGoesWithTheWindow) {
    Paint();
    HWND edit = Item(kEdit);
    ASSERT_TRUE(xt::ui::GetPaintedColors(edit).painted);
    // Ending the dialog ends its children as well; the edit's handle is kept on purpose to ask
    // about a window that is gone.
    DestroyWindow(dialog_);
    EXPECT_FALSE(xt::ui::GetPaintedColors(edit).painted);
    EXPECT_EQ(GetDC(edit), nullptr);
    // Keeps TearDown from passing on the handle of a window already destroyed.
    dialog_ = nullptr;
}
}  // namespace
}  // namespace xt::test
