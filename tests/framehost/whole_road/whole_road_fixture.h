// The whole road in the frame host, against the controller simulator: the DTM libraries of the
// build tree loaded through a registry file of the test's own, the communication DTM online with
// the simulated controller and its gateway cards found; each test places what it needs below them.
#pragma once

#include <gtest/gtest.h>

#include <dirent.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "controller_sim/controller_sim.h"
#include "framehost/frame_host.h"
#include "framehost/host_registry.h"
#include "framehost/module_scan.h"
#include "framehost/road.h"
#include "platform/apartment.h"
#include "platform/com_creation.h"
#include "platform/module.h"
#include "small_controller.h"
#include "wait_bound.h"

namespace xt::test {
namespace whole_road {

using namespace xt::frame;

inline constexpr DWORD kLoopback = 0x0100007F;
inline constexpr DWORD kBoundMs = xt::test::kWaitBoundMs;
// ThreadSanitizer starts a background thread of its own during the run.
#if defined(__SANITIZE_THREAD__)
inline constexpr std::size_t kSanitizerThreads = 1;
#else
inline constexpr std::size_t kSanitizerThreads = 0;
#endif

// The names of the process's threads, for a failure's message.
inline std::string ThreadNames() {
    std::string names;
    if (DIR* dir = ::opendir("/proc/self/task")) {
        while (const dirent* e = ::readdir(dir)) {
            if (e->d_name[0] == '.') continue;
            std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
            std::string name;
            std::getline(comm, name);
            names += std::string(e->d_name) + ":" + name + " ";
        }
        ::closedir(dir);
    }
    return names;
}

inline std::size_t ThreadCount() {
    std::size_t n = 0;
    if (DIR* dir = ::opendir("/proc/self/task")) {
        while (const dirent* e = ::readdir(dir))
            if (e->d_name[0] != '.') ++n;
        ::closedir(dir);
    }
    return n;
}

// Two 73K-1200G gateway cards with field devices on two channels of each.
inline sim::SimConfig TwoModules() {
    sim::SimConfig c = SmallController();
    c.cards[1].moduleType = sim::kModuleType73K1200G;
    c.devices.front().loopCurrent = 11.36f;
    c.devices.front().variables[0] = {32, 183.5f};
    std::uint32_t id = 0x100;
    for (std::uint8_t card : {1, 2})
        for (std::uint8_t channel : {1, 2}) {
            sim::FieldDevice d = c.devices.front();
            d.card = card;
            d.channel = channel;
            d.deviceId = ++id;
            d.tag = "DEV" + std::to_string(id);
            c.devices.push_back(d);
        }
    return c;
}

class WholeRoad : public ::testing::Test {
protected:
    void SetUp() override {
        threadsBefore_ = ThreadCount();
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        sim_.Start();
        std::string why;
        registry_ = HostRegistry::Own({XT_BUSDTM_PATH, XT_SLOTDTM_PATH, XT_LINKAGENT_PATH},
                                      {{"Software\\Orvel\\ORVEL Kestro 7300\\HART BusDTM\\", XT_BUSDTM_TRANSLATIONS_DIR},
                                       {"Software\\Orvel\\ORVEL Kestro 7300\\HART SlotDtm\\", XT_SLOTDTM_TRANSLATIONS_DIR}},
                                      &why);
        ASSERT_TRUE(registry_) << why;
        host_ = std::make_unique<FrameHost>(Widen(XT_SCHEMA_DIR), [](const std::string&) {}, version_);
        ASSERT_TRUE(StartCommunicationDtm(*host_, {kLoopback, sim_.Port(), 2000}, &why)) << why;
        ASSERT_TRUE(ScanModules(*host_, kBoundMs, &cards_, &why)) << why;
        ASSERT_EQ(cards_.size(), 2u);
    }
    // A module DTM for each card; false, with the reason as a failure, when one is not placed.
    bool PlaceModules() {
        for (const IoCardInfo& card : cards_) {
            std::string why;
            if (PlaceModule(*host_, card, &why)) continue;
            ADD_FAILURE() << "no module DTM for card " << int(card.id) << ": " << why;
            return false;
        }
        return true;
    }
    void TearDown() override {
        // Every DTM agrees to its release, whatever the test did to the controller.
        if (host_) {
            EXPECT_TRUE(host_->ReleaseAll());
        }
        host_.reset();
        registry_.reset();
        sim_.Stop();
        CoUninitialize();
    }

    void ExpectNothingLeftBehind() {
        EXPECT_TRUE(host_->ReleaseAll());
        EXPECT_TRUE(host_->Events().Nodes().empty());
        host_.reset();
        // Every deliverable holds no object any more.
        for (const char* path : {XT_BUSDTM_PATH, XT_SLOTDTM_PATH, XT_LINKAGENT_PATH})
            EXPECT_TRUE(WaitUntilLibraryUnused(path, kBoundMs)) << path;
        sim_.Stop();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBoundMs);
        while (ThreadCount() > threadsBefore_ + kSanitizerThreads && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_LE(ThreadCount(), threadsBefore_ + kSanitizerThreads) << ThreadNames();
    }
    HartDevicePtr Device(std::size_t card, std::size_t channel, const std::u16string& tag) {
        std::string why;
        HartDevicePtr device = PlaceDevice(*host_, ModuleTag(cards_[card]), channel, tag, 0, kBoundMs, &why);
        EXPECT_TRUE(device) << why;
        return device;
    }

    FrameVersion version_ = FrameVersion::Fdt12;
    std::size_t threadsBefore_ = 0;
    sim::ControllerSim sim_{TwoModules()};
    std::unique_ptr<HostRegistry> registry_;
    std::unique_ptr<FrameHost> host_;
    std::vector<IoCardInfo> cards_;
};

}  // namespace whole_road

using whole_road::kBoundMs;
using whole_road::kLoopback;
using whole_road::WholeRoad;

}  // namespace xt::test
