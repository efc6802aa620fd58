// A stand-in of the toolkit's status-bar display control (CLSID_StatusBarDisplayControl), which
// lives outside the system: the frame serves it in process by class id while the frame exists,
// so the dialogs of the user interfaces it hosts get a status bar. It keeps what the user
// interface hands it (pane values, the states defined for a pane with their texts, pane layouts,
// the three feature switches and the translation) and describes through the layer's describe
// hook the texts its panes show, so tests and the frame host read the bar as a person would.
#pragma once

#include "platform/creator_factory.h"

namespace xt::frame {

// Creates a stand-in status bar (the creator the frame registers for the class id).
HRESULT CreateStatusBarStandIn(IUnknown* outer, REFIID riid, void** object);

}  // namespace xt::frame
