// The thread timer of a DTM thread object: started, restarted with another interval or stopped
// on the DTM thread, whose message loop dispatches its WM_TIMER to TimerProc. TimerProc finds
// the object by timer id in the library's registry of running timers.
//
// The registry's lock guards the registry and nothing else: TimerProc takes a reference to its
// object under the lock and ticks after letting go, so one DTM's device reads never hold up the
// ticks of another DTM of the library (nor wait on a DTM thread that waits for the lock). An
// object leaves the registry when its timer stops and when it ends, so no tick reaches an
// object that is gone.
//
// T is the thread class: a COM object with `IUnknown* TimerOwner()` (the reference a tick holds)
// and `bool OnTimer(DWORD elapsedMs)`.
#pragma once

#include <map>
#include <mutex>

#include "platform/clock.h"
#include "platform/message.h"
#include "xtfdt_defines.h"
#include "xtfdt_tracelog.h"

namespace xt::dtm {
// One running timer's owner, as the registry holds it.
class CTimerTarget {
public:
    virtual void TimerTick() = 0;
    virtual void HoldTarget() = 0;
    virtual void ReleaseTarget() = 0;

protected:
    ~CTimerTarget() = default;
};

// The running timers of this library (each library keeps its own: the toolkit is linked into
// each with hidden visibility).
struct TimerRegistry {
    std::mutex lock;
    std::map<UINT_PTR, CTimerTarget*> m_map;
};
inline TimerRegistry& ModuleTimerRegistry() {
    static TimerRegistry registry;
    return registry;
}
}  // namespace xt::dtm

template <class T>
class CTimerImpl : public xt::dtm::CTimerTarget {
public:
    // Starts (interval > 0), restarts with another interval, or stops (0) the calling thread's
    // timer. The interval that runs already changes nothing. False when a timer could not be
    // made: the timer then stays stopped (interval 0), so the next start tries again.
    bool SetTimer(UINT uInterval) {
        if (uInterval == m_uInterval) return true;
        StopTimer();
        if (uInterval == 0) return true;
        const UINT_PTR id = ::SetTimer(nullptr, 0, uInterval, &CTimerImpl::TimerProc);
        if (!XT_CHECK(0 != id, "0 != m_TimerId")) return false;
        m_TimerId = id;
        m_uInterval = uInterval;
        m_ullLastTick = GetTickCount64();
        xt::dtm::TimerRegistry& registry = xt::dtm::ModuleTimerRegistry();
        std::lock_guard<std::mutex> hold(registry.lock);
        registry.m_map[id] = this;
        return true;
    }

    // The Win32 timer procedure of every timer of the library; runs on the timer's thread.
    static void TimerProc(HWND, UINT, UINT_PTR idEvent, DWORD) {
        xt::dtm::CTimerTarget* target = nullptr;
        {
            xt::dtm::TimerRegistry& registry = xt::dtm::ModuleTimerRegistry();
            std::lock_guard<std::mutex> hold(registry.lock);
            const auto it = registry.m_map.find(idEvent);
            if (!XT_CHECK(it != registry.m_map.end(), "it != m_map.end()")) return;
            target = it->second;
            target->HoldTarget();
        }
        target->TimerTick();
        target->ReleaseTarget();
    }

    UINT TimerInterval() const { return m_uInterval; }
    ULONGLONG LastTick() const { return m_ullLastTick; }

protected:
    CTimerImpl() = default;
    ~CTimerImpl() { Unregister(); }

    // Stops the timer and takes the object out of the registry (on the DTM thread).
    void StopTimer() {
        Unregister();
        if (m_TimerId) ::KillTimer(nullptr, m_TimerId);
        m_TimerId = 0;
        m_uInterval = 0;
    }

private:
    void TimerTick() override {
        const ULONGLONG now = GetTickCount64();
        const DWORD elapsed = static_cast<DWORD>(now - m_ullLastTick);
        m_ullLastTick = now;
        static_cast<T*>(this)->OnTimer(elapsed);
    }
    void HoldTarget() override { static_cast<T*>(this)->TimerOwner()->AddRef(); }
    void ReleaseTarget() override { static_cast<T*>(this)->TimerOwner()->Release(); }

    void Unregister() {
        if (!m_TimerId) return;
        xt::dtm::TimerRegistry& registry = xt::dtm::ModuleTimerRegistry();
        std::lock_guard<std::mutex> hold(registry.lock);
        registry.m_map.erase(m_TimerId);
    }

    ULONGLONG m_ullLastTick = 0;
    UINT_PTR m_TimerId = 0;
    UINT m_uInterval = 0;
};
