// A user interface's parameter controls in the colours of their status after a paint pass, the
// status markers beside them (made on the first show, rewritten only when their text changes),
// owner-drawn check boxes and radio buttons read back pixel by pixel, the value remembered when
// a control gets the focus, and a change of the ambient back colour.
#include "dialog_ui_fixture.h"

namespace xt::test {
namespace {

using Ui = CDialogTestUi;

constexpr COLORREF kRed = 0x0000FF;
constexpr COLORREF kBlue = 0xFF0000;
constexpr COLORREF kOrange = 0x007FFF;

class DialogColorsTest : public DialogUiTest {
protected:
    HWND Marker(int row) { return FromFrame<HWND>([&] { return ui_->Row(row).m_hWndMarker; }); }
    // A window's rectangle in the dialog's client coordinates.
    RECT InDialog(HWND hwnd) {
        RECT rect{};
        OnFrame([&] {
            GetWindowRect(hwnd, &rect);
            POINT origin{0, 0};
            ClientToScreen(dialog_, &origin);
            rect = RECT{rect.left - origin.x, rect.top - origin.y, rect.right - origin.x, rect.bottom - origin.y};
        });
        return rect;
    }
    int ChildCount() {
        return FromFrame<int>([&] {
            int n = 0;
            for (HWND child = GetWindow(dialog_, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) ++n;
            return n;
        });
    }
    // The button answers BM_GETCHECK with `check` from now on, as a button keeping its state would.
    void AnswerCheck(int id, LRESULT check);
    COLORREF PixelOf(HWND hwnd, int x, int y) {
        return FromFrame<COLORREF>([&] {
            HDC dc = GetDC(hwnd);
            const COLORREF colour = GetPixel(dc, x, y);
            ReleaseDC(hwnd, dc);
            return colour;
        });
    }
};

// Every control's colours and its marker after a paint pass, by dialog type and status.
TEST_F(DialogColorsTest, ControlsAreBrushedInTheColoursOfTheirStatus) {
    const COLORREF window = GetSysColor(COLOR_WINDOW);
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    const COLORREF text = GetSysColor(COLOR_WINDOWTEXT);
    const COLORREF gray = GetSysColor(COLOR_GRAYTEXT);
    struct Case {
        const char* what;
        DWORD dialogType;
        int row;
        int control;
        DWORD status;
        COLORREF text, background;
        const char* marker;  // nullptr: the row has no marker
        COLORREF markerColour;
        DWORD displayFlags = 0;
    };
    const Case cases[] = {
        {"invalid edit", DLGTYPE_OFFLINE, Ui::kRowA, Ui::kEditA, 5, kRed, window, "!", kRed},
        {"read-only edit", DLGTYPE_OFFLINE, Ui::kRowA, Ui::kEditA, 0, text, face, "", gray},
        {"unread in an online dialog", DLGTYPE_ONLINE, Ui::kRowA, Ui::kEditA, 0x401, text, window, "?", kOrange},
        {"unread in an offline dialog", DLGTYPE_OFFLINE, Ui::kRowA, Ui::kEditA, 0x401, text, window, "", text},
        {"unread in a mixed dialog", DLGTYPE_MIXED, Ui::kRowA, Ui::kEditA, 0x401, text, window, "", text},
        {"unread in a mixed dialog, marked", DLGTYPE_MIXED, Ui::kRowA, Ui::kEditA, 0x401, text, window, "?", kOrange,
         DISPFLAG_UNREAD_MARK},
        {"changed and unread", DLGTYPE_ONLINE, Ui::kRowA, Ui::kEditA, 0x403, kBlue, window, "*", kBlue},
        {"changed list box", DLGTYPE_OFFLINE, Ui::kRowList, Ui::kList, 3, kBlue, window, "*", kBlue},
        {"colours left alone", DLGTYPE_OFFLINE, Ui::kRowOwnColors, Ui::kOwnColors, 5, text, window, nullptr, 0,
         DISPFLAG_SYSTEM_COLORS},
        {"outside the map", DLGTYPE_OFFLINE, -1, Ui::kUnmapped, 0, text, window, nullptr, 0},
    };
    OpenUi();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UseDialogType(c.dialogType);
        if (c.row >= 0) {
            OnFrame([&] { ui_->Row(c.row).m_dwDisplayFlags = c.displayFlags; });
            UseStatus(c.row, c.status);
        }
        Paint();
        const xt::ui::PaintedColors painted = xt::ui::GetPaintedColors(Item(c.control));
        EXPECT_EQ(c.text, painted.text);
        EXPECT_EQ(c.background, painted.background);
        EXPECT_EQ(c.background, painted.brush);
        if (!c.marker) continue;
        const HWND marker = Marker(c.row);
        ASSERT_TRUE(marker);
        EXPECT_EQ(c.marker, xt::ui::ReadText(marker));
        EXPECT_EQ(c.markerColour, xt::ui::GetPaintedColors(marker).text);
        EXPECT_EQ(face, xt::ui::GetPaintedColors(marker).brush);
    }
}

// A disabled read-only field keeps its "?" visible while its value is unread, and only then.
TEST_F(DialogColorsTest, ADisabledReadOnlyFieldKeepsItsUnreadMarkVisible) {
    OpenUi();
    UseDialogType(DLGTYPE_ONLINE);
    OnFrame([&] { EnableWindow(Item(Ui::kField), FALSE); });
    const HWND marker = Marker(Ui::kRowField);
    ASSERT_TRUE(marker);
    UseStatus(Ui::kRowField, 0x400);
    Paint();
    EXPECT_TRUE(xt::ui::ReadState(marker).enabled);
    EXPECT_EQ("?", xt::ui::ReadText(marker));
    UseStatus(Ui::kRowField, 0x402);
    Paint();
    EXPECT_FALSE(xt::ui::ReadState(marker).enabled);
    EXPECT_EQ("*", xt::ui::ReadText(marker));
    // Enabled again, it is painted in its row's colours with its marker enabled.
    OnFrame([&] { EnableWindow(Item(Ui::kField), TRUE); });
    UseStatus(Ui::kRowField, 0x400);
    Paint();
    EXPECT_TRUE(xt::ui::ReadState(marker).enabled);
    EXPECT_EQ(GetSysColor(COLOR_BTNFACE), xt::ui::GetPaintedColors(Item(Ui::kField)).brush);
}

std::atomic<int> g_markerTexts{0};
WNDPROC g_staticProc = nullptr;
LRESULT CountsTexts(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_SETTEXT) ++g_markerTexts;
    return CallWindowProcA(g_staticProc, hwnd, msg, wParam, lParam);
}

// A marker's text is written only when it changes.
TEST_F(DialogColorsTest, AMarkerIsRewrittenOnlyWhenItsTextChanges) {
    OpenUi();
    const HWND marker = Marker(Ui::kRowA);
    ASSERT_TRUE(marker);
    g_markerTexts = 0;
    OnFrame([&] {
        g_staticProc = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrA(marker, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CountsTexts)));
    });
    UseStatus(Ui::kRowA, 5);
    Paint();
    Paint();
    EXPECT_EQ(1, g_markerTexts.load());
    UseStatus(Ui::kRowA, 7);  // another row, the same mark
    Paint();
    EXPECT_EQ(1, g_markerTexts.load());
    UseStatus(Ui::kRowA, 3);
    Paint();
    EXPECT_EQ(2, g_markerTexts.load());
    EXPECT_EQ("*", xt::ui::ReadText(marker));
}

// Markers are made on the first show only: beside the control, as high as the dialog font's
// text and half as wide, centred on it; rows without control or without marker wish get none.
TEST_F(DialogColorsTest, MarkersAreMadeOnceBesideTheirControls) {
    OpenUi();
    constexpr int h = xt::ui::kDialogFontHeight;
    for (int row : {Ui::kRowA, Ui::kRowB, Ui::kRowField, Ui::kRowList, Ui::kRowOwnColors}) {
        SCOPED_TRACE(row);
        const HWND marker = Marker(row);
        ASSERT_TRUE(marker);
        const RECT control = InDialog(FromFrame<HWND>([&] { return ui_->Row(row).m_hWndCtrl; }));
        const RECT rect = InDialog(marker);
        EXPECT_EQ(control.right + h / 4, rect.left);
        EXPECT_EQ(control.top + (control.bottom - control.top - h) / 2, rect.top);
        EXPECT_EQ(h / 2, rect.right - rect.left);
        EXPECT_EQ(h, rect.bottom - rect.top);
        EXPECT_TRUE(xt::ui::ReadState(marker).visible);
    }
    for (int row : {Ui::kRowUnknown, Ui::kRowCheck, Ui::kRowRadio}) EXPECT_EQ(nullptr, Marker(row)) << row;
    const int children = ChildCount();
    const HWND first = Marker(Ui::kRowA);
    OnFrame([&] {
        ShowWindow(dialog_, SW_HIDE);
        ShowWindow(dialog_, SW_SHOW);
    });
    EXPECT_EQ(children, ChildCount());
    EXPECT_EQ(first, Marker(Ui::kRowA));
}

LRESULT g_check = BST_UNCHECKED;
WNDPROC g_buttonProc = nullptr;
LRESULT AnswersCheck(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == BM_GETCHECK) return g_check;
    return CallWindowProcA(g_buttonProc, hwnd, msg, wParam, lParam);
}

void DialogColorsTest::AnswerCheck(int id, LRESULT check) {
    g_check = check;
    OnFrame([&] {
        g_buttonProc = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrA(Item(id), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&AnswersCheck)));
    });
}

// The system's check-box bitmap: its glyph size and its pixels.
struct Glyphs {
    Glyphs() {
        bitmap = LoadBitmapA(nullptr, MAKEINTRESOURCEA(OBM_CHECKBOXES));
        BITMAP bm{};
        GetObjectA(bitmap, sizeof(bm), &bm);
        w = bm.bmWidth / 4;
        h = bm.bmHeight / 3;
        dc = CreateCompatibleDC(nullptr);
        old = SelectObject(dc, bitmap);
    }
    ~Glyphs() {
        SelectObject(dc, old);
        DeleteDC(dc);
        DeleteObject(bitmap);
    }
    COLORREF At(int x, int y) const { return GetPixel(dc, x, y); }
    HBITMAP bitmap;
    HDC dc;
    HGDIOBJ old;
    int w = 0, h = 0;
};

// An indeterminate owner-drawn check box shows the third glyph of the third row, its white in
// the row's fill and its black in the row's ink.
TEST_F(DialogColorsTest, AnIndeterminateCheckBoxShowsItsGlyphInTheStatusColours) {
    OpenUi();
    AnswerCheck(Ui::kCheck, BST_INDETERMINATE);
    // Fill: the button face (not the glyph's white); ink: red.
    OnFrame([&] { ui_->Row(Ui::kRowCheck).m_dwDisplayFlags = DISPFLAG_OWNERDRAW_CHECK | DISPFLAG_BTNFACE; });
    UseStatus(Ui::kRowCheck, 5);
    Paint();
    const HWND button = Item(Ui::kCheck);
    RECT client{};
    GetClientRect(button, &client);
    const Glyphs glyphs;
    ASSERT_GT(glyphs.w, 0);
    const int top = (client.bottom - glyphs.w) / 2;
    int inked = 0;
    for (int y = 0; y < glyphs.h; ++y)
        for (int x = 0; x < glyphs.w; ++x) {
            const COLORREF source = glyphs.At(2 * glyphs.w + x, 2 * glyphs.h + y);
            const COLORREF expected =
                source == RGB(255, 255, 255) ? GetSysColor(COLOR_BTNFACE) : source == RGB(0, 0, 0) ? kRed : source;
            inked += expected == kRed;
            ASSERT_EQ(expected, PixelOf(button, x, top + y)) << x << "," << y;
        }
    EXPECT_GT(inked, 0);
}

// A radio button's corners outside its circle take the item's background; inside, the fill.
TEST_F(DialogColorsTest, ARadioButtonsCornersTakeTheItemBackground) {
    OpenUi();
    AnswerCheck(Ui::kRadio, BST_UNCHECKED);
    UseStatus(Ui::kRowRadio, 5);
    Paint();
    const HWND button = Item(Ui::kRadio);
    RECT client{};
    GetClientRect(button, &client);
    const Glyphs glyphs;
    const int top = (client.bottom - glyphs.w) / 2;
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    for (POINT corner : {POINT{0, 0}, POINT{glyphs.w - 1, 0}, POINT{0, glyphs.h - 1}, POINT{glyphs.w - 1, glyphs.h - 1}})
        EXPECT_EQ(face, PixelOf(button, corner.x, top + corner.y)) << corner.x << "," << corner.y;
    EXPECT_EQ(GetSysColor(COLOR_WINDOW), PixelOf(button, glyphs.w / 2, top + glyphs.h / 2));
    EXPECT_EQ(kRed, PixelOf(button, glyphs.w / 2, top));  // the circle's top
}

// A focused item has a dotted black frame around its label; an unfocused one none.
TEST_F(DialogColorsTest, AFocusedItemHasTheDottedFrameAroundItsLabel) {
    OpenUi();
    AnswerCheck(Ui::kCheck, BST_CHECKED);
    const HWND button = Item(Ui::kCheck);
    RECT client{};
    GetClientRect(button, &client);
    const Glyphs glyphs;
    const int labelHeight = xt::ui::kDialogFontHeight;
    const int left = glyphs.w + 4;
    const int top = (client.bottom - labelHeight) / 2 - 2;
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    FocusTo(Ui::kCheck);
    Paint();
    EXPECT_EQ(RGB(0, 0, 0), PixelOf(button, left, top));
    EXPECT_EQ(face, PixelOf(button, left + 1, top));
    EXPECT_EQ(RGB(0, 0, 0), PixelOf(button, left + 2, top));
    FocusTo(Ui::kEditA);
    Paint();
    EXPECT_EQ(face, PixelOf(button, left, top));
    EXPECT_EQ(face, PixelOf(button, left + 2, top));
}

// The value of the edit or combo box that got the focus is kept with its control id.
TEST_F(DialogColorsTest, TheFocusedEditsTextIsKept) {
    OpenUi();
    OnFrame([&] { SetWindowTextA(Item(Ui::kEditB), "abc"); });
    FocusTo(Ui::kEditB);
    EXPECT_EQ("bstr:abc", FromFrame<std::string>([&] { return Describe(ui_->m_vFocusValue); }));
    EXPECT_EQ(Ui::kEditB, FromFrame<int>([&] { return ui_->m_nFocusCtrlId; }));
    FocusTo(Ui::kList);
    EXPECT_EQ(Ui::kList, FromFrame<int>([&] { return ui_->m_nFocusCtrlId; }));
    EXPECT_EQ("empty", FromFrame<std::string>([&] { return Describe(ui_->m_vFocusValue); }));
}

// A change of the ambient back colour gives a new background brush and repaints the dialog;
// another ambient property changes nothing.
TEST_F(DialogColorsTest, AnAmbientBackColourChangeGivesANewBrushAndARepaint) {
    OpenUi();
    CComPtr<IXtInPlaceControl> control;
    OnFrame([&] { ui_->ControllingUnknown()->QueryInterface(IXtInPlaceControl::iid, reinterpret_cast<void**>(&control)); });
    ASSERT_TRUE(control);
    const HBRUSH before = FromFrame<HBRUSH>([&] { return ui_->m_hBackgroundBrush.get(); });
    const int paints = FromFrame<int>([&] { return ui_->DialogPaints(); });
    const int changes = CAmbientRecorder::Changes().load();
    EXPECT_EQ(S_OK, FromFrame<HRESULT>([&] { return control->OnAmbientPropertyChange(-700); }));
    EXPECT_EQ(before, FromFrame<HBRUSH>([&] { return ui_->m_hBackgroundBrush.get(); }));
    EXPECT_EQ(paints, FromFrame<int>([&] { return ui_->DialogPaints(); }));
    EXPECT_EQ(S_OK, FromFrame<HRESULT>([&] { return control->OnAmbientPropertyChange(DISPID_AMBIENT_BACKCOLOR); }));
    const HBRUSH after = FromFrame<HBRUSH>([&] { return ui_->m_hBackgroundBrush.get(); });
    EXPECT_NE(before, after);
    EXPECT_NE(nullptr, after);
    EXPECT_LT(paints, FromFrame<int>([&] { return ui_->DialogPaints(); }));
    // The hosted control is told the dialog's background too: the button face.
    EXPECT_EQ(changes + 1, CAmbientRecorder::Changes().load());
    EXPECT_EQ(static_cast<LONG>(xt::ui::kAmbientButtonFace), CAmbientRecorder::Colour().load());
    OnFrame([&] { control.Release(); });
}

}  // namespace
}  // namespace xt::test
