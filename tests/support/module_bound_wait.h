// A field device's command whose wait the module DTM's bound ended, as a run tells it: "X went
// unanswered for 30.2 s, when the module DTM stopped waiting for it". The communication DTM
// measures those seconds from the command's send to the end of its wait, while the bound counts
// from the moment its channel took the command, before the send: the figure falls short of the
// bound by that hand-over, and passes it by however late a loaded machine ended the wait. Neither
// is fixed, so the figure is held by a range around the bound.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "measured_seconds.h"

namespace xt::test {

// The module DTM's bound for a command, as its notices promise it.
inline constexpr double kModuleDtmBoundSeconds = 30.1;
// The hand-over from the channel to the send takes milliseconds, which no load stretches to 5 s:
// a wait that something else ended well before the bound lies below this.
inline constexpr double kModuleDtmBoundLeast = kModuleDtmBoundSeconds - 5.0;
// Half as much again, the room the frame's checks give a loaded machine's pace.
inline constexpr double kModuleDtmBoundMost = 1.5 * kModuleDtmBoundSeconds;

inline const std::string kModuleDtmStoppedWaiting = ", when the module DTM stopped waiting for it";

// `text` tells, right after `before`, a wait the module DTM's bound ended ("N s, when the module DTM
// stopped waiting for it"), N within the range around the bound.
inline ::testing::AssertionResult EndedAtTheModuleDtmsBound(const std::string& text,
                                                            const std::string& before = " went unanswered for ") {
    return SecondsBetweenWithin(text, before, kModuleDtmStoppedWaiting, kModuleDtmBoundLeast, kModuleDtmBoundMost);
}

}  // namespace xt::test
