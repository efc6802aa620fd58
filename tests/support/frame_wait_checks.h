// What kestro-frame's notices of its waits must hold, as a person in front of the terminal sees
// them: no stretch of a wait without a line for long, and a bound promised near where the road ends.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <string>

#include <gtest/gtest.h>

#include "stamped_lines.h"

namespace xt::test {

// The most a wait may go without a line.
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

// A wait that lasts is told all the while: the notice that begins with `words` (after its
// indentation) and each line after it that says the same wait still goes on come within
// kLongestSilence of the line before, and at least `atLeast` of the latter came. Measured between
// the notice's own lines, where the time goes to the wait alone: the notice's thread writes them
// at fixed times from the wait's start (a second in, then every 5 s), so a line a loaded machine
// let come late does not put off the next, and two of them are at most 5 s and the later one's
// delay apart, which 10 s leaves 5 s. The host's own work around a wait (libraries loaded, DTMs
// placed) takes what a loaded machine gives it, and is no wait: it is not measured here.
inline void ExpectAWaitToldAllTheWhile(const StampedRun& run, const std::string& words, std::size_t atLeast,
                                       const std::string& out) {
    const StampedLine* previous = nullptr;
    std::size_t still = 0;
    for (const StampedLine& l : run.lines) {
        const std::string text = l.text.substr(std::min(l.text.find_first_not_of(' '), l.text.size()));
        if (text.starts_with(words)) {
            previous = &l;  // a wait begins
        } else if (previous && text.starts_with("still " + words)) {
            ++still;
            EXPECT_LE(l.at - previous->at, kLongestSilence) << l.text << "\n" << out;
            previous = &l;
        }
    }
    EXPECT_GE(still, atLeast) << words << "\n" << out;
}

}  // namespace xt::test
