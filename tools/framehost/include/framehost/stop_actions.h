// What a run's stop does at once, on the thread that asks it, before anything else of the stop:
// it reaches the DTMs' work where it is (a channel's scan is cancelled there), so that nothing of
// that work goes out any more, rather than once the host's own wait for it has woken and the
// frame's thread has taken the cancel, while a command the controller just answered goes out
// again.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

namespace xt::frame {

class StopActions {
public:
    // Runs every action added, once; an action added after that runs as it is added.
    void Run();

private:
    friend class StopAction;
    std::uint64_t Add(std::function<void()> action);
    // Waits for the action's run, where one is under way.
    void Remove(std::uint64_t id);

    std::mutex lock_;  // held while the actions run
    std::map<std::uint64_t, std::function<void()>> actions_;
    std::uint64_t next_ = 1;
    bool ran_ = false;
};

// An action of the stop for the life of a scope: what it uses must outlive the scope. It calls
// nothing that waits for the frame's thread or for the host.
class StopAction {
public:
    StopAction(StopActions& actions, std::function<void()> action);
    ~StopAction();
    StopAction(const StopAction&) = delete;
    StopAction& operator=(const StopAction&) = delete;

private:
    StopActions& actions_;
    std::uint64_t id_;
};

}  // namespace xt::frame
