#include "platform/pumping_wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "platform/clock.h"
#include "platform/message.h"
#include "thread_test_support.h"

using xt::test::Flag;
using xt::test::kBoundMs;
using xt::test::LoopThread;

namespace {
constexpr UINT kJob = WM_APP + 1;          // a thread message: a job for the thread's own loop
constexpr UINT kSetEvent = WM_APP + 2;     // posted to the window: sets the event in lParam
constexpr UINT kAnswer = WM_APP + 3;       // sent to the window: answers wParam * 2
constexpr UINT kSendBack = WM_APP + 4;     // sent to the window: sends kAnswer to the window in lParam

LRESULT WaiterProc(HWND, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case kSetEvent: SetEvent(reinterpret_cast<HANDLE>(lParam)); return 0;
        case kAnswer: return static_cast<LRESULT>(wParam * 2);
        case kSendBack: return SendMessageA(reinterpret_cast<HWND>(lParam), kAnswer, wParam, 0) + 1;
        default: return 0;
    }
}

// A thread that queues itself a job and a quit, then waits pumping until its event is set.
struct Waiter {
    HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HWND window = nullptr;
    DWORD id = 0;
    Flag ready;
    DWORD waitResult = WAIT_FAILED;
    std::vector<UINT> leftForTheLoop;
    DWORD callRanOn = 0;

    static DWORD Run(LPVOID p) {
        auto* w = static_cast<Waiter*>(p);
        w->window = xt::CreateWindowWithProc(&WaiterProc);
        PostThreadMessageA(GetCurrentThreadId(), kJob, 0, 0);
        PostQuitMessage(0);
        w->ready.Set();
        w->waitResult = xt::PumpingWait(w->release, kBoundMs);
        MSG m;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) w->leftForTheLoop.push_back(m.message);
        DestroyWindow(w->window);
        return 0;
    }
};
}  // namespace

TEST(PumpingWait, ServesCallsAndWindowMessagesButLeavesThreadMessagesAndQuit) {
    Waiter w;
    HANDLE t = CreateThread(nullptr, 0, &Waiter::Run, &w, 0, &w.id);
    const xt::test::ThreadEnd end(t, [&w] { SetEvent(w.release); });
    ASSERT_TRUE(w.ready.WaitFor());

    EXPECT_EQ(xt::RunOnThread(w.id, [&w] {
                  w.callRanOn = GetCurrentThreadId();
                  return S_FALSE;
              }),
              S_FALSE);
    EXPECT_EQ(w.callRanOn, w.id);
    EXPECT_EQ(SendMessageA(w.window, kAnswer, 21, 0), 42);
    // A send made to this thread while it waits for its own send is served.
    HWND mine = xt::CreateWindowWithProc(&WaiterProc);
    EXPECT_EQ(SendMessageA(w.window, kSendBack, 5, reinterpret_cast<LPARAM>(mine)), 11);
    // A posted window message is dispatched by the pumping wait: here it ends it.
    EXPECT_TRUE(PostMessageA(w.window, kSetEvent, 0, reinterpret_cast<LPARAM>(w.release)));

    EXPECT_EQ(WaitForSingleObject(t, kBoundMs), WAIT_OBJECT_0);
    EXPECT_EQ(w.waitResult, WAIT_OBJECT_0);
    EXPECT_EQ(w.leftForTheLoop, (std::vector<UINT>{kJob, WM_QUIT}));
    DestroyWindow(mine);
    CloseHandle(w.release);
}

TEST(PumpingWait, TimesOutAndWaitsForAll) {
    HANDLE e[2] = {CreateEventA(nullptr, TRUE, TRUE, nullptr), CreateEventA(nullptr, TRUE, FALSE, nullptr)};
    EXPECT_EQ(xt::PumpingWait(2, e, TRUE, 0), WAIT_TIMEOUT);
    EXPECT_EQ(xt::PumpingWait(2, e, FALSE, 0), WAIT_OBJECT_0);
    SetEvent(e[1]);
    EXPECT_TRUE(xt::WaitWithMessageLoop(e[1], 0));
    EXPECT_EQ(xt::PumpingWait(2, e, TRUE, 0), WAIT_OBJECT_0);
    for (HANDLE h : e) CloseHandle(h);
}

TEST(RunOnThread, DirectOnTheSameThread) {
    DWORD ranOn = 0;
    EXPECT_EQ(xt::RunOnThread(GetCurrentThreadId(), [&] {
                  ranOn = GetCurrentThreadId();
                  return E_ABORT;
              }),
              E_ABORT);
    EXPECT_EQ(ranOn, GetCurrentThreadId());
}

TEST(RunOnThread, QueuedToALoopThread) {
    LoopThread loop;
    DWORD ranOn = 0;
    EXPECT_EQ(xt::RunOnThread(loop.Id(), [&] {
                  ranOn = GetCurrentThreadId();
                  return S_OK;
              }),
              S_OK);
    EXPECT_EQ(ranOn, loop.Id());
    EXPECT_EQ(xt::RunOnThread(loop.Id(), []() -> HRESULT { throw 1; }), E_UNEXPECTED);
}

TEST(RunOnThreadWithin, GivesUpOnAHeldThreadAndTheCallStillRunsLater) {
    LoopThread loop;
    auto held = std::make_shared<Flag>();
    auto ranLater = std::make_shared<Flag>();
    // The first call holds the thread until the test lets it go: it never answers in time.
    EXPECT_EQ(xt::RunOnThreadWithin(loop.Id(), [held] { return held->WaitFor() ? S_OK : E_FAIL; }, 0), RPC_E_TIMEOUT);
    EXPECT_EQ(xt::RunOnThreadWithin(loop.Id(), [ranLater] { ranLater->Set(); return S_OK; }, 20), RPC_E_TIMEOUT);
    EXPECT_FALSE(ranLater->IsSet());
    held->Set();
    EXPECT_TRUE(ranLater->WaitFor());
    // A thread that answers in time gives its result.
    EXPECT_EQ(xt::RunOnThreadWithin(loop.Id(), [] { return S_FALSE; }, kBoundMs), S_FALSE);
}

TEST(RunOnThread, FailsAtOnceForAThreadWithoutQueueOrEnded) {
    DWORD id = 0;
    HANDLE go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE t = CreateThread(
        nullptr, 0, [](LPVOID e) -> DWORD { return WaitForSingleObject(static_cast<HANDLE>(e), kBoundMs); }, go, 0,
        &id);
    const xt::test::ThreadEnd end(t, [go] { SetEvent(go); });
    bool ran = false;
    EXPECT_EQ(xt::RunOnThread(id, [&] { ran = true; return S_OK; }), RPC_E_DISCONNECTED);  // no queue
    SetEvent(go);
    ASSERT_EQ(WaitForSingleObject(t, kBoundMs), WAIT_OBJECT_0);
    EXPECT_EQ(xt::RunOnThread(id, [&] { ran = true; return S_OK; }), RPC_E_DISCONNECTED);  // ended
    EXPECT_FALSE(ran);
    CloseHandle(go);
}

TEST(RunOnThread, CallsPendingWhenTheThreadEndsFail) {
    struct Shared {
        DWORD target = 0;
        Flag hasQueue;
        HRESULT result = S_OK;
        std::atomic<bool> ran{false};
        HANDLE closedByTheCall = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    } s;
    // The target notices the call arrive but ends without ever pumping.
    HANDLE target = CreateThread(
        nullptr, 0,
        [](LPVOID p) -> DWORD {
            MSG m;
            PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE);
            static_cast<Shared*>(p)->hasQueue.Set();
            return MsgWaitForMultipleObjects(0, nullptr, FALSE, kBoundMs, QS_SENDMESSAGE);
        },
        &s, 0, &s.target);
    const xt::test::ThreadEnd targetEnd(target);
    ASSERT_TRUE(s.hasQueue.WaitFor());
    HANDLE caller = CreateThread(
        nullptr, 0,
        [](LPVOID p) -> DWORD {
            auto* s = static_cast<Shared*>(p);
            // What the abandoned call holds is released outside the platform's lock, so its
            // destructor may use the platform.
            std::shared_ptr<void> held(s->closedByTheCall, [](void* h) { CloseHandle(h); });
            s->result = xt::RunOnThread(s->target, [s, held = std::move(held)] {
                s->ran = true;
                return S_OK;
            });
            return 0;
        },
        &s, 0, nullptr);
    const xt::test::ThreadEnd callerEnd(caller);
    HANDLE both[2] = {target, caller};
    ASSERT_EQ(WaitForMultipleObjects(2, both, TRUE, kBoundMs), WAIT_OBJECT_0);
    DWORD targetCode = 0;
    GetExitCodeThread(target, &targetCode);
    EXPECT_EQ(targetCode, WAIT_OBJECT_0);  // it saw the call arrive
    EXPECT_EQ(s.result, RPC_E_DISCONNECTED);
    EXPECT_FALSE(s.ran);
    EXPECT_FALSE(CloseHandle(s.closedByTheCall));  // closed already, when the call was dropped
}

TEST(SendMessage, AWindowThatDestroysItselfWhileHandlingSurvivesTheCall) {
    LoopThread loop;
    HWND w = nullptr;
    ASSERT_EQ(xt::RunOnThread(loop.Id(), [&w] {
                  w = xt::CreateWindowWithProc([](HWND self, UINT msg, WPARAM, LPARAM) -> LRESULT {
                      if (msg == WM_DESTROY) {
                          EXPECT_TRUE(DestroyWindow(self));  // no second WM_DESTROY
                      }
                      if (msg != WM_CLOSE) return 0;
                      DestroyWindow(self);
                      return GetWindowLongPtrA(self, GWLP_USERDATA) == 0 ? 7 : 0;  // already gone: 0
                  }, 5);
                  return S_OK;
              }),
              S_OK);
    EXPECT_EQ(SendMessageA(w, WM_CLOSE, 0, 0), 7);
    EXPECT_FALSE(IsWindow(w));
    EXPECT_EQ(SendMessageA(w, WM_CLOSE, 0, 0), 0);
}

namespace {
constexpr UINT kAgain = WM_APP + 5;  // posted to the window: moves the clock and posts itself again
int gAgainRuns = 0;
xt::TestClock* gClock = nullptr;

LRESULT AgainProc(HWND hwnd, UINT msg, WPARAM, LPARAM) {
    if (msg == kAgain && ++gAgainRuns < 1000) {
        gClock->Advance(10);
        PostMessageA(hwnd, kAgain, 0, 0);
    }
    return 0;
}
}  // namespace

TEST(PumpingWait, ABoundedWaitEndsOnTimeWhileMessagesKeepComing) {
    xt::TestClock clock;
    gClock = &clock;
    gAgainRuns = 0;
    HANDLE never = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HWND window = xt::CreateWindowWithProc(&AgainProc);
    ASSERT_TRUE(PostMessageA(window, kAgain, 0, 0));
    EXPECT_EQ(xt::PumpingWait(never, 50), WAIT_TIMEOUT);
    EXPECT_EQ(gAgainRuns, 5);  // the one that moved the clock to the deadline is the last
    DestroyWindow(window);
    CloseHandle(never);
    gClock = nullptr;
}
