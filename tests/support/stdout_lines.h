// The lines a test's own process writes to its standard output, read as they come: a step a test
// holds can wait until the program's code said what it waits for, whatever the threads' pace.
// While it lives, standard output goes to a pipe that a thread of its own reads; it gives standard
// output back, and joins the thread, when it goes.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace xt::test {

class StdoutLines {
public:
    StdoutLines() {
        std::fflush(stdout);
        int ends[2] = {-1, -1};
        if (pipe(ends) != 0) return;
        saved_ = dup(STDOUT_FILENO);
        dup2(ends[1], STDOUT_FILENO);
        close(ends[1]);
        reader_ = std::thread([this, from = ends[0]] { Read(from); });
    }
    ~StdoutLines() { End(); }
    StdoutLines(const StdoutLines&) = delete;
    StdoutLines& operator=(const StdoutLines&) = delete;

    // Whether a line starting with `start` came, waiting for it up to `bound`, or until End.
    bool WaitForLineStarting(const std::string& start, std::chrono::milliseconds bound) {
        std::unique_lock hold(lock_);
        const auto came = [&] {
            return std::any_of(lines_.begin(), lines_.end(), [&](const std::string& l) { return l.starts_with(start); });
        };
        changed_.wait_for(hold, bound, [&] { return came() || ended_; });
        return came();
    }
    std::vector<std::string> Lines() {
        std::lock_guard hold(lock_);
        return lines_;
    }
    // Gives standard output back and returns every line written until then; a wait for a line
    // ends.
    std::vector<std::string> End() {
        std::fflush(stdout);
        if (saved_ >= 0) {
            // The pipe's last writer goes: the reader sees its end once it read all before it.
            dup2(saved_, STDOUT_FILENO);
            close(saved_);
            saved_ = -1;
        }
        if (reader_.joinable()) reader_.join();
        {
            std::lock_guard hold(lock_);
            ended_ = true;
        }
        changed_.notify_all();
        return Lines();
    }

private:
    void Read(int from) {
        std::string pending;
        char buffer[4096];
        for (;;) {
            const ssize_t got = read(from, buffer, sizeof buffer);
            if (got <= 0) break;
            pending.append(buffer, static_cast<std::size_t>(got));
            std::lock_guard hold(lock_);
            for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1))
                lines_.push_back(pending.substr(0, end));
            changed_.notify_all();
        }
        close(from);
    }

    int saved_ = -1;
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
    bool ended_ = false;  // no line comes any more
    std::thread reader_;
};

}  // namespace xt::test
