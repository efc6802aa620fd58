/*
 * Writes the silence before a session's close into a failure text and reads it back out of one.
 * SilentPastGrantText sets two durations between fixed phrases, SplitAtSilence finds the same
 * phrases and cuts out the first duration, and SilencesText folds several such durations into one
 * value or a range.
 */
#include "silencetext.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "failureparts.h"

namespace xt::busdtm {
namespace {

// Writer and reader share this phrase and kPast, so a change of wording keeps SplitAtSilence
// working.
constexpr std::string_view kSilentFor = ", once the session had been silent for ";
constexpr std::string_view kPast = ", past the ";
constexpr std::string_view kMs = " ms";
constexpr std::string_view kS = " s";

// A DurationText back in milliseconds, for the order of several: the tenths it kept are enough.
double DurationMs(const std::string& text) {
    const double value = std::strtod(text.c_str(), nullptr);
    // strtod stops at the unit: "900 ms" gives 900 and "1.1 s" gives 1100, so the two compare in
    // the right order.
    return text.ends_with(kMs) ? value : value * 1000.0;
}

}  // namespace

std::string DurationText(ULONGLONG ms) { return ms < 1000 ? std::to_string(ms) + std::string(kMs) : SecondsText(ms); }

std::string SilentPastGrantText(ULONGLONG silentMs, DWORD grantedMs) {
    return std::string(kSilentFor) + DurationText(silentMs) + std::string(kPast) + DurationText(grantedMs) +
           " of inactivity the controller granted";
}

SilenceSplit SplitAtSilence(const std::string& failure) {
    const std::size_t head = failure.find(kSilentFor);
    // A phrase not found passes npos down to the test below, which then returns the whole failure
    // as before.
    const std::size_t from = head == std::string::npos ? head : head + kSilentFor.size();
    const std::size_t to = from == std::string::npos ? from : failure.find(kPast, from);
    if (to == std::string::npos) return {failure, {}, {}};
    return {failure.substr(0, from), failure.substr(from, to - from), failure.substr(to)};
}

std::string SilencesText(const std::vector<std::string>& silences) {
    if (silences.empty()) return {};
    const auto shorter = [](const std::string& a, const std::string& b) { return DurationMs(a) < DurationMs(b); };
    const std::string& least = *std::min_element(silences.begin(), silences.end(), shorter);
    const std::string& most = *std::max_element(silences.begin(), silences.end(), shorter);
    if (least == most) return least;
    // One unit is named once, after the range.
    const std::string_view unit = least.ends_with(kMs) ? kMs : kS;
    // The space in kS keeps "900 ms" from passing for seconds.
    if (most.ends_with(unit)) return least.substr(0, least.size() - unit.size()) + " to " + most;
    return least + " to " + most;
}

}  // namespace xt::busdtm
