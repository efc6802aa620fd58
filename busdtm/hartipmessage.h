// HART-IP messages as the link writes and reads them: an 8-byte header (version, message type,
// message id, status, sequence number, byte count; multi-byte fields big-endian; the byte count
// covers the whole message), then the body.
#pragma once

#include <cstddef>

#include "platform/types.h"

namespace xt::busdtm {

inline constexpr std::size_t kHartIpHeaderSize = 8;
// Every message buffer of the link; an answer announcing more is refused.
inline constexpr std::size_t kHartIpBufferSize = 1024;

inline constexpr BYTE kHartIpVersion = 1;
inline constexpr BYTE kHartIpRequest = 0;

inline constexpr BYTE kMsgSessionInitiate = 0;
inline constexpr BYTE kMsgSessionClose = 1;
inline constexpr BYTE kMsgKeepAlive = 2;
inline constexpr BYTE kMsgTokenPassingPdu = 3;

// Session Initiate asks the server to close a session idle for 180000 ms.
inline constexpr DWORD kRequestedInactivityTimerMs = 180000;
// The longest time-out of the connect and of each answer that the session outlives: a request
// waits for its answer holding the link's lock, so no keep-alive goes out meanwhile, and the
// server closes a session silent for its inactivity timer. The wait ends no later than a
// keep-alive would have gone out (10 s before the timer). A server that grants a shorter timer
// does not shorten the waits: an answer that comes within the time-out is taken, and only a
// server that does close the session meanwhile ends the wait (the failure names the time it
// granted).
inline constexpr DWORD kLongestTimeoutMs = kRequestedInactivityTimerMs - 10000;
inline constexpr std::size_t kSessionInitiateSize = 13;
inline constexpr BYTE kPrimaryMaster = 1;

// Writes a request header (version 1, type 0, status 0, sequence number 0) for `messageId`.
void WriteRequestHeader(BYTE* message, BYTE messageId, WORD byteCount);
// The 13-byte Session Initiate: primary master, 180000 ms.
void WriteSessionInitiate(BYTE* message);

WORD ReadBigEndian16(const BYTE* bytes);
DWORD ReadBigEndian32(const BYTE* bytes);
void WriteBigEndian16(BYTE* bytes, WORD value);

inline WORD SequenceNumberOf(const BYTE* message) { return ReadBigEndian16(message + 4); }
inline WORD ByteCountOf(const BYTE* message) { return ReadBigEndian16(message + 6); }

// The number after `current`: +2 with 16-bit wrap-around, so numbers stay odd (65535 -> 1).
inline WORD NextSequenceNumber(WORD current) { return static_cast<WORD>(current + 2); }

// The shortest keep-alive interval: a server that grants an inactivity time under a second gets a
// keep-alive every half second, not a flood of them.
inline constexpr DWORD kShortestKeepAliveIntervalMs = 500;
// The longest wait for the answer to Session Close: the controller answers it itself, asking no
// field device, so a controller that has not answered within the time one HART command through it
// needs is not going to. That command's request and the field device's answer travel the HART
// loop at 1200 bit/s, with the device's turnaround and the bus's pauses between them: up to about
// 1.5 s for the longer frames. The answer carries nothing, and the socket is closed whatever
// comes: a long time-out must not hold the end of a session (a release, a stopped run) for it. A
// shorter time-out stays the bound.
inline constexpr DWORD kSessionCloseAnswerWaitMs = 2000;

// The keep-alive interval a server's inactivity close timer of `grantedMs` calls for: a keep-alive
// must reach the server before the timer runs out, so it goes out ten seconds before the timer
// where the timer allows that margin, else halfway, but no sooner than kShortestKeepAliveIntervalMs.
// A timer of 0 names no time: the server sets no inactivity close, and the session is kept as for
// the timer the link asked for. Keep-alives keep an idle session: none goes out while a request
// waits for its answer, and that wait is the time-out's, whatever the timer.
DWORD KeepAliveIntervalFor(DWORD grantedMs);
// Keep-alive interval after a server granted `grantedMs`: never above `currentMs` (it only
// decreases).
DWORD KeepAliveIntervalAfterGrant(DWORD currentMs, DWORD grantedMs);

}  // namespace xt::busdtm
