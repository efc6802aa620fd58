#include "kernel.h"

#include "paint_pass.h"

#include <atomic>
#include <chrono>
#include <limits>
#include <shared_mutex>

namespace xt::kernel {
namespace {

// Handle ids below this bound: the values above it are pseudo-handles and failure markers.
constexpr DWORD kLastHandleId = 0xFFFFFF00u;

struct State {
    std::shared_mutex handlesLock;
    DWORD nextHandleId = 1;
    std::unordered_map<DWORD, std::shared_ptr<Object>> handles;

    std::mutex namesLock;
    std::unordered_map<std::string, std::weak_ptr<Event>> namedEvents;

    std::shared_mutex threadsLock;
    DWORD nextThreadId = 1;
    std::unordered_map<DWORD, std::shared_ptr<ThreadRecord>> threads;

    std::atomic<bool> testClock{false};
    std::atomic<ULONGLONG> testNow{0};
    std::mutex timedLock;
    std::size_t timedWaiters = 0;
    std::condition_variable timedWaitersChanged;
};

// Never destroyed: threads may still end (and touch their records) while statics go away.
State& S() {
    static State* state = new State;
    return *state;
}

// Ends the thread's record when a thread the platform did not start goes away.
struct SelfHolder {
    std::shared_ptr<ThreadRecord> record;
    ~SelfHolder() {
        if (record) EndSelf();
    }
};
thread_local SelfHolder tSelf;

// A value with bits above the low 32 was never handed out: its low half must not name an object.
bool IsTableValue(const void* h) { return reinterpret_cast<std::uintptr_t>(h) <= 0xFFFFFFFFu; }

// Every live thread record, for the clock's wake-ups.
std::vector<std::shared_ptr<ThreadRecord>> AllThreads() {
    std::shared_lock g(S().threadsLock);
    std::vector<std::shared_ptr<ThreadRecord>> all;
    all.reserve(S().threads.size());
    for (auto& [id, t] : S().threads) all.push_back(t);
    return all;
}

void WakeAll() {
    for (auto& t : AllThreads()) Wake(*t);
}

}  // namespace

HANDLE AddHandle(std::shared_ptr<Object> obj) {
    State& s = S();
    std::unique_lock g(s.handlesLock);
    if (s.nextHandleId >= kLastHandleId) return nullptr;
    DWORD id = s.nextHandleId++;
    s.handles.emplace(id, std::move(obj));
    return HandleFromId(id);
}

std::shared_ptr<Object> FindObject(const void* h) {
    if (!IsTableValue(h)) return nullptr;
    State& s = S();
    std::shared_lock g(s.handlesLock);
    auto it = s.handles.find(HandleId(h));
    return it == s.handles.end() ? nullptr : it->second;
}

std::shared_ptr<Object> RemoveHandle(const void* h) {
    if (!IsTableValue(h)) return nullptr;
    State& s = S();
    std::unique_lock g(s.handlesLock);
    auto it = s.handles.find(HandleId(h));
    if (it == s.handles.end()) return nullptr;
    auto obj = std::move(it->second);
    s.handles.erase(it);
    return obj;
}

// The name goes with the event's last handle (and the last wait holding it): a name looked up
// once and never again must not stay in the table for the life of the process.
Event::~Event() {
    if (name.empty()) return;
    State& s = S();
    std::lock_guard g(s.namesLock);
    auto it = s.namedEvents.find(name);
    if (it != s.namedEvents.end() && it->second.expired()) s.namedEvents.erase(it);
}

std::shared_ptr<Event> FindNamedEvent(const std::string& name) {
    State& s = S();
    std::lock_guard g(s.namesLock);
    auto it = s.namedEvents.find(name);
    return it == s.namedEvents.end() ? nullptr : it->second.lock();
}

std::shared_ptr<Event> NameEvent(const std::string& name, const std::shared_ptr<Event>& event) {
    State& s = S();
    std::lock_guard g(s.namesLock);
    auto& entry = s.namedEvents[name];
    if (auto existing = entry.lock()) return existing;
    entry = event;
    event->name = name;
    return event;
}

std::size_t NamedEventCount() {
    State& s = S();
    std::lock_guard g(s.namesLock);
    return s.namedEvents.size();
}

std::shared_ptr<ThreadRecord> NewThreadRecord() {
    State& s = S();
    auto record = std::make_shared<ThreadRecord>();
    std::unique_lock g(s.threadsLock);
    record->id = s.nextThreadId++;
    s.threads.emplace(record->id, record);
    return record;
}

void ForgetThread(DWORD id) {
    std::unique_lock g(S().threadsLock);
    S().threads.erase(id);
}

std::shared_ptr<ThreadRecord> SelfPtr() {
    if (!tSelf.record) tSelf.record = NewThreadRecord();
    return tSelf.record;
}

ThreadRecord& Self() { return *SelfPtr(); }

void AdoptSelf(std::shared_ptr<ThreadRecord> record) { tSelf.record = std::move(record); }

void EndSelf() {
    auto self = tSelf.record;
    if (!self) return;
    // Destroyed after the locks are released: what they hold may call back into the platform.
    std::vector<std::shared_ptr<Object>> dropped;
    std::deque<std::shared_ptr<CrossCall>> abandoned;
    std::vector<Timer> timers;
    std::vector<HWND> windows;
    {
        Guard g = LockRecord(*self);
        if (self->ended) return;
        self->ended = true;
        self->hasQueue = false;
        abandoned.swap(self->sent);
        self->posted.clear();
        self->paintPending.clear();
        timers.swap(self->timers);
        windows.swap(self->windows);
    }
    ForgetThread(self->id);
    for (auto& call : abandoned) {
        auto run = std::move(call->run);
        {
            Guard g = LockRecord(*call->caller);
            call->result = RPC_E_DISCONNECTED;
            call->done = true;
        }
        call->caller->wake.notify_all();
        run = nullptr;
    }
    for (const Timer& t : timers)
        if (!t.hwnd) dropped.push_back(RemoveHandle(HandleFromId(static_cast<DWORD>(t.id))));
    for (HWND w : windows) {
        // What was drawn on a window of an ended thread goes with it.
        xt::ui::DropWindowSurface(w);
        dropped.push_back(RemoveHandle(w));
    }
}

std::shared_ptr<ThreadRecord> FindThread(DWORD id) {
    State& s = S();
    std::shared_lock g(s.threadsLock);
    auto it = s.threads.find(id);
    return it == s.threads.end() ? nullptr : it->second;
}

Guard LockRecord(ThreadRecord& t) { return Guard(t.lock); }

void EnsureQueue(ThreadRecord& t) {
    if (!t.ended) t.hasQueue = true;
}

void Wake(ThreadRecord& t) {
    // Taking the lock once orders this wake after the sleeper's last look: it is asleep by now
    // or will look again. The notify follows the release, so the woken thread does not wake
    // into a lock still held.
    { Guard g = LockRecord(t); }
    t.wake.notify_all();
}

void WakeWaiters(Guard& objLock, Waitable& w) {
    // Small lists need no heap: one or two waiters is the rule.
    constexpr std::size_t kInline = 4;
    std::shared_ptr<ThreadRecord> inlined[kInline];
    std::vector<std::shared_ptr<ThreadRecord>> more;
    std::size_t n = 0;
    for (ThreadRecord* t : w.waiters) {
        if (n < kInline)
            inlined[n++] = t->shared_from_this();
        else
            more.push_back(t->shared_from_this());
    }
    objLock.unlock();
    for (std::size_t i = 0; i < n; ++i) Wake(*inlined[i]);
    for (auto& t : more) Wake(*t);
}

WaiterListing::WaiterListing(ThreadRecord& self, const std::vector<std::shared_ptr<Waitable>>& objs)
    : self_(self), objs_(objs) {
    for (auto& o : objs_) {
        std::lock_guard g(o->lock);
        o->waiters.push_back(&self_);
    }
}

WaiterListing::~WaiterListing() {
    for (auto& o : objs_) {
        std::lock_guard g(o->lock);
        auto& w = o->waiters;
        auto it = std::find(w.begin(), w.end(), &self_);
        if (it != w.end()) w.erase(it);
    }
}

ULONGLONG NowMs() {
    State& s = S();
    if (s.testClock.load()) return s.testNow.load();
    using namespace std::chrono;
    return static_cast<ULONGLONG>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

ULONGLONG DeadlineAfter(DWORD timeoutMs) { return timeoutMs == INFINITE ? kNever : NowMs() + timeoutMs; }

void InstallTestClock(ULONGLONG startMs) {
    S().testNow = startMs;
    S().testClock = true;
    WakeAll();
}

void RemoveTestClock() {
    S().testClock = false;
    WakeAll();
}

void AdvanceTestClock(ULONGLONG ms) {
    S().testNow += ms;
    WakeAll();
}

std::size_t TimedWaiters() {
    std::lock_guard g(S().timedLock);
    return S().timedWaiters;
}

bool WaitForTimedWaiters(std::size_t n, DWORD realBoundMs) {
    std::unique_lock g(S().timedLock);
    return S().timedWaitersChanged.wait_for(g, std::chrono::milliseconds(realBoundMs),
                                            [n] { return S().timedWaiters >= n; });
}

void SleepUntil(Guard& g, ThreadRecord& self, ULONGLONG untilMs) {
    State& s = S();
    if (untilMs == kNever) {
        self.wake.wait(g);
    } else if (s.testClock.load()) {
        // Only Advance (or removing the test clock) moves this clock, and both wake every thread.
        {
            std::lock_guard t(s.timedLock);
            ++s.timedWaiters;
        }
        s.timedWaitersChanged.notify_all();
        self.wake.wait(g);
        std::lock_guard t(s.timedLock);
        --s.timedWaiters;
    } else {
        ULONGLONG now = NowMs();
        if (untilMs > now) self.wake.wait_for(g, std::chrono::milliseconds(untilMs - now));
    }
}

std::optional<DWORD> TryAcquire(const std::vector<std::shared_ptr<Waitable>>& objs, bool waitAll) {
    if (waitAll) {
        // All at once: every object's lock, each taken once, in one order for every thread.
        std::vector<Waitable*> order;
        order.reserve(objs.size());
        for (auto& o : objs) order.push_back(o.get());
        std::sort(order.begin(), order.end());
        order.erase(std::unique(order.begin(), order.end()), order.end());
        for (Waitable* o : order) o->lock.lock();
        const bool all = std::all_of(order.begin(), order.end(), [](Waitable* o) { return o->IsSignalled(); });
        if (all)
            for (Waitable* o : order) o->Acquire();
        for (auto it = order.rbegin(); it != order.rend(); ++it) (*it)->lock.unlock();
        if (all) return WAIT_OBJECT_0;
        return std::nullopt;
    }
    for (std::size_t i = 0; i < objs.size(); ++i) {
        std::lock_guard g(objs[i]->lock);
        if (objs[i]->IsSignalled()) {
            objs[i]->Acquire();
            return WAIT_OBJECT_0 + static_cast<DWORD>(i);
        }
    }
    return std::nullopt;
}

DWORD ResolveWaitables(DWORD count, const HANDLE* handles, std::vector<std::shared_ptr<Waitable>>& out) {
    if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !handles) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    for (DWORD i = 0; i < count; ++i) {
        auto w = Find<Waitable>(handles[i]);
        if (!w) {
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
        out.push_back(std::move(w));
    }
    return WAIT_OBJECT_0;
}

}  // namespace xt::kernel

BOOL CloseHandle(HANDLE h) {
    auto obj = xt::kernel::FindObject(h);
    if (!obj || dynamic_cast<xt::kernel::Window*>(obj.get()) || dynamic_cast<xt::kernel::TimerId*>(obj.get()) ||
        !xt::kernel::RemoveHandle(h)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;  // the object may go with `obj`, outside every lock
}

namespace xt {
std::size_t NamedEventCount() { return kernel::NamedEventCount(); }
}  // namespace xt
