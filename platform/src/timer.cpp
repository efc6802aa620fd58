// Thread and window timers: their WM_TIMER is made by the owner thread's queue when due.
#include "kernel.h"

using namespace xt::kernel;

namespace {
constexpr UINT kMinTimerMs = 10;
constexpr UINT kMaxTimerMs = 0x7FFFFFFF;

// Whose timer list holds (hwnd, ...): the window's owner, or the calling thread for thread timers.
// The owner's lock is taken and handed back in g; nullptr (nothing locked) when there is none.
std::shared_ptr<ThreadRecord> TimerOwner(const std::shared_ptr<ThreadRecord>& self, HWND hwnd, Guard& g) {
    std::shared_ptr<ThreadRecord> owner = self;
    if (hwnd) {
        auto window = Find<Window>(hwnd);
        owner = window ? FindThread(window->ownerThreadId) : nullptr;
        if (!owner) return nullptr;
    }
    g = LockRecord(*owner);
    if (owner->ended) {
        g.unlock();
        return nullptr;
    }
    return owner;
}
}  // namespace

namespace xt::kernel {
Timer* FindTimer(ThreadRecord& t, HWND hwnd, UINT_PTR id) {
    for (Timer& timer : t.timers)
        if (timer.hwnd == hwnd && timer.id == id) return &timer;
    return nullptr;
}
}  // namespace xt::kernel

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc) {
    auto self = SelfPtr();
    Guard g;
    auto owner = TimerOwner(self, hwnd, g);
    if (!owner) {
        SetLastError(hwnd ? ERROR_INVALID_WINDOW_HANDLE : ERROR_INVALID_THREAD_ID);
        return 0;
    }
    EnsureQueue(*owner);
    Timer* timer = (hwnd || id) ? FindTimer(*owner, hwnd, id) : nullptr;
    if (!timer) {
        Timer fresh;
        fresh.hwnd = hwnd;
        fresh.id = id;
        if (!hwnd) {
            HANDLE h = AddHandle(std::make_shared<TimerId>());
            if (!h) {
                g.unlock();
                SetLastError(ERROR_NOT_ENOUGH_MEMORY);
                return 0;
            }
            fresh.id = xt::HandleId(h);
        }
        owner->timers.push_back(fresh);
        timer = &owner->timers.back();
    }
    timer->periodMs = std::clamp(elapseMs, kMinTimerMs, kMaxTimerMs);
    timer->proc = proc;
    timer->dueMs = NowMs() + timer->periodMs;
    const UINT_PTR result = timer->id != 0 ? timer->id : 1;
    g.unlock();
    owner->wake.notify_all();  // its sleep may now have to end sooner
    return result;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
    auto self = SelfPtr();
    Guard g;
    auto owner = TimerOwner(self, hwnd, g);
    Timer* timer = owner ? FindTimer(*owner, hwnd, id) : nullptr;
    if (!timer) {
        if (g.owns_lock()) g.unlock();
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    owner->timers.erase(owner->timers.begin() + (timer - owner->timers.data()));
    g.unlock();
    if (!hwnd) RemoveHandle(xt::HandleFromId(static_cast<DWORD>(id)));
    return TRUE;
}
