// Command 77: the gateway routes embedded frames by card and channel to its field devices.
#include "hartip/packed_ascii.h"
#include "sim_fixture.h"

namespace xt::test {
namespace {

class SimSubDevice : public SimFixture {
protected:
    // The device's long address as the link embeds it: first byte AND 0x3F OR 0x80.
    static Bytes LongFrame(std::uint8_t command, const Bytes& data = {}) {
        return hartip::EncodeFrame({hartip::kLongRequest, {0x80 | 0x26, 0x05, 0x0A, 0x1B, 0x2C}, command, data}, false);
    }
    static Bytes ShortCommandZero(std::uint8_t poll) { return {0x02, static_cast<std::uint8_t>(0x80 | (poll & 0x3F)), 0, 0}; }

    // Sends command 77 and returns the gateway's answer frame (without the HART-IP header).
    Bytes Route(std::uint8_t card, std::uint8_t channel, const Bytes& embedded) {
        const auto answer = client.Exchange(Pdu(sequence, SubDeviceFrame(card, channel, embedded)));
        sequence += 2;
        if (!answer) return {};
        return Bytes(answer->begin() + 8, answer->end());
    }

    // The embedded answer: card, channel, then the field device's frame without check byte.
    static Bytes Routed(std::uint8_t card, std::uint8_t channel, const Bytes& deviceFrame) {
        Bytes data;
        data.reserve(2 + deviceFrame.size());
        data.push_back(card);
        data.push_back(channel);
        data.insert(data.end(), deviceFrame.begin(), deviceFrame.end());
        return data;
    }

    // Changes the simulator's one field device.
    template <typename Change>
    void ChangeDevice(Change change) {
        std::vector<sim::FieldDevice> devices = sim.Devices();
        change(devices[0]);
        sim.SetDevices(devices);
    }

    std::uint16_t sequence = 1;
};

TEST_F(SimSubDevice, CommandZeroByPollingAddressGoldenBytes) {
    const Bytes embedded = HexBytes("02 80 00 00");
    const Bytes request = SubDeviceFrame(1, 0, embedded);
    EXPECT_EQ(Pdu(1, request), HexBytes("01 00 03 00 00 01 00 18 82 A6 3A 01 02 03 4D 07 01 00 05 02 80 00 00 D2"));
    EXPECT_EQ(Route(1, 0, embedded),
              HexBytes("86 A6 3A 01 02 03 4D 16 00 00 01 00 06 80 00 0E 00 00 FE 26 05 05 05 01 01 01 00 0A 1B 2C 29"));
}

TEST_F(SimSubDevice, LongFrameCommandsOfTheDevice) {
    const Bytes identity = {0xFE, 0x26, 0x05, 5, 5, 1, 1, 1, 0, 0x0A, 0x1B, 0x2C};
    Bytes tagDate = hartip::PackAscii("TT101", 8);
    const Bytes descriptor = hartip::PackAscii("INLET", 16);
    tagDate.insert(tagDate.end(), descriptor.begin(), descriptor.end());
    tagDate.insert(tagDate.end(), {14, 3, 121});
    struct Case { std::uint8_t command; std::uint8_t code; Bytes data; };
    // The device is of universal command revision 5: no long tag yet.
    const Case cases[] = {{0, 0, identity}, {13, 0, tagDate}, {20, 64, {}}, {48, 0, {0x01, 0x02}}, {50, 64, {}}};
    for (const Case& c : cases) {
        const Bytes request = LongFrame(c.command);
        const Bytes device = hartip::EncodeFrame(hartip::AnswerTo(*hartip::DecodeFrame(request, false), c.code, 0, c.data), false);
        const Bytes gatewayRequest = SubDeviceFrame(1, 0, request);
        EXPECT_EQ(Route(1, 0, request), GatewayAnswer(gatewayRequest, 0, Routed(1, 0, device))) << int(c.command);
    }
}

// Command 0 by polling address as devices of each universal command revision answer it: the
// hardware revision shares a byte with the physical signalling code; revision 7 adds ten bytes
// with the 16-bit manufacturer code at 17 and 18.
TEST_F(SimSubDevice, CommandZeroOfEachRevisionGoldenBytes) {
    struct Case { std::uint8_t revision; std::uint8_t hardware; std::uint8_t signaling; const char* device; };
    const Case cases[] = {
        {5, 0, 1, "06 80 00 0E 00 00 FE 26 05 05 05 01 01 01 08 0A 1B 2C"},
        {6, 3, 1, "06 80 00 0E 00 00 FE 26 05 05 06 01 01 19 08 0A 1B 2C"},
        {7, 6, 0, "06 80 00 18 00 00 FE 26 05 05 07 01 01 30 08 0A 1B 2C 05 04 00 00 00 60 26 60 26 01"},
    };
    for (const Case& c : cases) {
        ChangeDevice([&](sim::FieldDevice& d) {
            d.universalRevision = c.revision;
            d.hardwareRevision = c.hardware;
            d.physicalSignaling = c.signaling;
            d.flags = 0x08;
            d.manufacturerCode = 0x6026;
        });
        EXPECT_EQ(Route(1, 0, ShortCommandZero(0)),
                  GatewayAnswer(SubDeviceFrame(1, 0, ShortCommandZero(0)), 0, Routed(1, 0, HexBytes(c.device))))
            << int(c.revision);
    }
}

// Revision 7 without a 16-bit manufacturer code of its own reports its 8-bit id there.
TEST_F(SimSubDevice, RevisionSevenManufacturerCodeDefaultsToTheId) {
    ChangeDevice([](sim::FieldDevice& d) { d.universalRevision = 7; });
    const Bytes frame = Route(1, 0, ShortCommandZero(0));
    // The gateway's frame header (8), its status bytes, card, channel, then the device's frame
    // (6 header bytes, then data) and the gateway's check byte.
    ASSERT_EQ(frame.size(), 12u + 6 + 22 + 1);
    EXPECT_EQ(Bytes(frame.begin() + 18 + 17, frame.begin() + 18 + 19), HexBytes("00 26"));
}

// Command 20 came with revision 6: revision 5 answers "command not implemented".
TEST_F(SimSubDevice, LongTagFromRevisionSixOn) {
    Bytes longTag(32, 0);
    std::string("Reactor inlet").copy(reinterpret_cast<char*>(longTag.data()), 13);
    struct Case { std::uint8_t revision; std::uint8_t code; Bytes data; };
    const Case cases[] = {{5, 64, {}}, {6, 0, longTag}, {7, 0, longTag}};
    for (const Case& c : cases) {
        ChangeDevice([&](sim::FieldDevice& d) { d.universalRevision = c.revision; });
        const Bytes request = LongFrame(20);
        const Bytes device = hartip::EncodeFrame(hartip::AnswerTo(*hartip::DecodeFrame(request, false), c.code, 0, c.data), false);
        EXPECT_EQ(Route(1, 0, request), GatewayAnswer(SubDeviceFrame(1, 0, request), 0, Routed(1, 0, device)))
            << int(c.revision);
    }
}

// An answer to command 0 that names another polling address in its address byte (master bit kept).
TEST_F(SimSubDevice, CommandZeroAnsweredWithAnotherPollingAddress) {
    ChangeDevice([](sim::FieldDevice& d) { d.answerPollAddress = 5; });
    const Bytes frame = Route(1, 0, ShortCommandZero(0));
    ASSERT_GT(frame.size(), 15u);
    EXPECT_EQ(Bytes(frame.begin() + 12, frame.begin() + 15), HexBytes("06 85 00"));
    // Long frames keep their address.
    EXPECT_EQ(Route(1, 0, LongFrame(13)).at(13), 0xA6);
}

// A device moved by command 6 answers at its new address with the other device id.
TEST_F(SimSubDevice, DeviceIdAfterMove) {
    ChangeDevice([](sim::FieldDevice& d) { d.deviceIdAfterMove = 0x123456; });
    EXPECT_EQ(Route(1, 0, LongFrame(6, {5})).at(8), 0);
    const Bytes frame = Route(1, 0, ShortCommandZero(5));
    ASSERT_EQ(frame.size(), 12u + 6 + 12 + 1);
    EXPECT_EQ(Bytes(frame.begin() + 18 + 9, frame.begin() + 18 + 12), HexBytes("12 34 56"));
    EXPECT_EQ(sim.Devices()[0].deviceId, 0x123456u);
}

TEST_F(SimSubDevice, DynamicVariablesGoldenBytes) {
    std::vector<sim::FieldDevice> devices = sim.Devices();
    devices[0].loopCurrent = 12.0f;                    // 41 40 00 00
    devices[0].variables[0] = {32, 21.5f};             // degrees Celsius, 41 AC 00 00
    devices[0].variables[1] = {39, -0.5f};             // mA, BF 00 00 00
    sim.SetDevices(devices);
    const Bytes request = LongFrame(3);
    EXPECT_EQ(Route(1, 0, request),
              GatewayAnswer(SubDeviceFrame(1, 0, request), 0,
                            Routed(1, 0, HexBytes("86 A6 05 0A 1B 2C 03 1A 00 00 41 40 00 00 20 41 AC 00 00 27 BF 00 00 00"
                                                  " FA 00 00 00 00 FA 00 00 00 00"))));
}

// The configured status bytes stand in every answer of the device; a communication error carries
// no data.
TEST_F(SimSubDevice, ConfiguredStatusBytesOfADevice) {
    struct Case { std::optional<std::uint8_t> first; std::uint8_t deviceStatus; std::uint8_t command; std::size_t dataSize; };
    const Case cases[] = {{0x82, 0, 13, 0}, {0x82, 0x10, 0, 0}, {std::nullopt, 0x10, 3, 24}, {0x08, 0x40, 13, 21}};
    for (const Case& c : cases) {
        std::vector<sim::FieldDevice> devices = sim.Devices();
        devices[0].firstStatus = c.first;
        devices[0].deviceStatus = c.deviceStatus;
        sim.SetDevices(devices);
        const Bytes frame = Route(1, 0, LongFrame(c.command));
        ASSERT_GE(frame.size(), 22u);
        // The gateway's frame header (8), its status bytes, card, channel, then the device's
        // frame: delimiter, 5 address bytes, command, byte count, status bytes.
        EXPECT_EQ(frame[8], 0);
        const std::size_t at = 12 + 8;
        EXPECT_EQ(frame[at - 1], 2 + c.dataSize) << int(c.command);
        EXPECT_EQ(frame[at], c.first.value_or(0)) << int(c.command);
        EXPECT_EQ(frame[at + 1], (c.first && (*c.first & 0x80)) ? 0 : c.deviceStatus) << int(c.command);
    }
}

TEST_F(SimSubDevice, WritePollingAddressMovesTheDevice) {
    const Bytes write = LongFrame(6, {5});
    EXPECT_EQ(Route(1, 0, write), GatewayAnswer(SubDeviceFrame(1, 0, write), 0,
                                                Routed(1, 0, HexBytes("86 A6 05 0A 1B 2C 06 03 00 00 05"))));
    EXPECT_EQ(sim.Devices()[0].pollAddress, 5);
    // It answers at its new address only.
    EXPECT_EQ(Route(1, 0, ShortCommandZero(5)).at(8), 0);
    EXPECT_EQ(Route(1, 0, ShortCommandZero(0)).at(8), 22);
}

// Polling addresses above 15 came with HART 6: a HART 5 device refuses them with response code 2
// (invalid selection) and stays where it is.
TEST_F(SimSubDevice, AHart5DeviceTakesPollingAddresses0To15Only) {
    struct Case { std::uint8_t revision; std::uint8_t address; const char* answer; std::uint8_t at; };
    const Case cases[] = {{5, 15, "86 A6 05 0A 1B 2C 06 03 00 00 0F", 15},
                          {5, 16, "86 A6 05 0A 1B 2C 06 02 02 00", 0},
                          {6, 16, "86 A6 05 0A 1B 2C 06 03 00 00 10", 16},
                          {7, 63, "86 A6 05 0A 1B 2C 06 03 00 00 3F", 63}};
    for (const Case& c : cases) {
        ChangeDevice([&](sim::FieldDevice& d) {
            d.universalRevision = c.revision;
            d.pollAddress = 0;
        });
        const Bytes write = LongFrame(6, {c.address});
        EXPECT_EQ(Route(1, 0, write), GatewayAnswer(SubDeviceFrame(1, 0, write), 0, Routed(1, 0, HexBytes(c.answer))))
            << int(c.revision) << " to " << int(c.address);
        EXPECT_EQ(sim.Devices()[0].pollAddress, c.at) << int(c.revision) << " to " << int(c.address);
    }
}

TEST_F(SimSubDevice, NoDeviceGivesANonZeroGatewayCode) {
    struct Case { std::uint8_t card; std::uint8_t channel; Bytes embedded; std::uint8_t code; };
    const Case cases[] = {{9, 0, ShortCommandZero(0), 21},  // no such card
                          {1, 1, ShortCommandZero(0), 22},  // nothing on the channel
                          {2, 0, ShortCommandZero(0), 22},  // the device sits on card 1
                          {1, 0, ShortCommandZero(3), 22},  // other polling address
                          {1, 0, HexBytes("02 80 0D 00"), 22},  // short frames carry command 0 only
                          {1, 0, HexBytes("82 A6 05 0A 1B 2D 00 00"), 22}};  // other long address
    for (const Case& c : cases) {
        const Bytes frame = Route(c.card, c.channel, c.embedded);
        EXPECT_EQ(frame, GatewayAnswer(SubDeviceFrame(c.card, c.channel, c.embedded), c.code, {c.card, c.channel}))
            << int(c.card) << "/" << int(c.channel);
    }
}

// The first address byte of a frame passed on to the device: bit 7 names the master, and either
// master reaches the device; bit 6 marks a burst frame, which no master sends, so a frame with it
// set reaches nobody, by polling address or by long address.
TEST_F(SimSubDevice, EitherMasterReachesTheDeviceAndAFrameMarkedAsBurstNobody) {
    struct Case { const char* embedded; std::uint8_t code; };
    const Case cases[] = {{"02 80 00 00", 0},              {"02 00 00 00", 0},
                          {"02 C0 00 00", 22},             {"02 40 00 00", 22},
                          {"82 A6 05 0A 1B 2C 00 00", 0},  {"82 26 05 0A 1B 2C 00 00", 0},
                          {"82 E6 05 0A 1B 2C 00 00", 22}, {"82 66 05 0A 1B 2C 00 00", 22}};
    for (const Case& c : cases) EXPECT_EQ(Route(1, 0, HexBytes(c.embedded)).at(8), c.code) << c.embedded;
}

TEST_F(SimSubDevice, AbsentDeviceCodeIsConfigurable) {
    sim::Gateway g;
    g.absentDeviceCode = 0x41;
    sim.SetGateway(g);
    EXPECT_EQ(Route(1, 1, ShortCommandZero(0)).at(8), 0x41);
}

TEST_F(SimSubDevice, MalformedEmbeddedFrameIsTooFewDataBytes) {
    EXPECT_EQ(Route(1, 0, HexBytes("82 A6 05")).at(8), 5);
}

}  // namespace
}  // namespace xt::test
