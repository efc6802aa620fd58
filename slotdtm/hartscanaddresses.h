// The poll addresses a frame's scan request names by bus address ranges, as the HART channel
// reads them: the range texts come from the frame, so a text that is no address, a range that
// reaches outside the poll addresses and a range that runs backwards are passed over.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/types.h"

namespace xt::hart {

inline constexpr BYTE kHighestPollAddress = 63;

// One range as the request gives it: its begin, and its end when it has one.
struct SAddressRangeText {
    std::u16string begin;
    std::optional<std::u16string> end;
};

// A bus address text as a number: blanks around it, a sign, then one to nine decimal digits;
// false for any other text.
bool ScanAddressNumber(std::u16string_view text, LONG* plAddress);

// Appends the addresses of each range in order (from its begin to its end, or to 63 for a range
// without end), each address once. Returns how many ranges were passed over.
std::size_t AppendRangeAddresses(const std::vector<SAddressRangeText>& ranges, std::vector<BYTE>* pAddresses);

}  // namespace xt::hart
