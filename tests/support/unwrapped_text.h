// A notice the frame host wrapped for a person's terminal, read back as the one line it says.
#pragma once

#include <algorithm>
#include <string>

namespace xt::test {

// `text` with each line break and the indentation after it read as one space.
inline std::string Unwrapped(const std::string& text) {
    std::string joined;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        std::string line = text.substr(at, end - at);
        if (at > 0) {
            joined += ' ';
            line.erase(0, std::min(line.find_first_not_of(' '), line.size()));
        }
        joined += line;
        at = end + 1;
    }
    return joined;
}

}  // namespace xt::test
