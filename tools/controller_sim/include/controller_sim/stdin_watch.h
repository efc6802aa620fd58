#pragma once
// When the simulator program ends with its standard input: only a terminal's end (Ctrl-D) is a
// person asking it to stop. Started in the background, with its standard input closed or
// redirected from a file, it runs until it is stopped.

namespace xt::sim {

// Whether the end of the input on `fd` stops the program (never with --ignore-stdin).
bool InputEndStops(int fd, bool ignoreInput);

}  // namespace xt::sim
