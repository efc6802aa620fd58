// The controller simulator every benchmark of a program talks to: the tests' small controller,
// started once on 127.0.0.1 for the whole run.
#pragma once

#include <cstdint>

#include "controller_sim/controller_sim.h"
#include "small_controller.h"

namespace xt::bench {

inline constexpr std::uint32_t kLoopback = 0x0100007F;  // 127.0.0.1 as the link takes it

inline xt::sim::ControllerSim& Simulator() {
    static xt::sim::ControllerSim sim(xt::test::SmallController());
    static const bool started = (sim.Start(), true);
    (void)started;
    return sim;
}

}  // namespace xt::bench
