// What kestro-frame's notices of its waits must hold, as a person in front of the terminal sees
// them: no stretch of a run without a line for long, and a bound promised near where the road ends.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <string>

#include <gtest/gtest.h>

#include "stamped_lines.h"

namespace xt::test {

// The most a run may go without a line.
inline constexpr auto kLongestSilence = std::chrono::seconds(10);
// How far a promise may lie beyond where the road ends: a bound that large says little.
inline constexpr double kPromiseFactor = 3.0;

// The promise held and is worth its words: the road ended within it (with room for a loaded
// machine's pace), and it is no more than a few times where the road ended.
inline void ExpectPromiseNearTheRoad(double promisedSeconds, std::chrono::steady_clock::duration road,
                                     const std::string& out) {
    EXPECT_LE(SecondsOf(road), 1.5 * promisedSeconds) << out;
    EXPECT_LE(promisedSeconds, kPromiseFactor * SecondsOf(road)) << out;
}

// The lines that say a wait still goes on, each one line: it ends with the time so far, which a
// wrapped one would carry on a further line. At least `atLeast` of them came.
inline void ExpectEachStillWaitingInOneLine(const StampedRun& run, std::size_t atLeast, const std::string& out) {
    std::size_t still = 0;
    for (const StampedLine& l : run.lines) {
        const std::string text = l.text.substr(std::min(l.text.find_first_not_of(' '), l.text.size()));
        if (!text.starts_with("still waiting") && !text.starts_with("still asking")) continue;
        ++still;
        EXPECT_TRUE(text.ends_with(" so far)")) << l.text << "\n" << out;
    }
    EXPECT_GE(still, atLeast) << out;
}

}  // namespace xt::test
