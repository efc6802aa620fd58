/*
 * Compares the terminal's foreground process group with the program's own to tell whether input
 * may be read and message lines may be shown.
 */
#include "controller_sim/stdin_watch.h"

#include <termios.h>
#include <unistd.h>

namespace xt::sim {

bool InForegroundOf(int fd) {
    if (::isatty(fd) != 1) return false;
    const pid_t foreground = ::tcgetpgrp(fd);
    return foreground >= 0 && foreground == ::getpgrp();
}

bool InputEndStops(int fd, bool ignoreInput) { return !ignoreInput && InForegroundOf(fd); }

bool MessageLinesShown(int fd) { return ::isatty(fd) != 1 || InForegroundOf(fd); }

}  // namespace xt::sim
