// A stand-in of the toolkit's header display control (CLSID_ParamIdentDisplayControl), which
// lives outside the system: the frame serves it in process by class id while the frame exists,
// so every dialog's header shows the parameters its user interface adds to it (the device name
// and device type). It takes the DTM's parameter handler, the owner and the language, keeps each
// added parameter with its name, format, last value and status, and describes them through the
// layer's describe hook, so tests and the frame host read what the header would show.
#pragma once

#include "platform/creator_factory.h"

namespace xt::frame {

// Creates a stand-in header (the creator the frame registers for the class id).
HRESULT CreateHeaderStandIn(IUnknown* outer, REFIID riid, void** object);

}  // namespace xt::frame
