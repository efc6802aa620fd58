/*
 * Finds out, after a failure, which step failed and says so in a sentence. A failed connection is
 * tried again step by step on a plain socket, since the link reports only that it failed. A failed
 * command is explained from the link's last response code, and the plain socket is used again only
 * if the connection was lost.
 */
#include "diagnosis.h"

#include "describe.h"
#include "hartipmessage.h"
#include "iocardconfig.h"
#include "orvelhartserver.h"
#include "platform/sockets.h"

namespace xt::demo {
namespace {

constexpr BYTE kHartIpResponse = 1;

std::string Ms(std::uint32_t timeoutMs) { return std::to_string(timeoutMs) + " ms"; }

std::string WhyNotConnected(int error, std::uint32_t timeoutMs) {
    switch (error) {
        case WSAECONNREFUSED: return "connection refused (nothing listens on that port)";
        case WSAETIMEDOUT:
            return "no answer within the time-out of " + Ms(timeoutMs) + " (the connection was not accepted)";
        case WSAENETUNREACH: return "the network cannot be reached";
        case WSAEHOSTUNREACH: return "the host cannot be reached";
        default: return "cannot connect (socket error " + std::to_string(error) + ")";
    }
}

// What the peer said to a Session Initiate, once connected.
std::string WhySessionRefused(SOCKET s, std::uint32_t timeoutMs) {
    using namespace xt::busdtm;
    BYTE request[kSessionInitiateSize];
    WriteSessionInitiate(request);
    // Bytes 4 and 5 of a HART-IP header are the sequence number.
    WriteBigEndian16(request + 4, 1);
    // One deadline covers the send and both reads, so the whole exchange stays within a single
    // time-out.
    const auto deadline = net::DeadlineAfter(timeoutMs);
    if (net::SendBefore(s, request, sizeof request, deadline) != static_cast<int>(sizeof request))
        return "the connection was closed before the session request could be sent";
    BYTE header[kHartIpHeaderSize] = {};
    // The first byte is read alone to tell a peer that closed (0) from one that stays silent
    // (negative).
    const int first = net::RecvExactBefore(s, header, 1, deadline);
    if (first == 0) return "the peer closed the connection without answering the session request";
    if (first < 0) return "connected, but no answer within the time-out of " + Ms(timeoutMs);
    const bool whole = net::RecvExactBefore(s, header + 1, kHartIpHeaderSize - 1, deadline) > 0;
    const WORD count = ByteCountOf(header);
    // `whole` has to be tested first: after a partial read the other fields are not reliable, and
    // the text then shows just the one byte that surely arrived.
    if (!whole || header[0] != kHartIpVersion || header[1] != kHartIpResponse || header[2] != kMsgSessionInitiate ||
        count < kHartIpHeaderSize || count > kHartIpBufferSize)
        return "the peer answered, but not with HART-IP (its first bytes: " + Hex(header, whole ? sizeof header : 1) +
               ")";
    if (header[3] != 0) return "the controller refused the session (status " + std::to_string(header[3]) + ")";
    // Found by elimination: the session opens here, so the caller's failure is put down to the
    // step after it.
    return "the controller accepted the session but did not tell the gateway's identity (command 0)";
}

}  // namespace

// Connecting and the session request each get a deadline of their own, so this can take about
// twice `timeoutMs`.
std::string WhyNoSession(std::uint32_t address, std::uint16_t port, std::uint32_t timeoutMs) {
    const SOCKET s = net::OpenTcpSocket();
    if (s == INVALID_SOCKET) return "cannot open a socket (socket error " + std::to_string(WSAGetLastError()) + ")";
    std::string why;
    if (!net::ConnectBefore(s, address, port, net::DeadlineAfter(timeoutMs)))
        why = WhyNotConnected(WSAGetLastError(), timeoutMs);
    else why = WhySessionRefused(s, timeoutMs);
    // Closed only after the reason is built, because closing could overwrite the last socket
    // error.
    closesocket(s);
    return why;
}

std::string WhyCommandFailed(const COrvelHartServer& link, std::uint32_t address, std::uint16_t port,
                             std::uint32_t timeoutMs, const char* unreadable) {
    // Above 0 is the gateway's refusal, and 0 is success with data the caller could not use,
    // described by `unreadable`. A negative value means no response code, so the state of the
    // connection decides.
    const int code = link.LastResponseCode();
    if (code > 0) return "the gateway answered with " + ResponseCodeText(static_cast<std::uint8_t>(code));
    if (code == 0) return unreadable;
    if (link.IsConnectionLost())
        return "the connection was lost and could not be opened again: " + WhyNoSession(address, port, timeoutMs);
    return "no answer within the time-out of " + Ms(timeoutMs);
}

// An empty result means that the controller can be used: the session opened and the card list was
// read.
std::string WhyControllerUnusable(std::uint32_t address, std::uint16_t port, std::uint32_t timeoutMs) {
    COrvelHartServer link;
    if (!link.Connect(address, port, timeoutMs, nullptr)) return WhyNoSession(address, port, timeoutMs);
    CControllerIoCards cards;
    std::string why;
    if (!cards.ReadIoCardConfig(link))
        why = "the I/O card configuration cannot be read: " +
              WhyCommandFailed(link, address, port, timeoutMs, "the answer is not a card list");
    // The failed read may have lost the session, hence the test.
    if (link.IsSessionOpen()) link.Disconnect();
    return why;
}

}  // namespace xt::demo
