// What the frame's status bar shows for the values the user-interface framework puts in its own
// panes (the DTM state, the cyclic reading, the dialog kind, the data set, the store mode, the
// value and the user level), as a person reads them.
#pragma once

#include <optional>
#include <string>

#include "platform/types.h"

namespace xt::frame {
// The text of `value` in framework pane `pane` (empty where the bar shows nothing for it); none
// for another pane or a value it does not know.
std::optional<std::string> FrameworkPaneText(LONG pane, LONG value);
}  // namespace xt::frame
