// The notice of a wait that goes through steps: each step is told as a wait of its own, and once
// the next one began, the last says no more.
#include "step_notice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace xt::frame {
namespace {

// The step a test sets, and what the notice said of it.
class Wait {
public:
    void Step(std::string line) {
        std::lock_guard hold(lock_);
        line_ = std::move(line);
    }
    std::function<std::string()> LineNow() {
        return [this] {
            std::lock_guard hold(lock_);
            return line_;
        };
    }
    std::function<void(const std::string&)> Say() {
        return [this](const std::string& text) {
            std::lock_guard hold(lock_);
            said_.push_back(text);
            changed_.notify_all();
        };
    }
    // Whether the notice said `text`, within a bound far above any load.
    bool WaitForSaid(const std::string& text) {
        std::unique_lock hold(lock_);
        return changed_.wait_for(hold, std::chrono::seconds(60), [&] {
            return std::find(said_.begin(), said_.end(), text) != said_.end();
        });
    }
    std::vector<std::string> Said() {
        std::lock_guard hold(lock_);
        return said_;
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::string line_;
    std::vector<std::string> said_;
};

TEST(StepNotice, EachStepIsToldAsAWaitOfItsOwnAndTheLastSaysNoMore) {
    const std::string session = "  waiting for the session request (up to 10.0 s)";
    const std::string cards = "  waiting for the card read (up to 21.0 s)";
    Wait wait;
    wait.Step(session);
    std::vector<std::string> said;
    {
        const StepNotice notice(wait.Say(), wait.LineNow(), std::chrono::milliseconds(0),
                                std::chrono::milliseconds(100), std::chrono::milliseconds(10));
        ASSERT_TRUE(wait.WaitForSaid("  still waiting for the session request (0.1 s so far)"));
        wait.Step(cards);
        ASSERT_TRUE(wait.WaitForSaid("  still waiting for the card read (0.1 s so far)"));
        said = wait.Said();
    }
    ASSERT_FALSE(said.empty());
    EXPECT_EQ(session, said.front());
    // The card read's lines follow every line of the session request, its time counted from its
    // own beginning.
    const auto turn = std::find(said.begin(), said.end(), cards);
    ASSERT_NE(turn, said.end());
    EXPECT_TRUE(std::all_of(said.begin(), turn, [](const std::string& s) { return s.find("session") != std::string::npos; }));
    EXPECT_TRUE(std::all_of(turn, said.end(), [](const std::string& s) { return s.find("card read") != std::string::npos; }));
    EXPECT_EQ("  still waiting for the card read (0.1 s so far)", *(turn + 1));
}

TEST(StepNotice, AWaitThatEndsBeforeItsSecondSaysNothing) {
    Wait wait;
    wait.Step("  waiting for the session request (up to 10.0 s)");
    { const StepNotice notice(wait.Say(), wait.LineNow(), std::chrono::hours(1)); }
    EXPECT_TRUE(wait.Said().empty());
}

}  // namespace
}  // namespace xt::frame
