// Thread message queues: posting, taking and dispatching messages, WM_QUIT, and waiting for input.
#include "kernel.h"
#include "platform/window.h"

using namespace xt::kernel;

namespace {
// A range of 0 to 0 means no filter. Otherwise both ends count: 5 to 9 takes 5 and 9, while 5 to 0
// takes nothing.
bool InRange(const MessageFilter& f, UINT msg) { return (f.min == 0 && f.max == 0) || (msg >= f.min && msg <= f.max); }

bool WindowMatches(const MessageFilter& f, HWND hwnd) {
    if (f.hwnd == nullptr) return true;
    // A null filter window takes everything, but this special value takes only messages that have
    // no window.
    if (f.hwnd == HWND_THREAD_MESSAGES) return hwnd == nullptr;
    return hwnd == f.hwnd;
}

MSG MakeMsg(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    MSG m{};
    m.hwnd = hwnd;
    m.message = message;
    m.wParam = wParam;
    m.lParam = lParam;
    // Keeps the low 32 bits of the millisecond count, so the time wraps after about 49.7 days.
    m.time = static_cast<DWORD>(NowMs());
    return m;
}

// With neither a window nor a procedure, DispatchMessageA has nothing to call, so a nested pump
// leaves such a timer to the thread's own loop.
bool TimerDispatchable(const Timer& t) { return t.hwnd != nullptr || t.proc != nullptr; }

// Tells what is waiting now, seen or not, unlike newInput, which is cleared at each look.
DWORD AvailableInput(const ThreadRecord& t) {
    DWORD kinds = 0;
    if (!t.posted.empty() || t.quitPosted) kinds |= QS_POSTMESSAGE | QS_ALLPOSTMESSAGE;
    if (!t.sent.empty()) kinds |= QS_SENDMESSAGE;
    if (!t.paintPending.empty()) kinds |= QS_PAINT;
    return kinds;
}

bool AnyTimerDue(const ThreadRecord& t) {
    const ULONGLONG now = NowMs();
    return std::any_of(t.timers.begin(), t.timers.end(), [now](const Timer& x) { return x.dueMs <= now; });
}
}  // namespace

namespace xt::kernel {

bool Post(ThreadRecord& t, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    const MSG m = MakeMsg(hwnd, msg, wParam, lParam);
    {
        Guard g = LockRecord(t);
        // A thread that has no queue yet or has ended gets nothing; PostThreadMessageA reports
        // this like an unknown id.
        if (!t.hasQueue || t.ended) return false;
        t.posted.push_back(m);
        t.newInput |= QS_POSTMESSAGE | QS_ALLPOSTMESSAGE;
    }
    // The poster has let go before the thread wakes to take the message.
    t.wake.notify_all();
    return true;
}

// The caller holds self's lock. The order is fixed: posted messages, then WM_QUIT, paint and
// timers, so a quit does not overtake matching messages already posted. Without remove, nothing in
// the record changes.
std::optional<MSG> TakeMessage(ThreadRecord& self, const MessageFilter& f, bool remove) {
    for (auto it = self.posted.begin(); it != self.posted.end(); ++it) {
        // A nested pump skips messages without a window, since dispatching them would lose them;
        // they wait for the thread's own loop.
        if ((f.nested && !it->hwnd) || !WindowMatches(f, it->hwnd) || !InRange(f, it->message)) continue;
        MSG m = *it;
        if (remove) {
            // Taking a key message is what moves the thread's key state (GetKeyState).
            self.posted.erase(it);
            if ((m.message == WM_KEYDOWN || m.message == WM_KEYUP) && m.wParam < self.keysDown.size())
                self.keysDown[m.wParam] = m.message == WM_KEYDOWN;
        }
        return m;
    }
    // Quit is a flag, not a queue entry: it stays set until taken with remove, and a nested pump
    // leaves it for the outer loop.
    if (!f.nested && self.quitPosted && (f.hwnd == nullptr || f.hwnd == HWND_THREAD_MESSAGES) && InRange(f, WM_QUIT)) {
        if (remove) self.quitPosted = false;
        return MakeMsg(nullptr, WM_QUIT, static_cast<WPARAM>(self.quitCode), 0);
    }
    if (InRange(f, WM_PAINT))
        for (auto it = self.paintPending.begin(); it != self.paintPending.end(); ++it) {
            if (!WindowMatches(f, *it)) continue;
            MSG m = MakeMsg(*it, WM_PAINT, 0, 0);
            if (remove) self.paintPending.erase(it);
            return m;
        }
    if (InRange(f, WM_TIMER)) {
        const ULONGLONG now = NowMs();
        for (Timer& t : self.timers) {
            // A timer due at 1000 with period 100, taken at 1350, is next due at 1450; the missed
            // ticks do not pile up.
            if (t.dueMs > now || (f.nested && !TimerDispatchable(t)) || !WindowMatches(f, t.hwnd)) continue;
            // One pending per timer: the next one is made a period after this one was taken.
            if (remove) t.dueMs = now + t.periodMs;
            return MakeMsg(t.hwnd, WM_TIMER, t.id, 0);
        }
    }
    return std::nullopt;
}

// Timers already due are left out: one that the caller's filter passes over would otherwise end
// every sleep at once. At 1000, with timers due at 990, 1040 and 1200, the answer is 1040.
ULONGLONG NextTimerDue(const ThreadRecord& self, TimerWake which) {
    if (which == TimerWake::None) return kNever;
    const ULONGLONG now = NowMs();
    ULONGLONG next = kNever;
    for (const Timer& t : self.timers)
        if (t.dueMs > now && (which == TimerWake::All || TimerDispatchable(t))) next = std::min(next, t.dueMs);
    return next;
}

// Entered and left with g holding self's lock, but the lock is dropped while the call runs, so
// callers must look at the queues afresh afterwards.
bool RunOneSent(Guard& g, ThreadRecord& self) {
    if (self.sent.empty()) return false;
    std::shared_ptr<CrossCall> call = std::move(self.sent.front());
    self.sent.pop_front();
    g.unlock();
    HRESULT hr;
    {
        // What the call captured is released here, on the thread that ran it.
        auto run = std::move(call->run);
        try {
            hr = run();
        } catch (...) {
            // An exception becomes a failure code, so the waiting caller still gets a result and
            // sees done.
            hr = E_UNEXPECTED;
        }
    }
    {
        // Result and done are written under the caller's lock. Self's lock is not held here, so
        // two threads calling each other cannot block by taking the two locks in opposite order.
        Guard callerLock = LockRecord(*call->caller);
        call->result = hr;
        call->done = true;
    }
    call->caller->wake.notify_all();
    g.lock();
    return true;
}

bool RunOnePending(Guard& g, ThreadRecord& self, Pump pump) {
    if (RunOneSent(g, self)) return true;
    // Unless the pump is nested, only sent calls are served and posted messages stay queued.
    if (pump != Pump::Nested) return false;
    MessageFilter nested;
    nested.nested = true;
    auto m = TakeMessage(self, nested, true);
    if (!m) return false;
    // DispatchMessageA takes this record's lock itself, and the procedure it runs may post or
    // peek.
    g.unlock();
    DispatchMessageA(&*m);
    g.lock();
    return true;
}

}  // namespace xt::kernel

BOOL PostThreadMessageA(DWORD threadId, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto target = FindThread(threadId);
    if (!target || !Post(*target, nullptr, msg, wParam, lParam)) {
        SetLastError(ERROR_INVALID_THREAD_ID);
        return FALSE;
    }
    return TRUE;
}

namespace {
// What PeekMessage and GetMessage do each time they look: serve every call sent to the thread
// (sends never wait behind posted messages), mark the queue seen, then take a message.
std::optional<MSG> ServeAndTake(Guard& g, ThreadRecord& self, const MessageFilter& f, bool remove) {
    while (RunOneSent(g, self)) {
    }
    // Cleared even if nothing is taken, so a later wait without MWMO_INPUTAVAILABLE ignores
    // messages already looked at. It follows the sent calls because those may post too.
    self.newInput = 0;
    return TakeMessage(self, f, remove);
}
}  // namespace

BOOL PeekMessageA(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags) {
    ThreadRecord& self = Self();
    Guard g = LockRecord(self);
    EnsureQueue(self);
    auto m = ServeAndTake(g, self, MessageFilter{hwnd, filterMin, filterMax, false}, (removeFlags & PM_REMOVE) != 0);
    if (!m) return FALSE;
    if (msg) *msg = *m;
    return TRUE;
}

BOOL GetMessageA(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax) {
    ThreadRecord& self = Self();
    Guard g = LockRecord(self);
    EnsureQueue(self);
    std::optional<MSG> m;
    // The lock is held from the failed look until SleepUntil, so a post cannot slip in between.
    // Waking proves nothing by itself; each round looks again.
    while (!(m = ServeAndTake(g, self, MessageFilter{hwnd, filterMin, filterMax, false}, true)))
        SleepUntil(g, self, NextTimerDue(self, TimerWake::All));
    if (msg) *msg = *m;
    return m->message == WM_QUIT ? FALSE : TRUE;
}

LRESULT DispatchMessageA(const MSG* msg) {
    if (!msg) return 0;
    ThreadRecord& self = Self();
    if (msg->message == WM_TIMER) {
        // The procedure comes from the live timer, never from the message: a stale or forged
        // WM_TIMER cannot make this thread call an arbitrary address.
        Guard g = LockRecord(self);
        const Timer* timer = FindTimer(self, msg->hwnd, msg->wParam);
        // A timer without a procedure falls through to its window's procedure below.
        if (timer && timer->proc) {
            TIMERPROC proc = timer->proc;
            // The procedure may set or kill timers, so neither the lock nor the timer pointer is
            // used past this point.
            g.unlock();
            proc(msg->hwnd, WM_TIMER, msg->wParam, static_cast<DWORD>(NowMs()));
            return 0;
        }
    }
    if (!msg->hwnd) return 0;
    auto window = Find<Window>(msg->hwnd);
    // Windows run only on their owner's thread; a destroyed window or another thread's gives 0.
    if (!window || window->ownerThreadId != self.id) return 0;
    Guard w(window->lock);
    WNDPROC proc = window->proc;
    w.unlock();
    return proc(msg->hwnd, msg->message, msg->wParam, msg->lParam);  // `window` lives through the call
}

BOOL TranslateMessage(const MSG*) { return FALSE; }

void PostQuitMessage(int exitCode) {
    ThreadRecord& self = Self();
    Guard g = LockRecord(self);
    EnsureQueue(self);
    // Two calls with 3 and then 5 before the quit is taken give one WM_QUIT carrying 5. No wake is
    // needed, as the thread is marking its own queue.
    self.quitPosted = true;
    self.quitCode = exitCode;
    self.newInput |= QS_POSTMESSAGE | QS_ALLPOSTMESSAGE;
}

DWORD MsgWaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, DWORD timeoutMs, DWORD wakeMask, DWORD flags) {
    ThreadRecord& self = Self();
    const ULONGLONG deadline = DeadlineAfter(timeoutMs);
    {
        Guard g = LockRecord(self);
        EnsureQueue(self);
    }
    // The count must stay below the limit because the result WAIT_OBJECT_0 + count is kept for
    // input.
    if (count >= MAXIMUM_WAIT_OBJECTS) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    std::vector<std::shared_ptr<Waitable>> objs;
    if (count > 0 && ResolveWaitables(count, handles, objs) == WAIT_FAILED) return WAIT_FAILED;
    Guard g = LockRecord(self);
    std::optional<DWORD> result;
    const bool done = WaitUntil(g, self, objs, deadline, Pump::None, (wakeMask & QS_TIMER) ? TimerWake::All : TimerWake::None, [&] {
        // Objects are tried before input, so a signalled handle wins when both are ready. With 2
        // handles, input gives WAIT_OBJECT_0 + 2.
        if (!objs.empty() && (result = TryAcquire(objs, (flags & MWMO_WAITALL) != 0))) return true;
        DWORD kinds = (flags & MWMO_INPUTAVAILABLE) ? AvailableInput(self) : self.newInput;
        // A due timer sets no bit in newInput, so it is checked at each look.
        if (AnyTimerDue(self)) kinds |= QS_TIMER;
        if (kinds & wakeMask) result = WAIT_OBJECT_0 + count;
        return result.has_value();
    });
    return done ? *result : WAIT_TIMEOUT;
}

DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD timeoutMs, DWORD wakeMask) {
    return MsgWaitForMultipleObjectsEx(count, handles, timeoutMs, wakeMask, waitAll ? MWMO_WAITALL : 0);
}
