/*
 * Gives the simulator's threads reads, writes and pauses that look blocking, on top of
 * non-blocking descriptors. Reads wait for the socket before every recv, while writes try send
 * first and wait only when the socket is full. Both go on after partial transfers and pass on the
 * reason when a wait ends early.
 */
#include "socket_io.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace xt::sim {

// Both ends are non-blocking, so Raise cannot hang on a full pipe.
StopSignal::StopSignal() {
    if (::pipe2(fds_, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("cannot create the stop pipe");
}

StopSignal::~StopSignal() {
    ::close(fds_[0]);
    ::close(fds_[1]);
}

// The result may be ignored: a write that fails because the pipe is full finds it readable
// already.
void StopSignal::Raise() {
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(fds_[1], &byte, 1);
}

bool StopSignal::Pause(unsigned ms) const {
    pollfd p{fds_[0], POLLIN, 0};
    int r;
    do r = ::poll(&p, 1, static_cast<int>(ms));
    while (r < 0 && errno == EINTR);
    // Only 0 from poll means that the time ran out.
    return r == 0;
}

namespace {

// Waits until the socket is ready for `events` or the stop signal is raised (or `timeoutMs`
// passes, when it is not negative).
IoResult WaitReady(int socket, const StopSignal& stop, short events, int timeoutMs = -1) {
    pollfd p[2] = {{socket, events, 0}, {stop.fd(), POLLIN, 0}};
    for (;;) {
        const int r = ::poll(p, 2, timeoutMs);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return IoResult::Failed;
        if (r == 0) return IoResult::TimedOut;
        // Checked before the socket, so a raised stop wins even when data is waiting.
        if (p[1].revents) return IoResult::Stopped;
        return IoResult::Ok;
    }
}

}  // namespace

// The idle limit starts again after each chunk, so it bounds the silence and not the whole read.
// When the result is not Ok, part of `out` may already be filled.
IoResult ReadExact(int socket, const StopSignal& stop, std::span<std::uint8_t> out, int idleMs) {
    std::size_t done = 0;
    while (done < out.size()) {
        if (const IoResult ready = WaitReady(socket, stop, POLLIN, idleMs); ready != IoResult::Ok) return ready;
        const ssize_t n = ::recv(socket, out.data() + done, out.size() - done, 0);
        if (n == 0) return IoResult::Closed;
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
            return errno == ECONNRESET ? IoResult::Closed : IoResult::Failed;
        }
        done += static_cast<std::size_t>(n);
    }
    return IoResult::Ok;
}

// A result other than Ok can leave a message partly sent.
IoResult WriteAll(int socket, const StopSignal& stop, std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(socket, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) return IoResult::Closed;
            if (const IoResult ready = WaitReady(socket, stop, POLLOUT); ready != IoResult::Ok) return ready;
            continue;
        }
        done += static_cast<std::size_t>(n);
    }
    return IoResult::Ok;
}

int ListenOn(const std::string& ipv4, std::uint16_t port, std::uint16_t* boundPort, int* error) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    if (::inet_pton(AF_INET, ipv4.c_str(), &addr.sin_addr) != 1) {
        *error = EINVAL;
        return -1;
    }
    int s = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (s < 0) {
        *error = errno;
        return -1;
    }
    const int on = 1;
    ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    socklen_t len = sizeof addr;
    // getsockname writes the real port into addr, which matters when port 0 was asked for.
    if (::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(s, 16) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        *error = errno;
        ::close(s);
        return -1;
    }
    *boundPort = ntohs(addr.sin_port);
    return s;
}

// Setting the variable to -1 makes a second call on it do nothing.
void CloseSocket(int& socket) {
    if (socket >= 0) ::close(socket);
    socket = -1;
}

}  // namespace xt::sim
