// Windows: classes, their family, their end (also from inside their own handler), their longs,
// and sizes that honour a minimum tracking size.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dialog.h"
#include "platform/thread.h"
#include "platform/ui_test.h"

namespace {

// Exercises creation, destruction, sizes, coordinates, window longs and focus, mostly on windows
// of one class whose handler logs to this list. The fixture empties the list and registers the
// class before each test; Make creates the windows and remembers them for teardown. Tests that
// compare the log clear it again after creating their windows, so that it holds just the effects
// of the calls that follow.
std::vector<std::string> gEvents;

// Records its WM_DESTROY by window text; ends itself when clicked; keeps at least 100 x 80.
LRESULT RecordingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        // The text can still be read during WM_DESTROY, which is how the log names the window.
        case WM_DESTROY: gEvents.push_back("destroy " + xt::ui::ReadText(hwnd)); return 0;
        case WM_LBUTTONUP:
            // Sends WM_DESTROY to this window and its descendants before it returns, so their
            // entries precede "gone".
            DestroyWindow(hwnd);
            // The handler runs on after its window ended; the window's calls fail quietly.
            gEvents.push_back(IsWindow(hwnd) ? "still there" : "gone");
            // The style of an ended window reads as 0, logged as "0".
            gEvents.push_back(std::to_string(GetWindowLongPtrA(hwnd, GWL_STYLE)));
            return 0;
        case WM_GETMINMAXINFO: {
            auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
            info->ptMinTrackSize = POINT{100, 80};
            return 0;
        }
        // The low word of lParam is the client width and the high word the height.
        case WM_SIZE: gEvents.push_back("size " + std::to_string(LOWORD(static_cast<DWORD_PTR>(lParam))) + "x" +
                                         std::to_string(HIWORD(static_cast<DWORD_PTR>(lParam))));
            return 0;
        default: return DefWindowProcA(hwnd, msg, wParam, lParam);
    }
}

class Windows : public ::testing::Test {
protected:
    void SetUp() override {
        gEvents.clear();
        ASSERT_TRUE(xt::ui::RegisterWindowClass("XtRecording", RecordingProc));
    }
    void TearDown() override {
        // Children end with their parents, and a window may have ended itself, so handles that are
        // no longer alive are skipped.
        for (HWND w : made)
            if (IsWindow(w)) DestroyWindow(w);
        xt::ui::PumpUntilIdle();
    }
    // Places the window at 10,20 with a size of 150 x 100, relative to the parent if there is one.
    // For a child window the menu argument carries the control id.
    HWND Make(const char* text, HWND parent, int id = 0, DWORD style = WS_VISIBLE) {
        HWND w = CreateWindowExA(0, "XtRecording", text, style | (parent ? WS_CHILD : 0), 10, 20, 150, 100, parent,
                                 reinterpret_cast<HMENU>(static_cast<std::intptr_t>(id)), nullptr, nullptr);
        made.push_back(w);
        return w;
    }
    std::vector<HWND> made;
};

TEST_F(Windows, AWindowEndsFromItsOwnHandlerWithItsChildrenAfterIt) {
    HWND top = Make("top", nullptr);
    HWND child = Make("child", top, 7);
    HWND grandchild = Make("grandchild", child, 8);
    ASSERT_EQ(GetDlgItem(top, 7), child);
    EXPECT_EQ(GetWindow(top, GW_CHILD), child);
    EXPECT_TRUE(IsChild(top, grandchild));
    gEvents.clear();
    xt::ui::Click(top);
    xt::ui::PumpUntilIdle();
    EXPECT_EQ(gEvents, (std::vector<std::string>{"destroy top", "destroy child", "destroy grandchild", "gone", "0"}));
    EXPECT_FALSE(IsWindow(child));
    EXPECT_FALSE(IsWindow(grandchild));
}

TEST_F(Windows, ClassNamesCompareWithoutCase) {
    HWND top = Make("top", nullptr);
    HWND button = CreateWindowExA(0, "bUtToN", "b", WS_CHILD, 0, 0, 10, 10, top, nullptr, nullptr, nullptr);
    ASSERT_NE(button, nullptr);
    char name[16] = {};
    EXPECT_EQ(GetClassNameA(button, name, 4), 3);  // cut to the buffer
    // The class answers with its registered spelling, not the "bUtToN" it was asked for with.
    EXPECT_STREQ(name, "But");
    GetClassNameA(button, name, sizeof name);
    EXPECT_STREQ(name, "Button");
    EXPECT_FALSE(xt::ui::RegisterWindowClass("BUTTON", RecordingProc));
    EXPECT_EQ(GetLastError(), ERROR_CLASS_ALREADY_EXISTS);
    EXPECT_EQ(CreateWindowExA(0, "NoSuchClass", "", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_CANNOT_FIND_WND_CLASS);
    // A WS_CHILD window can't be created without a parent.
    EXPECT_EQ(CreateWindowExA(0, "Button", "", WS_CHILD, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
}

TEST_F(Windows, SizesKeepTheMinimumTrackingSize) {
    HWND top = Make("top", nullptr);
    gEvents.clear();
    // SWP_NOMOVE ignores the 0,0, and without SWP_NOZORDER the HWND_TOPMOST takes effect. The 10 x
    // 10 asked for is raised to the minimum of 100 x 80.
    SetWindowPos(top, HWND_TOPMOST, 0, 0, 10, 10, SWP_NOMOVE | SWP_NOACTIVATE);
    RECT r{};
    GetClientRect(top, &r);
    // A client rectangle starts at 0,0, so right and bottom are the size itself.
    EXPECT_EQ(r.right, 100);
    EXPECT_EQ(r.bottom, 80);
    EXPECT_TRUE(GetWindowLongPtrA(top, GWL_EXSTYLE) & WS_EX_TOPMOST);
    MoveWindow(top, 5, 6, 200, 150, FALSE);
    GetWindowRect(top, &r);
    EXPECT_EQ(r.left, 5);
    // The window rectangle is in screen coordinates: left 5 plus width 200.
    EXPECT_EQ(r.right, 205);
    EXPECT_EQ(gEvents, (std::vector<std::string>{"size 100x80", "size 200x150"}));
}

TEST_F(Windows, CoordinatesMapThroughTheParents) {
    HWND top = Make("top", nullptr);   // at 10,20 on the screen
    HWND child = Make("child", top);   // at 10,20 in top
    POINT p{1, 2};
    ClientToScreen(child, &p);
    // 1 + 10 + 10 across and 2 + 20 + 20 down; going back into top takes off its own 10 and 20,
    // which leaves 11 and 22.
    EXPECT_EQ(p.x, 21);
    EXPECT_EQ(p.y, 42);
    ScreenToClient(top, &p);
    EXPECT_EQ(p.x, 11);
    EXPECT_EQ(p.y, 22);
    POINT q{0, 0};
    MapWindowPoints(child, top, &q, 1);
    EXPECT_EQ(q.x, 10);
    EXPECT_EQ(q.y, 20);
}

TEST_F(Windows, LongsOfAWindowAndOfADialog) {
    HWND top = Make("top", nullptr);
    HWND child = Make("child", top, 42, WS_VISIBLE | WS_TABSTOP);
    EXPECT_EQ(GetDlgCtrlID(child), 42);
    // WS_CHILD was added by Make because a parent was given.
    EXPECT_EQ(GetWindowLongPtrA(child, GWL_STYLE), static_cast<LONG_PTR>(WS_CHILD | WS_VISIBLE | WS_TABSTOP));
    SetWindowLongPtrA(child, GWLP_USERDATA, 99);
    EXPECT_EQ(GetWindowLongPtrA(child, GWLP_USERDATA), 99);
    EXPECT_EQ(GetWindowLongPtrA(child, DWLP_USER), 0);  // only dialogs have these
    // 0 could also be a stored value, so the last error is what tells a refused index.
    EXPECT_EQ(GetLastError(), ERROR_INVALID_INDEX);
    // The inner window has WS_VISIBLE itself, but its parent was made with style 0, and visibility
    // depends on the ancestors too.
    EXPECT_FALSE(IsWindowVisible(Make("hidden parent's child", Make("hidden", top, 1, 0), 2)));
}

TEST_F(Windows, ShowAndEnableReportTheirFormerStateAndDropTheFocus) {
    HWND top = Make("top", nullptr);
    HWND child = Make("child", top, 1);
    SetFocus(child);
    EXPECT_EQ(GetFocus(), child);
    // The result tells whether the window was disabled before, so FALSE means it was enabled.
    // ShowWindow below works the other way round: TRUE means it was visible.
    EXPECT_FALSE(EnableWindow(child, FALSE));  // was enabled
    EXPECT_EQ(GetFocus(), nullptr);
    EXPECT_EQ(SetFocus(child), nullptr);  // a disabled window takes no focus
    EXPECT_EQ(GetFocus(), nullptr);
    EXPECT_TRUE(EnableWindow(child, TRUE));
    // Enabling doesn't bring the focus back, so it is set again before the hiding is tested.
    SetFocus(child);
    EXPECT_TRUE(ShowWindow(child, SW_HIDE));
    EXPECT_EQ(GetFocus(), nullptr);
    EXPECT_FALSE(ShowWindow(child, SW_SHOWNOACTIVATE));
    EXPECT_TRUE(IsWindowVisible(child));
}

}  // namespace
