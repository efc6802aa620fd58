// A text a DTM told the frame, as the lines a person reads it in: a DTM's message may span lines
// (a blank one between its paragraphs), and the host prints it inside an indented block.
#pragma once

#include <string>

namespace xt::frame {

// `head` followed by the text's first line, then each further line of it indented two blanks
// deeper than the head; blank lines and carriage returns are left out. Lines joined by '\n'.
std::string ToldLines(const std::string& head, const std::string& text);

}  // namespace xt::frame
