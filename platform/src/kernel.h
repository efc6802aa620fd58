// Inside the platform: kernel objects and message queues, the handle table, the per-thread
// records, and the wait loop everything blocking is built on.
//
// There is no lock over everything: each thread record, each waitable object and each window has
// a mutex of its own, and the handle table and the thread table are read under shared locks, so
// threads of different channels never queue behind each other. A thread waits holding its own
// record's mutex and sleeps on its record's condition variable; it lists itself as a waiter of
// the objects it waits on before it first looks at them. Whoever changes an object or a queue
// changes it under that object's or queue's mutex, lets go, then takes each waiter's record
// mutex for a moment (so a waiter that looked too early is already asleep) and wakes it after
// letting go of that too.
//
// Lock order: a thread record's mutex before an object's mutex, never the reverse; never two
// thread records' mutexes at once; the tables' locks are held only around a lookup or a change.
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
struct PollWake;

struct Object {
    virtual ~Object() = default;
};

// The state below is guarded by `lock`; IsSignalled and Acquire are called with it held.
struct Waitable : Object {
    std::mutex lock;
    std::vector<ThreadRecord*> waiters;  // threads in a wait on this object (each listed once per wait)
    virtual bool IsSignalled() const = 0;
    virtual void Acquire() {}  // what a successful wait takes (an auto-reset event resets)
};

struct Event final : Waitable {
    std::string name;  // empty: unnamed; a named event leaves the name table when it goes
    bool manualReset = false;
    bool signalled = false;
    // Descriptors a poll() waits on beside a socket, rung when the event is set (poll_wake.h).
    std::vector<std::shared_ptr<PollWake>> pollWakes;
    // Events set with this one, by the thread that sets it (xt::FollowEvent).
    std::vector<std::weak_ptr<Event>> followers;
    ~Event() override;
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

// ownerThreadId and hwnd are fixed once the window is in the table; the rest is under `lock`.
struct Window final : Object {
    std::mutex lock;
    HWND hwnd = nullptr;
    DWORD ownerThreadId = 0;
    WNDPROC proc = nullptr;
    LONG_PTR userData = 0;
    bool destroying = false;  // WM_DESTROY is on its way: a nested DestroyWindow does nothing more
    // Set at creation and kept: what CreateWindowExA was given.
    std::string className;  // as the class was registered
    HWND parent = nullptr;
    // Changed by the owner thread only, read by any under `lock`.
    std::string text;
    DWORD style = 0;
    DWORD exStyle = 0;
    LONG_PTR id = 0;
    RECT rect{};               // in the parent's client coordinates (the screen's without parent)
    std::vector<HWND> children;  // creation order
    LONG_PTR font = 0;
    std::shared_ptr<void> classData;  // the window class's own state (a control's items ...)
    bool isDialog = false;            // of the dialog class: it has the DWLP_* slots
    LONG_PTR dialogLongs[3] = {};     // DWLP_MSGRESULT, DWLP_DLGPROC, DWLP_USER
};

// Reserves a thread timer's id in the handle table, so timer ids are never reused either.
struct TimerId final : Object {};

// "Run this on thread T": queued to T, run by T, the caller told when it is done.
// `result` and `done` are under the caller's record mutex.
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

// Everything but `id` is under `lock`, which the thread also holds while it waits.
struct ThreadRecord : std::enable_shared_from_this<ThreadRecord> {
    DWORD id = 0;
    std::mutex lock;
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
    HWND focus = nullptr;        // the keyboard focus among the thread's windows
    std::vector<bool> keysDown = std::vector<bool>(256);  // as the key messages taken left them
    Apartment apartment = Apartment::None;
    ULONG initCount = 0;
};

using Guard = std::unique_lock<std::mutex>;

inline constexpr ULONGLONG kNever = ~0ull;

// ---- handle table (its own shared lock, taken inside each call) ----
HANDLE AddHandle(std::shared_ptr<Object> obj);  // nullptr when ids are exhausted
std::shared_ptr<Object> FindObject(const void* h);
template <class T>
std::shared_ptr<T> Find(const void* h) {
    return std::dynamic_pointer_cast<T>(FindObject(h));
}
// Takes the id out of the table; the object, handed back, may go once the caller drops it.
std::shared_ptr<Object> RemoveHandle(const void* h);
// The live event of that name, or nullptr (the names' own lock, taken inside).
std::shared_ptr<Event> FindNamedEvent(const std::string& name);
// Names the event unless a live event holds the name already; that one is returned then.
std::shared_ptr<Event> NameEvent(const std::string& name, const std::shared_ptr<Event>& event);
std::size_t NamedEventCount();

// ---- windows ----
// Takes back a paint request of hwnd (it has been painted); the owner's lock is taken inside.
void ValidateWindow(HWND hwnd);
bool IsPaintPending(HWND hwnd);

// ---- threads ----
// The calling thread's record, made on its first use.
ThreadRecord& Self();
std::shared_ptr<ThreadRecord> SelfPtr();
// A record for a thread about to start; AdoptSelf installs it on that thread.
std::shared_ptr<ThreadRecord> NewThreadRecord();
void AdoptSelf(std::shared_ptr<ThreadRecord> record);
void ForgetThread(DWORD id);  // a record whose thread never started
// Ends the calling thread's record: no queue any more, its queued calls fail, its windows and
// timers go. Idempotent.
void EndSelf();
std::shared_ptr<ThreadRecord> FindThread(DWORD id);  // nullptr once ended (the table's lock inside)
Guard LockRecord(ThreadRecord& t);
void EnsureQueue(ThreadRecord& t);  // t's lock held
// Wakes t: takes t's lock for a moment (t must not be held by the caller), then notifies.
void Wake(ThreadRecord& t);
// Wakes every thread listed on w; objLock (w's lock, held) is released first.
void WakeWaiters(Guard& objLock, Waitable& w);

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

// Runs one piece of work `pump` allows (g, the thread's own record lock, is released while it
// runs); false when none.
bool RunOnePending(Guard& g, ThreadRecord& self, Pump pump);
// The earliest future due time among the thread's timers of the given kind, or kNever.
ULONGLONG NextTimerDue(const ThreadRecord& self, TimerWake which);
// Blocks (g, the thread's own record lock, released) until woken or until the clock reaches
// untilMs.
void SleepUntil(Guard& g, ThreadRecord& self, ULONGLONG untilMs);

// Lists a thread as a waiter of objects for as long as it lives: before the thread first looks
// at them, so a change made after that look wakes it.
class WaiterListing {
public:
    WaiterListing(ThreadRecord& self, const std::vector<std::shared_ptr<Waitable>>& objs);
    ~WaiterListing();
    WaiterListing(const WaiterListing&) = delete;
    WaiterListing& operator=(const WaiterListing&) = delete;

private:
    ThreadRecord& self_;
    const std::vector<std::shared_ptr<Waitable>>& objs_;
};

// The loop under every blocking call: true once done() holds (checked with g, the thread's own
// record lock, held), false when the clock reaches deadline first.
template <class Done>
bool WaitUntil(Guard& g, ThreadRecord& self, const std::vector<std::shared_ptr<Waitable>>& objs, ULONGLONG deadline,
               Pump pump, TimerWake timers, Done&& done) {
    WaiterListing listing(self, objs);
    for (;;) {
        if (done()) return true;
        // The bound is checked after each piece of work too: a stream of messages or timers
        // that are always due must not hold a bounded wait past its deadline.
        if (pump != Pump::None && RunOnePending(g, self, pump)) {
            if (NowMs() < deadline) continue;
            return done();
        }
        if (NowMs() >= deadline) return false;
        SleepUntil(g, self, std::min(deadline, NextTimerDue(self, timers)));
    }
}

// Checks a wait on handles (taking each object's lock): the WAIT_OBJECT_0+i result and the
// objects taken, or nothing yet.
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
// then WM_QUIT, WM_PAINT and due timers (self's lock held).
std::optional<MSG> TakeMessage(ThreadRecord& self, const MessageFilter& f, bool remove);
// The timer (hwnd, id) in t's list, or nullptr (t's lock held).
Timer* FindTimer(ThreadRecord& t, HWND hwnd, UINT_PTR id);
// Appends a posted message to t's queue and wakes t; false when t has no queue (or has ended).
bool Post(ThreadRecord& t, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Runs the oldest queued cross-thread call, if any (g, self's lock, released while it runs).
bool RunOneSent(Guard& g, ThreadRecord& self);
// Queues fn to target and waits for it, pumping as `pump` allows; RPC_E_DISCONNECTED when
// target has no queue or ends before running it, RPC_E_TIMEOUT when the clock reaches deadline
// first (fn stays queued). No record lock held by the caller.
HRESULT CallOnThread(const std::shared_ptr<ThreadRecord>& self, ThreadRecord& target, std::function<HRESULT()> fn,
                     Pump pump, ULONGLONG deadline = kNever);

}  // namespace xt::kernel
