// Why the demo's steps failed, in words a person at the plant can act on.
#pragma once

#include <cstdint>
#include <string>

class COrvelHartServer;

namespace xt::demo {

// Why no HART-IP session could be opened with the controller, found by going through the start of
// one step by step on a connection of its own: connection refused, no answer within the
// time-out, a peer that answers but not with HART-IP, a session the controller refuses.
std::string WhyNoSession(std::uint32_t address, std::uint16_t port, std::uint32_t timeoutMs);

// Why a controller command over the link failed: the gateway's response code with its meaning,
// or no answer within the time-out (when the link was lost, why it could not be opened again).
// `unreadable` says what an answer with response code 0 that the caller could not use means.
std::string WhyCommandFailed(const COrvelHartServer& link, std::uint32_t address, std::uint16_t port,
                             std::uint32_t timeoutMs, const char* unreadable);

// Why a controller cannot be used, found on a session of its own: no session (as WhyNoSession),
// or the card list (command 128) refused or left unanswered; "" when both work now.
std::string WhyControllerUnusable(std::uint32_t address, std::uint16_t port, std::uint32_t timeoutMs);

}  // namespace xt::demo
