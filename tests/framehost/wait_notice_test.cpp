// The host's notice of a long wait: what it waits for, in lines a person reads (wrapped below the
// first, indented further), and while it lasts that it still waits, with the time so far; nothing
// once the run's stop is said.
#include "wait_notice.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "step_notice.h"
#include "unwrapped_text.h"

namespace xt::frame {
namespace {

using xt::test::Unwrapped;

TEST(WaitNotice, ALongNoticeIsWrappedBetweenWordsBelowItsFirstLine) {
    const std::string controller =
        "  waiting for the controller to answer (a time-out of 5.0 s for each answer; an answer the controller "
        "delays is asked for every 0.5 s, up to 120 times, and for a module DTM's command only while the module DTM "
        "waits for it (30.1 s at most); a command answered with a failure is sent once more, and one left "
        "unanswered up to three times, on three sessions in turn)";
    const std::string longWord = "    waiting for " + std::string(kNoticeWidth + 5, 'x') + " (up to 5.0 s)";
    struct Case {
        std::string line;
        std::string wrapped;
    };
    const Case cases[] = {
        {"    waiting for the field device's answer (up to 15.0 s)",
         "    waiting for the field device's answer (up to 15.0 s)"},
        {controller,
         "  waiting for the controller to answer (a time-out of 5.0 s for each answer; an answer the\n"
         "    controller delays is asked for every 0.5 s, up to 120 times, and for a module DTM's command only\n"
         "    while the module DTM waits for it (30.1 s at most); a command answered with a failure is sent\n"
         "    once more, and one left unanswered up to three times, on three sessions in turn)"},
        // A word longer than a line stays whole, on a line of its own.
        {longWord, "    waiting for\n      " + std::string(kNoticeWidth + 5, 'x') + "\n      (up to 5.0 s)"},
    };
    for (const Case& c : cases) {
        const std::string wrapped = WrappedNotice(c.line);
        EXPECT_EQ(wrapped, c.wrapped);
        EXPECT_EQ(Unwrapped(wrapped), c.line);
    }
}

// The module scan's notice: its first words name the wait, the rest describes it.
const std::string kModuleScanLine =
    "  waiting for the module scan of the gateway channel, which reads the controller's I/O cards (command 128): a "
    "time-out of 60.0 s for each answer, a read left unanswered sent again on a new session up to three times, a "
    "delayed answer asked for again up to 120 times on each of two sends (up to 246.0 s, and 2 min more where the "
    "controller delays its answer)";

TEST(WaitNotice, TheLineThatItStillWaitsNamesWhatItWaitsForAloneAndTheTimeSoFar) {
    struct Case {
        std::string line;
        std::chrono::milliseconds waited;
        std::string still;
    };
    const Case cases[] = {
        // What the wait is for ends at the first clause: its description was said once.
        {kModuleScanLine, std::chrono::seconds(10), "  still waiting for the module scan of the gateway channel (10.0 s so far)"},
        {"  waiting for the release: requests still running end first, each answer awaited up to 60.0 s (a module DTM's "
         "command 30.1 s at most), then the communication DTM closes its session, its answer awaited up to 2.0 s",
         std::chrono::seconds(5), "  still waiting for the release (5.0 s so far)"},
        {"  asking the controller once more, on a session of the host's own (a time-out of 60.0 s for each answer)",
         std::chrono::minutes(1), "  still asking the controller once more (1 min so far)"},
        // Parentheses and colons inside what it waits for stay; the last parenthesis, what it may
        // last, goes, with the clauses inside it.
        {"    waiting for 127.0.0.1:5094 to answer command 3 (primary variable) (up to 15.0 s)",
         std::chrono::seconds(15), "    still waiting for 127.0.0.1:5094 to answer command 3 (primary variable) (15.0 s so far)"},
        {"  waiting for the controller to answer (a time-out of 5.0 s for each answer; an answer ... (30.1 s at "
         "most), ... in turn)",
         std::chrono::minutes(1), "  still waiting for the controller to answer (1 min so far)"},
        {"  waiting for it", std::chrono::milliseconds(1500), "  still waiting for it (1.5 s so far)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StillWaitingLine(c.line, c.waited), c.still);
        EXPECT_TRUE(c.line.starts_with(WaitedFor(c.line))) << c.line;
    }
}

// What a notice says, as its `say` hears it.
class Heard {
public:
    std::function<void(const std::string&)> Say() {
        return [this](const std::string& text) {
            std::lock_guard hold(lock_);
            texts_.push_back(text);
            changed_.notify_all();
        };
    }
    // The texts once there are `count` of them; none within a bound far above any load.
    std::optional<std::vector<std::string>> WaitFor(std::size_t count) {
        std::unique_lock hold(lock_);
        if (!changed_.wait_for(hold, std::chrono::seconds(60), [&] { return texts_.size() >= count; }))
            return std::nullopt;
        return texts_;
    }
    std::vector<std::string> Texts() {
        std::lock_guard hold(lock_);
        return texts_;
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::string> texts_;
};

// The description is said once, wrapped; each line at an interval after it is one short line that
// names the wait alone: by the line's first clause, or by the words the caller gave where the name
// holds a comma of its own.
TEST(WaitNotice, AWaitThatLastsSaysAtEachIntervalThatItStillWaitsInOneShortLine) {
    const std::string scan = "    waiting for the scan of MODULE-U0-S3 (card 1), channel 0";
    const std::string scanMore =
        " (HartCommChannel1) (polling addresses 0 to 20, up to 30.1 s for each of their commands, a module DTM's bound "
        "for a command)";
    struct Case {
        std::string line;
        std::optional<NamedWait> named;  // given instead of the line
        std::string still;               // without its time
    };
    const Case cases[] = {
        {kModuleScanLine, std::nullopt, "  still waiting for the module scan of the gateway channel"},
        {scan + scanMore, NamedWait{scan, scanMore}, "    still waiting for the scan of MODULE-U0-S3 (card 1), channel 0"},
    };
    for (const Case& c : cases) {
        Heard heard;
        std::optional<std::vector<std::string>> said;
        {
            constexpr auto kAtOnce = std::chrono::milliseconds(0);
            constexpr auto kEvery = std::chrono::milliseconds(100);
            std::optional<WaitNotice> notice;
            if (c.named) notice.emplace(heard.Say(), *c.named, kAtOnce, kEvery);
            else notice.emplace(heard.Say(), c.line, kAtOnce, kEvery);
            said = heard.WaitFor(3);
        }
        ASSERT_TRUE(said) << c.line;
        // The interval's multiples, whenever the notice's thread came to say them.
        EXPECT_EQ(std::vector<std::string>(said->begin(), said->begin() + 3),
                  (std::vector<std::string>{WrappedNotice(c.line), c.still + " (0.1 s so far)",
                                            c.still + " (0.2 s so far)"}));
    }
}

// The run's stop ends the wait a notice begun before it tells of: once the stop's line is said, that
// notice says nothing more (a step of a longer wait that begins after the stop is the longer
// wait's, begun before it), while one begun after the stop is said as any. The notice begun after
// the stop, said at the same pace, is the witness that the other's times to say a line came.
TEST(WaitNotice, ANoticeBegunBeforeTheStopSaysNothingAfterItsLine) {
    constexpr auto kAtOnce = std::chrono::milliseconds(0);
    constexpr auto kEvery = std::chrono::milliseconds(10);
    Heard before, stop, after;
    std::string stepNow = "  waiting for the first step";
    std::mutex stepLock;
    const auto lineNow = [&] {
        std::lock_guard hold(stepLock);
        return stepNow;
    };
    std::optional<std::vector<std::string>> witnessed;
    std::vector<std::string> said;
    {
        const WaitNotice wait(before.Say(), "  waiting for it (up to 5.0 s)", kAtOnce, kEvery);
        const StepNotice steps(before.Say(), lineNow, kAtOnce, kEvery, kEvery);
        ASSERT_TRUE(before.WaitFor(4));
        SayEndingNotices([&] { stop.Say()("Stop asked"); });
        said = before.Texts();
        {
            std::lock_guard hold(stepLock);
            stepNow = "  waiting for the second step";
        }
        const WaitNotice witness(after.Say(), "  waiting for the release (up to 5.0 s)", kAtOnce, kEvery);
        witnessed = after.WaitFor(5);
    }
    ASSERT_TRUE(witnessed);
    EXPECT_EQ(stop.Texts(), std::vector<std::string>{"Stop asked"});
    EXPECT_EQ(before.Texts(), said);
}

TEST(WaitNotice, AWaitThatEndsFirstSaysNothing) {
    Heard heard;
    { const WaitNotice notice(heard.Say(), "  waiting for it (up to 5.0 s)", std::chrono::hours(1)); }
    EXPECT_TRUE(heard.Texts().empty());
}

}  // namespace
}  // namespace xt::frame
