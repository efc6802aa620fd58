// The HART frames the communication DTM sends to the controller's gateway inside Token-Passing
// PDUs, and the readers of the gateway's answer frames (the message without its HART-IP header:
// 0 delimiter, 1-5 address, 6 command, 7 byte count, 8 response code, 9 status, 10 onward data).
#pragma once

#include <cstddef>
#include <vector>

#include "platform/types.h"

inline constexpr BYTE HART_CMD_READ_UNIQUE_IDENTIFIER = 0;
inline constexpr BYTE HART_CMD_SEND_COMMAND_TO_SUB_DEVICE = 77;
inline constexpr BYTE HART_CMD_WRITE_IO_SYSTEM_MASTER_MODE = 87;
inline constexpr BYTE HART_CMD_READ_IO_CARD_CONFIG = 128;

inline constexpr DWORD MODULE_TYPE_73K1200G = 0x17272A3F;
inline constexpr DWORD MODULE_TYPE_73K2400G = 0x17272A42;

namespace xt::busdtm {

inline constexpr BYTE kLongFrameRequest = 0x82;
inline constexpr BYTE kShortFrameRequest = 0x02;
inline constexpr BYTE kPrimaryMasterBit = 0x80;
inline constexpr BYTE kFirstAddressByteMask = 0x3F;

// A gateway message is 17 + n bytes; its byte-count byte must hold the frame's data count.
inline constexpr std::size_t kGatewayFrameOverhead = 17;
// Command 77 data before the embedded frame: card, channel, preambles.
inline constexpr std::size_t kSubDeviceDataOffset = 16;
inline constexpr std::size_t kEmbeddedFrameOffset = 19;
inline constexpr std::size_t kEmbeddedLongFrameOverhead = 28;   // message length for m = 0
inline constexpr std::size_t kEmbeddedCommand0Size = 24;        // message length
// The frame's byte count is one byte: command 77 data of 3 + 8 + m bytes fits only up to m = 244.
inline constexpr std::size_t kMaxEmbeddedDataLength = 255 - 11;

// Exclusive OR of `count` bytes.
BYTE HartCheckByte(const BYTE* bytes, std::size_t count);

// A whole Token-Passing PDU carrying a long frame to the gateway: header (message id 3, byte
// count 17 + n), 0x82, the long address with bit 7 set in its first byte, command, n, data and
// check byte. `message` holds at least 17 + n bytes. Returns the message length.
WORD BuildGatewayCommand(BYTE* message, const BYTE longAddress[5], BYTE command, BYTE dataLength, const BYTE* data);

// The embedded field-device frames of a command 77 message, written from offset 19 (without
// preambles and check byte). Return the whole message length (28 + m, and 24).
WORD PlaceEmbeddedLongFrame(BYTE* message, BYTE command, const BYTE address[5], BYTE dataLength, const BYTE* data);
WORD PlaceEmbeddedCommand0(BYTE* message, BYTE pollAddress);

// Completes a command 77 message of `length` bytes whose embedded frame is in place: header,
// gateway long frame, card, channel, preambles and check byte. The sequence number stays 0.
void CompleteSubDeviceRequest(BYTE* message, WORD length, const BYTE longAddress[5], BYTE ioCard, BYTE channel,
                              BYTE preambles);

// One entry of a command 128 answer.
struct IoCardEntry {
    BYTE id = 0xFF;
    DWORD moduleType = 0;
    BYTE unit = 0xFF;
    BYTE slot = 0xFF;
};

// Reads the I/O card list of a command 128 answer frame. Fails on a frame shorter than 11 bytes;
// a count beyond the complete 7-byte entries present is cut to those entries. `listed`, when
// given, receives the count the answer gave, so that a caller can tell a cut-off list.
bool ReadIoCardEntries(const BYTE* frame, std::size_t frameLength, std::vector<IoCardEntry>& entries,
                       std::size_t* listed = nullptr);

// True when a command 87 answer frame echoes the mode byte sent.
bool MasterModeEchoed(const BYTE* frame, std::size_t frameLength, BYTE modeSent);

}  // namespace xt::busdtm
