#pragma once
// What the simulator program does with the terminal it was started from. Only a terminal's end
// (Ctrl-D) typed to the simulator itself is a person asking it to stop: started in the background
// (`kestro-sim ... &`) it never reads the terminal, which would stop it (SIGTTIN) while the shell
// and the frame host use it, and with its standard input closed or redirected from a file it runs
// until it is stopped. Its line per message goes to the terminal only while it is in the
// foreground there: in the background it would flood the lines the frame host writes to the same
// terminal.

namespace xt::sim {

// Whether this process is in the foreground process group of the terminal `fd` (false when `fd`
// is no terminal, or not this process's controlling terminal).
bool InForegroundOf(int fd);

// Whether the end of the input on `fd` stops the program: a terminal it is in the foreground of
// (never with --ignore-stdin).
bool InputEndStops(int fd, bool ignoreInput);

// Whether a line per message goes to `fd` now: always to a pipe or a file, to a terminal only
// while the program is in its foreground.
bool MessageLinesShown(int fd);

}  // namespace xt::sim
