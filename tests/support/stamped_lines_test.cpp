// The bound a notice of a wait promises is read from that notice alone, found by its words: which
// notices a run shows, and in what order, is the machine's pace (a notice comes once its wait
// lasted a second), so the lines before it may hold another's bound.
#include "stamped_lines.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace xt::test {
namespace {

TEST(StampedLines, ANoticesBoundIsReadFromTheNoticeItself) {
    const std::string request = "waiting for the controller to answer the session request";
    const std::string scan = "waiting for the scan of MODULE-U0-S3 (card 1), channel 0";
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        std::string words;
        std::optional<double> bound;
    };
    const Case cases[] = {
        // A loaded machine placed the DTM a second after the going online began.
        {"after another notice's bound",
         {"Communication DTM for the controller at 127.0.0.1:4000",
          "  waiting for the communication DTM to go online (up to 60.0 s)",
          "  waiting for the controller to answer the session request (up to 10.0 s)",
          "  still waiting for the controller to answer the session request (5.0 s so far)"},
         request,
         10.0},
        {"wrapped, its bound on the line that carries it on",
         {"HART devices the scans found",
          "    waiting for the scan of MODULE-U0-S3 (card 1), channel 0 (HartCommChannel1) (polling addresses 0 to",
          "      0, up to 30.1 s for each of their commands, a module DTM's bound for a command)",
          "  [KESTRO-7300] error: a later line (up to 5.0 s)"},
         scan,
         30.1},
        {"minutes and times are no seconds",
         {"  waiting for the controller to answer the master mode write (up to 3 times, 2.0 min more, up to 15.0 s)"},
         "waiting for the controller to answer the master mode write",
         15.0},
        // A line that says the wait still goes on is no notice of it, and a bound after the
        // notice's lines is not its.
        {"no notice with the words",
         {"  still waiting for the controller to answer the session request (5.0 s so far)",
          "  waiting for the release (up to 2.0 s)"},
         request,
         std::nullopt},
        {"a notice without a bound", {"  waiting for the controller to answer the session request", "Not online"}, request,
         std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(c.bound, BoundPromised(c.lines, c.words)) << c.name;
}

}  // namespace
}  // namespace xt::test
