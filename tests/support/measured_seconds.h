// Seconds a program measured and printed ("went unanswered for 30.2 s"): the digits are the
// machine's pace, not fixed text, so a test holds them by a range. The seconds a program computes
// from its settings ("up to 45.0 s", "a time-out of 5.0 s") are fixed text and are not read so.
#pragma once

#include <algorithm>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

namespace xt::test {

// The seconds `text` tells between two words: "N s" (N digits with a point perhaps) right after
// `before` and right before `after`, at the first place where they are so; none where no such place
// is (other words between, "2.0 min", no digits).
inline std::optional<double> SecondsBetween(const std::string& text, const std::string& before,
                                            const std::string& after) {
    for (std::size_t at = text.find(before); at != std::string::npos; at = text.find(before, at + 1)) {
        const std::size_t start = at + before.size();
        const std::size_t end = std::min(text.find_first_not_of("0123456789.", start), text.size());
        if (end == start || text.compare(end, 2, " s") != 0 || text.compare(end + 2, after.size(), after) != 0)
            continue;
        try {
            return std::stod(text.substr(start, end - start));
        } catch (const std::logic_error&) {  // "." alone is no number
            continue;
        }
    }
    return std::nullopt;
}

// Those seconds lie within [least, most]; else what the text told instead.
inline ::testing::AssertionResult SecondsBetweenWithin(const std::string& text, const std::string& before,
                                                       const std::string& after, double least, double most) {
    const std::optional<double> seconds = SecondsBetween(text, before, after);
    if (seconds && *seconds >= least && *seconds <= most) return ::testing::AssertionSuccess();
    std::ostringstream why;  // the figures as the text gives them, not to a double's last digit
    if (seconds) why << *seconds << " s";
    else why << "no seconds";
    why << " between \"" << before << "\" and \"" << after << "\", not " << least << " to " << most
        << " s, in: " << text;
    return ::testing::AssertionFailure() << why.str();
}

}  // namespace xt::test
