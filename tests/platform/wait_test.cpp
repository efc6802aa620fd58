/*
 * Exercises Win32-style events, threads, handles, critical sections and interlocked arithmetic,
 * plus the bonds that make one event follow another. A wait with a zero timeout serves as a poll
 * of the state at that instant, while kBoundMs limits waits on other threads, so that a lost
 * signal ends in a failed check and not in a hang. Results travel back from threads through shared
 * events or exit codes. An event handed to a thread must stay open until that thread has been
 * waited for.
 */
#include <gtest/gtest.h>

#include <sched.h>

#include <string>

#include "platform/clock.h"
#include "platform/sync.h"
#include "platform/thread.h"
#include "thread_test_support.h"

using xt::test::kBoundMs;

namespace {
// Owns three handles and closes them at the end of the scope. It must therefore not be copied, as
// both copies would close the same handles, and it must outlive any thread that was given h.
struct Events {
    HANDLE h[3];
    Events(bool s0, bool s1, bool s2) {
        const bool set[3] = {s0, s1, s2};
        // TRUE asks for manual reset, so a wait that succeeds leaves the event set and a later
        // check can read it again.
        for (int i = 0; i < 3; ++i) h[i] = CreateEventA(nullptr, TRUE, set[i], nullptr);
    }
    ~Events() {
        for (HANDLE e : h) CloseHandle(e);
    }
};
}  // namespace

TEST(Wait, SeveralHandlesAnyAndAll) {
    struct Case {
        bool s0, s1, s2;
        BOOL waitAll;
        DWORD expected;
    };
    const Case cases[] = {
        {false, true, true, FALSE, WAIT_OBJECT_0 + 1},  // the lowest signalled index
        {false, false, false, FALSE, WAIT_TIMEOUT},
        {true, true, false, TRUE, WAIT_TIMEOUT},  // all: one missing is not enough
        {true, true, true, TRUE, WAIT_OBJECT_0},
    };
    for (const Case& c : cases) {
        Events e(c.s0, c.s1, c.s2);
        EXPECT_EQ(WaitForMultipleObjects(3, e.h, c.waitAll, 0), c.expected);
    }
}

TEST(Wait, WaitAllSeesSignalsFromAnotherThread) {
    Events e(false, false, false);
    HANDLE setter = CreateThread(
        nullptr, 0,
        [](LPVOID p) -> DWORD {
            auto* h = static_cast<HANDLE*>(p);
            // Setting runs from the last event to the first. A waiter that looks at the handles in
            // order finds event 0 unset until the end and must still count events 1 and 2, which
            // were set earlier.
            for (int i = 2; i >= 0; --i) SetEvent(h[i]);
            return 0;
        },
        e.h, 0, nullptr);
    EXPECT_EQ(WaitForMultipleObjects(3, e.h, TRUE, kBoundMs), WAIT_OBJECT_0);
    // The thread reads e.h, which lives on this stack, so it has to end before e goes out of
    // scope.
    EXPECT_EQ(WaitForSingleObject(setter, kBoundMs), WAIT_OBJECT_0);
    CloseHandle(setter);
}

TEST(Wait, TimesOutOnTheRealClock) {
    Events e(false, false, false);
    EXPECT_EQ(WaitForMultipleObjects(3, e.h, FALSE, 1), WAIT_TIMEOUT);
}

TEST(Wait, BadArgumentsFail) {
    Events e(true, true, true);
    // The first handle is good and signalled, so a wait that stopped at the first match would
    // return WAIT_OBJECT_0 and hide the bad second one.
    HANDLE bogus[2] = {e.h[0], xt::HandleFromId(0x7FFFFFF0u)};
    EXPECT_EQ(WaitForMultipleObjects(2, bogus, FALSE, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(WaitForMultipleObjects(0, e.h, FALSE, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(Events, NamedEventIsSharedByName) {
    const std::string name = "xt-wait-test-shared";
    HANDLE first = CreateEventA(nullptr, TRUE, FALSE, name.c_str());
    ASSERT_NE(first, nullptr);
    // Success also writes the last error. Since the handle is non-null both for a new event and
    // for an existing one, this value is what tells the two apart.
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    // This call asks for an auto-reset event that starts set. Both wishes are ignored because the
    // name exists, as the timeout on first and the later wait on second show.
    HANDLE second = CreateEventA(nullptr, FALSE, TRUE, name.c_str());
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_NE(second, first);                              // a handle of its own ...
    EXPECT_EQ(WaitForSingleObject(first, 0), WAIT_TIMEOUT);  // ... to the same, unsignalled event
    HANDLE opened = OpenEventA(EVENT_ALL_ACCESS, FALSE, name.c_str());
    ASSERT_NE(opened, nullptr);
    EXPECT_TRUE(SetEvent(opened));
    EXPECT_EQ(WaitForSingleObject(first, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_OBJECT_0);  // manual reset, as first made it
    for (HANDLE h : {first, second, opened}) CloseHandle(h);
    // The name lives only as long as some handle to the event is open; with all three closed,
    // opening it finds nothing.
    EXPECT_EQ(OpenEventA(EVENT_ALL_ACCESS, FALSE, name.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST(Events, AutoResetReleasesOneWaiter) {
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    // The wait's own result becomes the exit code, so the loop at the end can tell a released
    // waiter from one that timed out.
    auto waiter = [](LPVOID e) -> DWORD { return WaitForSingleObject(static_cast<HANDLE>(e), kBoundMs); };
    HANDLE threads[2] = {CreateThread(nullptr, 0, waiter, event, 0, nullptr),
                         CreateThread(nullptr, 0, waiter, event, 0, nullptr)};
    const xt::test::ThreadEnd ends[2] = {xt::test::ThreadEnd(threads[0]), xt::test::ThreadEnd(threads[1])};
    // It does not matter whether the threads have reached their wait yet: an auto-reset event
    // stays set until one wait takes it.
    SetEvent(event);
    const DWORD first = WaitForMultipleObjects(2, threads, FALSE, kBoundMs);
    // Stops here on a timeout or failure, whose codes would give an index outside threads below.
    ASSERT_LT(first, WAIT_OBJECT_0 + 2);
    // Picks the thread that did not end: if thread 1 ended, 1 - 1 gives index 0.
    HANDLE other = threads[1 - (first - WAIT_OBJECT_0)];
    EXPECT_EQ(WaitForSingleObject(other, 0), WAIT_TIMEOUT);  // the one signal was taken
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    SetEvent(event);
    EXPECT_EQ(WaitForSingleObject(other, kBoundMs), WAIT_OBJECT_0);
    for (HANDLE t : threads) {
        DWORD code = 1;
        EXPECT_TRUE(GetExitCodeThread(t, &code));
        EXPECT_EQ(code, WAIT_OBJECT_0);
    }
    // Both threads have ended by now, so no wait is still using the event.
    CloseHandle(event);
}

// An event that follows another is set by the thread that sets the one it follows, before that
// SetEvent returns: no other thread has to run for the follower to tell it.
namespace {
// Polls without blocking. A successful wait would reset an auto-reset event, so this suits only
// manual-reset ones such as those Events makes.
bool SignalledNow(HANDLE h) { return WaitForSingleObject(h, 0) == WAIT_OBJECT_0; }
}  // namespace

TEST(Events, AFollowerIsSetWithItsLeaderOnTheSettingThread) {
    struct Case {
        const char* name;
        bool leaderSetFirst;  // before the bond
        bool bondEnded;       // FollowNoMore before the leader is set
        bool followerReset;   // set once through the bond, reset, then the leader set again
        bool followerSet;
    };
    const Case cases[] = {
        {"set after the bond", false, false, false, true},
        {"set before the bond", true, false, false, true},
        {"bond ended first", false, true, false, false},
        {"follower reset, leader set again", false, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Events e(c.leaderSetFirst, false, false);
        const HANDLE leader = e.h[0], follower = e.h[1];
        // The follower comes first and the leader second; FollowNoMore takes the same order.
        ASSERT_TRUE(xt::FollowEvent(follower, leader));
        if (c.bondEnded) xt::FollowNoMore(follower, leader);
        if (c.followerReset) {
            SetEvent(leader);
            ASSERT_TRUE(SignalledNow(follower));
            ResetEvent(follower);
        }
        // In the row with followerReset the leader is still set from the first time, since only
        // the follower was reset. Setting an event that is already set must therefore still reach
        // its followers.
        SetEvent(leader);
        EXPECT_EQ(SignalledNow(follower), c.followerSet);
    }
}

// A chain passes the set on to its end; a ring ends once every event in it is set.
TEST(Events, FollowersInAChainPassItOnAndARingEnds) {
    Events chain(false, false, false);
    ASSERT_TRUE(xt::FollowEvent(chain.h[1], chain.h[0]));
    ASSERT_TRUE(xt::FollowEvent(chain.h[2], chain.h[1]));
    SetEvent(chain.h[0]);
    EXPECT_TRUE(SignalledNow(chain.h[2]));

    Events ring(false, false, false);
    ASSERT_TRUE(xt::FollowEvent(ring.h[1], ring.h[0]));
    // Each event now follows the other, so setting one leads back to itself. The SetEvent below
    // has to return all the same.
    ASSERT_TRUE(xt::FollowEvent(ring.h[0], ring.h[1]));
    EXPECT_TRUE(SetEvent(ring.h[1]));
    EXPECT_TRUE(SignalledNow(ring.h[0]));
    EXPECT_TRUE(SignalledNow(ring.h[1]));
}

// A follower closed while the bond stands is let go of; a handle that is no event is refused.
TEST(Events, AClosedFollowerIsLetGoAndOnlyEventsFollow) {
    const HANDLE leader = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    const HANDLE follower = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_TRUE(xt::FollowEvent(follower, leader));
    CloseHandle(follower);
    // The leader's own set must succeed even though its follower's handle is closed, and ending
    // the bond afterwards must tolerate that closed handle too.
    EXPECT_TRUE(SetEvent(leader));
    xt::FollowNoMore(follower, leader);

    // Cleared first, so that the error read below can only come from the refused FollowEvent.
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(xt::FollowEvent(follower, leader));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(xt::FollowEvent(leader, nullptr));
    CloseHandle(leader);
}

TEST(Handles, ClosedIdIsNeverReused) {
    HANDLE old = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    const DWORD oldId = xt::HandleId(old);
    ASSERT_NE(oldId, 0u);
    EXPECT_TRUE(CloseHandle(old));
    EXPECT_FALSE(CloseHandle(old));
    // Created straight after the close, when an id that could be reused would be free to come
    // back.
    HANDLE fresh = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    EXPECT_NE(xt::HandleId(fresh), oldId);
    EXPECT_FALSE(SetEvent(old));  // a late signal reaches nobody
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    // The failed SetEvent on the old handle must not have touched the new event.
    EXPECT_EQ(WaitForSingleObject(fresh, 0), WAIT_TIMEOUT);
    CloseHandle(fresh);
}

TEST(Handles, AValueWiderThan32BitsNamesNoObject) {
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // The low 32 bits are a valid id and only bit 32 is extra; id 5 would become 0x100000005. Code
    // that cut the value down to 32 bits would act on the real event.
    const auto wide = reinterpret_cast<HANDLE>((std::uintptr_t{1} << 32) | xt::HandleId(event));
    EXPECT_FALSE(SetEvent(wide));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(CloseHandle(wide));
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    EXPECT_TRUE(CloseHandle(event));  // still open: the wide value closed nothing
}

TEST(Threads, HandleSignalsExitAndKeepsTheCode) {
    HANDLE go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    DWORD id = 0;
    HANDLE t = CreateThread(
        nullptr, 0,
        [](LPVOID e) -> DWORD {
            WaitForSingleObject(static_cast<HANDLE>(e), kBoundMs);
            return 42;
        },
        go, 0, &id);
    ASSERT_NE(t, nullptr);
    EXPECT_NE(id, 0u);
    EXPECT_NE(id, GetCurrentThreadId());
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(t, &code));
    // The thread is held by go, which is not set until the next step, so it has no exit code of
    // its own to report yet.
    EXPECT_EQ(code, STILL_ACTIVE);
    SetEvent(go);
    EXPECT_EQ(WaitForSingleObject(t, kBoundMs), WAIT_OBJECT_0);
    EXPECT_TRUE(GetExitCodeThread(t, &code));
    EXPECT_EQ(code, 42u);
    CloseHandle(t);
    CloseHandle(go);

    unsigned crtId = 0;
    // _beginthreadex returns the handle as an integer, with 0 for failure, which is why the cast
    // result is compared with nullptr.
    auto h = reinterpret_cast<HANDLE>(_beginthreadex(
        nullptr, 0, [](void*) -> unsigned { return GetCurrentThreadId(); }, nullptr, 0, &crtId));
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(WaitForSingleObject(h, kBoundMs), WAIT_OBJECT_0);
    EXPECT_TRUE(GetExitCodeThread(h, &code));
    EXPECT_EQ(code, crtId);  // the id the thread saw is the id its creator was given
    CloseHandle(h);
}

TEST(Threads, LastErrorIsPerThread) {
    // The creator holds 1234 while the new thread must start at ERROR_SUCCESS, and the 5 set there
    // must not show here afterwards.
    SetLastError(1234);
    ASSERT_TRUE(xt::test::RunOnNewThread([] {
        EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
        SetLastError(5);
    }));
    EXPECT_EQ(GetLastError(), 1234u);
}

TEST(CriticalSection, IsRecursiveAndExcludesOtherThreads) {
    CRITICAL_SECTION cs;
    InitializeCriticalSection(&cs);
    {
        xt::CriticalSectionLock outer(&cs);
        EXPECT_TRUE(TryEnterCriticalSection(&cs));  // the owner enters again
        // Undoes only the second entry. The lock is still held once by outer, so the other
        // thread's attempt below must fail.
        LeaveCriticalSection(&cs);
        ASSERT_TRUE(xt::test::RunOnNewThread([&cs] { EXPECT_FALSE(TryEnterCriticalSection(&cs)); }));
    }
    ASSERT_TRUE(xt::test::RunOnNewThread([&cs] {
        EXPECT_TRUE(TryEnterCriticalSection(&cs));
        // The section belongs to the thread that entered it, so it must be left on that same
        // thread before the lambda ends.
        LeaveCriticalSection(&cs);
    }));
    DeleteCriticalSection(&cs);
}

TEST(Interlocked, ReturnsTheDocumentedValues) {
    LONG v = 5;
    // Increment and decrement return the new value, while the two exchanges return the value held
    // before the call.
    EXPECT_EQ(InterlockedIncrement(&v), 6);
    EXPECT_EQ(InterlockedDecrement(&v), 5);
    EXPECT_EQ(InterlockedExchange(&v, 9), 5);
    EXPECT_EQ(InterlockedCompareExchange(&v, 1, 8), 9);  // no match: unchanged
    EXPECT_EQ(InterlockedCompareExchange(&v, 1, 9), 9);
    EXPECT_EQ(v, 1);
}

// A woken platform thread waits for its waker's wait instead of preempting it on the same core.
TEST(Threads, RunAsBatchThreads) {
    // Passing 0 asks for the policy of the calling thread, which then travels back as the exit
    // code. An error result of -1 would arrive as 0xFFFFFFFF and fail the comparison.
    const HANDLE thread = CreateThread(
        nullptr, 0, [](LPVOID) -> DWORD { return static_cast<DWORD>(sched_getscheduler(0)); }, nullptr, 0, nullptr);
    ASSERT_NE(nullptr, thread);
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, 10000));
    DWORD policy = 0;
    ASSERT_TRUE(GetExitCodeThread(thread, &policy));
    EXPECT_EQ(static_cast<DWORD>(SCHED_BATCH), policy);
    CloseHandle(thread);
}
