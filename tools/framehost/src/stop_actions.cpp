/*
 * Runs the registered actions once when a stop comes; an action added later runs at once on its
 * adder's thread, and StopAction ties a registration to a scope.
 */
#include "framehost/stop_actions.h"

#include <utility>

namespace xt::frame {

void StopActions::Run() {
    std::lock_guard hold(lock_);
    if (ran_) return;
    ran_ = true;
    for (auto& [id, action] : actions_) action();
}

std::uint64_t StopActions::Add(std::function<void()> action) {
    std::lock_guard hold(lock_);
    // A stop asked already: the action has nothing to wait for.
    if (ran_) {
        action();
        return 0;
    }
    const std::uint64_t id = next_++;
    actions_.emplace(id, std::move(action));
    return id;
}

void StopActions::Remove(std::uint64_t id) {
    // Waits while Run calls the actions on another thread, so what the action captured may go once
    // this returns.
    std::lock_guard hold(lock_);
    actions_.erase(id);
}

StopAction::StopAction(StopActions& actions, std::function<void()> action)
    : actions_(actions), id_(actions.Add(std::move(action))) {}

StopAction::~StopAction() { actions_.Remove(id_); }

}  // namespace xt::frame
