#include "step_notice.h"

#include <memory>
#include <utility>

namespace xt::frame {

StepNotice::StepNotice(std::function<void(const std::string&)> say, std::function<std::string()> lineNow,
                       std::chrono::milliseconds after, std::chrono::milliseconds every,
                       std::chrono::milliseconds asked)
    // Each step's notice counts as begun with this one: a stop said after it ends them all.
    : thread_([this, say = std::move(say), lineNow = std::move(lineNow), after, every, asked,
               begun = NoticeBegun::Now()] {
          std::string line;
          std::unique_ptr<WaitNotice> step;
          std::unique_lock hold(lock_);
          while (!done_) {
              // Asked without the lock: the step may be read from another object, which the end of
              // the wait must not wait for.
              hold.unlock();
              std::string now = lineNow();
              if (now != line) {
                  // The step that ended says no more; the new one is told as a wait of its own.
                  step.reset();
                  line = std::move(now);
                  step = std::make_unique<WaitNotice>(say, line, after, every, begun);
              }
              hold.lock();
              ended_.wait_for(hold, asked, [this] { return done_; });
          }
          hold.unlock();
          // The step's thread ends before this one: a program ended at once meanwhile leaves no
          // thread behind unjoined.
          step.reset();
      }) {}

StepNotice::~StepNotice() {
    {
        std::lock_guard hold(lock_);
        done_ = true;
    }
    ended_.notify_all();
    thread_.join();
}

}  // namespace xt::frame
