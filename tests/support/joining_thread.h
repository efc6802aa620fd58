// A thread of a test's own that is joined on every path out of the test. A fatal assertion returns
// from the test body while the thread may still run, and a std::thread still joinable then ends
// the whole program, every test after it unrun. Where the thread waits for what the test would
// have done next (moved a clock that stands still, set an event), `release` does that on such an
// early end, before the join; a thread whose waits all end by themselves needs none (std::jthread
// does as well there).
#pragma once

#include <concepts>
#include <functional>
#include <thread>
#include <type_traits>
#include <utility>

namespace xt::test {

class JoiningThread {
public:
    JoiningThread() = default;
    template <class Body>
        requires(!std::same_as<std::remove_cvref_t<Body>, JoiningThread>)
    explicit JoiningThread(Body&& body, std::function<void()> release = {})
        : release_(std::move(release)), thread_(std::forward<Body>(body)) {}
    ~JoiningThread() { ReleaseAndJoin(); }
    JoiningThread(JoiningThread&&) noexcept = default;
    JoiningThread& operator=(JoiningThread&& other) noexcept {
        ReleaseAndJoin();
        release_ = std::move(other.release_);
        thread_ = std::move(other.thread_);
        return *this;
    }

    bool joinable() const { return thread_.joinable(); }
    // The test's own join, once it has done what ends the thread: no release.
    void join() { thread_.join(); }
    std::thread::native_handle_type native_handle() { return thread_.native_handle(); }

private:
    void ReleaseAndJoin() {
        if (!thread_.joinable()) return;
        if (release_) release_();
        thread_.join();
    }

    std::function<void()> release_;
    std::thread thread_;
};

}  // namespace xt::test
