/*
 * Checks that timers fire on the thread that set them, at most once however many periods have
 * passed, and not after they are killed. Time is moved by hand through a TestClock, which each
 * test creates before it sets a timer. One test sets its timer on a loop thread and has that
 * thread drain its queue after each step; the other stays on its own thread and lets a pumping
 * wait dispatch the window's timer. Both count through the same two globals, so each test resets
 * the count first.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "platform/clock.h"
#include "platform/message.h"
#include "platform/pumping_wait.h"
#include "thread_test_support.h"

using xt::test::LoopThread;

namespace {
// Atomic because the callback may run on a loop thread while the test's thread reads the result.
std::atomic<int> gFired{0};
std::atomic<DWORD> gFiredOn{0};
void CountingProc(HWND, UINT msg, UINT_PTR, DWORD) {
    if (msg != WM_TIMER) return;
    gFiredOn = GetCurrentThreadId();
    ++gFired;
}
LRESULT CountingWndProc(HWND, UINT msg, WPARAM id, LPARAM) {
    // Only id 7, the one the window test sets, is counted; the window is dropped because the
    // counter does not use it.
    if (msg == WM_TIMER && id == 7) CountingProc(nullptr, msg, id, 0);
    return 0;
}

// Has the loop thread dispatch everything it has queued now, due timers included.
void Settle(DWORD thread) {
    // A failed assertion here returns from Settle only, so the calling test still goes on.
    ASSERT_EQ(xt::RunOnThread(thread,
                              [] {
                                  MSG m;
                                  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
                                  return S_OK;
                              }),
              S_OK);
}
}  // namespace

TEST(Timers, ThreadTimerFiresOnItsOwnerUntilKilled) {
    xt::TestClock clock;
    gFired = 0;
    LoopThread owner;
    UINT_PTR id = 0;
    ASSERT_EQ(xt::RunOnThread(owner.Id(), [&id] {
                  // With no window the requested id 0 is not kept; the returned id is the one
                  // KillTimer needs.
                  id = SetTimer(nullptr, 0, 2000, &CountingProc);
                  return S_OK;
              }),
              S_OK);
    ASSERT_NE(id, 0u);
    // One millisecond short of the 2000 ms period, so nothing may fire yet.
    clock.Advance(1999);
    Settle(owner.Id());
    EXPECT_EQ(gFired, 0);
    for (int expected = 1; expected <= 2; ++expected) {
        clock.Advance(3 * 2000);  // three periods pass ...
        Settle(owner.Id());
        EXPECT_EQ(gFired, expected);  // ... and it fires once: one pending per timer
    }
    EXPECT_EQ(gFiredOn, owner.Id());
    MSG m;
    EXPECT_FALSE(PeekMessageA(&m, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));  // not this thread's
    EXPECT_FALSE(KillTimer(nullptr, id));  // nor can this thread kill it
    ASSERT_EQ(xt::RunOnThread(owner.Id(), [id] { return KillTimer(nullptr, id) ? S_OK : E_FAIL; }), S_OK);
    clock.Advance(10'000);
    Settle(owner.Id());
    EXPECT_EQ(gFired, 2);
}

TEST(Timers, WindowTimerReachesTheWindowProcedureInAPumpingWait) {
    xt::TestClock clock;
    gFired = 0;
    // Nothing sets this event, so the wait below can only time out.
    HANDLE never = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HWND w = xt::CreateWindowWithProc(&CountingWndProc);
    ASSERT_EQ(SetTimer(w, 7, 1000, nullptr), 7u);
    // A thread timer without a procedure is for this thread's own loop: the pumping wait leaves it.
    UINT_PTR threadTimer = SetTimer(nullptr, 0, 1000, nullptr);
    clock.Advance(1000);
    // Even with a timeout of 0 the wait dispatches what is already due, which brings the count to
    // 1.
    EXPECT_EQ(xt::PumpingWait(never, 0), WAIT_TIMEOUT);
    EXPECT_EQ(gFired, 1);
    EXPECT_EQ(gFiredOn, GetCurrentThreadId());
    MSG m;
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_TIMER);
    EXPECT_EQ(m.hwnd, nullptr);
    EXPECT_EQ(m.wParam, threadTimer);
    EXPECT_TRUE(KillTimer(nullptr, threadTimer));
    EXPECT_TRUE(KillTimer(w, 7));
    clock.Advance(5000);
    EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_TRUE(DestroyWindow(w));
    CloseHandle(never);
}
