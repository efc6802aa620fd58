/*
 * Builds the account of an answer still delayed after the last poll, and merges the accounts of
 * two sends into one by parsing that text back. Writer and parser share the phrases below: wording
 * changed on one side alone makes the split fail, and the merge then returns nullopt.
 */
#include "delayedpolls.h"

#include <string_view>

#include "failureparts.h"

namespace xt::busdtm {
namespace {

constexpr std::string_view kHead = "the controller still delayed its answer to ";
constexpr std::string_view kAfter = " after ";
constexpr std::string_view kPolls = " polls ";
constexpr std::string_view kResponseCode = " (response code ";

// A StillDelayedText taken apart: "... to X after " | 120 | " polls 500 ms apart" | " (response
// code 34, delayed response)...".
struct StillDelayed {
    std::string request;  // up to and with " after "
    unsigned polls = 0;
    std::string pace;
    std::string rest;
};

std::optional<StillDelayed> Split(const std::string& text) {
    if (!text.starts_with(kHead)) return std::nullopt;
    const std::size_t polls = text.find(kPolls, kHead.size());
    // The last " after " before the count is taken, so a request whose own text holds that word
    // stays whole.
    const std::size_t after = polls == std::string::npos ? polls : text.rfind(kAfter, polls);
    const std::size_t code = polls == std::string::npos ? polls : text.find(kResponseCode, polls);
    if (code == std::string::npos || after == std::string::npos || after < kHead.size()) return std::nullopt;
    const std::size_t count = after + kAfter.size();
    const std::string digits = text.substr(count, polls - count);
    // Nine digits at most keep stoul from throwing, and the sum of two counts, 1999999998 at most,
    // within a 32-bit unsigned.
    if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return StillDelayed{text.substr(0, count), static_cast<unsigned>(std::stoul(digits)),
                        text.substr(polls, code - polls), text.substr(code)};
}

}  // namespace

std::string StillDelayedText(const std::string& request, unsigned polls, DWORD pollMs, int responseCode) {
    return std::string(kHead) + request + std::string(kAfter) + std::to_string(polls) + std::string(kPolls) +
           std::to_string(pollMs) + " ms apart" + std::string(kResponseCode) + std::to_string(responseCode) +
           ", delayed response)";
}

std::optional<std::string> StillDelayedOnBothSends(const std::string& first, const std::string& second,
                                                   ULONGLONG firstSendToGiveUpMs) {
    const std::optional<StillDelayed> a = Split(first);
    const std::optional<StillDelayed> b = Split(second);
    // A first send given up ("... delayed response) when ...") was not followed by a second.
    if (!a || !b || a->request != b->request || a->pace != b->pace || a->rest.find(')') + 1 != a->rest.size())
        return std::nullopt;
    // Request and pace are equal by now, so 120 and 120 polls become 240; the tail is the second
    // send's, with its response code and any reason for giving up.
    return b->request + std::to_string(a->polls + b->polls) + b->pace + ", on two sends over " +
           SecondsText(firstSendToGiveUpMs) + b->rest;
}

}  // namespace xt::busdtm
