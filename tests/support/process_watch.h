// A program's processes as a test sees them from outside: the children it started, their names, a
// process held still and let go again, the end of a process that is not the test's child, and the
// processes a test ends whatever became of it.
#pragma once

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <poll.h>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace xt::test {

// The processes whose parent is `parent` now.
inline std::vector<pid_t> ChildrenOf(pid_t parent) {
    std::vector<pid_t> children;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string stat;
        std::getline(std::ifstream(entry.path() / "stat"), stat);
        // "PID (COMMAND) STATE PPID ...": the command may hold blanks and parentheses.
        const auto close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 1));
        std::string state;
        pid_t ppid = 0;
        if (rest >> state >> ppid && ppid == parent) children.push_back(static_cast<pid_t>(std::stoi(name)));
    }
    return children;
}

// The processes below `root` now: its children, theirs, and so on.
inline std::vector<pid_t> DescendantsOf(pid_t root) {
    std::vector<pid_t> found = ChildrenOf(root);
    for (std::size_t i = 0; i < found.size(); ++i)
        for (pid_t child : ChildrenOf(found[i])) found.push_back(child);
    return found;
}

// The process's command name ("kestro-sim"); empty once it is gone.
inline std::string CommandName(pid_t pid) {
    std::string name;
    std::getline(std::ifstream("/proc/" + std::to_string(pid) + "/comm"), name);
    return name;
}

// The end of a process, watched from while it runs: its number cannot name another one later.
class ProcessEnd {
public:
    explicit ProcessEnd(pid_t pid) : pid_(pid), fd_(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))) {}
    ~ProcessEnd() {
        if (fd_ >= 0) ::close(fd_);
    }
    ProcessEnd(ProcessEnd&& other) noexcept : pid_(other.pid_), fd_(other.fd_) { other.fd_ = -1; }
    ProcessEnd(const ProcessEnd&) = delete;
    ProcessEnd& operator=(const ProcessEnd&) = delete;
    ProcessEnd& operator=(ProcessEnd&&) = delete;

    pid_t pid() const { return pid_; }
    // Whether it ended within the bound (at once when it had; a process gone before the watch
    // began counts as ended).
    bool Ended(int boundMs) const {
        if (fd_ < 0) return true;
        pollfd p{fd_, POLLIN, 0};
        return ::poll(&p, 1, boundMs) == 1;
    }
    // Kills it, if it still runs: never another process that took its number since.
    void Kill() const {
        if (fd_ >= 0) ::syscall(SYS_pidfd_send_signal, fd_, SIGKILL, nullptr, 0);
    }

private:
    pid_t pid_;
    int fd_;
};

// The processes a test saw a program start, each watched from when it was seen. Whatever became
// of the test (a failed assertion ends it early), the end of the scope kills those that still run
// and waits for their end: a test leaves nothing running. Made before the program, it ends them
// after the program was stopped as a person stops it.
class StartedProcesses {
public:
    StartedProcesses() = default;
    ~StartedProcesses() {
        for (const ProcessEnd& process : processes_) process.Kill();
        for (const ProcessEnd& process : processes_) process.Ended(kEndBoundMs);
    }
    StartedProcesses(const StartedProcesses&) = delete;
    StartedProcesses& operator=(const StartedProcesses&) = delete;

    // The processes below `root` now, besides those watched already.
    void AddBelow(pid_t root) {
        for (pid_t pid : DescendantsOf(root))
            if (std::none_of(processes_.begin(), processes_.end(),
                             [pid](const ProcessEnd& p) { return p.pid() == pid; }))
                processes_.emplace_back(pid);
    }
    const std::vector<ProcessEnd>& processes() const { return processes_; }
    // Those still running once the bound has passed, each waited for within the one bound.
    std::vector<pid_t> Running(int boundMs) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
        std::vector<pid_t> running;
        for (const ProcessEnd& process : processes_) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (!process.Ended(static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0))))
                running.push_back(process.pid());
        }
        return running;
    }

private:
    // A killed process ends at once: the bound only guards against one the kernel holds.
    static constexpr int kEndBoundMs = 10000;
    std::vector<ProcessEnd> processes_;
};

// A process held still (SIGSTOP) until Resume or the end of the scope: a peer that answers nothing
// meanwhile, whatever the time, and answers again once let go.
class HeldProcess {
public:
    explicit HeldProcess(pid_t pid) : pid_(pid) { ::kill(pid_, SIGSTOP); }
    ~HeldProcess() { Resume(); }
    HeldProcess(const HeldProcess&) = delete;
    HeldProcess& operator=(const HeldProcess&) = delete;
    void Resume() {
        if (pid_ > 0) ::kill(pid_, SIGCONT);
        pid_ = -1;
    }

private:
    pid_t pid_;
};

}  // namespace xt::test
