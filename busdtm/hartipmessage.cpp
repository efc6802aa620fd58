#include "hartipmessage.h"

#include <algorithm>

namespace xt::busdtm {

WORD ReadBigEndian16(const BYTE* bytes) { return static_cast<WORD>((bytes[0] << 8) | bytes[1]); }

DWORD ReadBigEndian32(const BYTE* bytes) {
    return (DWORD{bytes[0]} << 24) | (DWORD{bytes[1]} << 16) | (DWORD{bytes[2]} << 8) | bytes[3];
}

void WriteBigEndian16(BYTE* bytes, WORD value) {
    bytes[0] = static_cast<BYTE>(value >> 8);
    bytes[1] = static_cast<BYTE>(value);
}

void WriteRequestHeader(BYTE* message, BYTE messageId, WORD byteCount) {
    message[0] = kHartIpVersion;
    message[1] = kHartIpRequest;
    message[2] = messageId;
    message[3] = 0;
    WriteBigEndian16(message + 4, 0);
    WriteBigEndian16(message + 6, byteCount);
}

void WriteSessionInitiate(BYTE* message) {
    WriteRequestHeader(message, kMsgSessionInitiate, kSessionInitiateSize);
    message[8] = kPrimaryMaster;
    message[9] = static_cast<BYTE>(kRequestedInactivityTimerMs >> 24);
    message[10] = static_cast<BYTE>(kRequestedInactivityTimerMs >> 16);
    message[11] = static_cast<BYTE>(kRequestedInactivityTimerMs >> 8);
    message[12] = static_cast<BYTE>(kRequestedInactivityTimerMs);
}

DWORD KeepAliveIntervalFor(DWORD grantedMs) {
    constexpr DWORD kMarginMs = 10000;
    if (grantedMs == 0) return KeepAliveIntervalFor(kRequestedInactivityTimerMs);
    // The whole margin taken from a short timer would leave nothing (the keep-alive would go out
    // as the server closes) or next to nothing (a flood of keep-alives): such a timer keeps half.
    return grantedMs >= 2 * kMarginMs ? grantedMs - kMarginMs
                                      : std::max<DWORD>(grantedMs / 2, kShortestKeepAliveIntervalMs);
}

DWORD KeepAliveIntervalAfterGrant(DWORD currentMs, DWORD grantedMs) {
    return std::min(currentMs, KeepAliveIntervalFor(grantedMs));
}

}  // namespace xt::busdtm
