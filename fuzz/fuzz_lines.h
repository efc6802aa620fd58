// Checks of the "line N: why" form the text readers report failures in.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

#include "fuzz_check.h"

namespace xt::fuzz {

// `error` is "line N: why" with N a line of `text` (lines counted from 1; a text ending in a line
// break has an empty last line after it).
inline void CheckLineError(const std::string& error, std::string_view text) {
    FUZZ_CHECK(error.starts_with("line "), "a failure names its line");
    std::size_t number = 0, i = 5;
    for (; i < error.size() && error[i] >= '0' && error[i] <= '9' && i < 15; ++i)
        number = number * 10 + static_cast<std::size_t>(error[i] - '0');
    FUZZ_CHECK(i > 5 && error.compare(i, 2, ": ") == 0 && error.size() > i + 2, "\"line N: why\"");
    const std::size_t lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
    FUZZ_CHECK(number >= 1 && number <= lines, "the line named is a line of the text");
}

}  // namespace xt::fuzz
