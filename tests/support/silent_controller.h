// A controller that falls silent in the middle of a run: it keeps its connections and answers
// nothing from then on, neither a command nor a session's start, close or keep-alive.
#pragma once

#include <cstdint>

#include "controller_sim/controller_sim.h"

namespace xt::test {

inline void FallSilent(sim::ControllerSim& controller) {
    sim::Misbehaviour unanswered;
    unanswered.noAnswer = true;
    controller.AddMisbehaviour(unanswered);    // the commands
    for (const std::uint8_t id : {0, 1, 2}) {  // session initiate and close, keep-alive
        unanswered.match.messageId = id;
        controller.AddMisbehaviour(unanswered);
    }
}

}  // namespace xt::test
