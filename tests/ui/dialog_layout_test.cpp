// Dialogs from templates: where their controls land, in pixels from dialog units.
#include "platform/gdi.h"
#include "test_dialog.h"

namespace xt::test {
namespace {

using DialogLayout = TestDialog;

// Checks what a dialog template turns into: control rectangles in pixels, children in template
// order with their class, id, text and font, and the first focus. Other tests cover a creation
// that fails halfway, the lookup of a template by number in a module's resources, and when a
// window still has painting to do. Tests on the shared dialog use the fixture, while the others
// create a frame or window themselves and destroy it at the end.
RECT InDialog(HWND dialog, HWND item) {
    RECT r{};
    GetWindowRect(item, &r);
    // A RECT has the layout of two POINTs, so a count of 2 converts both corners. The null source
    // window stands for the screen.
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

TEST_F(DialogLayout, ControlRectanglesArePixelsFromDialogUnits) {
    // Base units 6 x 13: x * 6 / 4 and y * 13 / 8, each rounded to the nearest.
    struct Case {
        int id;
        RECT pixels;
    };
    const Case cases[] = {
        {kNameLabel, {11, 15, 11 + 60, 15 + 13}},    // 7,9 40x8: 10.5 -> 11, 14.625 -> 15, 60, 13
        {kDigitsEdit, {75, 11, 75 + 90, 11 + 20}},   // 50,7 60x12: 11.375 -> 11, 19.5 -> 20
        {IDCANCEL, {195, 146, 195 + 75, 146 + 23}},  // 130,90 50x14: 146.25 -> 146, 22.75 -> 23
    };
    for (const Case& c : cases) {
        const RECT r = InDialog(dialog, Item(c.id));
        EXPECT_EQ(r.left, c.pixels.left) << c.id;
        EXPECT_EQ(r.top, c.pixels.top) << c.id;
        EXPECT_EQ(r.right, c.pixels.right) << c.id;
        EXPECT_EQ(r.bottom, c.pixels.bottom) << c.id;
    }
    RECT client{};
    GetClientRect(dialog, &client);
    EXPECT_EQ(client.right, 279);   // 186 * 6 / 4
    EXPECT_EQ(client.bottom, 179);  // 110 * 13 / 8 = 178.75
    // These are the label's edges, not a position and size: 17 * 13 / 8 = 27.625 gives 28, the
    // same bottom as 15 + 13 above.
    RECT units{7, 9, 47, 17};
    ASSERT_TRUE(MapDialogRect(dialog, &units));
    EXPECT_EQ(units.left, 11);
    EXPECT_EQ(units.bottom, 28);
    // The low word is the horizontal unit and the high word the vertical one.
    EXPECT_EQ(GetDialogBaseUnits(), static_cast<LONG>(MAKELONG(6, 13)));
}

TEST_F(DialogLayout, ItemsAreChildrenWithTheirClassIdAndTextInTemplateOrder) {
    char name[32] = {};
    // Walks the children from first to last next to the template's items. The null after the loop
    // shows that no extra child was created.
    HWND child = GetWindow(dialog, GW_CHILD);
    for (const xt::ui::DialogItem& item : kTestItems) {
        ASSERT_NE(child, nullptr);
        EXPECT_EQ(GetDlgCtrlID(child), item.id);
        GetClassNameA(child, name, sizeof name);
        EXPECT_EQ(std::string_view(name), item.className);
        EXPECT_EQ(GetParent(child), dialog);
        child = GetWindow(child, GW_HWNDNEXT);
    }
    EXPECT_EQ(child, nullptr);
    EXPECT_EQ(xt::ui::ReadText(Item(kNameLabel)), "Name:");
    // The dialog and every control were given the dialog font.
    const auto font = reinterpret_cast<LRESULT>(GetStockObject(DEFAULT_GUI_FONT));
    EXPECT_EQ(SendMessageA(dialog, WM_GETFONT, 0, 0), font);
    for (const xt::ui::DialogItem& item : kTestItems) EXPECT_EQ(SendMessageA(Item(item.id), WM_GETFONT, 0, 0), font) << item.id;
    EXPECT_EQ(GetWindowLongPtrA(Item(kDigitsEdit), GWL_STYLE) & (WS_CHILD | ES_NUMBER), WS_CHILD | ES_NUMBER);
    EXPECT_EQ(GetFocus(), Item(kDigitsEdit));  // WM_INITDIALOG answered TRUE
}

TEST(DialogCreation, AClassIdItemWithoutItsHostFailsCleanly) {
    // Nothing in this program registers the control host's class.
    const xt::ui::DialogItem items[] = {
        {1, "Edit", "", WS_VISIBLE, 0, 0, 0, 10, 10},
        {2, "{0B53A1FA-A4F0-41E2-87CA-D310C439F236}", "", WS_VISIBLE, 0, 0, 20, 10, 10},
    };
    const xt::ui::DialogTemplate hosted{WS_CHILD, 0, 50, 50, "MS Shell Dlg", 8, "", items};
    // Several tests register this class name and each expects success, so the call must accept a
    // repeated registration when they run in one process.
    ASSERT_TRUE(xt::ui::RegisterWindowClass("XtTestFrame", DefWindowProcA));
    HWND frame = CreateWindowExA(0, "XtTestFrame", "", 0, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
    // Static, so that the lambda can use it without a capture and still convert to a plain dialog
    // procedure. It is set to 0 again below because a static keeps its value when the test is
    // repeated.
    static int initDialogs = 0;
    initDialogs = 0;
    auto proc = [](HWND, UINT msg, WPARAM, LPARAM) -> INT_PTR {
        initDialogs += msg == WM_INITDIALOG ? 1 : 0;
        return FALSE;
    };
    EXPECT_EQ(xt::ui::CreateDialogFromTemplate(nullptr, hosted, frame, proc, 0), nullptr);
    // The error must still be that of the missing class, even though the half-built dialog was
    // torn down after it.
    EXPECT_EQ(GetLastError(), ERROR_CANNOT_FIND_WND_CLASS);
    EXPECT_EQ(GetWindow(frame, GW_CHILD), nullptr);  // the dialog and its first item are gone
    // The failure comes before WM_INITDIALOG, so the procedure never sees a dialog with controls
    // missing.
    EXPECT_EQ(initDialogs, 0);
    DestroyWindow(frame);
}

}  // namespace
}  // namespace xt::test

namespace xt::test {
namespace {

// Answers WM_INITDIALOG with FALSE after giving the focus to the second edit itself.
INT_PTR FocusesItself(HWND dialog, UINT msg, WPARAM, LPARAM) {
    if (msg != WM_INITDIALOG) return FALSE;
    // The focus is set first; the FALSE that follows tells the dialog manager not to move it to
    // the first tab stop.
    SetFocus(GetDlgItem(dialog, kReadOnlyEdit));
    return FALSE;
}

TEST(DialogCreation, AnInitAnswerOfFalseLeavesTheFocusWhereTheProcedurePutIt) {
    ASSERT_TRUE(xt::ui::RegisterWindowClass("XtTestFrame", DefWindowProcA));
    HWND frame = CreateWindowExA(0, "XtTestFrame", "", WS_VISIBLE, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
    HWND dialog = xt::ui::CreateDialogFromTemplate(nullptr, kTestDialog, frame, FocusesItself, 0);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(GetFocus(), GetDlgItem(dialog, kReadOnlyEdit));
    EXPECT_TRUE(IsWindowVisible(dialog));  // the template has WS_VISIBLE
    // Destroying the frame takes the dialog with it, and the focus, which was on one of the
    // dialog's controls, ends up nowhere.
    DestroyWindow(frame);
    EXPECT_EQ(GetFocus(), nullptr);
    EXPECT_FALSE(IsWindow(dialog));
}

// Keeps the count in the window's own user data, which starts at 0. The message must still go on
// to DefWindowProcA, which validates the window; otherwise WM_PAINT would stay pending.
LRESULT CountPaints(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_PAINT) SetWindowLongPtrA(hwnd, GWLP_USERDATA, GetWindowLongPtrA(hwnd, GWLP_USERDATA) + 1);
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

TEST(Painting, RedrawAndUpdateLeaveNothingToPaint) {
    ASSERT_TRUE(xt::ui::RegisterWindowClass("XtPaintCounter", CountPaints));
    HWND w = CreateWindowExA(0, "XtPaintCounter", "", WS_VISIBLE, 0, 0, 50, 50, nullptr, nullptr, nullptr, nullptr);
    MSG msg{};
    RedrawWindow(w, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE);
    // PM_NOREMOVE only looks: the same question can be asked again after the update.
    EXPECT_TRUE(PeekMessageA(&msg, w, WM_PAINT, WM_PAINT, PM_NOREMOVE));  // waits for the queue
    UpdateWindow(w);
    EXPECT_FALSE(PeekMessageA(&msg, w, WM_PAINT, WM_PAINT, PM_NOREMOVE));
    InvalidateRect(w, nullptr, TRUE);
    RedrawWindow(w, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    EXPECT_FALSE(PeekMessageA(&msg, w, WM_PAINT, WM_PAINT, PM_NOREMOVE));
    InvalidateRect(w, nullptr, TRUE);
    xt::ui::PumpUntilIdle();  // WM_PAINT reaches the procedure once
    // The expected total is 1, so UpdateWindow and RDW_UPDATENOW must clear the pending area
    // without reaching this procedure; the one call comes from the pump.
    EXPECT_EQ(GetWindowLongPtrA(w, GWLP_USERDATA), 1);
    DestroyWindow(w);
}

}  // namespace
}  // namespace xt::test

namespace xt::test {
namespace {

const xt::DialogResource kDialogs[] = {{7, &kTestDialog}};
const xt::ResourceTable kTable{{}, {}, kDialogs};

INT_PTR TakesInit(HWND dialog, UINT msg, WPARAM, LPARAM init) {
    // The last argument of CreateDialogParamA arrives as this message's lParam. It is kept in the
    // dialog's user slot, where the test finds 1234 again.
    if (msg == WM_INITDIALOG) SetWindowLongPtrA(dialog, DWLP_USER, init);
    return FALSE;
}

TEST(DialogCreation, ATemplateIsFoundInTheModulesResourceTableByItsNumber) {
    // Any address inside this program identifies its module, so the test's own function serves.
    HMODULE module = xt::ModuleFromAddress(reinterpret_cast<const void*>(&TakesInit));
    ASSERT_NE(module, nullptr);
    xt::AttachResources(module, &kTable);
    // The very template registered under 7 comes back, not a copy; 8 has no entry and gives null.
    EXPECT_EQ(xt::ui::FindDialogTemplate(module, 7), &kTestDialog);
    EXPECT_EQ(xt::ui::FindDialogTemplate(module, 8), nullptr);
    ASSERT_TRUE(xt::ui::RegisterWindowClass("XtTestFrame", DefWindowProcA));
    HWND frame = CreateWindowExA(0, "XtTestFrame", "", WS_VISIBLE, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
    HWND dialog = CreateDialogParamA(module, MAKEINTRESOURCEA(7), frame, TakesInit, 1234);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(GetWindowLongPtrA(dialog, DWLP_USER), 1234);
    EXPECT_EQ(GetParent(dialog), frame);
    EXPECT_EQ(CreateDialogParamA(module, MAKEINTRESOURCEA(8), frame, TakesInit, 0), nullptr);
    // An unknown number has its own error, distinct from the missing window class in the earlier
    // test.
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
    DestroyWindow(frame);
    // The table was attached to the module, which outlives the test, so it is detached again for
    // later lookups.
    xt::AttachResources(module, nullptr);
}

}  // namespace
}  // namespace xt::test
