#include "diagnosis.h"

#include <cstdio>

#include "describe.h"
#include "failureparts.h"
#include "framehost/giving_up_heads.h"
#include "iocardconfig.h"
#include "orvelhartserver.h"
#include "requestnames.h"

namespace xt::frame {
namespace {

constexpr BYTE kCardReadCommand = 128;
constexpr BYTE kNotImplemented = 64;
constexpr BYTE kDeviceCommand = 77;
constexpr const char* kNotTheGateway = ": a HART-IP server, but not a Kestro 7300 gateway";

// What the texts of the link say when an answer did not come within the time-out.
bool TellsOfATimeOut(const std::string& text) {
    return text.find("went unanswered") != std::string::npos || text.find("was not accepted") != std::string::npos ||
           text.find("still delayed") != std::string::npos;
}

// The number that ends `text` after `head`, when it does.
std::optional<unsigned> NumberAfter(const std::string& text, const std::string& head) {
    const auto at = text.rfind(head);
    if (at == std::string::npos) return std::nullopt;
    const std::string digits = text.substr(at + head.size());
    if (digits.empty() || digits.size() > 3 || digits.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const unsigned value = static_cast<unsigned>(std::stoul(digits));
    return value <= 255 ? std::optional<unsigned>(value) : std::nullopt;
}

constexpr std::string_view kAnswered = "the controller answered ";
constexpr std::string_view kWithCode = " with response code ";
// Joins the last try of an account, told first, to the tries before it.
constexpr std::string_view kBeforeIt = "; before it, ";

// "the controller answered " + request + " with response code 64, command not implemented", and
// where a command the session start needs is not implemented, that the server is not the gateway.
std::string AnsweredWith(const std::string& request, std::uint8_t command, std::uint8_t code) {
    std::string meaning = ResponseCodeText(code);  // "response code 64 (command not implemented)"
    if (const auto open = meaning.find(" ("); open != std::string::npos && meaning.back() == ')')
        meaning = meaning.substr(0, open) + ", " + meaning.substr(open + 2, meaning.size() - open - 3);
    std::string text = std::string(kAnswered) + request + " with " + meaning;
    // The session start needs these two: a server that lacks one never served as the gateway. The
    // master mode it does not need (the DTM goes online without it), so its refusal says nothing of
    // the server; command 77 refused so says it only where the scan found no device
    // (GatewayRefusalTheDtmTold).
    if (code == kNotImplemented && (command == 0 || command == kCardReadCommand)) text += kNotTheGateway;
    return text;
}

// "the controller answered ... (command 128) with response code 64", named with its meaning; none
// for another failure. The request keeps its name; the code is the answer to the gateway's
// command, which ends the name: "(command 3, carried in the gateway's command 77)".
std::optional<std::string> ResponseCodeNamed(const std::string& failure) {
    if (!failure.starts_with(kAnswered)) return std::nullopt;
    const auto code = NumberAfter(failure, std::string(kWithCode));
    if (!code) return std::nullopt;
    const std::string request = failure.substr(kAnswered.size(), failure.rfind(kWithCode) - kAnswered.size());
    if (!request.ends_with(')')) return std::nullopt;
    const auto command = NumberAfter(request.substr(0, request.size() - 1), "command ");
    if (!command) return std::nullopt;
    return AnsweredWith(request, static_cast<std::uint8_t>(*command), static_cast<std::uint8_t>(*code));
}

// How the failures of a request are told: by its last try first, which ended the request ("B;
// before it, A"), or in the order they came, as what a request met on its way to a controller that
// was lost with it is told after the loss.
enum class Order { LastTryFirst, AsTheyCame };

// Each failure of the text ("A; then B") a response code ended is named with the code's meaning.
// The last failure is the one that ended the request: a time-out on the way to an answer (a
// refusal, say) did not end it.
Cause Classified(const std::string& text, Order order = Order::LastTryFirst) {
    if (text.empty()) return {Cause::Kind::Other, "the communication DTM's session start failed"};
    const std::vector<std::string> parts = xt::busdtm::FailureParts(text);
    std::vector<std::string> named;
    for (const std::string& part : parts) named.push_back(ResponseCodeNamed(part).value_or(part));
    const auto joined = [&](std::size_t from, std::size_t to) {
        std::string text;
        for (std::size_t i = from; i < to; ++i) text += (i == from ? "" : std::string(xt::busdtm::kThen)) + named[i];
        return text;
    };
    const std::size_t last = named.size() - 1;
    const std::string told = order == Order::LastTryFirst && last > 0
                                 ? joined(last, named.size()) + std::string(kBeforeIt) + joined(0, last)
                                 : joined(0, named.size());
    return {TellsOfATimeOut(parts.back()) ? Cause::Kind::TimedOut : Cause::Kind::Other, told};
}

}  // namespace

std::string ResponseCodeCause(std::uint8_t command, std::uint8_t code) {
    return AnsweredWith(GatewayCommandText(command), command, code);
}

std::string AnswerTimeOutText(std::uint32_t timeoutMs) {
    char text[64];
    std::snprintf(text, sizeof text, "a time-out of %.1f s for each answer", timeoutMs / 1000.0);
    return text;
}

std::string RunLineOfTold(const std::string& dtmError) {
    constexpr std::string_view kMasterModeHead = "unable to set master mode: ";
    if (!dtmError.starts_with(kMasterModeHead)) return dtmError;
    const std::string account = dtmError.substr(kMasterModeHead.size());
    const std::vector<std::string> parts = xt::busdtm::FailureParts(account);
    // Only a refusal ends with an answer that says what became of the write.
    if (parts.empty() || !ResponseCodeNamed(parts.back())) return dtmError;
    return std::string(kMasterModeHead) + Classified(account, Order::AsTheyCame).text +
           ": the controller keeps the master mode it has, and the run goes on";
}

Cause ClassifiedCause(const std::string& dtmError) { return Classified(dtmError, Order::AsTheyCame); }

bool TellsOfADeviceCommand(const std::string& dtmError) {
    if (LostWithTheLink(dtmError)) return false;
    return dtmError.find(xt::busdtm::kDeviceCommandHead) != std::string::npos ||
           dtmError.starts_with(std::string(kAnswered) + "command ");
}

std::optional<std::string> LostWithTheLink(const std::string& dtmError) {
    if (!dtmError.starts_with(xt::busdtm::kLostWithTheLink)) return std::nullopt;
    return dtmError.substr(xt::busdtm::kLostWithTheLink.size());
}

std::string LastTryFirst(const std::string& account) { return Classified(account).text; }

bool LastTryAnsweredByTheController(const std::string& account) {
    const std::vector<std::string> parts = xt::busdtm::FailureParts(account);
    return !parts.empty() && parts.back().starts_with(kAnswered);
}

std::optional<Cause> CauseTheDtmLearnt(const std::vector<std::string>& dtmErrors) {
    for (std::string_view head : kGivingUpHeads)
        for (const std::string& error : dtmErrors)
            if (error.starts_with(head) && error.size() > head.size()) {
                // What a request met on its way to a controller lost with it is told after the loss,
                // in the order it came; any other account by the last try, which ended the request.
                const bool lost = head.find("the connection to the controller is lost") != std::string_view::npos;
                Cause cause = Classified(error.substr(head.size()), lost ? Order::AsTheyCame : Order::LastTryFirst);
                cause.lost = lost;
                return cause;
            }
    return std::nullopt;
}

std::optional<std::string> GatewayRefusalTheDtmTold(const std::vector<std::string>& dtmErrors) {
    // Other codes refuse one device's command; "not implemented", the gateway's answer to the
    // command 77 that carried it, refuses every device's.
    const std::string refused =
        std::to_string(kDeviceCommand) + ")" + std::string(kWithCode) + std::to_string(kNotImplemented);
    for (const std::string& error : dtmErrors)
        if (error.starts_with(std::string(kAnswered) + std::string(xt::busdtm::kDeviceCommandHead)) &&
            error.ends_with(refused) && error.find(xt::busdtm::kThen) == std::string::npos)
            return Classified(error).text + kNotTheGateway;
    return std::nullopt;
}

Cause WhyControllerUnusable(std::uint32_t address, std::uint16_t port, std::uint32_t timeoutMs) {
    COrvelHartServer link;
    // The link names the step its session start failed at: no second connection is needed.
    if (!link.Connect(address, port, timeoutMs, nullptr)) return Classified(link.LastFailure());
    CControllerIoCards cards;
    Cause why;
    if (!cards.ReadIoCardConfig(link)) why = Classified(cards.LastProblem());
    if (link.IsSessionOpen()) link.Disconnect();
    return why;
}

}  // namespace xt::frame
