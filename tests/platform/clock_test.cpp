/*
 * Checks waits and tick counts against a clock that moves only when the test advances it, then the
 * conversions between SYSTEMTIME and FILETIME, and last the current time. While a TestClock lives,
 * GetTickCount, GetTickCount64 and timed waits follow it, so a five-second time-out takes no real
 * five seconds. A test that advances the clock must first know that the other thread is already
 * waiting.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/clock.h"
#include "platform/sync.h"
#include "platform/thread.h"
#include "thread_test_support.h"

using xt::test::kBoundMs;

TEST(TestClock, DrivesAMultiSecondTimeOutWithoutWaiting) {
    xt::TestClock clock;
    // Nothing sets this event, so the wait can end only by its time-out.
    HANDLE never = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    struct Shared {
        HANDLE event = nullptr;
        DWORD result = 0;
        ULONGLONG waited = 0;
        xt::test::Flag done;
    } shared;
    shared.event = never;
    HANDLE t = CreateThread(
        nullptr, 0,
        [](LPVOID p) -> DWORD {
            auto* s = static_cast<Shared*>(p);
            const ULONGLONG start = GetTickCount64();
            s->result = WaitForSingleObject(s->event, 5000);
            s->waited = GetTickCount64() - start;
            s->done.Set();
            return 0;
        },
        &shared, 0, nullptr);
    // This advance alone covers the worker's 5000 ms wait, should an ASSERT leave the test before
    // the clock got there.
    const xt::test::ThreadEnd end(t, [&clock] { clock.Advance(5000); });
    // Advancing before the worker waits would put its start time after the jump, and its time-out
    // later than 5000.
    ASSERT_TRUE(clock.WaitForTimedWaiters(1, kBoundMs));
    clock.Advance(4999);
    // One millisecond short, the worker must still be counted as waiting.
    ASSERT_TRUE(clock.WaitForTimedWaiters(1, kBoundMs));
    EXPECT_FALSE(shared.done.IsSet());
    clock.Advance(1);
    ASSERT_TRUE(shared.done.WaitFor());
    EXPECT_EQ(shared.result, WAIT_TIMEOUT);
    EXPECT_EQ(shared.waited, 5000u);
    CloseHandle(never);
}

TEST(TestClock, TickCountsFollowItAndTheShortOneWraps) {
    // Starts at 0xFFFFFFF6; 20 more gives 0x10000000A, whose low 32 bits are 10.
    xt::TestClock clock(0xFFFFFFFFull - 9);
    EXPECT_EQ(GetTickCount(), 0xFFFFFFF6u);
    clock.Advance(20);
    EXPECT_EQ(GetTickCount(), 10u);
    EXPECT_EQ(GetTickCount64(), 0x10000000Aull);
    Sleep(0);  // a zero wait returns at once whatever the clock
}

TEST(Time, SystemTimeAndFileTimeConvertBothWays) {
    struct Case {
        SYSTEMTIME st;
        ULONGLONG ticks;
    };
    // Ticks are 100 ns units since the start of 1601. The third field is the weekday, which the
    // memcmp below checks too.
    const Case cases[] = {
        {{1601, 1, 1, 1, 0, 0, 0, 0}, 0},
        {{1970, 1, 4, 1, 0, 0, 0, 0}, 116444736000000000ull},
        {{2024, 2, 4, 29, 12, 34, 56, 789}, 133536836967890000ull},
    };
    for (const Case& c : cases) {
        FILETIME ft{};
        ASSERT_TRUE(SystemTimeToFileTime(&c.st, &ft));
        EXPECT_EQ((static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime, c.ticks);
        SYSTEMTIME back{};
        ASSERT_TRUE(FileTimeToSystemTime(&ft, &back));
        EXPECT_EQ(0, std::memcmp(&back, &c.st, sizeof back)) << c.st.wYear;
    }
    // No leap day in 2023, a year before 1601, and a month 13.
    const SYSTEMTIME bad[] = {{2023, 2, 0, 29, 0, 0, 0, 0}, {1600, 12, 0, 31, 0, 0, 0, 0}, {2024, 13, 0, 1, 0, 0, 0, 0}};
    for (const SYSTEMTIME& st : bad) {
        FILETIME ft{};
        EXPECT_FALSE(SystemTimeToFileTime(&st, &ft));
    }
}

TEST(Time, NowHasMilliseconds) {
    SYSTEMTIME utc{}, local{};
    GetSystemTime(&utc);
    GetLocalTime(&local);
    EXPECT_GE(utc.wYear, 2024);
    EXPECT_LT(utc.wMilliseconds, 1000);
    EXPECT_GE(local.wYear, 2024);
    EXPECT_LT(local.wDayOfWeek, 7);
}
