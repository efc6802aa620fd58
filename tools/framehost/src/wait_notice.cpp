#include "wait_notice.h"

#include <algorithm>
#include <cstdio>
#include <utility>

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

// "  still waiting for X (10.0 s so far)" for `what` "  waiting for X".
std::string Still(const std::string& what, std::chrono::milliseconds waited) {
    const std::size_t indentation = Indentation(what);
    return what.substr(0, indentation) + "still " + what.substr(indentation) + " (" + WaitedText(waited) + " so far)";
}

// The stops said so far, under the lock the notices say their lines under.
std::mutex& NoticesLock() {
    static std::mutex lock;
    return lock;
}
unsigned stopsSoFar = 0;  // under NoticesLock

// Says the text unless a stop was said since the notice began; false when one was.
bool SaidBeforeAnyStop(NoticeBegun begun, const std::function<void(const std::string&)>& say,
                       const std::string& text) {
    std::lock_guard hold(NoticesLock());
    if (stopsSoFar != begun.stopsSaid) return false;
    say(text);
    return true;
}

// A whole line as the words that name its wait and the rest: the name is the line's beginning, so
// the first notice is the line as given.
NamedWait InTwo(const std::string& line) {
    std::string what = WaitedFor(line);
    std::string more = line.substr(what.size());
    return {std::move(what), std::move(more)};
}

}  // namespace

NoticeBegun NoticeBegun::Now() {
    std::lock_guard hold(NoticesLock());
    return {stopsSoFar};
}

void SayEndingNotices(const std::function<void()>& say) {
    std::lock_guard hold(NoticesLock());
    ++stopsSoFar;
    say();
}

WaitNotice::WaitNotice(std::function<void(const std::string&)> say, std::string line, std::chrono::milliseconds after,
                       std::chrono::milliseconds every, NoticeBegun begun)
    : WaitNotice(std::move(say), InTwo(line), after, every, begun) {}

WaitNotice::WaitNotice(std::function<void(const std::string&)> say, NamedWait line, std::chrono::milliseconds after,
                       std::chrono::milliseconds every, NoticeBegun begun)
    : thread_([this, say = std::move(say), line = std::move(line), after, every, begun] {
          const auto began = std::chrono::steady_clock::now();
          std::unique_lock hold(lock_);
          const auto ended = [this] { return done_; };
          if (ended_.wait_until(hold, began + after, ended)) return;
          // A stop said meanwhile ended what this notice tells of: it says no more.
          if (!SaidBeforeAnyStop(begun, say, WrappedNotice(line.what + line.more))) return;
          // The thread lasts as long as the wait it tells of: a program ended at once meanwhile (a
          // second stop signal) leaves no ended thread behind unjoined.
          for (int times = 1;; ++times) {
              if (ended_.wait_until(hold, began + times * every, ended)) return;
              if (!SaidBeforeAnyStop(begun, say, WrappedNotice(Still(line.what, times * every)))) return;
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

std::string WaitedFor(const std::string& line) {
    std::size_t end = line.size();
    int depth = 0;
    for (std::size_t at = Indentation(line); at < line.size(); ++at) {
        const char c = line[at];
        if (c == '(') ++depth;
        if (c == ')' && depth > 0) --depth;
        // A colon in "127.0.0.1:5094" ends no clause: a clause's end is followed by a space.
        const bool ends = c == ',' || c == ':' || c == ';';
        if (depth == 0 && ends && (at + 1 == line.size() || line[at + 1] == ' ')) {
            end = at;
            break;
        }
    }
    std::string what = line.substr(0, end);
    // The last parenthesis, which may hold others, says what the wait may last.
    if (what.ends_with(')')) {
        depth = 0;
        for (std::size_t at = what.size(); at-- > 0;) {
            if (what[at] == ')') ++depth;
            if (what[at] == '(' && --depth == 0) {
                if (at > 0 && what[at - 1] == ' ') what.resize(at - 1);
                break;
            }
        }
    }
    return what;
}

std::string StillWaitingLine(const std::string& line, std::chrono::milliseconds waited) {
    return Still(WaitedFor(line), waited);
}

}  // namespace xt::frame
