// A running controller simulator and a link to it, with an owner that counts lost links.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <vector>

#include "controller_sim/controller_sim.h"
#include "iocardconfig.h"
#include "orvelhartserver.h"
#include "small_controller.h"
#include "wait_bound.h"

namespace xt::test {

// 127.0.0.1 with the first octet in the least significant byte.
inline constexpr DWORD kLoopback = 0x0100007F;
// The bound of a wait for what will come: far above any load (wait_bound.h).
inline constexpr auto kBound = std::chrono::milliseconds(kWaitBoundMs);

class CountingOwner : public COrvelHartServerErrorNotify {
public:
    void HartServerConnectionLost() override { ++lost; }
    std::atomic<int> lost{0};
};

// Three gateway modules and two field devices: one on card 1 channel 0 (polling address 0), one
// on card 7 channel 1 (polling address 2).
inline sim::SimConfig LinkController() {
    sim::SimConfig c = SmallController();
    c.cards = {{1, sim::kModuleType73K1200G, 0, 3}, {2, sim::kModuleType73K2400G, 1, 1}, {7, 0x12345678, 2, 5}};
    sim::FieldDevice second = c.devices.front();
    second.card = 7;
    second.channel = 1;
    second.pollAddress = 2;
    second.deviceId = 0xBEEF01;
    c.devices.push_back(second);
    return c;
}

// Short protocol pauses, so delayed responses and keep-alive ticks cost no real time; session
// starts that wait as long as a loaded machine may need, so that only the time-out of an answer a
// test is about is short (a test of a session start's own time-out sets sessionStartWaitMs to 0).
inline SHartLinkTiming FastTiming() {
    SHartLinkTiming t;
    t.keepAliveTickMs = 5;
    t.delayedPollMs = 1;
    t.sessionStartWaitMs = kWaitBoundMs;
    return t;
}

class LinkFixture : public ::testing::Test {
protected:
    explicit LinkFixture(sim::SimConfig config = LinkController()) : sim(std::move(config)) {}

    void SetUp() override {
        sim.Start();
        link.SetTiming(FastTiming());
    }

    bool Open(DWORD timeoutMs = kWaitBoundMs) { return link.Connect(kLoopback, sim.Port(), timeoutMs, &owner); }

    // Token-Passing PDUs the simulator received, in order.
    std::vector<sim::ReceivedMessage> Pdus() const {
        std::vector<sim::ReceivedMessage> pdus;
        for (auto& m : sim.Received())
            if (m.messageId == 3) pdus.push_back(m);
        return pdus;
    }

    // Gateway commands of the PDUs received.
    std::vector<BYTE> Commands() const {
        std::vector<BYTE> commands;
        for (auto& m : Pdus()) commands.push_back(m.frame().size() > 6 ? m.frame()[m.frame()[0] == 0x82 ? 6 : 2] : 0xFF);
        return commands;
    }

    sim::ControllerSim sim;
    CountingOwner owner;
    COrvelHartServer link;
    CControllerIoCards cards;
};

}  // namespace xt::test
