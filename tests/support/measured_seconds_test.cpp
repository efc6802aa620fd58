// Seconds a program measured are read from the place its words give them, and held by a range:
// a text that tells them elsewhere, in other units or not at all is no such figure.
#include "measured_seconds.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace xt::test {
namespace {

TEST(MeasuredSeconds, TheSecondsBetweenTwoWordsAreReadAndHeldByARange) {
    const std::string before = " went unanswered for ";
    const std::string after = ", when the module DTM stopped waiting for it";
    struct Case {
        std::string text;
        std::optional<double> seconds;
        bool within;  // within 25.1 to 45.15 s
    };
    const Case cases[] = {
        {"command 6 went unanswered for 30.2 s, when the module DTM stopped waiting for it (result 0x1)", 30.2, true},
        // The first place where both words hold the seconds between them, not the first "for".
        {"command 0 went unanswered for 5.0 s; then command 6 went unanswered for 31 s, when the module DTM stopped "
         "waiting for it",
         31.0, true},
        {"command 6 went unanswered for 3.0 s, when the module DTM stopped waiting for it", 3.0, false},
        {"command 6 went unanswered for 60.0 s, when the module DTM stopped waiting for it", 60.0, false},
        {"command 6 went unanswered for 2.0 min, when the module DTM stopped waiting for it", std::nullopt, false},
        {"command 6 went unanswered for 30.1 s at most, when the module DTM stopped waiting for it", std::nullopt,
         false},
        {"command 6 went unanswered for . s, when the module DTM stopped waiting for it", std::nullopt, false},
        {"command 6 went unanswered", std::nullopt, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.seconds, SecondsBetween(c.text, before, after)) << c.text;
        EXPECT_EQ(c.within, static_cast<bool>(SecondsBetweenWithin(c.text, before, after, 25.1, 45.15))) << c.text;
    }
}

}  // namespace
}  // namespace xt::test
