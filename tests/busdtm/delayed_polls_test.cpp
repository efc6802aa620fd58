// An answer the controller kept delaying on both sends of a request is told once, with the polls of
// both, the sends and the time from the first send to the give-up; a single send is told as it is.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "delayedpolls.h"

namespace xt::test {
namespace {

using xt::busdtm::StillDelayedOnBothSends;
using xt::busdtm::StillDelayedText;

const std::string kCardRead = "the I/O card read (command 128)";
const std::string kDelayed = "the controller still delayed its answer to " + kCardRead + " after ";

TEST(DelayedPolls, ASingleSendIsToldWithItsPolls) {
    EXPECT_EQ(StillDelayedText(kCardRead, 120, 500, 34),
              kDelayed + "120 polls 500 ms apart (response code 34, delayed response)");
}

TEST(DelayedPolls, BothSendsAreToldOnceWithTheirPollsAndTime) {
    const std::string first = StillDelayedText(kCardRead, 120, 500, 34);
    const std::string device = "the command to a field device (command 3, carried in the gateway's command 77)";
    struct Row {
        std::string first;
        std::string second;
        std::optional<std::string> told;
    } rows[] = {
        {first, first,
         kDelayed + "240 polls 500 ms apart, on two sends over 124.5 s (response code 34, delayed response)"},
        // The second send given up: its polls so far, and what ended it.
        {first,
         kDelayed + "50 polls 500 ms apart (response code 34, delayed response) when the module DTM stopped waiting",
         kDelayed + "170 polls 500 ms apart, on two sends over 124.5 s (response code 34, delayed response) when the "
                    "module DTM stopped waiting"},
        // The code of the last poll's answer is the second send's.
        {StillDelayedText(kCardRead, 3, 500, 33), StillDelayedText(kCardRead, 4, 500, 34),
         kDelayed + "7 polls 500 ms apart, on two sends over 124.5 s (response code 34, delayed response)"},
        {StillDelayedText(device, 120, 500, 34), StillDelayedText(device, 120, 500, 34),
         "the controller still delayed its answer to " + device +
             " after 240 polls 500 ms apart, on two sends over 124.5 s (response code 34, delayed response)"},
        // Another request, another pace, a first send given up, or another failure: not one account.
        {first, StillDelayedText(device, 120, 500, 34), std::nullopt},
        {first, StillDelayedText(kCardRead, 120, 1, 34), std::nullopt},
        {kDelayed + "4 polls 500 ms apart (response code 34, delayed response) when the request was given up", first,
         std::nullopt},
        {first, "the controller answered " + kCardRead + " with response code 64", std::nullopt},
        {kCardRead + " went unanswered", first, std::nullopt},
    };
    for (const Row& row : rows)
        EXPECT_EQ(StillDelayedOnBothSends(row.first, row.second, 124'500), row.told) << row.second;
}

}  // namespace
}  // namespace xt::test
