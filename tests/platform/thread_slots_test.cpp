#include "platform/thread_slots.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/hresult.h"
#include "platform/pumping_wait.h"
#include "thread_test_support.h"

namespace {
int gMine = 1;
int gTheirs = 2;

// The slot's value as the other thread reads it.
LPVOID ValueOn(const xt::test::LoopThread& other, DWORD slot) {
    LPVOID seen = &gMine;
    EXPECT_EQ(xt::RunOnThread(other.Id(), [&] {
                  seen = TlsGetValue(slot);
                  return S_OK;
              }),
              S_OK);
    return seen;
}

void SetOn(const xt::test::LoopThread& other, DWORD slot, LPVOID value) {
    EXPECT_EQ(xt::RunOnThread(other.Id(), [&] { return TlsSetValue(slot, value) ? S_OK : E_FAIL; }), S_OK);
}
}  // namespace

TEST(ThreadSlots, EachThreadHasItsOwnValue) {
    const DWORD slot = TlsAlloc();
    ASSERT_NE(slot, TLS_OUT_OF_INDEXES);
    xt::test::LoopThread other;
    ASSERT_TRUE(TlsSetValue(slot, &gMine));
    EXPECT_EQ(ValueOn(other, slot), nullptr);
    SetOn(other, slot, &gTheirs);
    EXPECT_EQ(ValueOn(other, slot), &gTheirs);
    SetLastError(ERROR_INVALID_PARAMETER);
    EXPECT_EQ(TlsGetValue(slot), &gMine);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    EXPECT_TRUE(TlsFree(slot));
}

// Whatever any thread kept in a slot is gone once it is freed, and does not come back when the
// slot is allocated again, set before or after the free.
TEST(ThreadSlots, AFreedSlotReadsNullInEveryThreadWhenAllocatedAgain) {
    const DWORD slot = TlsAlloc();
    ASSERT_NE(slot, TLS_OUT_OF_INDEXES);
    xt::test::LoopThread other;
    ASSERT_TRUE(TlsSetValue(slot, &gMine));
    SetOn(other, slot, &gTheirs);
    ASSERT_TRUE(TlsFree(slot));
    EXPECT_EQ(TlsGetValue(slot), nullptr);
    EXPECT_EQ(ValueOn(other, slot), nullptr);

    // A value set while the slot is free belongs to nobody's allocation.
    SetOn(other, slot, &gTheirs);
    ASSERT_EQ(TlsAlloc(), slot);  // the lowest free slot comes first
    EXPECT_EQ(TlsGetValue(slot), nullptr);
    EXPECT_EQ(ValueOn(other, slot), nullptr);
    EXPECT_TRUE(TlsFree(slot));
}

TEST(ThreadSlots, OutOfSlotsAnswersOutOfIndexes) {
    std::vector<DWORD> taken;
    DWORD slot = 0;
    while ((slot = TlsAlloc()) != TLS_OUT_OF_INDEXES && taken.size() <= TLS_SLOT_COUNT) taken.push_back(slot);
    EXPECT_EQ(slot, TLS_OUT_OF_INDEXES);
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_ITEMS);
    ASSERT_FALSE(taken.empty());
    EXPECT_LE(taken.size(), TLS_SLOT_COUNT);
    // A slot given back is there to take again.
    ASSERT_TRUE(TlsFree(taken.back()));
    EXPECT_EQ(TlsAlloc(), taken.back());
    for (DWORD each : taken) EXPECT_TRUE(TlsFree(each));
}

TEST(ThreadSlots, SlotsThatDoNotExistAreRefused) {
    const DWORD freeSlot = TlsAlloc();
    ASSERT_NE(freeSlot, TLS_OUT_OF_INDEXES);
    ASSERT_TRUE(TlsFree(freeSlot));
    struct Case {
        const char* what;
        bool (*refused)(DWORD freeSlot);
    };
    const Case cases[] = {
        {"free of a free slot", [](DWORD s) { return !TlsFree(s); }},
        {"free beyond the slots", [](DWORD) { return !TlsFree(TLS_SLOT_COUNT); }},
        {"free of out-of-indexes", [](DWORD) { return !TlsFree(TLS_OUT_OF_INDEXES); }},
        {"set beyond the slots", [](DWORD) { return !TlsSetValue(TLS_SLOT_COUNT, &gMine); }},
        {"get beyond the slots", [](DWORD) { return TlsGetValue(TLS_SLOT_COUNT) == nullptr; }},
    };
    for (const Case& c : cases) {
        SetLastError(ERROR_SUCCESS);
        EXPECT_TRUE(c.refused(freeSlot)) << c.what;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER) << c.what;
    }
}
