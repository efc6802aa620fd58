/*
 * Gives poll() a descriptor to wait on for a set of events. A listing puts one shared PollWake on
 * each event it finds, a ring makes the eventfd readable, and the listing's destructor takes the
 * entries off again. Each event's pollWakes is touched only under that event's lock.
 */
#include "poll_wake.h"

#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace xt::kernel {

PollWake::PollWake() : fd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

PollWake::~PollWake() {
    if (fd >= 0) ::close(fd);
}

void PollWake::Ring() const {
    if (fd < 0) return;
    const std::uint64_t one = 1;
    // A full counter is still readable: a write that fails leaves it rung.
    [[maybe_unused]] const auto written = ::write(fd, &one, sizeof one);
}

PollWakeListing::PollWakeListing(const HANDLE* handles, DWORD count) : wake_(std::make_shared<PollWake>()) {
    bool setAlready = false;
    // A handle given twice is listed twice; the destructor removes one entry per pass, so both go.
    for (DWORD i = 0; handles && i < count; ++i) {
        std::shared_ptr<Event> event = Find<Event>(handles[i]);
        if (!event) continue;
        {
            std::lock_guard g(event->lock);
            event->pollWakes.push_back(wake_);
            setAlready = setAlready || event->signalled;
        }
        events_.push_back(std::move(event));
    }
    // Listed before the look, so a SetEvent after it rings too.
    if (setAlready) wake_->Ring();
}

PollWakeListing::~PollWakeListing() {
    for (const std::shared_ptr<Event>& event : events_) {
        std::lock_guard g(event->lock);
        auto& wakes = event->pollWakes;
        for (auto it = wakes.begin(); it != wakes.end(); ++it)
            if (*it == wake_) {
                wakes.erase(it);
                break;
            }
    }
}

bool PollWakeListing::Rung() const {
    if (wake_->fd < 0) return false;
    // A zero timeout only looks, and nothing is read from the descriptor, so asking again gives
    // the same answer.
    pollfd p{wake_->fd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1;
}

}  // namespace xt::kernel
