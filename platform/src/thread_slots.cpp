// Thread-local storage slots. Each slot has a generation that moves on with every allocation and
// every free; a thread's value counts only while it was set in the slot's current generation. So
// freeing a slot clears it in every thread at once without touching other threads' storage, and
// a read takes no lock.
#include "platform/thread_slots.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <new>
#include <vector>

#include "platform/hresult.h"
#include "platform/thread.h"

namespace {

struct SlotTable {
    std::mutex lock;                                      // allocation and free
    std::array<bool, TLS_SLOT_COUNT> used{};              // under lock
    std::array<std::atomic<std::uint64_t>, TLS_SLOT_COUNT> generation{};
};

SlotTable& Slots() {
    static SlotTable table;
    return table;
}

struct ThreadValue {
    LPVOID value = nullptr;
    std::uint64_t generation = 0;
};

// Grown to the highest slot the thread has set.
thread_local std::vector<ThreadValue> tValues;

}  // namespace

DWORD TlsAlloc() {
    SlotTable& slots = Slots();
    std::lock_guard hold(slots.lock);
    for (DWORD i = 0; i < TLS_SLOT_COUNT; ++i) {
        if (slots.used[i]) continue;
        slots.used[i] = true;
        // Whatever a thread set while the slot was free does not count in its new life.
        slots.generation[i].fetch_add(1, std::memory_order_release);
        return i;
    }
    SetLastError(ERROR_NO_MORE_ITEMS);
    return TLS_OUT_OF_INDEXES;
}

BOOL TlsFree(DWORD index) {
    SlotTable& slots = Slots();
    std::lock_guard hold(slots.lock);
    if (index >= TLS_SLOT_COUNT || !slots.used[index]) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    slots.used[index] = false;
    slots.generation[index].fetch_add(1, std::memory_order_release);
    return TRUE;
}

LPVOID TlsGetValue(DWORD index) {
    if (index >= TLS_SLOT_COUNT) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    SetLastError(ERROR_SUCCESS);
    if (index >= tValues.size()) return nullptr;
    const ThreadValue& mine = tValues[index];
    if (mine.generation != Slots().generation[index].load(std::memory_order_acquire)) return nullptr;
    return mine.value;
}

BOOL TlsSetValue(DWORD index, LPVOID value) {
    if (index >= TLS_SLOT_COUNT) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (index >= tValues.size()) {
        try {
            tValues.resize(index + 1);
        } catch (const std::bad_alloc&) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return FALSE;
        }
    }
    tValues[index] = {value, Slots().generation[index].load(std::memory_order_acquire)};
    return TRUE;
}
