// A listening socket of a test's own on an ephemeral loopback port, with the peer it accepted, and
// a client socket of the platform's that closes itself.
#pragma once

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/sockets.h"

namespace xt::test {

inline constexpr DWORD kLoopback = 0x0100007F;  // 127.0.0.1, first octet in the low byte

class Listener {
public:
    explicit Listener(int backlog = 4) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof a;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), size) != 0 || ::listen(fd_, backlog) != 0)
            ADD_FAILURE() << "listen";
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &size);
        port_ = ntohs(a.sin_port);
    }
    ~Listener() {
        if (peer_ >= 0) ::close(peer_);
        Close();
    }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;
    void Close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    int Accept() { return peer_ = ::accept(fd_, nullptr, nullptr); }
    WORD Port() const { return port_; }

private:
    int fd_ = -1;
    int peer_ = -1;
    WORD port_ = 0;
};

struct Socket {
    SOCKET s = xt::net::OpenTcpSocket();
    ~Socket() {
        if (s != INVALID_SOCKET) closesocket(s);
    }
};

}  // namespace xt::test
