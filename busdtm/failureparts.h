// The failures one request met, in the order they came, each told once and joined as "A; then B":
// the one that started it (a reset that closed the session, say) stays named when what followed
// (the new session that could not be started) fails too. The link writes its failures so; whoever
// reads them takes them apart the same way.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace xt::busdtm {

inline constexpr std::string_view kThen = "; then ";

// The head of the account of a request the link was lost with, as the gateway channel tells it:
// what follows is what the request met on its way there.
inline constexpr std::string_view kLostWithTheLink = "the connection to the controller is lost: ";

// A wait a failure names: "1.5 s".
inline std::string SecondsText(unsigned long long ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(ms) / 1000.0);
    return text;
}

// The parts of a failure text, in order; none for the empty text.
inline std::vector<std::string> FailureParts(const std::string& text) {
    std::vector<std::string> parts;
    for (std::size_t at = 0; !text.empty();) {
        const std::size_t end = text.find(kThen, at);
        parts.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos) break;
        at = end + kThen.size();
    }
    return parts;
}

}  // namespace xt::busdtm
