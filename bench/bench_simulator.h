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

// The simulator logs every message it receives and every segment it sends (for the tests): a
// benchmark empties the logs every thousand commands, so that the memory it holds is the road's
// and does not grow with the length of the run.
class LogTrim {
public:
    explicit LogTrim(xt::sim::ControllerSim& sim) : sim_(sim) { sim_.ClearLogs(); }
    ~LogTrim() { sim_.ClearLogs(); }
    LogTrim(const LogTrim&) = delete;
    LogTrim& operator=(const LogTrim&) = delete;
    // Counts commands; every thousandth empties the logs.
    void Commands(std::uint64_t n = 1) {
        counted_ += n;
        if (counted_ - trimmedAt_ >= 1000) {
            sim_.ClearLogs();
            trimmedAt_ = counted_;
        }
    }

private:
    xt::sim::ControllerSim& sim_;
    std::uint64_t counted_ = 0;
    std::uint64_t trimmedAt_ = 0;
};

}  // namespace xt::bench
