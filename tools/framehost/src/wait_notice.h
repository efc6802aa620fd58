// A line that says what a wait is for once it has lasted longer than a second, so that a person
// in front of a silent terminal knows what the program waits for and how long it may take; and,
// while the wait lasts, every few seconds a short line that says it still waits and for what: no
// stretch of a run goes without a line for longer than 10 s, even on a busy machine, and the
// description is read once, not again with every line that says the wait goes on.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace xt::frame {

// How often a wait that lasts says it still waits: half the 10 s a run goes without a line at
// most, so that a notice's thread come late on a loaded machine still keeps the promise.
inline constexpr std::chrono::milliseconds kStillWaitingEvery = std::chrono::seconds(5);

// A notice's line in two: the words that name what it waits for, indented as the notice is
// ("    waiting for the scan of MODULE-U0-S3 (card 1), channel 0"), and the rest of the first
// notice (" (HartCommChannel1) (polling addresses 0 to 20, up to 30.1 s ...)"). For a name that
// holds a comma, a colon or a semicolon of its own, which the line's first clause would cut.
struct NamedWait {
    std::string what;
    std::string more;
};

// When a notice began, as the stops of the run said by then count it (SayEndingNotices).
struct NoticeBegun {
    unsigned stopsSaid = 0;
    static NoticeBegun Now();
};

// Says the line of the run's stop (by `say`) under the lock each notice says its lines under: a
// notice begun before that line says nothing after it, as the wait it tells of ends with the stop
// (a notice begun after it, the release's, is said as any).
void SayEndingNotices(const std::function<void()>& say);

class WaitNotice {
public:
    // `say` prints one whole text (a notice may take several lines); it is called from the
    // notice's own thread. `line` is "  waiting for X, more (what it may last)": it is said wrapped
    // (WrappedNotice), and every `every` after the wait began one short line that names the wait
    // by the line's first words alone (WaitedFor): "  still waiting for X (10.0 s so far)".
    // `begun`: when the wait began, where that was before the notice (a step of a longer wait).
    WaitNotice(std::function<void(const std::string&)> say, std::string line,
               std::chrono::milliseconds after = std::chrono::seconds(1),
               std::chrono::milliseconds every = kStillWaitingEvery, NoticeBegun begun = NoticeBegun::Now());
    // The same with the words that name the wait given: the first notice is what + more, each
    // further line "still" and `what` alone.
    WaitNotice(std::function<void(const std::string&)> say, NamedWait line,
               std::chrono::milliseconds after = std::chrono::seconds(1),
               std::chrono::milliseconds every = kStillWaitingEvery, NoticeBegun begun = NoticeBegun::Now());
    ~WaitNotice();  // the wait ended: nothing more is said
    WaitNotice(const WaitNotice&) = delete;
    WaitNotice& operator=(const WaitNotice&) = delete;

private:
    std::mutex lock_;
    std::condition_variable ended_;
    bool done_ = false;
    std::thread thread_;
};

// The columns a notice's line fills at most: a longer one goes on in lines indented two further
// than its first, broken between words (a word longer than the width stays whole).
inline constexpr std::size_t kNoticeWidth = 100;
std::string WrappedNotice(const std::string& line);

// The words of a notice's line that name what it waits for, its indentation kept: its first
// clause (up to the first comma, colon or semicolon outside parentheses that a space follows),
// without the parenthesis that ends it, which says what the wait may last.
std::string WaitedFor(const std::string& line);

// The line that says the wait of `line` still goes on after `waited`: its indentation, "still",
// what it waits for (WaitedFor) and the time so far.
std::string StillWaitingLine(const std::string& line, std::chrono::milliseconds waited);

}  // namespace xt::frame
