// How an account tells the silence after which the controller closed a session on its inactivity
// timer: ", once the session had been silent for 2.0 s, past the 2.0 s of inactivity the
// controller granted". The link writes it at the end of a failure; the account of one request sent
// on session after session (unansweredtries.h) finds it there again, since each send measured a
// silence of its own and the closes are told once all the same.
#pragma once

#include <string>
#include <vector>

#include "platform/types.h"

namespace xt::busdtm {

// "10 ms" below a second, "1.5 s" from one on: an inactivity time a server grants may be tiny.
std::string DurationText(ULONGLONG ms);

// ", once the session had been silent for S, past the G of inactivity the controller granted".
std::string SilentPastGrantText(ULONGLONG silentMs, DWORD grantedMs);

// A failure taken apart at the silence it tells: silence is empty when it tells none, and before
// holds the whole failure then.
struct SilenceSplit {
    std::string before;
    std::string silence;  // "2.0 s"
    std::string after;
};
SilenceSplit SplitAtSilence(const std::string& failure);

// The silences several sends measured, as they were: "2.0 s" when all were told alike, else their
// range, "2.0 to 2.1 s" or "900 ms to 1.1 s". Each is a DurationText.
std::string SilencesText(const std::vector<std::string>& silences);

}  // namespace xt::busdtm
