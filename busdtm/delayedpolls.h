// How an account tells an answer the controller kept delaying past the link's limit of polls: "the
// controller still delayed its answer to X after 120 polls 500 ms apart (response code 34, delayed
// response)". The link sends a request that failed once more and polls its answer again, so one
// request may poll twice the limit: its account tells the polls of both sends together, with the
// sends and the time from the first send to the give-up.
#pragma once

#include <optional>
#include <string>

#include "platform/types.h"

namespace xt::busdtm {

std::string StillDelayedText(const std::string& request, unsigned polls, DWORD pollMs, int responseCode);

// `first` and `second`, the failures of a request's two sends that each ended still delayed
// (StillDelayedText, the second perhaps given up: "... when ..."), told as one: "the controller
// still delayed its answer to X after 240 polls 500 ms apart, on two sends over 124.5 s (response
// code 34, delayed response)". None when they are not both such failures of the same request at
// the same pace, or the first was given up.
std::optional<std::string> StillDelayedOnBothSends(const std::string& first, const std::string& second,
                                                   ULONGLONG firstSendToGiveUpMs);

}  // namespace xt::busdtm
