// What a benchmark of the road counts beside time: the CPU time of all the process's threads
// (the simulator's included), the context switches, the heap allocations and the heap bytes held,
// read before and after the timed loop and given per command.
#pragma once

#include <sys/resource.h>

#include <atomic>
#include <cstdint>

#include <benchmark/benchmark.h>

namespace xt::bench {

// Every malloc, calloc, realloc and aligned allocation of the process (operator new included),
// counted by this program's own allocation hook; 0 in a sanitizer build, whose runtime owns the
// allocator.
std::uint64_t HeapAllocations();
// Blocks allocated and not yet freed, and their bytes (the same hook; 0 in a sanitizer build).
std::int64_t HeapBlocksHeld();
std::int64_t HeapBytesHeld();

struct RoadUsage {
    double cpuUs = 0;
    std::uint64_t contextSwitches = 0;
    std::uint64_t allocations = 0;
    std::int64_t heapBytes = 0;

    static RoadUsage Now() {
        rusage u{};
        getrusage(RUSAGE_SELF, &u);
        RoadUsage r;
        r.cpuUs = static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e6 +
                  static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
        r.contextSwitches = static_cast<std::uint64_t>(u.ru_nvcsw + u.ru_nivcsw);
        r.allocations = HeapAllocations();
        r.heapBytes = HeapBytesHeld();
        return r;
    }
};

// Sets the per-command counters from the usage before and after `commands` commands.
inline void ReportPerCommand(benchmark::State& state, const RoadUsage& before, std::uint64_t commands) {
    if (commands == 0) return;
    const RoadUsage after = RoadUsage::Now();
    const double n = static_cast<double>(commands);
    state.counters["cpu_us/cmd"] = (after.cpuUs - before.cpuUs) / n;
    state.counters["csw/cmd"] = static_cast<double>(after.contextSwitches - before.contextSwitches) / n;
    state.counters["allocs/cmd"] = static_cast<double>(after.allocations - before.allocations) / n;
    // What the commands left held on the heap: a road (or its simulator) that keeps something per
    // command shows it here.
    state.counters["heap_bytes_kept/cmd"] = static_cast<double>(after.heapBytes - before.heapBytes) / n;
}

}  // namespace xt::bench
