/*
 * Turns an address given as text into host and port, resolves the host to a packed IPv4 number and
 * writes such a number out in dotted form. The packing and the printing share one byte order, so
 * they must change together.
 */
#include "endpoint.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

#include "cli/arguments.h"

namespace xt::frame {

Endpoint ParseEndpoint(std::string_view option, std::string_view text) {
    const auto colon = text.rfind(':');
    // A colon at index 0 means an empty host, as in ":80".
    if (colon == std::string_view::npos || colon == 0)
        throw cli::UsageError(std::string(option) + ": \"" + std::string(text) + "\" is not HOST:PORT");
    Endpoint e;
    e.host = std::string(text.substr(0, colon));
    e.port = static_cast<std::uint16_t>(
        cli::NumberIn(std::string(option) + " port", std::string(text.substr(colon + 1)), 1, 65535));
    return e;
}

std::optional<std::uint32_t> LookUpIpv4(const std::string& host, std::string& error) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (const int status = ::getaddrinfo(host.c_str(), nullptr, &hints, &found); status != 0) {
        error = ::gai_strerror(status);
        return std::nullopt;
    }
    std::uint8_t octets[4];
    // Only the first address found is used; its bytes are in network order, first octet first.
    std::memcpy(octets, &reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr, sizeof octets);
    ::freeaddrinfo(found);
    return octets[0] | (std::uint32_t{octets[1]} << 8) | (std::uint32_t{octets[2]} << 16) |
           (std::uint32_t{octets[3]} << 24);
}

std::string AddressText(std::uint32_t a) {
    return std::to_string(a & 0xFF) + "." + std::to_string((a >> 8) & 0xFF) + "." + std::to_string((a >> 16) & 0xFF) +
           "." + std::to_string(a >> 24);
}

}  // namespace xt::frame
