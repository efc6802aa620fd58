// The frame host's device DTM reads the universal commands' answers: identity (0), tag,
// descriptor and date (13), loop current and dynamic variables (3); too few bytes are refused
// with the reason, and the first status byte is named.
#include "framehost/hart_universal.h"

#include <gtest/gtest.h>

#include <vector>

namespace xt::frame {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(HartUniversal, IdentityOfCommandZero) {
    const Bytes data{0xFE, 0x26, 0x05, 0x05, 0x07, 0x03, 0x02, 0x01, 0x00, 0x0A, 0x1B, 0x2C};
    const auto id = DecodeIdentity(data, nullptr);
    ASSERT_TRUE(id);
    EXPECT_EQ(id->manufacturerId, 0x26);
    EXPECT_EQ(id->deviceType, 0x05);
    EXPECT_EQ(id->preambles, 5);
    EXPECT_EQ(id->universalRevision, 7);
    EXPECT_EQ(id->deviceRevision, 3);
    EXPECT_EQ(id->softwareRevision, 2);
    EXPECT_EQ(id->deviceId, 0x0A1B2Cu);
}

TEST(HartUniversal, TagDescriptorAndDateOfCommandThirteen) {
    // "TT101   " and "REACTOR INLET   " packed, then 14 March 2021.
    const Bytes data{0x51, 0x4C, 0x70, 0xC6, 0x08, 0x20, 0x48, 0x50, 0x43, 0x50, 0xF4, 0xA0,
                     0x24, 0xE3, 0x05, 0x52, 0x08, 0x20, 14, 3, 121};
    const auto t = DecodeTagDescriptorDate(data, nullptr);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->tag, "TT101");
    EXPECT_EQ(t->descriptor, "REACTOR INLET");
    EXPECT_EQ(t->day, 14u);
    EXPECT_EQ(t->month, 3u);
    EXPECT_EQ(t->year, 2021u);
}

TEST(HartUniversal, DynamicVariablesOfCommandThree) {
    // 12.0 mA; 21.5 degrees C; -0.5 mA; the rest "not used".
    const Bytes data{0x41, 0x40, 0x00, 0x00, 32, 0x41, 0xAC, 0x00, 0x00, 39, 0xBF, 0x00, 0x00, 0x00,
                     250,  0x00, 0x00, 0x00, 0x00, 250, 0x00, 0x00, 0x00, 0x00};
    const auto v = DecodeDynamicVariables(data, nullptr);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->loopCurrentMa, 12.0f);
    EXPECT_EQ(v->count, 4u);
    EXPECT_EQ(v->variables[0].unit, 32);
    EXPECT_EQ(v->variables[0].value, 21.5f);
    EXPECT_EQ(v->variables[1].value, -0.5f);
    EXPECT_EQ(UnitName(v->variables[0].unit), "°C");
    EXPECT_EQ(UnitName(v->variables[2].unit), "not used");
    EXPECT_EQ(UnitName(200), "unit 200");
    // A device with the primary variable only.
    const auto pv = DecodeDynamicVariables(std::span(data).first(9), nullptr);
    ASSERT_TRUE(pv);
    EXPECT_EQ(pv->count, 1u);
}

TEST(HartUniversal, TooFewBytesAreRefusedWithTheReason) {
    const Bytes data(8, 0);
    std::string why;
    EXPECT_FALSE(DecodeIdentity(data, &why));
    EXPECT_EQ(why, "the answer has 8 data bytes, too few for an identity (12)");
    EXPECT_FALSE(DecodeTagDescriptorDate(std::span(data).first(0), &why));
    EXPECT_EQ(why, "the answer has 0 data bytes, too few for tag, descriptor and date (21)");
    EXPECT_FALSE(DecodeDynamicVariables(data, &why));
    EXPECT_EQ(why, "the answer has 8 data bytes, too few for the loop current and the primary variable (9)");
}

TEST(HartUniversal, FirstStatusByteNamed) {
    EXPECT_EQ(FirstStatusText(0), "response code 0 (success)");
    EXPECT_EQ(FirstStatusText(64), "response code 64 (command not implemented)");
    EXPECT_EQ(FirstStatusText(0x82), "communication error 0x82 (receive buffer overflow)");
    EXPECT_EQ(FirstStatusText(0x90), "communication error 0x90 (framing error)");
}

}  // namespace
}  // namespace xt::frame
