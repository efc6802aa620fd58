// The field-device answer frames as the HART channel reads them, byte by byte: command 0's
// identity by short and long frame with its length limits and the 16-bit manufacturer code, the
// status and data of an exchange, packed ASCII, and the tags of commands 13 and 20.
#include <gtest/gtest.h>

#include <vector>

#include "hartcommchannel.h"
#include "hartframes.h"

namespace {

using Bytes = std::vector<BYTE>;
using xt::slotdtm::CHartCommChannel;

// A command 0 answer: header (delimiter, address, command, byte count, two status bytes), then
// data bytes 0..11 (254, manufacturer 0x26, type 0x05, preambles 7, revisions 6/3/2, hardware
// revision 7 with signalling 1, flags 0x08, device id 0A1B2C) and, when asked, data bytes 12..18
// with the 16-bit code 0x6026 in 17 and 18.
Bytes Command0(bool longFrame, bool withCode) {
    Bytes frame = longFrame ? Bytes{0x86, 0xA6, 0x05, 0x0A, 0x1B, 0x2C, 0x00} : Bytes{0x06, 0x80, 0x00};
    Bytes data{254, 0x26, 0x05, 7, 6, 3, 2, (7 << 3) | 1, 0x08, 0x0A, 0x1B, 0x2C};
    if (withCode) data.insert(data.end(), {0, 0, 0, 0, 0, 0x60, 0x26});
    frame.push_back(static_cast<BYTE>(data.size() + 2));
    frame.insert(frame.end(), {0x00, 0x00});
    frame.insert(frame.end(), data.begin(), data.end());
    frame.push_back(0x55);  // check byte
    return frame;
}

TEST(HartFrames, Command0IdentityIsReadFromItsBytePositionsInBothFrames) {
    for (const bool longFrame : {false, true}) {
        const Bytes answer = Command0(longFrame, false);
        xt::hart::SCommand0Identity id;
        ASSERT_EQ(S_OK, xt::hart::ReadCommand0Answer(answer.data(), answer.size(), longFrame, &id)) << longFrame;
        EXPECT_EQ(0x26, id.byManufacturerId);
        EXPECT_EQ(0x05, id.byDeviceTypeId);
        EXPECT_EQ(7, id.byPreambleCount);
        EXPECT_EQ(6, id.byUniversalRevision);
        EXPECT_EQ(3, id.byDeviceRevision);
        EXPECT_EQ(2, id.bySoftwareRevision);
        EXPECT_EQ(7, id.byHardwareRevision);
        EXPECT_EQ(1, id.byPhysicalSignaling);
        EXPECT_EQ(0x08, id.byFlags);
        EXPECT_EQ(0x0A, id.byAddress1);
        EXPECT_EQ(0x1B, id.byAddress2);
        EXPECT_EQ(0x2C, id.byAddress3);
        EXPECT_EQ(0x26, id.wManufacturerCode);  // answer too short for the 16-bit code
    }
}

TEST(HartFrames, Command0AnswersShorterThanTheirFrameNeedsAreRefused) {
    struct Case {
        bool longFrame;
        std::size_t length;
        HRESULT expected;
    };
    for (const Case& c : {Case{false, 18, E_FAIL}, Case{false, 19, S_OK}, Case{true, 22, E_FAIL},
                          Case{true, 23, S_OK}}) {
        Bytes answer = Command0(c.longFrame, true);
        answer.resize(c.length);
        xt::hart::SCommand0Identity id;
        EXPECT_EQ(c.expected, xt::hart::ReadCommand0Answer(answer.data(), answer.size(), c.longFrame, &id))
            << c.longFrame << " " << c.length;
    }
}

TEST(HartFrames, TheSixteenBitManufacturerCodeGoesByTheHardwareRevision) {
    for (const bool longFrame : {false, true}) {
        Bytes answer = Command0(longFrame, true);
        const std::size_t d = longFrame ? 10 : 6;
        xt::hart::SCommand0Identity id;
        ASSERT_EQ(S_OK, xt::hart::ReadCommand0Answer(answer.data(), answer.size(), longFrame, &id));
        EXPECT_EQ(0x6026, id.wManufacturerCode);
        // Hardware revision 5 (whatever the universal revision) keeps the 8-bit id.
        answer[d + 7] = (5 << 3) | 1;
        answer[d + 4] = 7;
        ASSERT_EQ(S_OK, xt::hart::ReadCommand0Answer(answer.data(), answer.size(), longFrame, &id));
        EXPECT_EQ(0x26, id.wManufacturerCode);
        // One byte short of data byte 18: the 8-bit id.
        answer = Command0(longFrame, true);
        answer.resize(longFrame ? 28 : 24);
        ASSERT_EQ(S_OK, xt::hart::ReadCommand0Answer(answer.data(), answer.size(), longFrame, &id));
        EXPECT_EQ(0x26, id.wManufacturerCode);
    }
}

TEST(HartFrames, AnExchangeAnswerGivesStatusAndTheDataItsByteCountCovers) {
    struct Case {
        BYTE byteCount;
        std::size_t length;
        bool hasData;
        std::size_t dataLength;
    };
    for (const Case& c : {Case{2, 12, false, 0}, Case{5, 14, true, 3}, Case{5, 13, false, 0}, Case{3, 11, false, 0},
                          Case{3, 12, true, 1}}) {
        Bytes answer{0x86, 0xA6, 0x05, 0x0A, 0x1B, 0x2C, 0x03, c.byteCount, 0x82, 0x40, 0x11, 0x22, 0x33, 0x44};
        answer.resize(c.length);
        xt::hart::SDataExchangeAnswer frame;
        ASSERT_EQ(S_OK, xt::hart::ReadDataExchangeAnswer(answer.data(), answer.size(), &frame)) << int(c.byteCount);
        EXPECT_EQ(0x82, frame.byStatus1);
        EXPECT_EQ(0x40, frame.byStatus2);
        EXPECT_EQ(c.hasData, frame.bHasData) << int(c.byteCount) << " " << c.length;
        if (c.hasData) {
            EXPECT_EQ(10u, frame.nDataOffset);
            EXPECT_EQ(c.dataLength, frame.nDataLength);
        }
    }
    const Bytes tooShort(10, 0);
    xt::hart::SDataExchangeAnswer frame;
    EXPECT_EQ(E_FAIL, xt::hart::ReadDataExchangeAnswer(tooShort.data(), tooShort.size(), &frame));
}

TEST(HartFrames, AnAnswerIsTakenOnlyFromTheAddressedDeviceForTheCommandSent) {
    xt::hart::SRequestTarget longTarget;
    longTarget.byCommand = 3;
    longTarget.bLongFrame = true;
    const BYTE address[] = {0x26, 0x05, 0x0A, 0x1B, 0x2C};
    std::copy(std::begin(address), std::end(address), longTarget.abyLongAddress);
    const Bytes longAnswer{0x86, 0xA6, 0x05, 0x0A, 0x1B, 0x2C, 0x03, 0x02, 0x00, 0x00, 0x55};
    struct Case {
        std::size_t at;  // byte changed, or the length cut to when `cut`
        BYTE value;
        bool cut;
        HRESULT expected;
    };
    for (const Case& c : {Case{0, 0x86, false, S_OK},      // as sent
                          Case{1, 0x26, false, S_OK},      // master and burst bits are not the device's
                          Case{1, 0xE6, false, S_OK},
                          Case{0, 0x06, false, E_FAIL},    // a short frame
                          Case{1, 0xA7, false, E_FAIL},    // another manufacturer
                          Case{2, 0x06, false, E_FAIL},    // another device type
                          Case{3, 0x0B, false, E_FAIL},    // another device id
                          Case{4, 0x1C, false, E_FAIL},
                          Case{5, 0x2D, false, E_FAIL},
                          Case{6, 0x0D, false, E_FAIL},    // another command
                          Case{6, 0, true, E_FAIL},        // too short to tell
                          Case{7, 0, true, S_OK}}) {
        Bytes answer = longAnswer;
        if (c.cut) answer.resize(c.at);
        else answer[c.at] = c.value;
        EXPECT_EQ(c.expected, xt::hart::CheckAnswerTarget(answer.data(), answer.size(), longTarget))
            << c.at << " " << int(c.value) << " " << c.cut;
    }
    xt::hart::SRequestTarget shortTarget;
    shortTarget.byPollAddress = 4;
    EXPECT_EQ(S_OK, xt::hart::CheckAnswerTarget(Bytes{0x06, 0x84, 0x00}.data(), 3, shortTarget));
    EXPECT_EQ(E_FAIL, xt::hart::CheckAnswerTarget(Bytes{0x06, 0x85, 0x00}.data(), 3, shortTarget));
    EXPECT_EQ(E_FAIL, xt::hart::CheckAnswerTarget(Bytes{0x06, 0x84, 0x0D}.data(), 3, shortTarget));
    EXPECT_EQ(E_FAIL, xt::hart::CheckAnswerTarget(Bytes{0x86, 0x84, 0x00}.data(), 3, shortTarget));
    EXPECT_EQ(E_FAIL, xt::hart::CheckAnswerTarget(Bytes{0x06, 0x84}.data(), 2, shortTarget));
    EXPECT_EQ(E_POINTER, xt::hart::CheckAnswerTarget(nullptr, 3, shortTarget));
}

TEST(HartFrames, PackedAsciiDecodesFourCharactersFromThreeBytes) {
    const BYTE hart[] = {0x20, 0x14, 0x94};
    const BYTE pt101[] = {0x41, 0x4B, 0x71, 0xC3, 0x18, 0x20};
    CComBSTR text;
    ASSERT_EQ(S_OK, CHartCommChannel::PackedAsciiToBstr(sizeof(hart), hart, &text.m_str));
    EXPECT_EQ(u"HART", std::u16string(text.View()));
    text.Empty();
    ASSERT_EQ(S_OK, CHartCommChannel::PackedAsciiToBstr(sizeof(pt101), pt101, &text.m_str));
    EXPECT_EQ(u"PT-101  ", std::u16string(text.View()));  // the two blanks stay
    BSTR none = nullptr;
    EXPECT_EQ(E_INVALIDARG, CHartCommChannel::PackedAsciiToBstr(0, hart, &none));
    EXPECT_EQ(E_INVALIDARG, CHartCommChannel::PackedAsciiToBstr(3, nullptr, &none));
    EXPECT_EQ(E_INVALIDARG, CHartCommChannel::PackedAsciiToBstr(3, hart, nullptr));
}

TEST(HartFrames, TagsOfCommands13And20AreReadFromByte10) {
    Bytes tagAnswer(32, 0);
    const BYTE pt101[] = {0x41, 0x4B, 0x71, 0xC3, 0x18, 0x20};
    std::copy(std::begin(pt101), std::end(pt101), tagAnswer.begin() + 10);
    std::u16string tag;
    ASSERT_EQ(S_OK, xt::hart::ReadTagAnswer(tagAnswer.data(), tagAnswer.size(), &tag));
    EXPECT_EQ(u"PT-101  ", tag);
    EXPECT_EQ(E_FAIL, xt::hart::ReadTagAnswer(tagAnswer.data(), 31, &tag));

    Bytes longTagAnswer(43, 0);
    const char text[] = "Reactor inlet";
    std::copy(text, text + 13, longTagAnswer.begin() + 10);
    longTagAnswer[30] = 'X';  // after the first zero byte: not part of the tag
    ASSERT_EQ(S_OK, xt::hart::ReadLongTagAnswer(longTagAnswer.data(), longTagAnswer.size(), &tag));
    EXPECT_EQ(u"Reactor inlet", tag);
    EXPECT_EQ(E_FAIL, xt::hart::ReadLongTagAnswer(longTagAnswer.data(), 42, &tag));
}

TEST(HartFrames, PreambleCountsAreKeptWithinFiveToTwenty) {
    EXPECT_EQ(5, xt::hart::ClampPreambles(2));
    EXPECT_EQ(5, xt::hart::ClampPreambles(5));
    EXPECT_EQ(12, xt::hart::ClampPreambles(12));
    EXPECT_EQ(20, xt::hart::ClampPreambles(30));
}

}  // namespace
