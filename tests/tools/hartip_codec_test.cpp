/*
 * Pins the bytes that the HART-IP code puts on the wire, from the 8-byte header and whole messages
 * to the HART frame and packed text. Encoders are compared with literal hex, so a mistake made
 * alike in encoder and decoder cannot cancel out. Malformed headers and frames must be refused
 * with an exact reason. The tests share no state and need no connection.
 */
#include "hartip/frame.h"
#include "hartip/message.h"
#include "hartip/packed_ascii.h"
#include "hartip_test_client.h"

#include <gtest/gtest.h>

using namespace xt::hartip;
using xt::test::HexBytes;

TEST(HartIpHeader, EncodesBigEndianAndDecodesBack) {
    const Header h{1, 0, 3, 0, 0x1235, 0x0011};
    const auto bytes = EncodeHeader(h);
    EXPECT_EQ(Bytes(bytes.begin(), bytes.end()), HexBytes("01 00 03 00 12 35 00 11"));
    EXPECT_EQ(DecodeHeader(bytes), h);
}

TEST(HartIpHeader, RejectsWhatCannotBeAMessage) {
    struct Case { const char* bytes; const char* why; };
    for (const Case& c : {Case{"01 00 03 00 00 01 00", "header shorter than 8 bytes"},
                          Case{"02 00 03 00 00 01 00 08", "unknown HART-IP version"},
                          Case{"01 00 03 00 00 01 00 07", "byte count smaller than the header"}}) {
        std::string error;
        EXPECT_FALSE(DecodeHeader(HexBytes(c.bytes), &error)) << c.bytes;
        EXPECT_EQ(error, c.why);
    }
}

TEST(HartIpMessage, SessionInitiateAsTheLinkSendsIt) {
    // 180000 is 0x0002BF20; one byte before it and the 8-byte header make 13 bytes in all, the 00
    // 0D of the byte count.
    EXPECT_EQ(BuildMessage(MessageType::Request, MessageId::SessionInitiate, 1, SessionInitiateBody(1, 180000)),
              HexBytes("01 00 00 00 00 01 00 0D 01 00 02 BF 20"));
}

TEST(HartIpMessage, SequenceNumbersStayOddAndWrap) {
    EXPECT_EQ(NextSequenceNumber(1), 3);
    EXPECT_EQ(NextSequenceNumber(65533), 65535);
    // 65535 + 2 is 65537, which 16 bits keep as 1, so the step of two stays odd across the wrap.
    EXPECT_EQ(NextSequenceNumber(65535), 1);
    EXPECT_EQ(PreviousSequenceNumber(1), 65535);
    EXPECT_EQ(PreviousSequenceNumber(5), 3);
}

TEST(HartFrame, CommandOneTwentyEightToTheGateway) {
    const Frame f{kLongRequest, {0xA6, 0x3A, 0x01, 0x02, 0x03}, cmd::kReadIoCardConfig, {}};
    const Bytes bytes = EncodeFrame(f, true);
    // The last byte is the XOR of all before it: 82 ^ A6 ^ 3A ^ 01 ^ 02 ^ 03 ^ 80 ^ 00 = 9E.
    EXPECT_EQ(bytes, HexBytes("82 A6 3A 01 02 03 80 00 9E"));
    EXPECT_EQ(DecodeFrame(bytes, true), f);
    EXPECT_EQ(EncodeFrame({kShortRequest, {0x80}, 0, {}}, true), HexBytes("02 80 00 00 82"));
}

TEST(HartFrame, RejectsMalformedFrames) {
    struct Case { const char* bytes; bool check; const char* why; };
    for (const Case& c : {Case{"", true, "empty frame"},
                          Case{"05 80 00 00 85", true, "unknown delimiter"},
                          Case{"82 A6 3A 01", true, "frame shorter than its byte count"},
                          Case{"02 80 00 02 01", true, "frame shorter than its byte count"},
                          Case{"02 80 00 00", true, "check byte missing"},
                          Case{"02 80 00 00 83", true, "check byte mismatch"},
                          Case{"02 80 00 00 82 00", true, "bytes after the frame"},
                          Case{"02 80 00 00 82", false, "bytes after the frame"}}) {
        std::string error;
        EXPECT_FALSE(DecodeFrame(HexBytes(c.bytes), c.check, &error)) << c.bytes;
        EXPECT_EQ(error, c.why) << c.bytes;
    }
}

TEST(HartFrame, AnswerKeepsAddressAndCommand) {
    const Frame request{kLongRequest, {0xA6, 0x3A, 1, 2, 3}, 87, {1}};
    const Bytes data{1};
    // Byte count 03 covers the status bytes 00 and 10 and one data byte; false leaves out the
    // check byte.
    EXPECT_EQ(EncodeFrame(AnswerTo(request, 0, 0x10, data), false), HexBytes("86 A6 3A 01 02 03 57 03 00 10 01"));
}

TEST(PackedAscii, FourCharactersInThreeBytes) {
    // Six bits are kept of each character: T, T, 1, 0 are 010100 010100 110001 110000, regrouped
    // as 51 4C 70. Spaces pad the text to 8.
    EXPECT_EQ(PackAscii("TT101", 8), HexBytes("51 4C 70 C6 08 20"));
    EXPECT_EQ(UnpackAscii(PackAscii("tt101", 8)), "TT101   ");
    EXPECT_EQ(UnpackAscii(PackAscii("a~", 4)), "A?  ");
}
