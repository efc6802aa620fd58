/*
 * Offers Winsock-style calls with deadlines on top of non-blocking POSIX sockets. Sending and
 * receiving try the system call first and wait only when it would block; the wait polls the socket
 * together with the wake descriptors of the thread's WaitsEndOn scopes. Failures are translated to
 * Winsock codes and kept per thread, so WSAGetLastError must be called on the thread that failed.
 * The scopes form a list per thread, which requires them to end on the thread that made them,
 * innermost first.
 */
#include "platform/sockets.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "poll_wake.h"

namespace xt::net {
// One WaitsEndOn's events, in the calling thread's list of scopes.
struct WaitsEndOn::Listing {
    Listing(const HANDLE* events, DWORD count) : wake(events, count) {}
    xt::kernel::PollWakeListing wake;
    // The next scope outwards, null for the outermost. Waits follow this chain, so an inner scope
    // does not hide the events of an outer one.
    const Listing* outer = nullptr;
};
}  // namespace xt::net

namespace {

// The innermost scope of the calling thread whose events end its socket waits.
thread_local const xt::net::WaitsEndOn::Listing* t_waitsEndOn = nullptr;

// Success does not reset this, so it tells something only after a call that failed.
thread_local int t_lastError = 0;
// Counts the recv calls that brought data, not the bytes.
thread_local std::size_t t_dataReads = 0;

int WinsockError(int posixError) {
    switch (posixError) {
    case EINTR: return WSAEINTR;
    case EAGAIN: return WSAEWOULDBLOCK;
    case EBADF:
    case ENOTSOCK: return WSAENOTSOCK;
    case EMFILE:
    case ENFILE: return WSAEMFILE;
    case EMSGSIZE: return WSAEMSGSIZE;
    case ENETUNREACH: return WSAENETUNREACH;
    case ECONNABORTED: return WSAECONNABORTED;
    case ECONNRESET:
    case EPIPE: return WSAECONNRESET;
    case ENOTCONN: return WSAENOTCONN;
    case ETIMEDOUT: return WSAETIMEDOUT;
    case ECONNREFUSED: return WSAECONNREFUSED;
    case EHOSTUNREACH: return WSAEHOSTUNREACH;
    // A code without a counterpart above is reported as WSAEINVAL.
    default: return WSAEINVAL;
    }
}

int Fail(int winsockError) {
    t_lastError = winsockError;
    return SOCKET_ERROR;
}

bool Refuse(int winsockError) {
    t_lastError = winsockError;
    return false;
}

// Waits until `s` is ready for `events` or the deadline passes, or one of the thread's WaitsEndOn
// scopes ends it; false on time-out, end or error.
bool WaitReady(SOCKET s, short events, xt::net::Deadline deadline) {
    // The socket must stay the first entry, as the result is judged by p[0].
    std::vector<pollfd> p{{s, events, 0}};
    for (const auto* scope = t_waitsEndOn; scope; scope = scope->outer)
        if (scope->wake.Descriptor() >= 0) p.push_back({scope->wake.Descriptor(), POLLIN, 0});
    for (;;) {
        // Rounding up keeps a rest of 0.4 ms from becoming 0 and ending the wait early. Once the
        // deadline has passed, the wait fails without polling, even if the socket is ready.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - xt::net::Clock::now()).count();
        if (left <= 0) {
            t_lastError = WSAETIMEDOUT;
            return false;
        }
        // poll takes an int, so a longer wait is cut to INT_MAX. When poll then returns 0, the
        // loop works out the remaining time afresh, as it does after EINTR.
        const int r = ::poll(p.data(), p.size(), static_cast<int>(std::min<long long>(left, INT_MAX)));
        if (r > 0) {
            // What is at hand is taken first: an end that comes with it cuts no wait.
            if (p[0].revents) return true;  // readiness, or an error the next call reports
            // The socket has nothing to report, so one of the scopes' descriptors woke the poll.
            t_lastError = WSAEINTR;
            return false;
        }
        if (r < 0 && errno != EINTR) {
            t_lastError = WinsockError(errno);
            return false;
        }
    }
}

}  // namespace

int WSAStartup(WORD versionRequested, LPWSADATA data) {
    if (data) *data = {versionRequested, versionRequested};
    return 0;
}

int WSACleanup() { return 0; }

int WSAGetLastError() { return t_lastError; }

int closesocket(SOCKET s) {
    if (s < 0) return Fail(WSAENOTSOCK);
    return ::close(s) == 0 ? 0 : Fail(WinsockError(errno));
}

namespace xt::net {

SOCKET OpenTcpSocket() {
    // Non-blocking mode is what makes the deadlines work: a call that cannot go on returns EAGAIN
    // instead of hanging. SOCK_CLOEXEC keeps the socket out of programs started with exec.
    const SOCKET s = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
    if (s < 0) {
        Fail(WinsockError(errno));
        return INVALID_SOCKET;
    }
    const int on = 1;
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return s;
}

bool ConnectBefore(SOCKET s, DWORD ipv4FirstOctetLow, WORD port, Deadline deadline) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    // The first octet in the low byte is the network order of a little-endian word: the same
    // four bytes in memory as in_addr holds them.
    const std::uint8_t octets[4] = {static_cast<std::uint8_t>(ipv4FirstOctetLow), static_cast<std::uint8_t>(ipv4FirstOctetLow >> 8),
                                    static_cast<std::uint8_t>(ipv4FirstOctetLow >> 16),
                                    static_cast<std::uint8_t>(ipv4FirstOctetLow >> 24)};
    // The value 0x04030201 puts the octets 1, 2, 3, 4 into memory in that order.
    std::copy(octets, octets + 4, reinterpret_cast<std::uint8_t*>(&address.sin_addr.s_addr));
    int r;
    do {
        r = ::connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (r < 0 && errno == EINTR);
    if (r == 0) return true;
    // EINPROGRESS is the normal start of a connect on a non-blocking socket; other errors are
    // final.
    if (errno != EINPROGRESS) return Refuse(WinsockError(errno));
    if (!WaitReady(s, POLLOUT, deadline)) return false;
    // Writable also means "failed" (a refused connect reports writable): ask for the outcome.
    int error = 0;
    socklen_t size = sizeof error;
    if (::getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return Refuse(WinsockError(errno));
    if (error != 0) return Refuse(WinsockError(error));
    return true;
}

int SendBefore(SOCKET s, const BYTE* data, int length, Deadline deadline) {
    if (s < 0 || length < 0 || (length > 0 && !data)) return Fail(WSAEINVAL);
    int done = 0;
    // One send may take only part: of 10 bytes it may take 6, and the next round sends the other
    // 4. On failure the caller gets SOCKET_ERROR and does not learn how much went out.
    while (done < length) {
        // MSG_NOSIGNAL turns a closed peer into EPIPE, reported as WSAECONNRESET, instead of a
        // SIGPIPE that could end the process.
        const ssize_t n = ::send(s, data + done, static_cast<std::size_t>(length - done), MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<int>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!WaitReady(s, POLLOUT, deadline)) return SOCKET_ERROR;
            continue;
        }
        return Fail(n == 0 ? WSAECONNRESET : WinsockError(errno));
    }
    return length;
}

int RecvExactBefore(SOCKET s, BYTE* buffer, int length, Deadline deadline) {
    if (s < 0 || length < 0 || (length > 0 && !buffer)) return Fail(WSAEINVAL);
    int done = 0;
    while (done < length) {
        const ssize_t n = ::recv(s, buffer + done, static_cast<std::size_t>(length - done), 0);
        if (n > 0) {
            ++t_dataReads;
            done += static_cast<int>(n);
            continue;
        }
        // The peer has closed. The result is 0 even if part of the data has arrived in the buffer;
        // WSAEDISCON tells this apart from a request for zero bytes.
        if (n == 0) {
            t_lastError = WSAEDISCON;
            return 0;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (!WaitReady(s, POLLIN, deadline)) return SOCKET_ERROR;
            continue;
        }
        return Fail(WinsockError(errno));
    }
    return length;
}

int RecvSomeBefore(SOCKET s, BYTE* buffer, int capacity, Deadline deadline) {
    // A capacity of zero is refused because recv would return 0, which reads as a closed
    // connection.
    if (s < 0 || capacity <= 0 || !buffer) return Fail(WSAEINVAL);
    for (;;) {
        const ssize_t n = ::recv(s, buffer, static_cast<std::size_t>(capacity), 0);
        if (n > 0) {
            ++t_dataReads;
            return static_cast<int>(n);
        }
        if (n == 0) {
            t_lastError = WSAEDISCON;
            return 0;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return Fail(WinsockError(errno));
        // Being ready may also mean an error or a close, so the loop lets recv find out which.
        if (!WaitReady(s, POLLIN, deadline)) return SOCKET_ERROR;
    }
}

std::size_t ThisThreadsDataReads() { return t_dataReads; }

int ShutdownBoth(SOCKET s) { return ::shutdown(s, SHUT_RDWR) == 0 ? 0 : Fail(WinsockError(errno)); }

WaitsEndOn::WaitsEndOn(const HANDLE* events, DWORD count) : listing_(std::make_unique<Listing>(events, count)) {
    listing_->outer = t_waitsEndOn;
    t_waitsEndOn = listing_.get();
}

// Restoring the outer scope is right only if this one is still the innermost; otherwise the list
// would keep a listing that is gone.
WaitsEndOn::~WaitsEndOn() { t_waitsEndOn = listing_->outer; }

bool WaitsEndOn::Ended() const { return listing_->wake.Rung(); }

}  // namespace xt::net
