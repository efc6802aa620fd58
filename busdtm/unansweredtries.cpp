#include "unansweredtries.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "failureparts.h"

namespace xt::busdtm {
namespace {

constexpr std::string_view kUnanswered = " went unanswered";
constexpr std::string_view kInsteadOfAnswering = " instead of answering ";

// "once", "twice", "3 times".
std::string Times(std::size_t n) {
    if (n == 1) return "once";
    if (n == 2) return "twice";
    return std::to_string(n) + " times";
}

// "two", "three", ... as a count of sessions.
std::string Count(std::size_t n) {
    static constexpr const char* kWords[] = {"no", "one", "two", "three", "four", "five", "six"};
    return n < std::size(kWords) ? kWords[n] : std::to_string(n);
}

}  // namespace

bool PlainUnanswered(const std::string& part, std::string* what) {
    // A session start's own steps ("connected, but the session request went unanswered") are not a
    // request sent again.
    if (!part.ends_with(kUnanswered) || part.size() == kUnanswered.size() || part.find(", but ") != std::string::npos)
        return false;
    if (what) *what = part.substr(0, part.size() - kUnanswered.size());
    return true;
}

bool EndedItsSession(const std::string& part) {
    return PlainUnanswered(part) || part.find(kInsteadOfAnswering) != std::string::npos;
}

std::string UnansweredTriesTold(const std::string& account, DWORD timeoutMs) {
    const std::vector<std::string> parts = FailureParts(account);
    std::string told;
    for (std::size_t i = 0; i < parts.size();) {
        std::string part = parts[i];
        std::size_t used = 1;
        std::string what;
        if (PlainUnanswered(parts[i], &what)) {
            std::size_t timedOut = 1;
            while (i + timedOut < parts.size() && parts[i + timedOut] == parts[i]) ++timedOut;
            const std::string givenUpHead = what + std::string(kUnanswered) + " for ";
            const bool givenUp = i + timedOut < parts.size() && parts[i + timedOut].starts_with(givenUpHead);
            const std::size_t sends = timedOut + (givenUp ? 1 : 0);
            if (sends > 1) {
                part = what + std::string(kUnanswered) + " " + Times(sends) + ", on " + Count(sends) +
                       " sessions in turn" +
                       (givenUp ? ": " + Times(timedOut) + " for the time-out of " + SecondsText(timeoutMs) +
                                      ", then for " + parts[i + timedOut].substr(givenUpHead.size())
                                : ", each for the time-out of " + SecondsText(timeoutMs));
                used = sends;
            }
        } else if (EndedItsSession(parts[i])) {
            std::size_t sends = 1;
            while (i + sends < parts.size() && parts[i + sends] == parts[i]) ++sends;
            if (sends > 1) {
                // The count goes after the request the peer did not answer: "... answering X (command
                // 77) 3 times, on three sessions in turn, once ...".
                const std::size_t named = part.find(kInsteadOfAnswering) + kInsteadOfAnswering.size();
                // A request without a command number ("the session request") ends at the next clause.
                const std::size_t closed = part.find(')', named);
                const std::size_t clause = std::min(part.find(',', named), part.size());
                const std::size_t at = closed < clause ? closed + 1 : clause;
                std::string count = " ";
                count += Times(sends);
                count += ", on ";
                count += Count(sends);
                count += " sessions in turn";
                part.insert(at, count);
                used = sends;
            }
        }
        told += (told.empty() ? "" : std::string(kThen)) + part;
        i += used;
    }
    return told;
}

}  // namespace xt::busdtm
