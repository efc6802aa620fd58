#include "wait_notice.h"

#include <algorithm>
#include <cstdio>

namespace xt::frame {
namespace {

std::size_t Indentation(const std::string& line) { return std::min(line.find_first_not_of(' '), line.size()); }

// "1 min" for whole minutes, else "2.5 s".
std::string WaitedText(std::chrono::milliseconds waited) {
    if (waited.count() > 0 && waited.count() % 60000 == 0) return std::to_string(waited.count() / 60000) + " min";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(waited.count()) / 1000.0);
    return text;
}

}  // namespace

WaitNotice::WaitNotice(std::function<void(const std::string&)> say, std::string line, std::chrono::milliseconds after,
                       std::chrono::milliseconds every)
    : thread_([this, say = std::move(say), line = std::move(line), after, every] {
          const auto began = std::chrono::steady_clock::now();
          std::unique_lock hold(lock_);
          const auto ended = [this] { return done_; };
          if (ended_.wait_until(hold, began + after, ended)) return;
          say(WrappedNotice(line));
          // The thread lasts as long as the wait it tells of: a program ended at once meanwhile (a
          // second stop signal) leaves no ended thread behind unjoined.
          for (int times = 1;; ++times) {
              if (ended_.wait_until(hold, began + times * every, ended)) return;
              say(WrappedNotice(StillWaitingLine(line, times * every)));
          }
      }) {}

WaitNotice::~WaitNotice() {
    {
        std::lock_guard hold(lock_);
        done_ = true;
    }
    ended_.notify_all();
    thread_.join();
}

std::string WrappedNotice(const std::string& line) {
    const std::size_t indentation = Indentation(line);
    const std::string further(indentation + 2, ' ');
    std::string text = line.substr(0, indentation);
    std::size_t lineStart = 0;
    bool first = true;
    for (std::size_t at = indentation; at < line.size();) {
        const std::size_t end = std::min(line.find(' ', at), line.size());
        const std::string word = line.substr(at, end - at);
        at = end + 1;
        if (word.empty()) continue;
        if (!first && text.size() - lineStart + 1 + word.size() > kNoticeWidth) {
            text += '\n';
            lineStart = text.size();
            text += further;
        } else if (!first) {
            text += ' ';
        }
        text += word;
        first = false;
    }
    return text;
}

std::string StillWaitingLine(const std::string& line, std::chrono::milliseconds waited) {
    const std::size_t indentation = Indentation(line);
    std::string what = line.substr(indentation);
    // The last parenthesis, which may hold others, says what the wait may last.
    if (what.ends_with(')')) {
        int depth = 0;
        for (std::size_t at = what.size(); at-- > 0;) {
            if (what[at] == ')') ++depth;
            if (what[at] == '(' && --depth == 0) {
                if (at > 0 && what[at - 1] == ' ') what.resize(at - 1);
                break;
            }
        }
    }
    return line.substr(0, indentation) + "still " + what + " (" + WaitedText(waited) + " so far)";
}

}  // namespace xt::frame
