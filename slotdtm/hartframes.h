// HART field-device answer frames as the HART channel reads them: the device's slave-to-master
// frame without preambles, from its delimiter on, with the check byte after the data.
//   short frame: delimiter 0, poll address 1 (low 6 bits), command 2, byte count 3, status 4 and 5,
//                data from 6
//   long frame:  delimiter 0, five address bytes 1..5, command 6, byte count 7, status 8 and 9,
//                data from 10
// The byte count counts the two status bytes and the data, so a complete long-frame answer is
// byte count + 9 bytes long. These readers take outside bytes: every position they read is
// checked against the length first.
#pragma once

#include <cstddef>
#include <string>

#include "platform/hresult.h"
#include "platform/types.h"

namespace xt::hart {

inline constexpr std::size_t kShortFrameCommand = 2;
inline constexpr std::size_t kShortFrameData = 6;
inline constexpr std::size_t kLongFrameCommand = 6;
inline constexpr std::size_t kLongFrameByteCount = 7;
inline constexpr std::size_t kLongFrameStatus1 = 8;
inline constexpr std::size_t kLongFrameStatus2 = 9;
inline constexpr std::size_t kLongFrameData = 10;
// Delimiter, five address bytes, command, byte count, check byte.
inline constexpr std::size_t kLongFrameOverhead = 9;
// The answer buffers of the channel's HART commands.
inline constexpr std::size_t kAnswerBufferSize = 256;

// Preamble counts a device may ask for are kept within these bounds; 5 when none is given.
inline constexpr BYTE kMinPreambles = 5;
inline constexpr BYTE kMaxPreambles = 20;
inline BYTE ClampPreambles(BYTE byCount) {
    return byCount < kMinPreambles ? kMinPreambles : byCount > kMaxPreambles ? kMaxPreambles : byCount;
}

// Where a command went: its number and the address it was sent to.
struct SRequestTarget {
    BYTE byCommand = 0;
    bool bLongFrame = false;
    BYTE byPollAddress = 0;            // short frame
    BYTE abyLongAddress[5] = {};       // long frame: manufacturer id, device type, device id 1..3
};
// S_OK when the answer is the one to that command: a frame of the same kind (long or short
// delimiter), from the address the command went to and carrying its command number. The first
// address byte is compared in its low 6 bits (poll address or manufacturer id): its upper bits
// tell the master and burst mode, not the device. E_FAIL otherwise, and for an answer too short
// to tell; E_POINTER for no bytes.
HRESULT CheckAnswerTarget(const BYTE* pAnswer, std::size_t nLength, const SRequestTarget& target);

// What a command 0 answer tells of a device (data byte n is answer byte d+n, d the data start).
struct SCommand0Identity {
    BYTE byManufacturerId = 0;    // d+1
    BYTE byDeviceTypeId = 0;      // d+2
    BYTE byPreambleCount = 0;     // d+3, as the device asks (not yet kept within bounds)
    BYTE byUniversalRevision = 0; // d+4
    BYTE byDeviceRevision = 0;    // d+5
    BYTE bySoftwareRevision = 0;  // d+6
    BYTE byHardwareRevision = 0;  // d+7 >> 3
    BYTE byPhysicalSignaling = 0; // d+7 & 7
    BYTE byFlags = 0;             // d+8
    BYTE byAddress1 = 0;          // d+9
    BYTE byAddress2 = 0;          // d+10
    BYTE byAddress3 = 0;          // d+11
    // (d+17) x 256 + (d+18) when the hardware revision is 6 or more and the answer holds those
    // bytes, else the 8-bit manufacturer id.
    WORD wManufacturerCode = 0;
};

// Reads a command 0 answer of a short frame (at least 19 bytes) or a long frame (at least 23).
// E_FAIL for a shorter answer, E_POINTER for no bytes.
HRESULT ReadCommand0Answer(const BYTE* pAnswer, std::size_t nLength, bool bLongFrame, SCommand0Identity* pIdentity);

// The status and data of a long-frame answer to a device DTM's command.
struct SDataExchangeAnswer {
    BYTE byStatus1 = 0;  // communication status when bit 7 is set, else the command's response
    BYTE byStatus2 = 0;  // device status
    bool bHasData = false;
    std::size_t nDataOffset = 0;
    std::size_t nDataLength = 0;
};
// E_FAIL for an answer of 10 bytes or less. Data only when the byte count is at least 3 and the
// answer holds byte count + 9 bytes: the byte count - 2 bytes from byte 10 on.
HRESULT ReadDataExchangeAnswer(const BYTE* pAnswer, std::size_t nLength, SDataExchangeAnswer* pAnswerOut);

// HART packed ASCII: four 6-bit characters in three bytes (6 bytes give 8 characters; trailing
// blanks stay). E_INVALIDARG for no bytes or no result.
HRESULT UnpackAscii(const BYTE* pBytes, std::size_t nLength, std::u16string* pText);

// The short tag of a command 13 answer (at least 32 bytes): the packed bytes 10..15.
HRESULT ReadTagAnswer(const BYTE* pAnswer, std::size_t nLength, std::u16string* pTag);
// The long tag of a command 20 answer (at least 43 bytes): bytes 10..41 as text of the ANSI code
// page, up to the first zero byte.
HRESULT ReadLongTagAnswer(const BYTE* pAnswer, std::size_t nLength, std::u16string* pLongTag);

}  // namespace xt::hart
