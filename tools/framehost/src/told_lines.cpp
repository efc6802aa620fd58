/*
 * Joins a text of several lines to its head, with later lines indented beneath and blank ones
 * among them dropped.
 */
#include "framehost/told_lines.h"

#include <algorithm>

namespace xt::frame {

std::string ToldLines(const std::string& head, const std::string& text) {
    // Two deeper than the head's own indent: "  x" gives four spaces; an all-blank head counts its
    // whole length.
    const std::string indent(std::min(head.find_first_not_of(' '), head.size()) + 2, ' ');
    std::string lines = head;
    bool first = true;
    for (std::size_t at = 0; at <= text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        std::string line = text.substr(at, end - at);
        std::erase(line, '\r');
        at = end + 1;
        if (!first && line.find_first_not_of(' ') == std::string::npos) continue;
        lines += (first ? "" : "\n" + indent) + line;
        first = false;
    }
    return lines;
}

}  // namespace xt::frame
