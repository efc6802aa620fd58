// The interface a user-interface class of the module DTM names as its own: it has no methods; the
// class's work is done through the toolkit's user-interface interfaces.
#pragma once

#include "platform/dispatch.h"

namespace xt::slotdtm {

struct INoSpecialInterface : IDispatch {
    static constexpr IID iid = MakeGuid("81DEBA15-819C-465C-894C-FD8188FE5742");

protected:
    ~INoSpecialInterface() = default;
};
inline constexpr const IID& IID_INoSpecialInterface = INoSpecialInterface::iid;
}  // namespace xt::slotdtm
