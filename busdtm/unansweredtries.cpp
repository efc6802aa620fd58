#include "unansweredtries.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "failureparts.h"
#include "silencetext.h"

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

// Two failures that differ at most in the silence each measured.
bool SameButSilence(const SilenceSplit& a, const SilenceSplit& b) {
    return a.before == b.before && a.after == b.after && a.silence.empty() == b.silence.empty();
}

// Where the name of a request that starts at `from` ends: at the next clause, a comma outside the
// parenthesis that may name its command ("(command 3, carried in the gateway's command 77)"), or at
// the end. A request without a command number ("the session request") ends at its next clause too.
std::size_t NameEnd(const std::string& part, std::size_t from) {
    int depth = 0;
    for (std::size_t at = from; at < part.size(); ++at) {
        if (part[at] == '(') ++depth;
        else if (part[at] == ')' && depth > 0) --depth;
        else if (part[at] == ',' && depth == 0) return at;
    }
    return part.size();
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
            // Each send measured the silence the close came after: the same close of the same
            // request is told once whatever each measured, with the silences as they were.
            const SilenceSplit first = SplitAtSilence(parts[i]);
            std::vector<std::string> silences{first.silence};
            while (i + silences.size() < parts.size()) {
                const SilenceSplit next = SplitAtSilence(parts[i + silences.size()]);
                if (!SameButSilence(first, next)) break;
                silences.push_back(next.silence);
            }
            const std::size_t sends = silences.size();
            if (sends > 1) {
                part = first.before + SilencesText(silences) + first.after;
                // The count goes after the request the peer did not answer: "... answering X (command
                // 77) 3 times, on three sessions in turn, once ...".
                const std::size_t named = part.find(kInsteadOfAnswering) + kInsteadOfAnswering.size();
                std::string count = " ";
                count += Times(sends);
                count += ", on ";
                count += Count(sends);
                count += " sessions in turn";
                part.insert(NameEnd(part, named), count);
                used = sends;
            }
        }
        told += (told.empty() ? "" : std::string(kThen)) + part;
        i += used;
    }
    return told;
}

}  // namespace xt::busdtm
