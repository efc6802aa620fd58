// One of the package's programs run as a person runs it: its standard input, output and error on
// pipes, every wait bounded.
#pragma once

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "wait_bound.h"

extern char** environ;

namespace xt::test {

// A bound on waits for what a program will write or do.
inline constexpr int kProgramBoundMs = static_cast<int>(kWaitBoundMs);

// True when the program's text holds part anywhere.
inline bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class Program {
public:
    // The program runs in the test's process group, or in a group of its own, as a shell's job
    // does: a signal to the group (the terminal's Ctrl-C, `kill %1`) then reaches it alone.
    enum class Group { Test, Own };

    Program(const std::string& path, std::vector<std::string> args, Group group = Group::Test) {
        int in[2], out[2], err[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        args.insert(args.begin(), path);
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        // As from a person's terminal: the stop signals the tests send are neither ignored nor
        // blocked, whatever the test program inherited (a shell's background job ignores SIGINT,
        // and a shell cannot trap a signal ignored when it started).
        sigset_t stops, none;
        sigemptyset(&stops);
        for (const int signal : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&stops, signal);
        sigemptyset(&none);
        posix_spawnattr_setsigdefault(&attributes, &stops);
        posix_spawnattr_setsigmask(&attributes, &none);
        short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
        if (group == Group::Own) {
            flags |= POSIX_SPAWN_SETPGROUP;
            posix_spawnattr_setpgroup(&attributes, 0);
        }
        posix_spawnattr_setflags(&attributes, flags);
        if (posix_spawn(&pid_, argv[0], &actions, &attributes, argv.data(), environ) != 0) pid_ = -1;
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        ::close(err[1]);
        stdin_ = in[1];
        stdout_ = out[0];
        stderr_ = err[0];
    }
    // A program still running is stopped as a person stops it, so that it cleans up after itself
    // (kestro-frame releases its DTMs and removes its registry folder); only one that does not end
    // within the bound is killed.
    ~Program() {
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGTERM);
            if (WaitExit() < 0 && !exited_) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, nullptr, 0);
            }
        }
        CloseStdin();
        CloseOutput();
        CloseErrorOutput();
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    // Whether WaitExit saw the program end.
    bool exited() const { return exited_; }
    void CloseStdin() {
        if (stdin_ >= 0) ::close(stdin_);
        stdin_ = -1;
    }
    // Nothing when the program did not start: -1 would name every process.
    void Signal(int signal) {
        if (pid_ > 0) ::kill(pid_, signal);
    }
    // The signal to the program's process group, which must be its own.
    void SignalGroup(int signal) {
        if (pid_ > 0) ::kill(-pid_, signal);
    }
    // Lets go of standard output (or error) as a reader that went away does (`| head`): the
    // program's next write to it fails; nothing more of it is read.
    void CloseOutput() { Close(stdout_, outEnded_); }
    void CloseErrorOutput() { Close(stderr_, errEnded_); }

    // One line of standard output, without its newline (a last line without one too); none once
    // the output ended (the program closed it, as it does when it ends) or when no line came
    // within the bound. A reader that waits for a line stops at none at once: an empty line is
    // a line, and after the end nothing more comes.
    std::optional<std::string> ReadLine() { return ReadLineFrom(stdout_, outBuffer_, outEnded_); }
    std::optional<std::string> ReadErrorLine() { return ReadLineFrom(stderr_, errBuffer_, errEnded_); }
    // Whether the output was read to its end: tells an ended output from a bound that passed.
    bool OutputEnded() const { return outEnded_; }
    bool ErrorOutputEnded() const { return errEnded_; }
    // Why a reader of standard output got no line it waited for, for a failure message.
    std::string NoLineReason() const { return outEnded_ ? "the program's output ended" : "the bound passed"; }

    // The exit status once the program ended within the bound; -1 otherwise.
    int WaitExit(int boundMs = kProgramBoundMs) {
        const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
        if (pidfd < 0) return -1;
        pollfd p{pidfd, POLLIN, 0};
        const int ready = ::poll(&p, 1, boundMs);
        ::close(pidfd);
        if (ready != 1) return -1;
        int status = 0;
        if (::waitpid(pid_, &status, 0) != pid_) return -1;
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // What a run to its end gave: everything it wrote and its exit status.
    struct Outcome {
        int status = -1;
        std::string out;
        std::string err;
    };
    // Closes standard input, reads both outputs until the program closes them, and waits for it;
    // each wait (for more output, for the exit) within boundMs.
    Outcome RunToEnd(int boundMs = kProgramBoundMs) {
        CloseStdin();
        Outcome o;
        o.out = outBuffer_;
        o.err = errBuffer_;
        pollfd p[2] = {{stdout_, POLLIN, 0}, {stderr_, POLLIN, 0}};
        for (int open = (stdout_ >= 0) + (stderr_ >= 0); open > 0;) {
            if (::poll(p, 2, boundMs) <= 0) break;
            for (int k = 0; k < 2; ++k) {
                if (!p[k].revents) continue;
                char chunk[4096];
                const ssize_t n = ::read(p[k].fd, chunk, sizeof chunk);
                if (n <= 0) {
                    p[k].fd = -1;
                    --open;
                } else {
                    (k == 0 ? o.out : o.err).append(chunk, static_cast<std::size_t>(n));
                }
            }
        }
        o.status = WaitExit(boundMs);
        return o;
    }

private:
    static void Close(int& fd, bool& ended) {
        if (fd >= 0) ::close(fd);
        fd = -1;
        ended = true;
    }
    static std::optional<std::string> ReadLineFrom(int fd, std::string& buffer, bool& ended) {
        for (;;) {
            if (const auto newline = buffer.find('\n'); newline != std::string::npos) {
                std::string line = buffer.substr(0, newline);
                buffer.erase(0, newline + 1);
                return line;
            }
            if (ended) {
                if (buffer.empty()) return std::nullopt;
                return std::exchange(buffer, {});
            }
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, kProgramBoundMs) != 1) return std::nullopt;
            char chunk[512];
            const ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                ended = true;
                continue;
            }
            buffer.append(chunk, static_cast<std::size_t>(n));
        }
    }

    pid_t pid_ = -1;
    bool exited_ = false;
    bool outEnded_ = false, errEnded_ = false;
    int stdin_ = -1, stdout_ = -1, stderr_ = -1;
    std::string outBuffer_, errBuffer_;
};

}  // namespace xt::test
