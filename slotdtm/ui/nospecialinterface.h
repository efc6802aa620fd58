// The dual interface every user-interface class of SlotDtm shows besides the toolkit's: it adds
// no operation of its own.
#pragma once

#include "platform/dispatch.h"
#include "platform/guid.h"

namespace xt::slotdtm {

struct INoSpecialInterface : IDispatch {
    static constexpr IID iid = MakeGuid("81DEBA15-819C-465C-894C-FD8188FE5742");

protected:
    ~INoSpecialInterface() = default;
};
inline constexpr const IID& IID_INoSpecialInterface = INoSpecialInterface::iid;

}  // namespace xt::slotdtm
