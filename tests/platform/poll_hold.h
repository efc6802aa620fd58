// Holds a thread that is blocked in poll() inside a signal handler until the test lets it go: its
// poll() is cut (EINTR), and once let go the thread polls again and sees at once everything that
// changed meanwhile, in whatever order it changed. One hold at a time in the process: a signal's
// handler is the process's.
#pragma once

#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>

#include "thread_test_support.h"

namespace xt::test {

class PollHold {
public:
    PollHold() {
        sem_init(&held_, 0, 0);
        sem_init(&release_, 0, 0);
        struct sigaction action {};
        action.sa_handler = &Handler;
        sigemptyset(&action.sa_mask);
        sigaction(kSignal, &action, &previous_);
    }
    // Lets a held thread go first: no thread stays in the handler.
    ~PollHold() {
        if (!released_) Release();
        sigaction(kSignal, &previous_, nullptr);
    }
    PollHold(const PollHold&) = delete;
    PollHold& operator=(const PollHold&) = delete;

    // The calling thread's id, as Hold takes it.
    static pid_t ThisThread() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

    // Waits until the thread has told its id (ThisThread's, 0 until then) and is blocked in poll(),
    // then holds it in the handler. False when it is not held within the bound (Release lets it go
    // all the same).
    bool Hold(pthread_t thread, const std::atomic<pid_t>& tid) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBoundMs);
        while (tid == 0 || !InPoll(tid)) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::yield();
        }
        if (pthread_kill(thread, kSignal) != 0) return false;
        timespec bound{};
        clock_gettime(CLOCK_REALTIME, &bound);
        bound.tv_sec += kBoundMs / 1000;
        int r;
        while ((r = sem_timedwait(&held_, &bound)) != 0 && errno == EINTR) {
        }
        return r == 0;
    }
    void Release() {
        released_ = true;
        sem_post(&release_);
    }

private:
    static constexpr int kSignal = SIGUSR1;

    // The thread is blocked in poll() when its record names that call (a running thread's says
    // "running").
    static bool InPoll(pid_t tid) {
        std::ifstream syscall("/proc/self/task/" + std::to_string(tid) + "/syscall");
        long number = -1;
        return (syscall >> number) && (number == SYS_poll || number == SYS_ppoll);
    }
    static void Handler(int) {
        const int saved = errno;
        sem_post(&held_);
        while (sem_wait(&release_) != 0) {
        }
        errno = saved;
    }

    static inline sem_t held_;
    static inline sem_t release_;
    struct sigaction previous_ {};
    bool released_ = false;
};

}  // namespace xt::test
