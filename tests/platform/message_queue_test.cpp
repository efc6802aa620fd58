/*
 * Checks the per-thread message queue, the apartment kinds and the windows that live on a thread.
 * Most cases run on a new thread of their own, so that the queue, apartment and windows start out
 * empty and go with that thread. RecordingProc notes what is dispatched to a window in the vector
 * its thread's tSeen points to, which lets a test compare what was queued with what reached the
 * window.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/apartment.h"
#include "platform/message.h"
#include "thread_test_support.h"

using xt::test::Flag;
using xt::test::kBoundMs;
using xt::test::RunOnNewThread;

namespace {
// Records what a window procedure was given, in order.
thread_local std::vector<UINT>* tSeen = nullptr;
// Returns the message number plus one, so a sender can tell that the result came from here. A
// thread that has set no tSeen records nothing.
LRESULT RecordingProc(HWND, UINT msg, WPARAM, LPARAM) {
    if (tSeen) tSeen->push_back(msg);
    return static_cast<LRESULT>(msg) + 1;
}
}  // namespace

TEST(MessageQueue, PostThreadMessageNeedsTheTargetsQueue) {
    struct Shared {
        Flag posted, hasQueue;
        DWORD id = 0;
        MSG got{};
    } s;
    HANDLE t = CreateThread(
        nullptr, 0,
        [](LPVOID p) -> DWORD {
            auto* s = static_cast<Shared*>(p);
            // Holds the thread back from its first queue call until the test has tried a post that
            // must fail.
            s->posted.WaitFor();
            MSG m;
            PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE);  // the queue exists from here
            s->hasQueue.Set();
            GetMessageA(&s->got, nullptr, 0, 0);
            return 0;
        },
        &s, 0, &s.id);
    // Frees the thread at both places where it can block: setting posted ends its first wait, and
    // a quit ends GetMessageA. The quit has to wait for hasQueue, because a post fails before the
    // queue exists.
    const xt::test::ThreadEnd end(t, [&s] {
        s.posted.Set();
        if (s.hasQueue.WaitFor()) PostThreadMessageA(s.id, WM_QUIT, 0, 0);
    });
    // The thread is running, but it has made no queue call yet.
    EXPECT_FALSE(PostThreadMessageA(s.id, WM_APP, 1, 2));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_THREAD_ID);
    s.posted.Set();
    ASSERT_TRUE(s.hasQueue.WaitFor());
    EXPECT_TRUE(PostThreadMessageA(s.id, WM_APP, 1, 2));
    EXPECT_EQ(WaitForSingleObject(t, kBoundMs), WAIT_OBJECT_0);
    EXPECT_EQ(s.got.message, WM_APP);
    EXPECT_EQ(s.got.lParam, 2);
    EXPECT_FALSE(PostThreadMessageA(s.id, WM_APP, 0, 0));  // ended: no queue any more
}

TEST(MessageQueue, CoInitializeGivesAQueueAndRecordsTheKind) {
    ASSERT_TRUE(RunOnNewThread([] {
        EXPECT_EQ(xt::CurrentApartment(), xt::Apartment::None);
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        // No peek came first, so the queue must come from CoInitializeEx.
        EXPECT_TRUE(PostThreadMessageA(GetCurrentThreadId(), WM_USER, 0, 0));
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE);
        EXPECT_EQ(CoInitialize(nullptr), RPC_E_CHANGED_MODE);
        EXPECT_EQ(xt::CurrentApartment(), xt::Apartment::MultiThreaded);
        // Two calls balance the two successes, S_OK and S_FALSE. The refused CoInitialize counts
        // for nothing, and after the second call the thread is free to choose the other kind.
        CoUninitialize();
        CoUninitialize();
        EXPECT_EQ(xt::CurrentApartment(), xt::Apartment::None);
        EXPECT_EQ(CoInitialize(nullptr), S_OK);
        EXPECT_EQ(xt::CurrentApartment(), xt::Apartment::SingleThreaded);
        CoUninitialize();
    }));
}

TEST(MessageQueue, PostedMessagesComeFirstInFirstOutThenQuit) {
    ASSERT_TRUE(RunOnNewThread([] {
        std::vector<UINT> seen;
        tSeen = &seen;
        HWND w = xt::CreateWindowWithProc(&RecordingProc);
        ASSERT_NE(w, nullptr);
        PostQuitMessage(3);  // made only once nothing else is queued
        InvalidateRect(w, nullptr, TRUE);
        InvalidateRect(w, nullptr, TRUE);  // one WM_PAINT pending per window
        PostThreadMessageA(GetCurrentThreadId(), WM_APP + 1, 0, 0);
        PostMessageA(w, WM_APP + 2, 0, 0);
        PostThreadMessageA(GetCurrentThreadId(), WM_APP + 3, 0, 0);
        MSG m;
        // With a null window the filter covers window and thread messages alike, so WM_APP + 2 is
        // found first. HWND_THREAD_MESSAGES passes over it, as it was posted to a window, and
        // finds WM_APP + 3. Neither peek removes anything, so the loop below still sees all three.
        EXPECT_TRUE(PeekMessageA(&m, nullptr, WM_APP + 2, WM_APP + 3, PM_NOREMOVE));  // filter range
        EXPECT_EQ(m.message, WM_APP + 2u);
        EXPECT_TRUE(PeekMessageA(&m, HWND_THREAD_MESSAGES, WM_APP + 2, WM_APP + 3, PM_NOREMOVE));
        EXPECT_EQ(m.message, WM_APP + 3u);
        std::vector<UINT> order;
        while (GetMessageA(&m, nullptr, 0, 0)) {
            order.push_back(m.message);
            DispatchMessageA(&m);
        }
        EXPECT_EQ(m.wParam, 3u);
        EXPECT_EQ(order, (std::vector<UINT>{WM_APP + 1, WM_APP + 2, WM_APP + 3}));
        // Quit came before paint here because both wait for an idle queue and quit is first.
        EXPECT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
        EXPECT_EQ(m.message, WM_PAINT);
        DispatchMessageA(&m);
        EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
        // WM_APP + 1 and WM_APP + 3 carry no window, so dispatching them reaches no procedure; the
        // two invalidations gave one paint.
        EXPECT_EQ(seen, (std::vector<UINT>{WM_APP + 2, WM_PAINT}));
        EXPECT_TRUE(DestroyWindow(w));
        // The vector is a local of this lambda, so the thread's pointer to it is dropped first.
        tSeen = nullptr;
    }));
}

TEST(MessageQueue, MsgWaitReportsNewInputWithoutDispatching) {
    ASSERT_TRUE(RunOnNewThread([] {
        HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        MSG m;
        PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE);
        EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, FALSE, 0, QS_ALLINPUT), WAIT_TIMEOUT);
        PostThreadMessageA(GetCurrentThreadId(), WM_USER, 0, 0);
        // A posted message is not paint input, so this wait runs out and leaves the message new
        // for the next one.
        EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, FALSE, 0, QS_PAINT), WAIT_TIMEOUT);
        EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, FALSE, kBoundMs, QS_ALLINPUT), WAIT_OBJECT_0 + 1);
        EXPECT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE));  // still queued; now seen
        // A peek marks the message as seen even when it stays queued, and a plain wait reports
        // only new input. MWMO_INPUTAVAILABLE in the next call reports seen input as well.
        EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, FALSE, 0, QS_ALLINPUT), WAIT_TIMEOUT);
        EXPECT_EQ(MsgWaitForMultipleObjectsEx(1, &event, 0, QS_ALLINPUT, MWMO_INPUTAVAILABLE), WAIT_OBJECT_0 + 1);
        SetEvent(event);
        // Index 0 is the event; index 1, one past the handles, stood for input above.
        EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, FALSE, 0, QS_ALLINPUT), WAIT_OBJECT_0);
        CloseHandle(event);
    }));
}

TEST(Windows, UserDataDestroyAndOwnership) {
    HWND w = nullptr;
    ASSERT_TRUE(RunOnNewThread([&w] {
        w = xt::CreateWindowWithProc(&RecordingProc, 77);
        EXPECT_TRUE(IsWindow(w));
        EXPECT_EQ(GetWindowLongPtrA(w, GWLP_USERDATA), 77);
        EXPECT_EQ(SetWindowLongPtrA(w, GWLP_USERDATA, 78), 77);
        EXPECT_EQ(GetWindowLongPtrA(w, GWLP_USERDATA), 78);
        EXPECT_EQ(SendMessageA(w, WM_USER, 0, 0), static_cast<LRESULT>(WM_USER) + 1);  // direct on its thread
        // The owner waits here while a second thread tries, so the window is certain to exist
        // during the attempt.
        ASSERT_TRUE(RunOnNewThread([w] {
            EXPECT_FALSE(DestroyWindow(w));  // only its owner thread may
            EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
        }));
        EXPECT_TRUE(DestroyWindow(w));
        EXPECT_FALSE(IsWindow(w));
    }));
    EXPECT_FALSE(IsWindow(w));
    EXPECT_FALSE(PostMessageA(w, WM_USER, 0, 0));
}
