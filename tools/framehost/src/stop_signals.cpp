#include "stop_signals.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <vector>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "program_output.h"
#include "wait_notice.h"

namespace xt::frameprogram {
namespace {

// The stop signals this run takes: those not ignored when it began. A signal ignored then (nohup
// leaves SIGHUP so, a shell's background job SIGINT) stays ignored, as a program that installs its
// handlers only where the signal is not ignored leaves it: a run started under nohup goes on when
// its terminal closes. Blocked and read from the descriptor, an ignored signal would still come,
// since the kernel keeps a blocked signal pending whatever its disposition.
std::vector<int> TakenSignals() {
    std::vector<int> taken;
    // A closed terminal or a dropped remote session stops the run as SIGTERM does, rather than
    // end it unreleased.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction now {};
        if (::sigaction(signal, nullptr, &now) == 0 && !(now.sa_flags & SA_SIGINFO) && now.sa_handler == SIG_IGN)
            continue;
        taken.push_back(signal);
    }
    return taken;
}

sigset_t SetOf(const std::vector<int>& signals) {
    sigset_t set;
    ::sigemptyset(&set);
    for (const int signal : signals) ::sigaddset(&set, signal);
    return set;
}

std::string Name(int signal) {
    switch (signal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: return std::to_string(signal);
    }
}

// "SIGINT, SIGTERM or SIGHUP": the signals that end a stopped run at once.
std::string Names(const std::vector<int>& signals) {
    std::string text;
    for (std::size_t i = 0; i < signals.size(); ++i)
        text += (i == 0 ? "" : i + 1 == signals.size() ? " or " : ", ") + Name(signals[i]);
    return text;
}

// Whether the descriptor is one whose reader can go away while the program runs: a pipe or a
// socket. A terminal's end is its hangup, and a file has no reader.
bool HasReader(int fd) {
    struct stat status {};
    return ::fstat(fd, &status) == 0 && (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode));
}

}  // namespace

StopSignals::StopSignals() {
    // A closed output is told by the watch below, and each line written to it after fails: the
    // run goes on to its release.
    ::signal(SIGPIPE, SIG_IGN);
    taken_ = TakenSignals();
    const sigset_t set = SetOf(taken_);
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
    signals_ = ::signalfd(-1, &set, SFD_CLOEXEC);
    wake_ = ::eventfd(0, EFD_CLOEXEC);
    // Without either the signals keep their default action: the program ends as before.
    if (signals_ < 0 || wake_ < 0) {
        ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
        return;
    }
    for (int fd : {STDOUT_FILENO, STDERR_FILENO}) watchOutputs_[fd - STDOUT_FILENO] = HasReader(fd);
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
    // The outputs are asked for no event: poll tells an error (a pipe without its reader) and a
    // hangup (a socket whose peer closed) all the same. Told once, an output is not watched any
    // more: its error stays.
    pollfd p[4] = {{signals_, POLLIN, 0},
                   {wake_, POLLIN, 0},
                   {watchOutputs_[0] ? STDOUT_FILENO : -1, 0, 0},
                   {watchOutputs_[1] ? STDERR_FILENO : -1, 0, 0}};
    for (;;) {
        if (::poll(p, 4, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (p[1].revents) return;
        for (pollfd* output = p + 2; output != p + 4; ++output) {
            if (!(output->revents & (POLLERR | POLLHUP))) continue;
            Closed(output->fd);
            output->fd = -1;
        }
        if (!p[0].revents) continue;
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
        std::fprintf(stderr, "kestro-frame: %s%s: ended at once, without waiting for the release to end\n",
                     Name(signal).c_str(), first_ == signal ? " again" : "");
        std::fflush(stderr);
        std::fflush(stdout);
        ::_exit(ExitStatus(signal));
    }
    first_ = signal;
    AskStop([&] { Say("Stop asked (" + Name(signal) + "; " + Name(signal) + " again ends the run at once)"); });
}

void StopSignals::AskStop(const std::function<void()>& say) {
    // Said once the stop has reached the DTMs' work, so that nothing of that work goes out after
    // the line, and before the run's waits end, so that no line of the stopped step comes before it.
    const auto asked = [&] { xt::frame::SayEndingNotices(say); };
    if (events_) events_->RequestStop(asked);
    else asked();
}

void StopSignals::Closed(int fd) {
    std::unique_lock hold(lock_);
    // A reader that went away while the run stops (Ctrl-C ends `| head` too) asks nothing more.
    if (first_) return;
    first_ = SIGPIPE;
    // Names what ends the run at once now: the signals it takes (none, where each was ignored).
    const std::string line = std::string("Stop asked (") +
                             (fd == STDOUT_FILENO ? "standard output" : "standard error") + " closed" +
                             (taken_.empty() ? "" : "; " + Names(taken_) + " ends the run at once") + ")";
    // Said where a person may still read it.
    AskStop([&] {
        if (fd == STDOUT_FILENO) {
            std::fprintf(stderr, "kestro-frame: %s\n", line.c_str());
            std::fflush(stderr);
        } else {
            Say(line);
        }
    });
}

}  // namespace xt::frameprogram
