// kestro-frame's waits as a person in front of the terminal sees them: a run against a controller,
// its lines stamped as they come, and what its notices must hold: no stretch of a run without a
// line for long, and a bound promised near where the road ends.
#pragma once

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "controller_sim/controller_sim.h"
#include "program_runner.h"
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

// Starts the controller, told how to misbehave before, and runs the frame against it with the
// time-out; scans ask polling address 0 only.
inline StampedRun RunAgainst(sim::ControllerSim& controller, const std::string& timeout) {
    controller.Start();
    const auto started = std::chrono::steady_clock::now();
    Program run(XT_KESTRO_FRAME_PROGRAM, {"--controller", "127.0.0.1:" + std::to_string(controller.Port()),
                                          "--scan-to", "0", "--timeout", timeout});
    return ReadStamped(run, started);
}

}  // namespace xt::test
