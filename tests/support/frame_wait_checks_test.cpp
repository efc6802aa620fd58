// The check that a wait of kestro-frame is told all the while holds the bound it names: runs built
// by hand, each line stamped at a second of the test's choosing (no clock runs), pass where the
// wait's lines come every 5 s and fail where one came 12 s after the line before.
#include "frame_wait_checks.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace xt::test {
namespace {

// A run whose lines came at the given seconds after its start.
StampedRun StampedAt(const std::vector<std::pair<int, std::string>>& lines) {
    StampedRun run;
    const std::chrono::steady_clock::time_point start{};
    for (const auto& [second, text] : lines) run.lines.push_back({text, start + std::chrono::seconds(second)});
    run.ended = run.lines.empty() ? start : run.lines.back().at;
    run.outputEnded = true;
    run.status = 1;
    return run;
}

TEST(FrameWaitChecks, AWaitMustBeToldAtLeastEveryTenSeconds) {
    const std::string scan = "waiting for the scan of MODULE-U0-S3 (card 1), channel 0";
    const std::string notice = "    " + scan + " (HartCommChannel1) (up to 30.1 s)";
    const auto still = [&](int second) { return "    still " + scan + " (" + std::to_string(second) + ".0 s so far)"; };
    struct Case {
        const char* name;
        std::vector<std::pair<int, std::string>> lines;
        std::string failure;  // words of the one failure the check reports; empty: it passes
    };
    const Case cases[] = {
        {"a line every 5 s", {{1, notice}, {5, still(5)}, {10, still(10)}, {15, still(15)}, {31, "  scan failed"}}, ""},
        {"a gap of 12 s", {{1, notice}, {5, still(5)}, {17, still(15)}, {31, "  scan failed"}}, still(15)},
        // The host's own work between two waits (libraries loaded, DTMs placed) is no wait.
        {"the host's work between two waits",
         {{1, notice}, {5, still(5)}, {7, "  scan failed"}, {40, notice}, {45, still(5)}},
         ""},
        {"never told that it still waits", {{1, notice}, {31, "  scan failed"}}, scan},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const StampedRun run = StampedAt(c.lines);
        if (c.failure.empty()) ExpectAWaitToldAllTheWhile(run, scan, 1, run.Text());
        else EXPECT_NONFATAL_FAILURE(ExpectAWaitToldAllTheWhile(run, scan, 1, run.Text()), c.failure);
    }
}

}  // namespace
}  // namespace xt::test
