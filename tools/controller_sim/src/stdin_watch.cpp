#include "controller_sim/stdin_watch.h"

#include <unistd.h>

namespace xt::sim {

bool InputEndStops(int fd, bool ignoreInput) { return !ignoreInput && ::isatty(fd) == 1; }

}  // namespace xt::sim
