// Inside the platform: events a poll() can wait on. A PollWake is a descriptor that turns readable
// once an event it is listed on is set; it is never read back, so it stays readable from then on.
// It is listed on each event under that event's own lock (no lock over every event), and SetEvent
// rings it after letting go of the lock, as it wakes the threads that wait. Whoever rings holds the
// PollWake while it rings: the descriptor is closed only with the last holder, so a ring never
// reaches a descriptor that was closed and handed out again meanwhile.
#pragma once

#include <memory>
#include <vector>

#include "kernel.h"

namespace xt::kernel {

struct PollWake {
    PollWake();  // fd stays -1 when no descriptor could be made
    ~PollWake();
    PollWake(const PollWake&) = delete;
    PollWake& operator=(const PollWake&) = delete;
    void Ring() const;
    int fd = -1;
};

// A PollWake listed on the events of the handles for as long as this lives (a handle that is no
// event is passed over); rung at once when one of them is set already.
class PollWakeListing {
public:
    PollWakeListing(const HANDLE* handles, DWORD count);
    ~PollWakeListing();
    PollWakeListing(const PollWakeListing&) = delete;
    PollWakeListing& operator=(const PollWakeListing&) = delete;

    // The descriptor to poll for reading; -1 when none could be made (nothing ends a wait then).
    int Descriptor() const { return wake_->fd; }
    // Whether it has been rung.
    bool Rung() const;

private:
    std::shared_ptr<PollWake> wake_;
    std::vector<std::shared_ptr<Event>> events_;
};

}  // namespace xt::kernel
