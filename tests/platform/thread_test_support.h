// Small helpers for tests that start threads: a flag with a real-time bounded wait (usable while
// a TestClock governs the platform's own waits), a thread running a message loop, and the end of a
// platform thread a test started, waited for on every path out of the test.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <utility>

#include "platform/message.h"
#include "platform/sync.h"
#include "platform/thread.h"

namespace xt::test {

// The real-time bound of every wait in these tests: far above what any of them needs.
inline constexpr DWORD kBoundMs = 10'000;

class Flag {
public:
    void Set() {
        std::lock_guard lock(mutex_);
        set_ = true;
        changed_.notify_all();
    }
    bool WaitFor(DWORD ms = kBoundMs) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return set_; });
    }
    bool IsSet() {
        std::lock_guard lock(mutex_);
        return set_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool set_ = false;
};

// Runs body on a new platform thread and waits (bounded) until it has ended.
inline bool RunOnNewThread(std::function<void()> body, DWORD boundMs = kBoundMs) {
    Flag ended;
    struct Start {
        std::function<void()>* body;
        Flag* ended;
    } start{&body, &ended};
    HANDLE h = CreateThread(
        nullptr, 0,
        [](LPVOID p) -> DWORD {
            auto* s = static_cast<Start*>(p);
            (*s->body)();
            s->ended->Set();
            return 0;
        },
        &start, 0, nullptr);
    if (!h) return false;
    const bool ok = ended.WaitFor(boundMs);
    // The body has returned; the thread's handle follows at once (its last steps take no waits).
    if (ok) WaitForSingleObject(h, INFINITE);
    CloseHandle(h);
    return ok;
}

// A platform thread a test started: waited for and its handle closed on every path out of the
// test. A fatal assertion returns from the test body while the thread may still run, on what the
// test's locals held; where the thread then waits for what the test would have done next (a quit
// posted, a clock that stands still moved on), `release` does that first. Each wait of the thread
// has a bound of its own, so the wait for its end does too.
class ThreadEnd {
public:
    explicit ThreadEnd(HANDLE thread, std::function<void()> release = {})
        : thread_(thread), release_(std::move(release)) {}
    ~ThreadEnd() {
        if (!thread_) return;
        if (release_ && WaitForSingleObject(thread_, 0) != WAIT_OBJECT_0) release_();
        WaitForSingleObject(thread_, INFINITE);
        CloseHandle(thread_);
    }
    ThreadEnd(const ThreadEnd&) = delete;
    ThreadEnd& operator=(const ThreadEnd&) = delete;

private:
    HANDLE thread_;
    std::function<void()> release_;
};

// A thread that runs a plain GetMessage/DispatchMessage loop until WM_QUIT. Its queue exists
// before the constructor returns.
class LoopThread {
public:
    LoopThread() {
        thread_ = CreateThread(nullptr, 0, &Run, this, 0, &id_);
        ready_.WaitFor();
    }
    ~LoopThread() {
        PostThreadMessageA(id_, WM_QUIT, 0, 0);
        if (ended_.WaitFor()) WaitForSingleObject(thread_, INFINITE);
        CloseHandle(thread_);
    }
    LoopThread(const LoopThread&) = delete;
    LoopThread& operator=(const LoopThread&) = delete;

    DWORD Id() const { return id_; }

private:
    static DWORD Run(LPVOID p) {
        auto* self = static_cast<LoopThread*>(p);
        MSG msg;
        PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
        self->ready_.Set();
        while (GetMessageA(&msg, nullptr, 0, 0)) DispatchMessageA(&msg);
        self->ended_.Set();
        return 0;
    }

    HANDLE thread_ = nullptr;
    DWORD id_ = 0;
    Flag ready_;
    Flag ended_;
};

}  // namespace xt::test
