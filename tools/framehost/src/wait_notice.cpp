#include "wait_notice.h"

namespace xt::frame {

WaitNotice::WaitNotice(std::function<void(const std::string&)> say, std::string line, std::chrono::milliseconds after)
    : thread_([this, say = std::move(say), line = std::move(line), after] {
          std::unique_lock hold(lock_);
          if (ended_.wait_for(hold, after, [this] { return done_; })) return;
          say(line);
          // The thread lasts as long as the wait it tells of: a program ended at once meanwhile (a
          // second stop signal) leaves no ended thread behind unjoined.
          ended_.wait(hold, [this] { return done_; });
      }) {}

WaitNotice::~WaitNotice() {
    {
        std::lock_guard hold(lock_);
        done_ = true;
    }
    ended_.notify_all();
    thread_.join();
}

}  // namespace xt::frame
