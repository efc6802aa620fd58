// One HART command (command 3 to the field device behind card 1, channel 0) from the frame
// host's device DTM through the whole road - module DTM, connection object, communication DTM,
// HART-IP link - to the controller simulator, beside the same command through the link alone
// (command 77 carrying it), against the same simulator in the same run.
#include <benchmark/benchmark.h>

#include <memory>

#include "bench_simulator.h"
#include "framehost/frame_host.h"
#include "framehost/host_registry.h"
#include "framehost/module_scan.h"
#include "framehost/road.h"
#include "orvelhartserver.h"
#include "platform/apartment.h"

namespace {

using xt::bench::kLoopback;
using xt::bench::Simulator;

void LinkCommand3(benchmark::State& state) {
    COrvelHartServer link;
    if (!link.Connect(kLoopback, Simulator().Port(), 2000, nullptr)) {
        state.SkipWithError("no session with the simulator");
        return;
    }
    // Command 3 by the device's long address (manufacturer 0x26, type 0x05, id 0A1B2C).
    BYTE answer[256];
    for (auto _ : state) {
        BYTE length = 255;
        if (!link.SendLongFrame(1, 0, 3, 0x26, 0x05, 0x0A, 0x1B, 0x2C, 5, 0, nullptr, &length, answer)) {
            state.SkipWithError("command 3 through the link failed");
            break;
        }
        benchmark::DoNotOptimize(answer[length - 1]);
    }
    link.Disconnect();
}

void WholeRoadCommand3(benchmark::State& state) {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    std::string why;
    auto registry = xt::frame::HostRegistry::Own(
        {XT_BUSDTM_PATH, XT_SLOTDTM_PATH, XT_LINKAGENT_PATH},
        {{"Software\\Orvel\\ORVEL Kestro 7300\\HART BusDTM\\", XT_BUSDTM_TRANSLATIONS_DIR},
         {"Software\\Orvel\\ORVEL Kestro 7300\\HART SlotDtm\\", XT_SLOTDTM_TRANSLATIONS_DIR}},
        &why);
    {
        auto host = std::make_unique<xt::frame::FrameHost>(xt::frame::Widen(XT_SCHEMA_DIR), [](const std::string&) {});
        xt::frame::HartDevicePtr device;
        if (registry && xt::frame::StartCommunicationDtm(*host, {kLoopback, Simulator().Port(), 2000}, &why)) {
            std::vector<xt::frame::IoCardInfo> cards;
            if (xt::frame::ScanModules(*host, 5000, &cards, &why) && !cards.empty() &&
                xt::frame::PlaceModule(*host, cards[0], &why))
                device = xt::frame::PlaceDevice(*host, xt::frame::ModuleTag(cards[0]), 0, u"DEVICE", 0, 5000, &why);
        }
        if (!device) {
            state.SkipWithError(("the whole road could not be built: " + why).c_str());
        } else {
            for (auto _ : state) {
                const xt::frame::HartAnswer answer = device->Command(3, {}, 5000);
                if (!answer.delivered || answer.firstStatus != 0) {
                    state.SkipWithError(("command 3 through the whole road failed: " + answer.failure).c_str());
                    break;
                }
                benchmark::DoNotOptimize(answer.data.data());
            }
        }
        device.Release();
        host.reset();
    }
    registry.reset();
    CoUninitialize();
}

BENCHMARK(LinkCommand3)->UseRealTime();
BENCHMARK(WholeRoadCommand3)->UseRealTime();

}  // namespace
