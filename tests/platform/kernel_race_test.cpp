// The kernel's wake-ups when threads race: a post racing the receiver's wait, an event set
// racing a wait and racing its close, a thread ending while others post and call into it. Each
// case runs many rounds, every wait bounded: a wake-up lost between a thread's last look and its
// sleep shows as a wait that runs out. Meant to run under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/message.h"
#include "platform/pumping_wait.h"
#include "platform/sync.h"
#include "platform/thread.h"
#include "thread_test_support.h"

namespace {

using xt::test::kBoundMs;

constexpr int kRounds = 2000;

HANDLE StartThread(LPTHREAD_START_ROUTINE body, LPVOID arg, DWORD* id = nullptr) {
    return CreateThread(nullptr, 0, body, arg, 0, id);
}

// Gives the calling thread its queue, then tells whoever waits on `ready`.
MSG OpenQueue(HANDLE ready) {
    MSG msg{};
    PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
    SetEvent(ready);
    return msg;
}

// Two messages a round, each round acknowledged: the receiver waits on its queue (alternately
// in GetMessage and in MsgWaitForMultipleObjects) while the next post races that wait.
TEST(KernelRaces, PostRacingTheReceiversWaitIsNeverLost) {
    struct Shared {
        HANDLE ready = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        HANDLE ack = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        std::atomic<int> outOfOrder{0};
        std::atomic<int> runOut{0};
    } s;
    DWORD id = 0;
    HANDLE receiver = StartThread(
        [](LPVOID p) -> DWORD {
            auto& s = *static_cast<Shared*>(p);
            MSG msg = OpenQueue(s.ready);
            WPARAM expected = 0;
            for (int round = 0; round < kRounds; ++round) {
                for (int k = 0; k < 2; ++k) {
                    if (round % 2 == 0) {
                        if (!GetMessageA(&msg, nullptr, 0, 0)) return 1;
                    } else {
                        while (!PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
                            if (MsgWaitForMultipleObjects(0, nullptr, FALSE, kBoundMs, QS_POSTMESSAGE) == WAIT_TIMEOUT) {
                                ++s.runOut;
                                return 1;
                            }
                    }
                    if (msg.wParam != expected++) ++s.outOfOrder;
                }
                SetEvent(s.ack);
            }
            return 0;
        },
        &s, &id);
    ASSERT_NE(receiver, nullptr);
    // A quit ends the receiver's wait for the next message; it needs the receiver's queue.
    const xt::test::ThreadEnd receiverEnd(receiver, [&] {
        if (!PostThreadMessageA(id, WM_QUIT, 0, 0) && WaitForSingleObject(s.ready, kBoundMs) == WAIT_OBJECT_0)
            PostThreadMessageA(id, WM_QUIT, 0, 0);
    });
    ASSERT_EQ(WaitForSingleObject(s.ready, kBoundMs), WAIT_OBJECT_0);
    int lost = 0;
    WPARAM next = 0;
    for (int round = 0; round < kRounds && lost == 0; ++round) {
        ASSERT_TRUE(PostThreadMessageA(id, WM_APP, next++, 0));
        ASSERT_TRUE(PostThreadMessageA(id, WM_APP, next++, 0));
        if (WaitForSingleObject(s.ack, kBoundMs) != WAIT_OBJECT_0) ++lost;
    }
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(WaitForSingleObject(receiver, kBoundMs), WAIT_OBJECT_0);
    EXPECT_EQ(s.runOut.load(), 0);
    EXPECT_EQ(s.outOfOrder.load(), 0);
    for (HANDLE h : {s.ready, s.ack}) CloseHandle(h);
}

// Ping-pong over two auto-reset events: every set races the other thread's wait.
TEST(KernelRaces, EventSetRacingAWaitIsNeverLost) {
    struct Shared {
        HANDLE ping = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        HANDLE pong = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    } s;
    HANDLE partner = StartThread(
        [](LPVOID p) -> DWORD {
            auto& s = *static_cast<Shared*>(p);
            for (int round = 0; round < kRounds; ++round) {
                if (WaitForSingleObject(s.ping, kBoundMs) != WAIT_OBJECT_0) return 1;
                SetEvent(s.pong);
            }
            return 0;
        },
        &s);
    ASSERT_NE(partner, nullptr);
    const xt::test::ThreadEnd partnerEnd(partner);
    int lost = 0;
    for (int round = 0; round < kRounds && lost == 0; ++round) {
        SetEvent(s.ping);
        // Half the rounds wait on both the answer and the partner, as a caller watching a thread does.
        HANDLE both[2] = {s.pong, partner};
        const DWORD r = round % 2 ? WaitForMultipleObjects(2, both, FALSE, kBoundMs) : WaitForSingleObject(s.pong, kBoundMs);
        if (r != WAIT_OBJECT_0) ++lost;
    }
    EXPECT_EQ(lost, 0);
    ASSERT_EQ(WaitForSingleObject(partner, kBoundMs), WAIT_OBJECT_0);
    DWORD code = 1;
    EXPECT_TRUE(GetExitCodeThread(partner, &code));
    EXPECT_EQ(code, 0u);
    for (HANDLE h : {s.ping, s.pong}) CloseHandle(h);
}

// A fresh event each round, set and closed at once while another thread waits on it (on a
// test clock that never moves, so only the set can end that wait). In even rounds the waiter is
// known to be asleep in its wait first: it must wake with the event signalled (the wait holds
// the object past the close). In odd rounds the set and close race the wait's start: it ends
// signalled, or fails when the handle was closed before it looked; it never stays asleep.
TEST(KernelRaces, EventSetRacingItsCloseWakesTheWaiter) {
    constexpr int kCloseRounds = 300;
    xt::TestClock clock;
    for (int round = 0; round < kCloseRounds; ++round) {
        struct Shared {
            HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
            DWORD result = 0;
            xt::test::Flag done;
        } s;
        HANDLE waiter = StartThread(
            [](LPVOID p) -> DWORD {
                auto& s = *static_cast<Shared*>(p);
                s.result = WaitForSingleObject(s.event, 60'000);
                s.done.Set();
                return 0;
            },
            &s);
        ASSERT_NE(waiter, nullptr);
        const xt::test::ThreadEnd waiterEnd(waiter, [&clock] { clock.Advance(60'000); });
        const bool asleep = round % 2 == 0;
        if (asleep) {
            ASSERT_TRUE(clock.WaitForTimedWaiters(1, kBoundMs)) << "round " << round;
        }
        SetEvent(s.event);
        CloseHandle(s.event);
        ASSERT_TRUE(s.done.WaitFor()) << "round " << round << ": the waiter was never woken";
        if (asleep)
            EXPECT_EQ(s.result, WAIT_OBJECT_0) << "round " << round;
        else
            EXPECT_TRUE(s.result == WAIT_OBJECT_0 || s.result == WAIT_FAILED) << "round " << round;
        // The body has returned; the thread's end takes no waits.
        EXPECT_EQ(WaitForSingleObject(waiter, INFINITE), WAIT_OBJECT_0);
    }
}

// A thread that serves a few messages and ends while another thread keeps posting to it and a
// third calls into it: each post either lands or fails as the thread's end says, each call
// either runs or comes back disconnected, and nobody is left waiting.
TEST(KernelRaces, ThreadEndingWhileOthersPostAndCallIntoIt) {
    constexpr int kEndRounds = 100;
    for (int round = 0; round < kEndRounds; ++round) {
        struct Shared {
            HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, nullptr);
            DWORD targetId = 0;
            std::atomic<int> ran{0};
            HRESULT callResult = E_FAIL;
        } s;
        HANDLE target = StartThread(
            [](LPVOID p) -> DWORD {
                auto& s = *static_cast<Shared*>(p);
                MSG msg = OpenQueue(s.ready);
                for (int served = 0; served < 5; ++served)
                    if (!GetMessageA(&msg, nullptr, 0, 0)) break;
                return 0;
            },
            &s, &s.targetId);
        ASSERT_NE(target, nullptr);
        const xt::test::ThreadEnd targetEnd(target, [&s] {
            if (WaitForSingleObject(s.ready, kBoundMs) == WAIT_OBJECT_0) PostThreadMessageA(s.targetId, WM_QUIT, 0, 0);
        });
        ASSERT_EQ(WaitForSingleObject(s.ready, kBoundMs), WAIT_OBJECT_0);
        HANDLE caller = StartThread(
            [](LPVOID p) -> DWORD {
                auto& s = *static_cast<Shared*>(p);
                s.callResult = xt::RunOnThread(s.targetId, [&s] {
                    ++s.ran;
                    return S_OK;
                });
                return 0;
            },
            &s);
        ASSERT_NE(caller, nullptr);
        const xt::test::ThreadEnd callerEnd(caller);
        // Post until the target has ended; the first post after its end must fail. The loop is
        // bounded by the suite's time bound, not by a count: a loaded machine may not schedule the
        // target for a long while. After the first burst each round waits briefly on the target's
        // end, so a target held off the processor does not pile up posts without bound.
        constexpr int kBurst = 1000;
        bool failedAfterEnd = false;
        const ULONGLONG deadline = GetTickCount64() + kBoundMs;
        for (int posts = 0; !failedAfterEnd && GetTickCount64() < deadline; ++posts) {
            const bool ended = WaitForSingleObject(target, posts < kBurst ? 0 : 1) == WAIT_OBJECT_0;
            const BOOL posted = PostThreadMessageA(s.targetId, WM_APP, 0, 0);
            if (!posted) {
                EXPECT_EQ(GetLastError(), ERROR_INVALID_THREAD_ID);
            }
            if (ended) {
                EXPECT_FALSE(posted);
                failedAfterEnd = true;
            }
        }
        EXPECT_TRUE(failedAfterEnd) << "round " << round;
        ASSERT_EQ(WaitForSingleObject(caller, kBoundMs), WAIT_OBJECT_0) << "round " << round;
        EXPECT_TRUE(s.callResult == S_OK ? s.ran == 1 : s.callResult == RPC_E_DISCONNECTED && s.ran == 0)
            << std::hex << s.callResult;
        CloseHandle(s.ready);
    }
}

// A name is the event's for as long as a handle of it is open, and leaves the table with the
// last one: many one-off names leave nothing behind.
TEST(KernelRaces, NamesLeaveTheTableWithTheirEventsLastHandle) {
    const std::size_t before = xt::NamedEventCount();
    HANDLE kept = CreateEventA(nullptr, TRUE, FALSE, "xt-kernel-race-kept");
    HANDLE second = OpenEventA(EVENT_ALL_ACCESS, FALSE, "xt-kernel-race-kept");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(xt::NamedEventCount(), before + 1);
    CloseHandle(kept);
    EXPECT_EQ(xt::NamedEventCount(), before + 1);  // the second handle still holds the name
    CloseHandle(second);
    EXPECT_EQ(xt::NamedEventCount(), before);
    for (int i = 0; i < 5000; ++i) {
        const std::string name = "xt-kernel-race-once-" + std::to_string(i);
        HANDLE h = CreateEventA(nullptr, TRUE, FALSE, name.c_str());
        ASSERT_NE(h, nullptr);
        CloseHandle(h);
    }
    EXPECT_EQ(xt::NamedEventCount(), before);
}

}  // namespace
