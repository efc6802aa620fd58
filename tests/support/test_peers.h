// Peers of the tests' own on 127.0.0.1 for programs that talk to a controller: a port that refuses
// connections, a listener that accepts nothing (connections wait in its backlog), one that greets
// in another protocol, one that hangs up on each once the session request or the identity read
// came, and a relay in front of a controller that resets the connection on a command.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "program_runner.h"

namespace xt::test {

// A socket on 127.0.0.1 with a port of its own. Listening, it accepts nothing itself: connections
// wait in its backlog. Refusing, it is bound but does not listen: every connection to its port is
// refused, and no other socket (a listener of the same test, another program) can take the port
// while it is held.
class Listener {
public:
    enum class Mode { Listening, Refusing };
    explicit Listener(Mode mode = Mode::Listening) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            (mode == Mode::Listening && ::listen(fd_, 8) != 0) ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            return;
        port_ = ntohs(addr.sin_port);
    }
    ~Listener() { Close(); }
    void Close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    int fd() const { return fd_; }
    std::uint16_t port() const { return port_; }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

// A peer on a port of its own that accepts every connection from its start until its end (however
// long a test takes to connect to it) and hands each to `serve`, with the read end of a pipe that
// turns readable at the peer's end. Connections `serve` keeps (it returns true) are closed then.
class AcceptingPeer {
public:
    explicit AcceptingPeer(std::function<bool(int socket, int stop)> serve) : serve_(std::move(serve)) {
        if (::pipe2(stop_, O_CLOEXEC) != 0) return;
        thread_ = std::thread([this] {
            std::vector<int> kept;
            pollfd p[2] = {{listener_.fd(), POLLIN, 0}, {stop_[0], POLLIN, 0}};
            // The destructor's stop ends the wait.
            while (::poll(p, 2, -1) > 0 && !p[1].revents) {
                const int s = ::accept4(listener_.fd(), nullptr, nullptr, SOCK_CLOEXEC);
                if (s < 0) continue;
                if (serve_(s, stop_[0])) kept.push_back(s);
                else ::close(s);
            }
            for (int s : kept) ::close(s);
        });
    }
    ~AcceptingPeer() {
        [[maybe_unused]] const auto written = ::write(stop_[1], "x", 1);
        if (thread_.joinable()) thread_.join();
        ::close(stop_[0]);
        ::close(stop_[1]);
    }
    AcceptingPeer(const AcceptingPeer&) = delete;
    AcceptingPeer& operator=(const AcceptingPeer&) = delete;
    std::uint16_t port() const { return listener_.port(); }

private:
    Listener listener_;
    std::function<bool(int, int)> serve_;
    int stop_[2] = {-1, -1};
    std::thread thread_;
};

// A peer that greets every connection with a line of another protocol and keeps it open.
class OtherProtocolPeer : public AcceptingPeer {
public:
    OtherProtocolPeer()
        : AcceptingPeer([](int s, int) {
              static constexpr char kGreeting[] = "SSH-2.0-OpenSSH_9.2\r\n";
              [[maybe_unused]] const auto sent = ::send(s, kGreeting, sizeof kGreeting - 1, MSG_NOSIGNAL);
              return true;
          }) {}
};

// A peer that ends every connection once a request came, with the end of the stream or with a
// reset (a close with a zero linger time): on the session request, or, having answered that one as
// a gateway would (granted timer 180000 ms), on the gateway identity read that follows it.
class HangingUpPeer : public AcceptingPeer {
public:
    enum class How { Close, Reset };
    enum class When { SessionRequest, IdentityRead };
    explicit HangingUpPeer(How how, When when = When::SessionRequest)
        : AcceptingPeer([how, when](int s, int stop) {
              // Both requests are 13 bytes long.
              constexpr std::size_t kRequest = 13;
              const auto readRequest = [s, stop](unsigned char (&bytes)[kRequest]) {
                  std::size_t read = 0;
                  pollfd p[2] = {{s, POLLIN, 0}, {stop, POLLIN, 0}};
                  while (read < kRequest && ::poll(p, 2, -1) > 0 && !p[1].revents) {
                      const ssize_t n = ::recv(s, bytes + read, kRequest - read, 0);
                      if (n <= 0) return false;
                      read += static_cast<std::size_t>(n);
                  }
                  return read == kRequest;
              };
              unsigned char request[kRequest];
              if (when == When::IdentityRead && readRequest(request)) {
                  const unsigned char answer[] = {0x01, 0x01, 0x00, 0x00, request[4], request[5], 0x00, 0x0D,
                                                  0x01, 0x00, 0x02, 0xBF, 0x20};
                  [[maybe_unused]] const auto sent = ::send(s, answer, sizeof answer, MSG_NOSIGNAL);
              }
              readRequest(request);
              if (how == How::Reset) {
                  const linger reset{1, 0};
                  ::setsockopt(s, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
              }
              return false;
          }) {}
};

// A relay in front of a controller on `target`: it passes every message both ways, on each
// connection in turn, but resets the connection instead of passing on the first request for
// gateway command `command` (a Token-Passing PDU with a long frame), and then runs `onReset`.
class ResettingRelay : public AcceptingPeer {
public:
    ResettingRelay(std::uint16_t target, std::uint8_t command, std::function<void()> onReset = {})
        : AcceptingPeer([target, command, onReset = std::move(onReset), done = std::make_shared<bool>(false)](
                            int s, int stop) {
              const int up = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
              sockaddr_in addr{};
              addr.sin_family = AF_INET;
              addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
              addr.sin_port = htons(target);
              if (::connect(up, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
                  ::close(up);
                  return false;
              }
              std::vector<unsigned char> pending;  // the start of a request not yet passed on
              unsigned char bytes[4096];
              pollfd p[3] = {{s, POLLIN, 0}, {up, POLLIN, 0}, {stop, POLLIN, 0}};
              while (::poll(p, 3, -1) > 0 && !p[2].revents) {
                  if (p[1].revents) {
                      const ssize_t n = ::recv(up, bytes, sizeof bytes, 0);
                      if (n <= 0 || ::send(s, bytes, static_cast<std::size_t>(n), MSG_NOSIGNAL) != n) break;
                  }
                  if (!p[0].revents) continue;
                  const ssize_t n = ::recv(s, bytes, sizeof bytes, 0);
                  if (n <= 0) break;
                  pending.insert(pending.end(), bytes, bytes + n);
                  // Whole messages are passed on one by one; the one to refuse ends the connection.
                  while (pending.size() >= 8) {
                      const std::size_t count = std::max<std::size_t>(8, (pending[6] << 8) | pending[7]);
                      if (pending.size() < count) break;
                      if (!*done && pending[2] == 3 && count > 14 && pending[8] == 0x82 && pending[14] == command) {
                          *done = true;
                          const linger reset{1, 0};
                          ::setsockopt(s, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
                          ::close(up);
                          if (onReset) onReset();
                          return false;
                      }
                      if (::send(up, pending.data(), count, MSG_NOSIGNAL) != static_cast<ssize_t>(count)) {
                          ::close(up);
                          return false;
                      }
                      pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(count));
                  }
              }
              ::close(up);
              return false;
          }) {}
};

}  // namespace xt::test
