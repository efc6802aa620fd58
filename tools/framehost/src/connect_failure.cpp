#include "connect_failure.h"

#include <algorithm>
#include <cctype>

namespace xt::frameprogram {
namespace {

// Whether the device DTM was answered as the channel answers a connect whose commands to the device
// brought no identity: a "noConnection" communication error described "connecting failed".
bool CommandsFailed(const std::string& why) {
    return why.find("\"noConnection\"") != std::string::npos && why.find("connecting failed") != std::string::npos;
}

// Whether the text names the polling address (and not one that starts with its digits).
bool Names(const std::string& text, BYTE poll) {
    const std::string named = "polling address " + std::to_string(poll);
    for (std::size_t at = text.find(named); at != std::string::npos; at = text.find(named, at + 1)) {
        const std::size_t after = at + named.size();
        if (after == text.size() || !std::isdigit(static_cast<unsigned char>(text[after]))) return true;
    }
    return false;
}

}  // namespace

bool NoAnswerThroughTheController(const std::string& why) {
    return why.find("\"noConnection\"") != std::string::npos &&
           why.find("no answer through the controller") != std::string::npos;
}

std::string ConnectFailure(const std::string& why, BYTE poll, const ModuleDevices& m, std::size_t channel,
                           BYTE scanTo) {
    if (!CommandsFailed(why)) return why;
    const std::string address = std::to_string(poll);
    const std::string answered = "; the channel answered " + why + ")";
    // The connect asks command 0 and, of a device the channel does not list, its tags.
    if (poll > scanTo)
        return "no field device at polling address " + address + " answered the connect's commands (the scan did "
               "not ask " + address + answered;
    const auto& found = m.found[channel];
    const auto& told = m.unlisted[channel];
    if (std::any_of(found.begin(), found.end(), [&](const auto& d) { return d.pollAddress == poll; }) ||
        std::any_of(told.begin(), told.end(), [&](const std::string& t) { return Names(t, poll); }))
        return why;
    return "no field device answered at polling address " + address + " (the scan found none there either" + answered;
}

}  // namespace xt::frameprogram
