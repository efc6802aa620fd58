// The interface a user-interface class of the communication DTM names as its own: it adds nothing,
// so scripting clients see a dispatch interface of the class; the work goes through the toolkit's
// user-interface interfaces.
#pragma once

#include "platform/dispatch.h"
#include "platform/guid.h"

namespace xt::busdtm {

struct INoSpecialInterface : IDispatch {
    static constexpr IID iid = MakeGuid("07F3AA25-CDC1-478D-80BB-BB8575FE2861");

protected:
    ~INoSpecialInterface() = default;
};
inline constexpr const IID& IID_INoSpecialInterface = INoSpecialInterface::iid;
}  // namespace xt::busdtm
