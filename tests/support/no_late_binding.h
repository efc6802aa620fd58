// The IDispatch slots of a test double that implements several dual interfaces: the frame
// host's, one set of overrides for all of them.
#pragma once

// (by its path: suites that do not link the frame host include this header too)
#include "../../tools/framehost/include/framehost/no_late_binding.h"

namespace xt::test {
using xt::frame::NoLateBinding;
}  // namespace xt::test
