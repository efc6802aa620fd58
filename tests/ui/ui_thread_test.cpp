// A dialog on a user-interface thread of its own, driven and read from another thread as the
// frame host drives it: input is posted to the dialog's thread, read-back is sent there.
#include <atomic>

#include "../platform/thread_test_support.h"
#include "test_dialog.h"

namespace xt::test {
namespace {

// Runs the test dialog and its message loop on a second thread while the test thread types into it
// and reads it back. The dialog's thread stores the handle and then sets `ready`, which the test
// awaits before it uses the handle. The third change of the edit sets the flag behind gTyped, and
// `ended` follows the destruction of the windows.
std::atomic<int> gChanges{0};
// Has to point to a flag before typing starts, since CountChanges uses it unchecked.
Flag* gTyped = nullptr;

INT_PTR CountChanges(HWND, UINT msg, WPARAM wParam, LPARAM) {
    if (msg == WM_INITDIALOG) return TRUE;
    // Typing "12a3" gives three changes, because ES_NUMBER refuses the "a". The counter comes last
    // in the condition, so other notifications don't advance it.
    if (msg == WM_COMMAND && LOWORD(wParam) == kDigitsEdit && HIWORD(wParam) == EN_CHANGE && ++gChanges == 3)
        gTyped->Set();
    return FALSE;
}

struct UiThread {
    Flag ready;
    Flag ended;
    std::atomic<HWND> dialog{nullptr};
    DWORD id = 0;

    static DWORD Run(LPVOID p) {
        auto* self = static_cast<UiThread*>(p);
        xt::ui::RegisterWindowClass("XtTestFrame", DefWindowProcA);
        HWND frame = CreateWindowExA(0, "XtTestFrame", "", WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr, nullptr, nullptr);
        HWND dialog = xt::ui::CreateDialogFromTemplate(nullptr, kTestDialog, frame, CountChanges, 0);
        // Stored before `ready` is set, so a waiter finds the final value, null if creation
        // failed.
        self->dialog = dialog;
        self->ready.Set();
        MSG msg;
        while (GetMessageA(&msg, nullptr, 0, 0))
            if (!IsDialogMessageA(dialog, &msg)) DispatchMessageA(&msg);
        // A window can be destroyed only by the thread that created it, so this happens here once
        // WM_QUIT has ended the loop.
        DestroyWindow(frame);
        self->ended.Set();
        return 0;
    }
};

TEST(UiThread, InputFromAnotherThreadIsTakenThereAndReadBack) {
    gChanges = 0;
    Flag typed;
    gTyped = &typed;
    UiThread ui;
    HANDLE thread = CreateThread(nullptr, 0, &UiThread::Run, &ui, 0, &ui.id);
    ASSERT_NE(thread, nullptr);
    // Declared after `typed` and `ui`, so it is destroyed before them, also when an ASSERT leaves
    // early. It waits for `ready` because a message can't be posted to a thread that has no
    // message queue yet.
    const ThreadEnd end(thread, [&ui] {
        if (ui.ready.WaitFor()) PostThreadMessageA(ui.id, WM_QUIT, 0, 0);
    });
    ASSERT_TRUE(ui.ready.WaitFor());
    HWND dialog = ui.dialog;
    ASSERT_NE(dialog, nullptr);
    HWND edit = GetDlgItem(dialog, kDigitsEdit);

    xt::ui::TypeText(edit, "12a3");
    ASSERT_TRUE(typed.WaitFor());
    EXPECT_EQ(xt::ui::ReadText(edit), "123");
    EXPECT_TRUE(xt::ui::ReadState(edit).focused);  // the focus of the dialog's thread
    EXPECT_EQ(GetFocus(), nullptr);                // not this thread's
    const std::string description = xt::ui::DescribeDialog(dialog);
    EXPECT_NE(description.find("101 Edit \"123\" enabled visible focused\n"), std::string::npos) << description;

    PostThreadMessageA(ui.id, WM_QUIT, 0, 0);
    ASSERT_TRUE(ui.ended.WaitFor());
    EXPECT_FALSE(IsWindow(dialog));
    gTyped = nullptr;
}

}  // namespace
}  // namespace xt::test
