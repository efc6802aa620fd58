// kestro-frame run against a controller, its lines stamped as they come (program tests only: the
// program is the build's).
#pragma once

#include <string>

#include "controller_sim/controller_sim.h"
#include "program_runner.h"
#include "stamped_lines.h"

namespace xt::test {

// Starts the controller, told how to misbehave before, and runs the frame against it with the
// time-out; scans ask polling address 0 only.
inline StampedRun RunAgainst(sim::ControllerSim& controller, const std::string& timeout) {
    controller.Start();
    Program run(XT_KESTRO_FRAME_PROGRAM, {"--controller", "127.0.0.1:" + std::to_string(controller.Port()),
                                          "--scan-to", "0", "--timeout", timeout});
    return ReadStamped(run);
}

}  // namespace xt::test
