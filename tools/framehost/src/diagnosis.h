// Why the controller cannot be used, found on a session of the host's own (once the DTM let go of
// its own: a HART-IP server may serve one session at a time), in words a person at the plant can
// act on. Each cause begins with what failed.
#pragma once

#include <cstdint>
#include <string>

namespace xt::frame {

struct Cause {
    enum class Kind {
        None,          // the controller answers now
        Refused,       // connection refused
        TimedOut,      // no answer within the time-out (the text says to what)
        Unreachable,   // network or host unreachable, or another socket error
        NotHartIp,     // the peer answered, but not with HART-IP
        Closed,        // the peer closed the connection without answering
        SessionRefused,
        ResponseCode,  // the gateway answered a command with a response code other than success
        Unreadable,    // an answer with success that holds no card list
    };
    Kind kind = Kind::None;
    std::string text;
};

// Why no HART-IP session can be opened: connection refused, no answer within the time-out, a peer
// that answers but not with HART-IP, a session the controller refuses; Kind::None when it opens.
Cause WhyNoSession(std::uint32_t address, std::uint16_t port, std::uint32_t timeoutMs);

// WhyNoSession, or the gateway's answer to the command the communication DTM sends once the
// session is open (the I/O card read, command 128) named with its response code and meaning.
Cause WhyControllerUnusable(std::uint32_t address, std::uint16_t port, std::uint32_t timeoutMs);

// "the controller answered the I/O card read (command 128) with response code 64, command not
// implemented": and where a gateway command is not implemented, that the server is not this
// controller's gateway.
std::string ResponseCodeCause(std::uint8_t command, std::uint8_t code);

}  // namespace xt::frame
