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
constexpr std::string_view kCloseUnanswered = "the session's close went unanswered for ";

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

// The sends of one request in a row from parts[from] on, each the same part as parts[from] and
// each perhaps followed by its session's close left unanswered: how many parts they take, and the
// waits of the closes.
struct Sends {
    std::size_t count = 0;
    std::size_t parts = 0;
    std::vector<std::string> closes;
};
Sends SendsFrom(const std::vector<std::string>& parts, std::size_t from,
                bool (*same)(const std::string&, const std::string&)) {
    Sends sends;
    for (std::size_t at = from; at < parts.size() && same(parts[from], parts[at]);) {
        ++sends.count;
        ++at;
        std::string wait;
        if (at < parts.size() && UnansweredClose(parts[at], &wait)) {
            sends.closes.push_back(wait);
            ++at;
        }
        sends.parts = at - from;
    }
    return sends;
}

bool SamePart(const std::string& a, const std::string& b) { return a == b; }

bool SameCloseOfTheSession(const std::string& a, const std::string& b) {
    return SameButSilence(SplitAtSilence(a), SplitAtSilence(b));
}

// ", each time followed by 2.0 s for the session's close, which went unanswered too", after the
// time-outs of `timedOut` sends: the seconds that make the waits told add up to the request's.
std::string ClosesText(const std::vector<std::string>& closes, std::size_t timedOut) {
    if (closes.empty()) return {};
    // Built front to back: g++ 12 warns of an overlap, wrongly, on a text prepended to a temporary.
    std::string text = ",";
    if (closes.size() != timedOut) {
        text += ' ';
        text += Times(closes.size());
    } else if (timedOut != 1) {
        text += " each time";
    }
    text += " followed by ";
    text += SilencesText(closes);
    text += " for the session's close, which went unanswered too";
    return text;
}

}  // namespace

std::string UnansweredCloseText(DWORD waitMs) { return std::string(kCloseUnanswered) + SecondsText(waitMs); }

bool UnansweredClose(const std::string& part, std::string* wait) {
    if (!part.starts_with(kCloseUnanswered)) return false;
    if (wait) *wait = part.substr(kCloseUnanswered.size());
    return true;
}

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
        if (UnansweredClose(parts[i])) {
            // A close after a send told alone, or after another failure: it adds to no waits told.
            i += used;
            continue;
        }
        if (PlainUnanswered(parts[i], &what)) {
            const Sends timedOut = SendsFrom(parts, i, SamePart);
            const std::size_t next = i + timedOut.parts;
            const std::string givenUpHead = what + std::string(kUnanswered) + " for ";
            const bool givenUp = next < parts.size() && parts[next].starts_with(givenUpHead);
            const std::size_t sends = timedOut.count + (givenUp ? 1 : 0);
            used = timedOut.parts;
            if (sends > 1) {
                part = what + std::string(kUnanswered) + " " + Times(sends) + ", on " + Count(sends) +
                       " sessions in turn" +
                       (givenUp ? ": " + Times(timedOut.count) + " for the time-out of " + SecondsText(timeoutMs) +
                                      ClosesText(timedOut.closes, timedOut.count) + ", then for " +
                                      parts[next].substr(givenUpHead.size())
                                : ", each for the time-out of " + SecondsText(timeoutMs) +
                                      ClosesText(timedOut.closes, timedOut.count));
                used += givenUp ? 1 : 0;
            }
        } else if (EndedItsSession(parts[i])) {
            // Each send measured the silence the close came after: the same close of the same
            // request is told once whatever each measured, with the silences as they were.
            const Sends closed = SendsFrom(parts, i, SameCloseOfTheSession);
            used = closed.parts;
            if (closed.count > 1) {
                std::vector<std::string> silences;
                for (std::size_t at = i; at < i + closed.parts; ++at)
                    if (!UnansweredClose(parts[at])) silences.push_back(SplitAtSilence(parts[at]).silence);
                const SilenceSplit first = SplitAtSilence(parts[i]);
                part = first.before + SilencesText(silences) + first.after;
                // The count goes after the request the peer did not answer: "... answering X (command
                // 77) 3 times, on three sessions in turn, once ...".
                const std::size_t named = part.find(kInsteadOfAnswering) + kInsteadOfAnswering.size();
                std::string count = " ";
                count += Times(closed.count);
                count += ", on ";
                count += Count(closed.count);
                count += " sessions in turn";
                part.insert(NameEnd(part, named), count);
            }
        }
        told += (told.empty() ? "" : std::string(kThen)) + part;
        i += used;
    }
    return told;
}

}  // namespace xt::busdtm
