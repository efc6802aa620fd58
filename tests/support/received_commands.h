// Which HART command a message the controller simulator received carries.
#pragma once

#include <utility>

#include "controller_sim/controller_sim.h"

namespace xt::test {

// The HART-IP message ids of a session's start and close.
inline constexpr int kSessionInitiate = 0;
inline constexpr int kSessionClose = 1;

// The command a message carries to a field device through command 77; -1 for another message.
inline int DeviceCommand(const sim::ReceivedMessage& m) {
    const auto frame = m.frame();
    constexpr std::size_t kEmbedded = 8 + 3;  // card, channel, preambles after the gateway frame's head
    if (m.messageId != 3 || frame.size() <= kEmbedded + 2 || !(frame[0] & 0x80) || frame[6] != 77) return -1;
    const std::size_t command = kEmbedded + ((frame[kEmbedded] & 0x80) ? 6 : 2);
    return command < frame.size() ? frame[command] : -1;
}

// The polling address a command 77 carries its command to by short frame; -1 for another message.
inline int ShortFramePollAddress(const sim::ReceivedMessage& m) {
    const auto frame = m.frame();
    if (m.messageId != 3 || frame.size() < 13 || !(frame[0] & 0x80) || frame[6] != 77 || (frame[11] & 0x80)) return -1;
    return frame[12] & 0x3F;
}

// The card and channel a command 77 carries its command to; (-1, -1) for another message.
inline std::pair<int, int> CardAndChannel(const sim::ReceivedMessage& m) {
    const auto frame = m.frame();
    if (m.messageId != 3 || frame.size() < 10 || !(frame[0] & 0x80) || frame[6] != 77) return {-1, -1};
    return {frame[8], frame[9]};
}

// The gateway command a message carries; -1 for another message.
inline int GatewayCommand(const sim::ReceivedMessage& m) {
    const auto frame = m.frame();
    return m.messageId == 3 && frame.size() >= 7 && (frame[0] & 0x80) ? frame[6] : -1;
}

// Command 0 by short frame to polling address 0, as command 77 carries it (data: card, channel,
// preambles, then the frame from its delimiter): a scan's request and each poll of its delayed
// answer.
inline bool AsksPollingAddressZero(const sim::ReceivedMessage& m) {
    const auto frame = m.frame();
    return m.messageId == 3 && frame.size() >= 14 && (frame[0] & 0x80) && frame[6] == 77 && !(frame[11] & 0x80) &&
           (frame[12] & 0x3F) == 0 && frame[13] == 0;
}

}  // namespace xt::test
