/*
 * Builds requests to the gateway in a buffer the caller supplies and reads two kinds of answer. A
 * plain command is written whole by one call. A command 77 message takes two: a Place function
 * writes the embedded frame and returns the message length, which CompleteSubDeviceRequest needs
 * to wrap the gateway's frame around it. The check byte goes in last because it covers everything
 * after the HART-IP header.
 */
#include "hartcommands.h"

#include <algorithm>

#include "hartipmessage.h"

namespace xt::busdtm {

namespace {

constexpr std::size_t kAnswerDataOffset = 10;
// Card id (1), module type (4, big-endian), unit (1) and slot (1).
constexpr std::size_t kIoCardEntrySize = 7;

// Delimiter and address of a long frame to the gateway, from message offset 8. The gateway's
// first byte comes from its expanded device type, whose top two bits are no address: bit 6 would
// mark the request a burst frame, which the gateway does not take for its own.
void PlaceGatewayAddress(BYTE* message, const BYTE longAddress[5]) {
    message[8] = kLongFrameRequest;
    message[9] = static_cast<BYTE>((longAddress[0] & kFirstAddressByteMask) | kPrimaryMasterBit);
    std::copy(longAddress + 1, longAddress + 5, message + 10);
}

void PlaceCheckByte(BYTE* message, WORD length) {
    // With length 17 the sum covers the 8 bytes at offsets 8 to 15 and lands at 16.
    message[length - 1] = HartCheckByte(message + kHartIpHeaderSize, length - 1 - kHartIpHeaderSize);
}

}  // namespace

BYTE HartCheckByte(const BYTE* bytes, std::size_t count) {
    BYTE check = 0;
    for (std::size_t i = 0; i < count; ++i) check ^= bytes[i];
    return check;
}

WORD BuildGatewayCommand(BYTE* message, const BYTE longAddress[5], BYTE command, BYTE dataLength, const BYTE* data) {
    const WORD length = static_cast<WORD>(kGatewayFrameOverhead + dataLength);
    WriteRequestHeader(message, kMsgTokenPassingPdu, length);
    PlaceGatewayAddress(message, longAddress);
    message[14] = command;
    message[15] = dataLength;
    // With a length of 0 `data` is not touched, so it may be null.
    if (dataLength != 0) std::copy(data, data + dataLength, message + 16);
    PlaceCheckByte(message, length);
    return length;
}

WORD PlaceEmbeddedLongFrame(BYTE* message, BYTE command, const BYTE address[5], BYTE dataLength, const BYTE* data) {
    BYTE* frame = message + kEmbeddedFrameOffset;
    frame[0] = kLongFrameRequest;
    // The gateway forwards as primary master; bit 6 (burst) is never set towards a field device.
    frame[1] = static_cast<BYTE>((address[0] & kFirstAddressByteMask) | kPrimaryMasterBit);
    std::copy(address + 1, address + 5, frame + 2);
    frame[6] = command;
    frame[7] = dataLength;
    if (dataLength != 0) std::copy(data, data + dataLength, frame + 8);
    // 19 bytes before the frame, 8 + m of frame, and 1 for the outer check byte.
    return static_cast<WORD>(kEmbeddedLongFrameOverhead + dataLength);
}

WORD PlaceEmbeddedCommand0(BYTE* message, BYTE pollAddress) {
    BYTE* frame = message + kEmbeddedFrameOffset;
    frame[0] = kShortFrameRequest;
    // Polling address 5 becomes 0x85; the mask keeps only 0 to 63.
    frame[1] = static_cast<BYTE>((pollAddress & kFirstAddressByteMask) | kPrimaryMasterBit);
    frame[2] = HART_CMD_READ_UNIQUE_IDENTIFIER;
    frame[3] = 0;
    return static_cast<WORD>(kEmbeddedCommand0Size);
}

void CompleteSubDeviceRequest(BYTE* message, WORD length, const BYTE longAddress[5], BYTE ioCard, BYTE channel,
                              BYTE preambles) {
    WriteRequestHeader(message, kMsgTokenPassingPdu, length);
    PlaceGatewayAddress(message, longAddress);
    message[14] = HART_CMD_SEND_COMMAND_TO_SUB_DEVICE;
    // Gives 11 + m for an embedded long frame: m = 244 yields 255, while 245 would wrap to 0.
    message[15] = static_cast<BYTE>(length - kGatewayFrameOverhead);
    message[kSubDeviceDataOffset] = ioCard;
    message[kSubDeviceDataOffset + 1] = channel;
    message[kSubDeviceDataOffset + 2] = preambles;
    PlaceCheckByte(message, length);
}

bool ReadIoCardEntries(const BYTE* frame, std::size_t frameLength, std::vector<IoCardEntry>& entries,
                       std::size_t* listed) {
    entries.clear();
    if (listed) *listed = 0;
    if (frame == nullptr || frameLength < kAnswerDataOffset + 1) return false;
    std::size_t count = frame[kAnswerDataOffset];
    if (listed) *listed = count;
    // The length check above keeps this subtraction from wrapping. A 30-byte frame that counts 5
    // cards yields (30 - 11) / 7 = 2 entries, while `listed` stays 5.
    count = std::min(count, (frameLength - kAnswerDataOffset - 1) / kIoCardEntrySize);
    for (std::size_t k = 0; k < count; ++k) {
        const BYTE* e = frame + kAnswerDataOffset + 1 + kIoCardEntrySize * k;
        entries.push_back({e[0], ReadBigEndian32(e + 1), e[5], e[6]});
    }
    return true;
}

bool MasterModeEchoed(const BYTE* frame, std::size_t frameLength, BYTE modeSent) {
    // The length is tested first: in a zero-filled buffer, a short answer would otherwise pass as
    // an echo of mode 0.
    return frame != nullptr && frameLength >= kAnswerDataOffset + 1 && frame[kAnswerDataOffset] == modeSent;
}

}  // namespace xt::busdtm
