// One HART command (command 3 to a field device) from the frame host's device DTM through the
// whole road - module DTM, connection object, communication DTM, HART-IP link - to the
// controller simulator, beside the same command through the link alone (command 77 carrying it),
// against the same simulator in the same run; and eight device DTMs on four channels of two
// modules commanding at once. Each variant reports, beside time, the CPU time of all threads,
// the context switches, the heap allocations and the heap bytes kept per command; the soak reports
// the heap bytes held and the resident memory from the 10,000th to the 100,000th command.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "bench_simulator.h"
#include "framehost/frame_host.h"
#include "framehost/host_registry.h"
#include "framehost/module_scan.h"
#include "framehost/road.h"
#include "orvelhartserver.h"
#include "platform/apartment.h"
#include "platform/sync.h"
#include "road_counters.h"

namespace {

using xt::bench::kLoopback;
using xt::bench::LogTrim;
using xt::bench::ReportPerCommand;
using xt::bench::RoadUsage;
using xt::bench::Simulator;

// Two HART gateway modules, two channels each, two field devices on each channel (polling
// addresses 0 and 1): the controller the concurrent variant commands.
xt::sim::SimConfig TwoModuleController() {
    xt::sim::SimConfig c = xt::test::SmallController();
    c.cards = {{1, xt::sim::kModuleType73K1200G, 0, 3}, {2, xt::sim::kModuleType73K1200G, 0, 4}};
    const xt::sim::FieldDevice model = c.devices.at(0);
    c.devices.clear();
    std::uint32_t id = 0x0A1B2C;
    for (std::uint8_t card = 1; card <= 2; ++card)
        for (std::uint8_t channel = 0; channel < 2; ++channel)
            for (std::uint8_t poll = 0; poll < 2; ++poll) {
                xt::sim::FieldDevice d = model;
                d.card = card;
                d.channel = channel;
                d.pollAddress = poll;
                d.deviceId = id++;
                c.devices.push_back(d);
            }
    return c;
}

xt::sim::ControllerSim& TwoModuleSimulator() {
    static xt::sim::ControllerSim sim(TwoModuleController());
    static const bool started = (sim.Start(), true);
    (void)started;
    return sim;
}

// The process's resident memory in KB, from /proc/self/statm.
double ResidentKb() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1024.0;
}

void LinkCommand3(benchmark::State& state) {
    COrvelHartServer link;
    if (!link.Connect(kLoopback, Simulator().Port(), 2000, nullptr)) {
        state.SkipWithError("no session with the simulator");
        return;
    }
    // Command 3 by the device's long address (manufacturer 0x26, type 0x05, id 0A1B2C).
    BYTE answer[256];
    LogTrim logs(Simulator());
    const RoadUsage before = RoadUsage::Now();
    for (auto _ : state) {
        BYTE length = 255;
        if (!link.SendLongFrame(1, 0, 3, 0x26, 0x05, 0x0A, 0x1B, 0x2C, 5, 0, nullptr, &length, answer)) {
            state.SkipWithError("command 3 through the link failed");
            break;
        }
        benchmark::DoNotOptimize(answer[length - 1]);
        logs.Commands();
    }
    ReportPerCommand(state, before, state.iterations());
    link.Disconnect();
}

// The frame host with the whole road up to the device DTMs placed on it: the communication DTM,
// one module DTM per card the list names, and one device DTM per (card, channel, polling address).
struct Road {
    struct Place {
        std::size_t card = 0;
        std::size_t channel = 0;
        BYTE pollAddress = 0;
    };

    std::unique_ptr<xt::frame::HostRegistry> registry;
    std::unique_ptr<xt::frame::FrameHost> host;
    std::vector<xt::frame::HartDevicePtr> devices;
    std::string why;

    Road(std::uint16_t port, std::size_t modules, const std::vector<Place>& places) {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        registry = xt::frame::HostRegistry::Own(
            {XT_BUSDTM_PATH, XT_SLOTDTM_PATH, XT_LINKAGENT_PATH},
            {{"Software\\Orvel\\ORVEL Kestro 7300\\HART BusDTM\\", XT_BUSDTM_TRANSLATIONS_DIR},
             {"Software\\Orvel\\ORVEL Kestro 7300\\HART SlotDtm\\", XT_SLOTDTM_TRANSLATIONS_DIR}},
            &why);
        host = std::make_unique<xt::frame::FrameHost>(xt::frame::Widen(XT_SCHEMA_DIR), [](const std::string&) {});
        if (!registry || !xt::frame::StartCommunicationDtm(*host, {kLoopback, port, 2000}, &why)) return;
        std::vector<xt::frame::IoCardInfo> cards;
        if (!xt::frame::ScanModules(*host, 5000, &cards, &why)) return;
        if (cards.size() < modules) {
            why = "the controller lists too few cards";
            return;
        }
        for (std::size_t m = 0; m < modules; ++m)
            if (!xt::frame::PlaceModule(*host, cards[m], &why)) return;
        for (const Place& p : places) {
            const std::u16string tag = u"DEVICE-" + xt::frame::Widen(std::to_string(devices.size()));
            auto device = xt::frame::PlaceDevice(*host, xt::frame::ModuleTag(cards[p.card]), p.channel, tag,
                                                 p.pollAddress, 5000, &why);
            if (!device) return;
            devices.push_back(device);
        }
    }
    bool Up(std::size_t count) const { return devices.size() == count; }
    ~Road() {
        for (auto& d : devices) d.Release();
        host.reset();
        registry.reset();
        CoUninitialize();
    }
};

bool Command3(xt::frame::HartDeviceDtm& device, benchmark::State& state) {
    const xt::frame::HartAnswer answer = device.Command(3, {}, 5000);
    if (answer.delivered && answer.firstStatus == 0) {
        benchmark::DoNotOptimize(answer.data.data());
        return true;
    }
    state.SkipWithError(("command 3 through the whole road failed: " + answer.failure).c_str());
    return false;
}

void WholeRoadCommand3(benchmark::State& state) {
    Road road(Simulator().Port(), 1, {{0, 0, 0}});
    if (!road.Up(1)) {
        state.SkipWithError(("the whole road could not be built: " + road.why).c_str());
        return;
    }
    LogTrim logs(Simulator());
    const RoadUsage before = RoadUsage::Now();
    for (auto _ : state) {
        if (!Command3(*road.devices[0], state)) break;
        logs.Commands();
    }
    ReportPerCommand(state, before, state.iterations());
}

// Eight device DTMs, each commanded by a thread of its own; one iteration is a round of
// kPerDevice commands from every device.
void WholeRoadCommand3Concurrent(benchmark::State& state) {
    constexpr int kPerDevice = 8;
    std::vector<Road::Place> places;
    for (std::size_t card = 0; card < 2; ++card)
        for (std::size_t channel = 0; channel < 2; ++channel)
            for (BYTE poll = 0; poll < 2; ++poll) places.push_back({card, channel, poll});
    const auto used = static_cast<std::size_t>(state.range(0));
    places.resize(used);
    Road road(TwoModuleSimulator().Port(), 2, places);
    if (!road.Up(used)) {
        state.SkipWithError(("the whole road could not be built: " + road.why).c_str());
        return;
    }
    std::barrier start(static_cast<std::ptrdiff_t>(used + 1));
    std::barrier finish(static_cast<std::ptrdiff_t>(used + 1));
    std::atomic<bool> stop{false};
    std::atomic<bool> failed{false};
    std::vector<std::thread> workers;
    for (std::size_t i = 0; i < used; ++i)
        workers.emplace_back([&, i] {
            CoInitializeEx(nullptr, COINIT_MULTITHREADED);
            for (;;) {
                start.arrive_and_wait();
                if (stop) break;
                for (int c = 0; c < kPerDevice && !failed; ++c) {
                    const auto answer = road.devices[i]->Command(3, {}, 5000);
                    if (!answer.delivered || answer.firstStatus != 0) failed = true;
                }
                finish.arrive_and_wait();
            }
            CoUninitialize();
        });
    LogTrim logs(TwoModuleSimulator());
    const RoadUsage before = RoadUsage::Now();
    for (auto _ : state) {
        start.arrive_and_wait();
        finish.arrive_and_wait();
        if (failed) {
            state.SkipWithError("command 3 through the whole road failed");
            break;
        }
        logs.Commands(used * kPerDevice);  // between rounds: no command is on its way
    }
    stop = true;
    start.arrive_and_wait();
    for (auto& w : workers) w.join();
    const auto commands = static_cast<std::uint64_t>(state.iterations()) * used * kPerDevice;
    ReportPerCommand(state, before, commands);
    state.counters["commands/s"] = benchmark::Counter(static_cast<double>(commands), benchmark::Counter::kIsRate);
}

// A hundred thousand commands through the whole road: the heap bytes held (the blocks the
// program has and has not freed, apart from what the allocator keeps of freed ones), the resident
// memory and the named-event table at the 10,000th command and at the end. A road that keeps
// something per command grows from the one to the other; a flat heap with a growing resident
// memory is the allocator's keeping, not the road's.
void WholeRoadSoak(benchmark::State& state) {
    constexpr std::uint64_t kMark = 10000;
    Road road(Simulator().Port(), 1, {{0, 0, 0}});
    if (!road.Up(1)) {
        state.SkipWithError(("the whole road could not be built: " + road.why).c_str());
        return;
    }
    LogTrim logs(Simulator());
    double markKb = 0;
    std::int64_t markBytes = 0;
    std::int64_t markBlocks = 0;
    std::size_t markNames = 0;
    std::uint64_t commands = 0;
    for (auto _ : state) {
        if (!Command3(*road.devices[0], state)) break;
        logs.Commands();
        if (++commands == kMark) {
            markKb = ResidentKb();
            markBytes = xt::bench::HeapBytesHeld();
            markBlocks = xt::bench::HeapBlocksHeld();
            markNames = xt::NamedEventCount();
        }
    }
    if (commands <= kMark) return;
    const double thousands = static_cast<double>(commands - kMark) / 1000.0;
    state.counters["heap_kb_at_10k"] = static_cast<double>(markBytes) / 1024.0;
    state.counters["heap_kb_at_end"] = static_cast<double>(xt::bench::HeapBytesHeld()) / 1024.0;
    state.counters["rss_kb_at_10k"] = markKb;
    state.counters["rss_kb_at_end"] = ResidentKb();
    state.counters["heap_blocks_growth/1000cmd"] =
        static_cast<double>(xt::bench::HeapBlocksHeld() - markBlocks) / thousands;
    state.counters["named_events_growth/1000cmd"] =
        (static_cast<double>(xt::NamedEventCount()) - static_cast<double>(markNames)) / thousands;
}

BENCHMARK(LinkCommand3)->UseRealTime();
BENCHMARK(WholeRoadCommand3)->UseRealTime();
BENCHMARK(WholeRoadCommand3Concurrent)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseRealTime();
BENCHMARK(WholeRoadSoak)->Iterations(100000)->UseRealTime();

}  // namespace
