#include "diagnosis.h"

#include "describe.h"
#include "endpoint.h"
#include "hartipmessage.h"
#include "iocardconfig.h"
#include "orvelhartserver.h"
#include "platform/sockets.h"

namespace xt::frame {
namespace {

constexpr BYTE kHartIpResponse = 1;
constexpr BYTE kCardReadCommand = 128;
constexpr BYTE kNotImplemented = 64;

Cause WhyNotConnected(int error, std::uint32_t address, std::uint16_t port) {
    const std::string where = AddressText(address) + ":" + std::to_string(port);
    switch (error) {
    case WSAECONNREFUSED: return {Cause::Kind::Refused, "connection refused: nothing listens on " + where};
    case WSAETIMEDOUT:
        return {Cause::Kind::TimedOut, "the connection to " + where + " was not accepted"};
    case WSAENETUNREACH: return {Cause::Kind::Unreachable, "the network of " + where + " cannot be reached"};
    case WSAEHOSTUNREACH: return {Cause::Kind::Unreachable, "the host " + AddressText(address) + " cannot be reached"};
    default: return {Cause::Kind::Unreachable, "cannot connect to " + where + " (socket error " + std::to_string(error) + ")"};
    }
}

// What the peer said to a Session Initiate, once connected.
Cause WhySessionRefused(SOCKET s, std::uint32_t timeoutMs) {
    using namespace xt::busdtm;
    BYTE request[kSessionInitiateSize];
    WriteSessionInitiate(request);
    WriteBigEndian16(request + 4, 1);
    const auto deadline = net::DeadlineAfter(timeoutMs);
    if (net::SendBefore(s, request, sizeof request, deadline) != static_cast<int>(sizeof request))
        return {Cause::Kind::Closed, "the connection was closed before the session request could be sent"};
    BYTE header[kHartIpHeaderSize] = {};
    const int first = net::RecvExactBefore(s, header, 1, deadline);
    if (first == 0) return {Cause::Kind::Closed, "the peer closed the connection without answering the session request"};
    if (first < 0) return {Cause::Kind::TimedOut, "connected, but the session request went unanswered"};
    const bool whole = net::RecvExactBefore(s, header + 1, kHartIpHeaderSize - 1, deadline) > 0;
    const WORD count = ByteCountOf(header);
    if (!whole || header[0] != kHartIpVersion || header[1] != kHartIpResponse || header[2] != kMsgSessionInitiate ||
        count < kHartIpHeaderSize || count > kHartIpBufferSize)
        return {Cause::Kind::NotHartIp, "not HART-IP: the peer answered with other bytes (its first bytes: " +
                                            Hex(header, whole ? sizeof header : 1) + ")"};
    if (header[3] != 0)
        return {Cause::Kind::SessionRefused, "the controller refused the session (status " + std::to_string(header[3]) + ")"};
    return {Cause::Kind::TimedOut, "the session opened, but the gateway identity read (command 0) went unanswered"};
}

}  // namespace

std::string ResponseCodeCause(std::uint8_t command, std::uint8_t code) {
    std::string meaning = ResponseCodeText(code);  // "response code 64 (command not implemented)"
    if (const auto open = meaning.find(" ("); open != std::string::npos && meaning.back() == ')')
        meaning = meaning.substr(0, open) + ", " + meaning.substr(open + 2, meaning.size() - open - 3);
    std::string text = "the controller answered " + GatewayCommandText(command) + " with " + meaning;
    if (code == kNotImplemented && (command == 0 || command == 77 || command == 87 || command == kCardReadCommand))
        text += ": a HART-IP server, but not a Kestro 7300 gateway";
    return text;
}

Cause WhyNoSession(std::uint32_t address, std::uint16_t port, std::uint32_t timeoutMs) {
    const SOCKET s = net::OpenTcpSocket();
    if (s == INVALID_SOCKET)
        return {Cause::Kind::Unreachable, "cannot open a socket (socket error " + std::to_string(WSAGetLastError()) + ")"};
    Cause why;
    if (!net::ConnectBefore(s, address, port, net::DeadlineAfter(timeoutMs)))
        why = WhyNotConnected(WSAGetLastError(), address, port);
    else why = WhySessionRefused(s, timeoutMs);
    closesocket(s);
    return why;
}

Cause WhyControllerUnusable(std::uint32_t address, std::uint16_t port, std::uint32_t timeoutMs) {
    COrvelHartServer link;
    if (!link.Connect(address, port, timeoutMs, nullptr)) return WhyNoSession(address, port, timeoutMs);
    CControllerIoCards cards;
    Cause why;
    if (!cards.ReadIoCardConfig(link)) {
        const int code = link.LastResponseCode();
        if (code > 0) why = {Cause::Kind::ResponseCode, ResponseCodeCause(kCardReadCommand, static_cast<std::uint8_t>(code))};
        else if (code == 0)
            why = {Cause::Kind::Unreadable, "the controller's answer to " + GatewayCommandText(kCardReadCommand) +
                                                " is not a card list"};
        else why = {Cause::Kind::TimedOut, GatewayCommandText(kCardReadCommand) + " went unanswered"};
    }
    if (link.IsSessionOpen()) link.Disconnect();
    return why;
}

}  // namespace xt::frame
