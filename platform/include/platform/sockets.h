// TCP client sockets under Winsock's names, on POSIX sockets. Every socket is non-blocking and
// every operation waits for readiness with poll() until a deadline on the monotonic clock (real
// time: socket time-outs are the peer's, so a test clock does not stretch them).
#pragma once

#include <chrono>
#include <memory>

#include "platform/handle.h"
#include "platform/types.h"

// A socket descriptor. 0 is a valid descriptor on Linux; "no socket" is INVALID_SOCKET.
using SOCKET = int;
inline constexpr SOCKET INVALID_SOCKET = -1;
inline constexpr int SOCKET_ERROR = -1;

// Winsock error numbers WSAGetLastError reports.
inline constexpr int WSAEINTR = 10004;
inline constexpr int WSAEINVAL = 10022;
inline constexpr int WSAEMFILE = 10024;
inline constexpr int WSAEWOULDBLOCK = 10035;
inline constexpr int WSAENOTSOCK = 10038;
inline constexpr int WSAEMSGSIZE = 10040;
inline constexpr int WSAENETUNREACH = 10051;
inline constexpr int WSAECONNABORTED = 10053;
inline constexpr int WSAECONNRESET = 10054;
inline constexpr int WSAENOTCONN = 10057;
inline constexpr int WSAETIMEDOUT = 10060;
inline constexpr int WSAECONNREFUSED = 10061;
inline constexpr int WSAEHOSTUNREACH = 10065;
inline constexpr int WSAEDISCON = 10101;  // the peer closed the connection before all bytes came

struct WSADATA {
    WORD wVersion;
    WORD wHighVersion;
};
using LPWSADATA = WSADATA*;

inline constexpr WORD MakeWinsockVersion(BYTE major, BYTE minor) { return static_cast<WORD>(major | (minor << 8)); }

// Nothing to start or clean up on POSIX; both succeed (0) so that paired calls stay paired.
XT_EXPORT int WSAStartup(WORD versionRequested, LPWSADATA data);
XT_EXPORT int WSACleanup();
// The calling thread's error of its last failed socket operation.
XT_EXPORT int WSAGetLastError();
XT_EXPORT int closesocket(SOCKET s);

namespace xt::net {

using Clock = std::chrono::steady_clock;
using Deadline = Clock::time_point;

inline Deadline DeadlineAfter(DWORD ms) { return Clock::now() + std::chrono::milliseconds(ms); }

// A TCP/IPv4 stream socket: non-blocking, close-on-exec, with TCP_NODELAY (a message written in
// one call leaves at once, in as few segments as it takes). INVALID_SOCKET on failure.
XT_EXPORT SOCKET OpenTcpSocket();

// Connects to an IPv4 address given as Winsock keeps it (first octet in the least significant
// byte) and a port in host order. True only once the socket reports the connection made without
// error before the deadline; a refused or timed-out connect leaves the socket unusable, so a
// second attempt needs a new socket.
XT_EXPORT bool ConnectBefore(SOCKET s, DWORD ipv4FirstOctetLow, WORD port, Deadline deadline);

// Writes the whole buffer, handing it to the kernel in one send call (more only when the kernel
// takes part of it). Returns `length`, or SOCKET_ERROR (WSAETIMEDOUT when the deadline passes).
// Never raises SIGPIPE.
XT_EXPORT int SendBefore(SOCKET s, const BYTE* data, int length, Deadline deadline);

// Reads exactly `length` bytes. Returns `length`; 0 when the peer closed the connection before
// (WSAEDISCON); SOCKET_ERROR on an error or when the deadline passes (WSAETIMEDOUT).
XT_EXPORT int RecvExactBefore(SOCKET s, BYTE* buffer, int length, Deadline deadline);

// Reads what has arrived, up to `capacity` bytes, in one read; waits (until the deadline) for
// something to arrive first when nothing has. Returns the count read (at least 1); 0 when the
// peer closed the connection (WSAEDISCON); SOCKET_ERROR on an error or when the deadline passes.
XT_EXPORT int RecvSomeBefore(SOCKET s, BYTE* buffer, int capacity, Deadline deadline);

// How many reads on the calling thread have returned bytes (the two reading calls above).
XT_EXPORT std::size_t ThisThreadsDataReads();

// Ends both directions (the peer reads end of stream); the socket stays to be closed.
XT_EXPORT int ShutdownBoth(SOCKET s);

// While it lives, the calling thread's socket waits (a connect, a send the kernel cannot take at
// once, a read with nothing at hand) also end once one of the events is set, at once when one was
// set before: the call fails with WSAEINTR, as a blocking call that was cancelled does, before its
// deadline. What the socket has at hand when the wait ends is taken first, as if the event came
// after it. What the calls read or wrote before stays the caller's and the stream goes on where
// they left it (a connect cut so leaves its socket unusable, as a failed one does). An event that
// was set ends every later wait of the scope too, whatever becomes of it after. Scopes of a thread
// nest, each with its say; a handle that is no event is passed over.
class XT_EXPORT WaitsEndOn {
public:
    WaitsEndOn(const HANDLE* events, DWORD count);
    ~WaitsEndOn();
    WaitsEndOn(const WaitsEndOn&) = delete;
    WaitsEndOn& operator=(const WaitsEndOn&) = delete;

    // Whether one of the events has been set since the scope began (or before).
    bool Ended() const;

    struct Listing;  // the platform's own: what the thread's socket waits look at

private:
    std::unique_ptr<Listing> listing_;
};

}  // namespace xt::net
