// Small helpers for tests that start threads: a flag with a real-time bounded wait (usable while
// a TestClock governs the platform's own waits), and a thread running a message loop.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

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
