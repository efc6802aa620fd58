// The notice of a wait that goes through steps, each with a bound of its own: a person reads what
// the wait is for now and how long that may last, not the sum of every step that may come. Each
// step is told as any wait is (WaitNotice): once it lasted a second, then every few seconds that
// it still goes on; a step that ends sooner is not told.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "wait_notice.h"

namespace xt::frame {

// How often a notice asks which step the wait is in: a step is told within this of its second.
inline constexpr std::chrono::milliseconds kStepAskedEvery = std::chrono::milliseconds(100);

class StepNotice {
public:
    // `lineNow` gives the line of the step the wait is in now ("  waiting for X (what it may last)",
    // as WaitNotice takes it); it is asked every `asked` on the notice's own thread, and a line
    // unlike the last begins a new step. `after` and `every` are each step's, as WaitNotice's.
    StepNotice(std::function<void(const std::string&)> say, std::function<std::string()> lineNow,
               std::chrono::milliseconds after = std::chrono::seconds(1),
               std::chrono::milliseconds every = kStillWaitingEvery, std::chrono::milliseconds asked = kStepAskedEvery);
    ~StepNotice();  // the wait ended: nothing more is said
    StepNotice(const StepNotice&) = delete;
    StepNotice& operator=(const StepNotice&) = delete;

private:
    std::mutex lock_;
    std::condition_variable ended_;
    bool done_ = false;
    std::thread thread_;
};

}  // namespace xt::frame
