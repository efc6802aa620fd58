// Inside the platform: the one lock over every kernel object and message queue, the handle
// table, the per-thread records, and the wait loop everything blocking is built on.
//
// One process-wide mutex keeps the rules simple and the multi-handle waits atomic; each thread
// sleeps on a condition variable of its own, woken by whatever may let it go on: a signalled
// handle it waits on, input arriving in its queue, a finished cross-thread call, or the test
// clock moving.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/apartment.h"
#include "platform/message.h"
#include "platform/sync.h"
#include "platform/thread.h"

namespace xt::kernel {

struct ThreadRecord;

struct Object {
    virtual ~Object() = default;
};

struct Waitable : Object {
    std::vector<ThreadRecord*> waiters;  // threads blocked in a wait on this object
    virtual bool IsSignalled() const = 0;
    virtual void Acquire() {}  // what a successful wait takes (an auto-reset event resets)
};

struct Event final : Waitable {
    bool manualReset = false;
    bool signalled = false;
    bool IsSignalled() const override { return signalled; }
    void Acquire() override {
        if (!manualReset) signalled = false;
    }
};

struct ThreadObject final : Waitable {
    bool exited = false;
    DWORD exitCode = STILL_ACTIVE;
    bool IsSignalled() const override { return exited; }
};

struct Window final : Object {
    HWND hwnd = nullptr;
    DWORD ownerThreadId = 0;
    WNDPROC proc = nullptr;
    LONG_PTR userData = 0;
    bool destroying = false;  // WM_DESTROY is on its way: a nested DestroyWindow does nothing more
};

// Reserves a thread timer's id in the handle table, so timer ids are never reused either.
struct TimerId final : Object {};

// "Run this on thread T": queued to T, run by T, the caller told when it is done.
struct CrossCall {
    std::function<HRESULT()> run;
    HRESULT result = S_OK;
    bool done = false;
    std::shared_ptr<ThreadRecord> caller;
};

struct Timer {
    HWND hwnd = nullptr;  // nullptr: a thread timer
    UINT_PTR id = 0;
    DWORD periodMs = 0;
    ULONGLONG dueMs = 0;
    TIMERPROC proc = nullptr;
};

struct ThreadRecord {
    DWORD id = 0;
    std::condition_variable wake;
    bool hasQueue = false;
    bool ended = false;
    std::deque<MSG> posted;
    std::deque<std::shared_ptr<CrossCall>> sent;
    std::vector<Timer> timers;
    std::vector<HWND> paintPending;
    std::vector<HWND> windows;
    bool quitPosted = false;
    int quitCode = 0;
    DWORD newInput = 0;  // QS_* kinds arrived since the thread last looked at its queue
    Apartment apartment = Apartment::None;
    ULONG initCount = 0;
};

using Guard = std::unique_lock<std::mutex>;
Guard Lock();

inline constexpr ULONGLONG kNever = ~0ull;

// ---- handle table (lock held) ----
HANDLE AddHandle(std::shared_ptr<Object> obj);  // nullptr when ids are exhausted
std::shared_ptr<Object> FindObject(const void* h);
template <class T>
std::shared_ptr<T> Find(const void* h) {
    return std::dynamic_pointer_cast<T>(FindObject(h));
}
bool RemoveHandle(const void* h);
std::shared_ptr<Event> FindNamedEvent(const std::string& name);
void NameEvent(const std::string& name, const std::shared_ptr<Event>& event);

// ---- threads ----
// The calling thread's record, made on its first use. Call without the lock held.
ThreadRecord& Self();
std::shared_ptr<ThreadRecord> SelfPtr();
// A record for a thread about to start (lock held); AdoptSelf installs it on that thread.
std::shared_ptr<ThreadRecord> NewThreadRecord();
void AdoptSelf(std::shared_ptr<ThreadRecord> record);
void ForgetThread(DWORD id);  // lock held: a record whose thread never started
// Ends the calling thread's record: no queue any more, its queued calls fail, its windows and
// timers go. Idempotent; call without the lock held.
void EndSelf();
std::shared_ptr<ThreadRecord> FindThread(DWORD id);  // lock held; nullptr once ended
void EnsureQueue(ThreadRecord& t);
void Wake(ThreadRecord& t);
void WakeWaiters(Waitable& w);
void AddInput(ThreadRecord& t, DWORD kind);  // marks input arrived and wakes the thread

// ---- clock ----
ULONGLONG NowMs();
ULONGLONG DeadlineAfter(DWORD timeoutMs);
void InstallTestClock(ULONGLONG startMs);
void RemoveTestClock();
void AdvanceTestClock(ULONGLONG ms);
std::size_t TimedWaiters();
bool WaitForTimedWaiters(std::size_t n, DWORD realBoundMs);

// ---- waiting ----
enum class Pump {
    None,      // dispatch nothing
    SentOnly,  // run cross-thread calls and sent messages
    Nested,    // also window messages, paint and timers with a window or a TIMERPROC
};
enum class TimerWake { None, Dispatchable, All };

// Runs one piece of work `pump` allows (the lock is released while it runs); false when none.
bool RunOnePending(Guard& g, ThreadRecord& self, Pump pump);
// The earliest future due time among the thread's timers of the given kind, or kNever.
ULONGLONG NextTimerDue(const ThreadRecord& self, TimerWake which);
// Blocks (lock released) until woken or until the clock reaches untilMs; while blocked the
// thread is listed as a waiter of objs.
void SleepUntil(Guard& g, ThreadRecord& self, const std::vector<std::shared_ptr<Waitable>>& objs, ULONGLONG untilMs);

// The loop under every blocking call: true once done() holds (checked with the lock held),
// false when the clock reaches deadline first.
template <class Done>
bool WaitUntil(Guard& g, ThreadRecord& self, const std::vector<std::shared_ptr<Waitable>>& objs, ULONGLONG deadline,
               Pump pump, TimerWake timers, Done&& done) {
    for (;;) {
        if (done()) return true;
        // The bound is checked after each piece of work too: a stream of messages or timers
        // that are always due must not hold a bounded wait past its deadline.
        if (pump != Pump::None && RunOnePending(g, self, pump)) {
            if (NowMs() < deadline) continue;
            return done();
        }
        if (NowMs() >= deadline) return false;
        SleepUntil(g, self, objs, std::min(deadline, NextTimerDue(self, timers)));
    }
}

// Checks a wait on handles: the WAIT_OBJECT_0+i result and the objects taken, or nothing yet.
std::optional<DWORD> TryAcquire(const std::vector<std::shared_ptr<Waitable>>& objs, bool waitAll);
// Resolves handles for a wait; WAIT_FAILED (with the last error set) for a bad count or handle.
DWORD ResolveWaitables(DWORD count, const HANDLE* handles, std::vector<std::shared_ptr<Waitable>>& out);

// ---- messages ----
struct MessageFilter {
    HWND hwnd = nullptr;  // nullptr: any; HWND_THREAD_MESSAGES: thread messages only
    UINT min = 0;
    UINT max = 0;
    bool nested = false;  // a nested pump: window messages and dispatchable timers only
};
// Takes (or with remove=false, peeks at) the next message passing the filter: posted ones first,
// then WM_QUIT, WM_PAINT and due timers.
std::optional<MSG> TakeMessage(ThreadRecord& self, const MessageFilter& f, bool remove);
// The timer (hwnd, id) in t's list, or nullptr (lock held).
Timer* FindTimer(ThreadRecord& t, HWND hwnd, UINT_PTR id);
// Appends a posted message to t's queue (lock held; t has a queue).
void Post(ThreadRecord& t, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Runs the oldest queued cross-thread call, if any (lock released while it runs).
bool RunOneSent(Guard& g, ThreadRecord& self);
// Queues fn to target (lock held, target has a queue) and waits for it, pumping as `pump`
// allows; RPC_E_DISCONNECTED when target ends before running it.
HRESULT CallOnThread(Guard& g, const std::shared_ptr<ThreadRecord>& self, ThreadRecord& target,
                     std::function<HRESULT()> fn, Pump pump);

}  // namespace xt::kernel
