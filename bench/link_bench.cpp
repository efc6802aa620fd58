// One command 77 exchange (command 0 to a field device by polling address) through the link,
// and the same bytes exchanged by a plain blocking-socket client, against one simulator.
#include <benchmark/benchmark.h>

#include "bench_simulator.h"
#include "hartcommands.h"
#include "hartip_test_client.h"
#include "iocardconfig.h"
#include "orvelhartserver.h"
#include "road_counters.h"

namespace {

using xt::bench::kLoopback;
using xt::bench::Simulator;

// Measures the same command round trip twice, once through COrvelHartServer and once through a
// bare test client, so that the difference is the link's own cost. Each function opens its session
// before the timed loop, sends one command per iteration and stops at the first failure. Both use
// the shared simulator and trim its logs as they go. Only the link variant also reports CPU time,
// context switches and heap use per command.
void LinkCommand77(benchmark::State& state) {
    COrvelHartServer link;
    if (!link.Connect(kLoopback, Simulator().Port(), 2000, nullptr)) {
        state.SkipWithError("no session with the simulator");
        return;
    }
    BYTE answer[256];
    xt::bench::LogTrim logs(Simulator());
    const xt::bench::RoadUsage before = xt::bench::RoadUsage::Now();
    for (auto _ : state) {
        // Set again each round because the call gets it by address and it then serves as the
        // answer's length.
        BYTE length = 255;
        if (!link.SendShortCommand0(1, 0, 0, 5, &length, answer)) {
            state.SkipWithError("command 77 failed");
            break;
        }
        benchmark::DoNotOptimize(answer[length - 1]);
        logs.Commands();
    }
    xt::bench::ReportPerCommand(state, before, state.iterations());
    link.Disconnect();
}

void PlainClientCommand77(benchmark::State& state) {
    xt::test::HartIpTestClient client;
    if (!client.Connect(Simulator().Port()) ||
        !client.Exchange(xt::test::RequestMessage(0, 1, xt::test::HexBytes("01 00 02 BF 20")))) {
        state.SkipWithError("no session with the simulator");
        return;
    }
    // The same message the link sends: command 0 by polling address 0, card 1, channel 0.
    BYTE message[xt::busdtm::kEmbeddedCommand0Size] = {};
    const BYTE gateway[5] = {0x26, 0x3A, 0x01, 0x02, 0x03};
    const WORD length = xt::busdtm::PlaceEmbeddedCommand0(message, 0);
    xt::busdtm::CompleteSubDeviceRequest(message, length, gateway, 1, 0, 5);
    // Starts odd and grows by 2, so it stays odd even when it wraps: 65535 + 2 becomes 1.
    WORD sequence = 3;
    xt::bench::LogTrim logs(Simulator());
    for (auto _ : state) {
        message[4] = static_cast<BYTE>(sequence >> 8);
        message[5] = static_cast<BYTE>(sequence);
        sequence = static_cast<WORD>(sequence + 2);
        const auto answer = client.Exchange(std::span<const BYTE>(message, length));
        // The size test comes first because byte 16 exists only in an answer of at least 17 bytes.
        if (!answer || answer->size() < 17 || (*answer)[16] != 0) {
            state.SkipWithError("command 77 failed");
            break;
        }
        benchmark::DoNotOptimize(answer->back());
        logs.Commands();
    }
}

BENCHMARK(LinkCommand77)->UseRealTime();
BENCHMARK(PlainClientCommand77)->UseRealTime();

}  // namespace
