// A line that says what a wait is for once it has lasted longer than a second, so that a person
// in front of a silent terminal knows what the program waits for and how long it may take.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace xt::frame {

class WaitNotice {
public:
    // `say` prints one whole line; it is called from the notice's own thread.
    WaitNotice(std::function<void(const std::string&)> say, std::string line,
               std::chrono::milliseconds after = std::chrono::seconds(1));
    ~WaitNotice();  // the wait ended: the line is not said any more
    WaitNotice(const WaitNotice&) = delete;
    WaitNotice& operator=(const WaitNotice&) = delete;

private:
    std::mutex lock_;
    std::condition_variable ended_;
    bool done_ = false;
    std::thread thread_;
};

}  // namespace xt::frame
