#pragma once
// A running simulator with two HART gateway modules, one field device and a connected client.
#include "controller_sim/controller_sim.h"
#include "hartip/frame.h"
#include "hartip_test_client.h"
#include "small_controller.h"

#include <gtest/gtest.h>

namespace xt::test {

class SimFixture : public ::testing::Test {
protected:
    explicit SimFixture(sim::SimConfig config = SmallController()) : sim(std::move(config)) {}

    void SetUp() override {
        sim.Start();
        ASSERT_TRUE(client.Connect(sim.Port()));
    }

    // A Token-Passing PDU carrying `frame`.
    static Bytes Pdu(std::uint16_t sequence, const Bytes& frame) { return RequestMessage(3, sequence, frame); }

    // A long frame to the gateway 26 3A 01 02 03 as the link builds it, check byte included.
    static Bytes GatewayFrame(std::uint8_t command, const Bytes& data = {}) {
        return hartip::EncodeFrame({hartip::kLongRequest, {0xA6, 0x3A, 0x01, 0x02, 0x03}, command, data}, true);
    }

    // Command 77 to card/channel with 5 preambles carrying `embedded` (without check byte).
    static Bytes SubDeviceFrame(std::uint8_t card, std::uint8_t channel, const Bytes& embedded) {
        Bytes data{card, channel, 5};
        data.insert(data.end(), embedded.begin(), embedded.end());
        return GatewayFrame(hartip::cmd::kSendCommandToSubDevice, data);
    }

    // The gateway's answer frame to `request`, check byte included.
    static Bytes GatewayAnswer(const Bytes& request, std::uint8_t responseCode, const Bytes& data) {
        const auto frame = hartip::DecodeFrame(request, true);
        return hartip::EncodeFrame(hartip::AnswerTo(*frame, responseCode, 0, data), true);
    }

    static Bytes Answer(std::uint8_t id, std::uint16_t sequence, const Bytes& body) {
        return hartip::BuildMessage(hartip::MessageType::Response, static_cast<hartip::MessageId>(id), sequence, body);
    }

    static Bytes KeepAlive(std::uint16_t sequence) { return RequestMessage(2, sequence); }

    sim::ControllerSim sim;
    HartIpTestClient client;
};

}  // namespace xt::test
