// A program's processes as a test sees them from outside: the children it started, their names, a
// process held still and let go again, the end of a process that is not the test's child, and the
// processes a test ends whatever became of it.
#pragma once

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <poll.h>
#include <string>
#include <utility>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace xt::test {

// What /proc tells of a process: its parent and the moment it started (in clock ticks since boot),
// which tells it from a later process that took its number.
struct ProcessStat {
    pid_t ppid = 0;
    unsigned long long startTime = 0;
};
inline std::optional<ProcessStat> StatOf(pid_t pid) {
    std::string stat;
    std::getline(std::ifstream("/proc/" + std::to_string(pid) + "/stat"), stat);
    // "PID (COMMAND) STATE PPID ... STARTTIME (the 22nd field)": the command may hold blanks and
    // parentheses.
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream rest(stat.substr(close + 1));
    std::string field;
    ProcessStat seen;
    if (!(rest >> field >> seen.ppid)) return std::nullopt;
    for (int i = 5; i < 22 && rest >> field;) ++i;
    if (!(rest >> seen.startTime)) return std::nullopt;
    return seen;
}

// The processes whose parent is `parent` now, with the moment each started.
inline std::vector<std::pair<pid_t, unsigned long long>> ChildrenSeen(pid_t parent) {
    std::vector<std::pair<pid_t, unsigned long long>> children;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const pid_t pid = static_cast<pid_t>(std::stoi(name));
        if (const auto seen = StatOf(pid); seen && seen->ppid == parent) children.emplace_back(pid, seen->startTime);
    }
    return children;
}

// The processes whose parent is `parent` now.
inline std::vector<pid_t> ChildrenOf(pid_t parent) {
    std::vector<pid_t> children;
    for (const auto& [pid, started] : ChildrenSeen(parent)) children.push_back(pid);
    return children;
}

// The processes below `root` now: its children, theirs, and so on, with the moment each started.
inline std::vector<std::pair<pid_t, unsigned long long>> DescendantsSeen(pid_t root) {
    std::vector<std::pair<pid_t, unsigned long long>> found = ChildrenSeen(root);
    for (std::size_t i = 0; i < found.size(); ++i)
        for (const auto& child : ChildrenSeen(found[i].first)) found.push_back(child);
    return found;
}

// The processes with their command lines ("1234 (tail -s 0.2 -f /dev/null)"), for a failure message.
inline std::string CommandLines(const std::vector<pid_t>& pids) {
    std::string text;
    for (const pid_t pid : pids) {
        std::string line;
        std::getline(std::ifstream("/proc/" + std::to_string(pid) + "/cmdline"), line, '\n');
        std::replace(line.begin(), line.end(), '\0', ' ');
        text += (text.empty() ? "" : ", ") + std::to_string(pid) + " (" + line + ")";
    }
    return text;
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
    // The process seen to start at `startTime`: one that ended before the watch began, its number
    // taken by another process meanwhile (a busy machine soon runs through them all), counts as
    // ended, and the other one is not watched.
    ProcessEnd(pid_t pid, unsigned long long startTime) : ProcessEnd(pid) {
        const auto now = StatOf(pid);
        if (fd_ >= 0 && (!now || now->startTime != startTime)) {
            ::close(fd_);
            fd_ = -1;
        }
    }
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
        for (const auto& [pid, started] : DescendantsSeen(root))
            if (std::none_of(processes_.begin(), processes_.end(),
                             [pid](const ProcessEnd& p) { return p.pid() == pid; }))
                processes_.emplace_back(pid, started);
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
