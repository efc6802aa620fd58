#include "stop_signals.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include "program_output.h"

namespace xt::frameprogram {
namespace {

sigset_t StopSet() {
    sigset_t set;
    ::sigemptyset(&set);
    ::sigaddset(&set, SIGINT);
    ::sigaddset(&set, SIGTERM);
    return set;
}

std::string Name(int signal) { return signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : std::to_string(signal); }

}  // namespace

StopSignals::StopSignals() {
    const sigset_t set = StopSet();
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
    signals_ = ::signalfd(-1, &set, SFD_CLOEXEC);
    wake_ = ::eventfd(0, EFD_CLOEXEC);
    // Without either the signals keep their default action: the program ends as before.
    if (signals_ < 0 || wake_ < 0) {
        ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
        return;
    }
    reader_ = std::thread([this] { Read(); });
}

StopSignals::~StopSignals() {
    if (reader_.joinable()) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(wake_, &one, sizeof one);
        reader_.join();
    }
    if (signals_ >= 0) ::close(signals_);
    if (wake_ >= 0) ::close(wake_);
}

int StopSignals::First() const {
    std::lock_guard hold(lock_);
    return first_;
}

void StopSignals::StopRunOf(xt::frame::HostFrame* events) {
    std::lock_guard hold(lock_);
    events_ = events;
    if (events_ && first_) events_->RequestStop();
}

void StopSignals::RemoveOnSecond(std::string folder) {
    std::lock_guard hold(lock_);
    folder_ = std::move(folder);
}

void StopSignals::Read() {
    pollfd p[2] = {{signals_, POLLIN, 0}, {wake_, POLLIN, 0}};
    for (;;) {
        if (::poll(p, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (p[1].revents) return;
        signalfd_siginfo info;
        if (::read(signals_, &info, sizeof info) == static_cast<ssize_t>(sizeof info))
            Came(static_cast<int>(info.ssi_signo));
    }
}

void StopSignals::Came(int signal) {
    std::unique_lock hold(lock_);
    if (first_) {
        // A second signal: the person will not wait for the release. What the registry folder
        // holds is of this run alone, and goes with it.
        if (!folder_.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(folder_, ec);
        }
        std::fprintf(stderr, "kestro-frame: %s again: ended at once, without waiting for the release to end\n", Name(signal).c_str());
        std::fflush(stderr);
        std::fflush(stdout);
        ::_exit(ExitStatus(signal));
    }
    first_ = signal;
    Say("Stop asked (" + Name(signal) + "; " + Name(signal) + " again ends the run at once)");
    if (events_) events_->RequestStop();
}

}  // namespace xt::frameprogram
