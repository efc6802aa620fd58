// The bytes the link writes and the readers of the gateway's answers, without a socket.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "hartcommands.h"
#include "hartipmessage.h"

namespace xt::busdtm {
namespace {

using Bytes = std::vector<BYTE>;

// The five-byte long address as the tests hand it in. On the wire its first byte goes out as 0xA6,
// which is 0x26 with bit 7 set; the other four are sent unchanged.
constexpr BYTE kGateway[5] = {0x26, 0x3A, 0x01, 0x02, 0x03};

// Copying into a vector makes one EXPECT_EQ compare the length as well as the content, and keeps
// the unused tail of the buffer out of it.
Bytes Message(const BYTE* bytes, std::size_t count) { return Bytes(bytes, bytes + count); }

TEST(HartFrames, CardListRequestToTheGatewayIsPinned) {
    std::array<BYTE, 64> message{};
    const WORD length = BuildGatewayCommand(message.data(), kGateway, HART_CMD_READ_IO_CARD_CONFIG, 0, nullptr);
    // Byte 7 is the length of the whole message: 0x11 is 17, the 8 header bytes plus a 9-byte
    // frame. The last byte is the XOR of the frame alone, from 0x82 to the zero data count, here
    // 0x9E.
    EXPECT_EQ(Message(message.data(), length),
              (Bytes{0x01, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x11, 0x82, 0xA6, 0x3A, 0x01, 0x02, 0x03, 0x80, 0x00, 0x9E}));
}

TEST(HartFrames, MasterModeRequestCarriesItsByte) {
    std::array<BYTE, 64> message{};
    const BYTE mode = 1;
    const WORD length = BuildGatewayCommand(message.data(), kGateway, HART_CMD_WRITE_IO_SYSTEM_MASTER_MODE, 1, &mode);
    Bytes expected{0x01, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x12, 0x82, 0xA6, 0x3A, 0x01, 0x02, 0x03, 0x57, 0x01, 0x01};
    // The check byte starts at byte 8, so the message header stays out of it. It must be computed
    // before it is appended.
    expected.push_back(HartCheckByte(expected.data() + 8, expected.size() - 8));
    EXPECT_EQ(Message(message.data(), length), expected);
}

// A gateway whose command 0 gives the expanded device type F9 FD: only the low 6 bits of its first
// byte are address, towards the gateway as towards a field device; bit 6 would mark a burst frame.
TEST(HartFrames, OnlyTheLowSixBitsOfTheFirstAddressByteGoOut) {
    // 0xF9 masked with 0x3F is 0x39, and with bit 7 set it goes out as 0xB9.
    const BYTE gateway[5] = {0xF9, 0xFD, 0x00, 0x00, 0x00};
    std::array<BYTE, 64> direct{};
    const WORD length = BuildGatewayCommand(direct.data(), gateway, HART_CMD_READ_IO_CARD_CONFIG, 0, nullptr);
    EXPECT_EQ(Message(direct.data(), length),
              (Bytes{0x01, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x11, 0x82, 0xB9, 0xFD, 0x00, 0x00, 0x00, 0x80, 0x00, 0x46}));

    std::array<BYTE, 64> wrapped{};
    // 0x66 has bit 6 set. It must leave as 0xA6, the same byte that 0x26 would give.
    const BYTE device[5] = {0x66, 0x05, 0x0A, 0x1B, 0x2C};
    const WORD wrappedLength = PlaceEmbeddedLongFrame(wrapped.data(), 13, device, 0, nullptr);
    // This step fills in the outer frame around the embedded one, which starts at byte 19, so it
    // has to follow the placing and needs the length that returned.
    CompleteSubDeviceRequest(wrapped.data(), wrappedLength, gateway, 1, 2, 5);
    EXPECT_EQ(Message(wrapped.data() + 8, 6), (Bytes{0x82, 0xB9, 0xFD, 0x00, 0x00, 0x00}));
    EXPECT_EQ(Message(wrapped.data() + 19, 8), (Bytes{0x82, 0xA6, 0x05, 0x0A, 0x1B, 0x2C, 0x0D, 0x00}));
}

TEST(HartFrames, Command0ByPollingAddressReplacesTheTopBits) {
    // All three values share the low six bits 5, so each must give 0x85: 5 with bit 7 set.
    for (const BYTE poll : {BYTE{5}, BYTE{0x45}, BYTE{0xC5}}) {
        std::array<BYTE, kEmbeddedCommand0Size> message{};
        EXPECT_EQ(PlaceEmbeddedCommand0(message.data(), poll), kEmbeddedCommand0Size);
        EXPECT_EQ(Message(message.data() + 19, 4), (Bytes{0x02, 0x85, 0x00, 0x00})) << int(poll);
    }
}

TEST(HartFrames, WrappedCommand0IsPinned) {
    std::array<BYTE, kEmbeddedCommand0Size> message{};
    const WORD length = PlaceEmbeddedCommand0(message.data(), 2);
    CompleteSubDeviceRequest(message.data(), length, kGateway, 7, 1, 5);
    // The last three arguments 7, 1 and 5 stand in bytes 16 to 18, ahead of the embedded frame.
    // The count before them is 7: these three plus four embedded bytes, since the embedded frame
    // carries no check byte of its own.
    Bytes expected{0x01, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x18, 0x82, 0xA6, 0x3A, 0x01,
                   0x02, 0x03, 0x4D, 0x07, 0x07, 0x01, 0x05, 0x02, 0x82, 0x00, 0x00};
    expected.push_back(HartCheckByte(expected.data() + 8, expected.size() - 8));
    EXPECT_EQ(Message(message.data(), length), expected);
}

TEST(HartFrames, LongFrameWithoutDataIs28BytesWithCount11) {
    std::array<BYTE, 64> message{};
    const BYTE device[5] = {0x26, 0x05, 0x0A, 0x1B, 0x2C};
    const WORD length = PlaceEmbeddedLongFrame(message.data(), 1, device, 0, nullptr);
    CompleteSubDeviceRequest(message.data(), length, kGateway, 1, 0, 5);
    EXPECT_EQ(length, 28);
    EXPECT_EQ(ByteCountOf(message.data()), 28);
    // Three leading bytes plus the eight of the embedded long frame: start byte, five address
    // bytes, command and count.
    EXPECT_EQ(message[15], 11);
    EXPECT_EQ(message[27], HartCheckByte(message.data() + 8, 19));
}

TEST(HartFrames, SessionInitiateAsksForThreeMinutes) {
    std::array<BYTE, kSessionInitiateSize> message{};
    WriteSessionInitiate(message.data());
    // The last four bytes are the time in milliseconds, high byte first: 0x0002BF20 is 180000.
    EXPECT_EQ(Message(message.data(), message.size()),
              (Bytes{0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0D, 0x01, 0x00, 0x02, 0xBF, 0x20}));
}

TEST(HartFrames, SequenceNumbersStayOddAndWrapToOne) {
    EXPECT_EQ(NextSequenceNumber(1), 3);
    EXPECT_EQ(NextSequenceNumber(65533), 65535);
    // 65535 plus 2 overflows 16 bits to 1, so an odd start never reaches 0.
    EXPECT_EQ(NextSequenceNumber(65535), 1);
}

// Ten seconds before the server's timer runs out where it allows that margin, else halfway: never
// as the server closes, nor a flood of keep-alives from a timer just above the margin, nor from a
// tiny one (half a second at the least). A timer of 0 names no time and changes nothing.
TEST(HartFrames, KeepAliveIntervalFollowsTheGrantedTimerDownwardsOnly) {
    struct Case {
        DWORD current, granted, expected;
    };
    // The two rules meet at 20000, where the margin and the half both give 10000; 19999 is halved
    // and rounded down to 9999. The result never exceeds the current interval, so a current 400
    // stays 400 despite the 500 minimum.
    for (const Case& c :
         {Case{170000, 60000, 50000}, Case{170000, 8000, 4000}, Case{170000, 200000, 170000}, Case{170000, 10000, 5000},
          Case{170000, 10001, 5000}, Case{170000, 20000, 10000}, Case{170000, 19999, 9999}, Case{170000, 2000, 1000},
          Case{170000, 1000, 500}, Case{170000, 999, 500}, Case{170000, 10, 500}, Case{170000, 1, 500},
          Case{170000, 0, 170000}, Case{50000, 0, 50000}, Case{50000, 200000, 50000}, Case{4000, 60000, 4000},
          Case{400, 10, 400}})
        EXPECT_EQ(KeepAliveIntervalAfterGrant(c.current, c.granted), c.expected) << c.current << " " << c.granted;
}

// An answer frame to command 128: header fields, then count and entries, then a check byte.
Bytes CardListAnswer(BYTE count, const std::vector<IoCardEntry>& entries) {
    Bytes frame{0x86, 0xA6, 0x3A, 0x01, 0x02, 0x03, 128, 0, 0, 0, count};
    for (const auto& e : entries)
        frame.insert(frame.end(), {e.id, BYTE(e.moduleType >> 24), BYTE(e.moduleType >> 16), BYTE(e.moduleType >> 8),
                                   BYTE(e.moduleType), e.unit, e.slot});
    // Set before the check byte is appended, so that byte is not counted: three 7-byte entries
    // give 32 - 8 = 24.
    frame[7] = static_cast<BYTE>(frame.size() - 8);
    frame.push_back(HartCheckByte(frame.data(), frame.size()));
    return frame;
}

TEST(HartFrames, CardListReadsEveryCompleteEntry) {
    // The last type has four different bytes, so a reader that mixes up their order fails.
    const std::vector<IoCardEntry> cards{{1, MODULE_TYPE_73K1200G, 0, 3}, {2, MODULE_TYPE_73K2400G, 1, 1}, {3, 0x12345678, 2, 5}};
    struct Case {
        BYTE count;
        std::size_t expected;
    };
    // The smaller of the announced count and the complete entries present wins: 10 announced with
    // three present reads three, and the check byte left over is not taken for an entry.
    for (const Case& c : {Case{3, 3}, Case{10, 3}, Case{2, 2}, Case{0, 0}}) {
        const Bytes frame = CardListAnswer(c.count, cards);
        std::vector<IoCardEntry> read;
        ASSERT_TRUE(ReadIoCardEntries(frame.data(), frame.size(), read));
        // Stops the test on a wrong size, as the loop below indexes cards by the entries read.
        ASSERT_EQ(read.size(), c.expected) << int(c.count);
        for (std::size_t k = 0; k < read.size(); ++k) {
            EXPECT_EQ(read[k].id, cards[k].id);
            EXPECT_EQ(read[k].moduleType, cards[k].moduleType);
            EXPECT_EQ(read[k].unit, cards[k].unit);
            EXPECT_EQ(read[k].slot, cards[k].slot);
        }
    }
}

TEST(HartFrames, CardListOfElevenBytesIsEmptyAndShorterFails) {
    Bytes frame = CardListAnswer(0, {});
    frame.pop_back();  // exactly 11 bytes: the count alone
    // Starts with one entry, so the empty result shows that the reader clears what the caller
    // passed in.
    std::vector<IoCardEntry> read{{}};
    EXPECT_TRUE(ReadIoCardEntries(frame.data(), 11, read));
    EXPECT_TRUE(read.empty());
    EXPECT_FALSE(ReadIoCardEntries(frame.data(), 10, read));
    EXPECT_FALSE(ReadIoCardEntries(nullptr, 0, read));
}

TEST(HartFrames, MasterModeMustEchoTheByteSent) {
    // The echoed byte is at index 10, so a length of 10 ends just before it and must fail.
    const Bytes frame{0x86, 0xA6, 0x3A, 0x01, 0x02, 0x03, 87, 3, 0, 0, 1, 0};
    EXPECT_TRUE(MasterModeEchoed(frame.data(), frame.size(), 1));
    EXPECT_FALSE(MasterModeEchoed(frame.data(), frame.size(), 0));
    EXPECT_FALSE(MasterModeEchoed(frame.data(), 10, 1));
}

}  // namespace
}  // namespace xt::busdtm
