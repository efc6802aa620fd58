#include "kernel.h"

#include <atomic>
#include <chrono>
#include <limits>

namespace xt::kernel {
namespace {

// Handle ids below this bound: the values above it are pseudo-handles and failure markers.
constexpr DWORD kLastHandleId = 0xFFFFFF00u;

struct State {
    std::mutex lock;
    DWORD nextHandleId = 1;
    std::unordered_map<DWORD, std::shared_ptr<Object>> handles;
    std::unordered_map<std::string, std::weak_ptr<Event>> namedEvents;
    DWORD nextThreadId = 1;
    std::unordered_map<DWORD, std::shared_ptr<ThreadRecord>> threads;
    std::atomic<bool> testClock{false};
    std::atomic<ULONGLONG> testNow{0};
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

}  // namespace

Guard Lock() { return Guard(S().lock); }

HANDLE AddHandle(std::shared_ptr<Object> obj) {
    State& s = S();
    if (s.nextHandleId >= kLastHandleId) return nullptr;
    DWORD id = s.nextHandleId++;
    s.handles.emplace(id, std::move(obj));
    return HandleFromId(id);
}

namespace {
// A value with bits above the low 32 was never handed out: its low half must not name an object.
bool IsTableValue(const void* h) { return reinterpret_cast<std::uintptr_t>(h) <= 0xFFFFFFFFu; }
}  // namespace

std::shared_ptr<Object> FindObject(const void* h) {
    if (!IsTableValue(h)) return nullptr;
    auto& handles = S().handles;
    auto it = handles.find(HandleId(h));
    return it == handles.end() ? nullptr : it->second;
}

bool RemoveHandle(const void* h) { return IsTableValue(h) && S().handles.erase(HandleId(h)) != 0; }

std::shared_ptr<Event> FindNamedEvent(const std::string& name) {
    auto& named = S().namedEvents;
    auto it = named.find(name);
    if (it == named.end()) return nullptr;
    auto event = it->second.lock();
    if (!event) named.erase(it);  // every handle to it was closed: the name is free again
    return event;
}

void NameEvent(const std::string& name, const std::shared_ptr<Event>& event) { S().namedEvents[name] = event; }

std::shared_ptr<ThreadRecord> NewThreadRecord() {
    State& s = S();
    auto record = std::make_shared<ThreadRecord>();
    record->id = s.nextThreadId++;
    s.threads.emplace(record->id, record);
    return record;
}

void ForgetThread(DWORD id) { S().threads.erase(id); }

std::shared_ptr<ThreadRecord> SelfPtr() {
    if (!tSelf.record) {
        Guard g = Lock();
        tSelf.record = NewThreadRecord();
    }
    return tSelf.record;
}

ThreadRecord& Self() { return *SelfPtr(); }

void AdoptSelf(std::shared_ptr<ThreadRecord> record) { tSelf.record = std::move(record); }

void EndSelf() {
    auto self = tSelf.record;
    if (!self) return;
    // Destroyed after the lock is released: what they hold may call back into the platform.
    std::vector<std::shared_ptr<Object>> dropped;
    std::vector<std::function<HRESULT()>> abandoned;
    Guard g = Lock();
    if (self->ended) return;
    self->ended = true;
    self->hasQueue = false;
    S().threads.erase(self->id);
    for (auto& call : self->sent) {
        abandoned.push_back(std::move(call->run));
        call->result = RPC_E_DISCONNECTED;
        call->done = true;
        Wake(*call->caller);
    }
    self->sent.clear();
    self->posted.clear();
    self->paintPending.clear();
    for (const Timer& t : self->timers)
        if (!t.hwnd) {
            dropped.push_back(FindObject(HandleFromId(static_cast<DWORD>(t.id))));
            RemoveHandle(HandleFromId(static_cast<DWORD>(t.id)));
        }
    self->timers.clear();
    for (HWND w : self->windows) {
        dropped.push_back(FindObject(w));
        RemoveHandle(w);
    }
    self->windows.clear();
    g.unlock();
}

std::shared_ptr<ThreadRecord> FindThread(DWORD id) {
    auto& threads = S().threads;
    auto it = threads.find(id);
    return it == threads.end() ? nullptr : it->second;
}

void EnsureQueue(ThreadRecord& t) {
    if (!t.ended) t.hasQueue = true;
}

void Wake(ThreadRecord& t) { t.wake.notify_all(); }

void WakeWaiters(Waitable& w) {
    for (ThreadRecord* t : w.waiters) Wake(*t);
}

void AddInput(ThreadRecord& t, DWORD kind) {
    t.newInput |= kind;
    Wake(t);
}

ULONGLONG NowMs() {
    State& s = S();
    if (s.testClock.load()) return s.testNow.load();
    using namespace std::chrono;
    return static_cast<ULONGLONG>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

ULONGLONG DeadlineAfter(DWORD timeoutMs) { return timeoutMs == INFINITE ? kNever : NowMs() + timeoutMs; }

void InstallTestClock(ULONGLONG startMs) {
    Guard g = Lock();
    S().testNow = startMs;
    S().testClock = true;
    for (auto& [id, t] : S().threads) Wake(*t);
}

void RemoveTestClock() {
    Guard g = Lock();
    S().testClock = false;
    for (auto& [id, t] : S().threads) Wake(*t);
}

void AdvanceTestClock(ULONGLONG ms) {
    Guard g = Lock();
    S().testNow += ms;
    for (auto& [id, t] : S().threads) Wake(*t);
}

std::size_t TimedWaiters() {
    Guard g = Lock();
    return S().timedWaiters;
}

bool WaitForTimedWaiters(std::size_t n, DWORD realBoundMs) {
    Guard g = Lock();
    return S().timedWaitersChanged.wait_for(g, std::chrono::milliseconds(realBoundMs),
                                            [n] { return S().timedWaiters >= n; });
}

void SleepUntil(Guard& g, ThreadRecord& self, const std::vector<std::shared_ptr<Waitable>>& objs, ULONGLONG untilMs) {
    State& s = S();
    for (auto& o : objs) o->waiters.push_back(&self);
    if (untilMs == kNever) {
        self.wake.wait(g);
    } else if (s.testClock.load()) {
        // Only Advance (or removing the test clock) moves this clock, and both wake every thread.
        ++s.timedWaiters;
        s.timedWaitersChanged.notify_all();
        self.wake.wait(g);
        --s.timedWaiters;
    } else {
        ULONGLONG now = NowMs();
        if (untilMs > now) self.wake.wait_for(g, std::chrono::milliseconds(untilMs - now));
    }
    for (auto& o : objs) {
        auto& w = o->waiters;
        auto it = std::find(w.begin(), w.end(), &self);
        if (it != w.end()) w.erase(it);
    }
}

std::optional<DWORD> TryAcquire(const std::vector<std::shared_ptr<Waitable>>& objs, bool waitAll) {
    if (waitAll) {
        for (auto& o : objs)
            if (!o->IsSignalled()) return std::nullopt;
        for (auto& o : objs) o->Acquire();
        return WAIT_OBJECT_0;
    }
    for (std::size_t i = 0; i < objs.size(); ++i)
        if (objs[i]->IsSignalled()) {
            objs[i]->Acquire();
            return WAIT_OBJECT_0 + static_cast<DWORD>(i);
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
    std::shared_ptr<xt::kernel::Object> obj;  // the object may go with it: after the lock is released
    auto g = xt::kernel::Lock();
    obj = xt::kernel::FindObject(h);
    if (!obj || dynamic_cast<xt::kernel::Window*>(obj.get()) || dynamic_cast<xt::kernel::TimerId*>(obj.get())) {
        g.unlock();
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    xt::kernel::RemoveHandle(h);
    g.unlock();
    return TRUE;
}
