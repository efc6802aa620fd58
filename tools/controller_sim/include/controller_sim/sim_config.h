#pragma once
// What the simulated controller is: its gateway identity, its I/O cards, the HART field devices
// behind the cards' channels, and the ways it is told to misbehave.
#include "hartip/message.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>
#include <optional>
#include <string>
#include <vector>

namespace xt::sim {

using hartip::Bytes;

inline constexpr std::uint32_t kModuleType73K1200G = 0x17272A3F;
inline constexpr std::uint32_t kModuleType73K2400G = 0x17272A42;

struct IoCard {
    std::uint8_t id = 0;
    std::uint32_t moduleType = kModuleType73K1200G;
    std::uint8_t unit = 0;  // 0 control unit, 1-6 expansion units
    std::uint8_t slot = 1;  // 1-36
};

enum class MasterModeAnswer { Echo, Opposite };

struct Gateway {
    // Answer data bytes 1-2 and 9-11 of command 0, so the link reads it as the long address.
    // Bytes 1-2 are the expanded device type: the top two bits of the first are no address, and
    // a request must carry them clear (F9 FD 00 00 00 is addressed as 39 FD 00 00 00).
    std::array<std::uint8_t, 5> longAddress{0x26, 0x3A, 0x01, 0x02, 0x03};
    MasterModeAnswer masterMode = MasterModeAnswer::Echo;
    // Gateway response code of command 77 when no field device answers on the card's channel.
    std::uint8_t absentDeviceCode = 22;
    // Entry count reported by command 128 instead of the real one (to test count clamping).
    std::optional<std::uint8_t> cardCountOverride;
};

// One dynamic variable of a field device: its unit code and its value.
struct DeviceVariable {
    std::uint8_t unit = 250;  // "not used"
    float value = 0.0f;
};

struct FieldDevice {
    std::uint8_t card = 0;
    std::uint8_t channel = 0;
    std::uint8_t pollAddress = 0;
    std::uint8_t manufacturerId = 0;
    std::uint8_t deviceType = 0;
    std::uint32_t deviceId = 0;  // 24 bits
    std::uint8_t deviceRevision = 1;
    std::uint8_t softwareRevision = 1;
    std::uint8_t preambles = 5;
    // Command 0: the universal command revision (5, 6 or 7), the hardware revision (5 bits) and
    // the physical signalling code (3 bits), which share one byte, and the flags. Revision 7
    // answers the longer command 0, revision 6 and 7 answer command 20. The defaults give the
    // byte 0x01 that devices configured before these keys answered.
    std::uint8_t universalRevision = 5;
    std::uint8_t hardwareRevision = 0;
    std::uint8_t physicalSignaling = 1;
    std::uint8_t flags = 0;
    // Revision 7's expanded manufacturer code (command 0 data bytes 17 and 18); unset: the 8-bit id.
    std::optional<std::uint16_t> manufacturerCode;
    std::string tag;         // 8 packed-ASCII characters
    std::string descriptor;  // 16 packed-ASCII characters
    std::array<std::uint8_t, 3> date{1, 1, 100};  // day, month, year - 1900
    std::string longTag;     // up to 32 characters
    // Command 3: the loop current in mA, then the primary, secondary, tertiary and quaternary
    // variables.
    float loopCurrent = 4.0f;
    std::array<DeviceVariable, 4> variables{};
    // Scripted answers: command -> answer data bytes (response code 0).
    std::map<std::uint8_t, Bytes> scripted;
    // The two status bytes of a scripted answer, where not 0 and 0: command -> (response code or
    // communication status, device status).
    std::map<std::uint8_t, std::pair<std::uint8_t, std::uint8_t>> scriptedStatus;
    // The first status byte of every answer in place of the command's own response code: a
    // communication error (bit 7 set, such as 0x82) is answered without data.
    std::optional<std::uint8_t> firstStatus;
    // The second status byte (the device status) of every answer, where not 0.
    std::uint8_t deviceStatus = 0;
    // Answers mixed up, as a faulty controller returns them: command -> the command whose answer
    // (command number included) comes back in its place.
    std::map<std::uint8_t, std::uint8_t> answerOf;
    // Every answer's last address byte exclusive-ORed with this, where not 0: the answer seems
    // to come from another device.
    std::uint8_t answerAddressFlip = 0;
    // Command 0 by polling address is answered with this polling address in the answer's address
    // byte, where set: the answer seems to come from a device at another address.
    std::optional<std::uint8_t> answerPollAddress;
    // Once command 6 has moved the device, it answers with this device id, where set: another
    // device seems to sit at the new address.
    std::optional<std::uint32_t> deviceIdAfterMove;

    std::array<std::uint8_t, 5> longAddress() const;
};

// Which messages a misbehaviour applies to; an unset field matches everything.
struct Match {
    std::optional<std::uint8_t> messageId;   // HART-IP message id; unset: Token-Passing PDUs only
    std::optional<std::uint8_t> command;     // gateway command
    std::optional<std::uint8_t> subCommand;  // command embedded in a command 77
    // The polling address of the field device a command 77 is for: the one its short frame names,
    // or the configured device its long frame names.
    std::optional<std::uint8_t> pollAddress;
};

enum class LateAnswer { None, Separate, SameSegment };

struct Misbehaviour {
    Match match;
    int times = -1;  // matching messages it still applies to; -1 for ever
    // Response code 33, then 34 this many times on the repeated request, then the answer.
    // (This and responseCode act on Token-Passing PDUs only: other messages carry no frame.)
    std::optional<unsigned> delayedPolls;
    bool delayedForever = false;                // response code 33, then 34 on every repeat
    std::optional<std::uint8_t> responseCode;  // answered with this code and no data
    std::optional<std::size_t> truncateTo;      // message cut to this many bytes (byte count too)
    unsigned splitParts = 0;                    // >= 2: sent in that many send calls
    unsigned splitGapMs = 0;                    // pause between the parts
    bool mergeWithNext = false;                 // held back, sent in one send with the next answer
    LateAnswer late = LateAnswer::None;         // an extra copy with the previous sequence number first
    unsigned slowMs = 0;                        // answer only after this long
    std::optional<std::uint16_t> byteCount;     // header byte count replaced by this value
    bool noAnswer = false;                      // the message is read and left unanswered (a Session
                                                // Close so left does not close the connection)
};

struct SimConfig {
    // The IPv4 address listened on: the loopback unless a frame on another host must reach it
    // ("0.0.0.0": every interface).
    std::string bindAddress = "127.0.0.1";
    std::uint16_t port = 0;  // 0: ephemeral
    // Inactivity close timer granted by Session Initiate; unset: the one the client asks for.
    std::optional<std::uint32_t> inactivityTimerMs;
    Gateway gateway;
    std::vector<IoCard> cards;
    std::vector<FieldDevice> devices;
    std::vector<Misbehaviour> misbehaviours;
    // A session closes once no message came for the granted inactivity timer (as real servers do).
    bool closeIdleSessions = false;
    unsigned closeAfterMessages = 0;  // > 0: a connection is closed after answering this many
    bool refuseConnections = false;
    // As a field device's HART-IP server: while one connection holds a session, a Session
    // Initiate on another is read and left unanswered.
    bool oneSessionAtATime = false;
    // How many of the latest received messages, and of the latest sent segments, are kept for
    // Received() and Sent(); older ones are dropped.
    std::size_t logLimit = 4096;
};

}  // namespace xt::sim
