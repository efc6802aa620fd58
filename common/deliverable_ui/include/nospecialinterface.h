#pragma once
// The dual interface every deliverable's user-interface class answers besides the toolkit's: it
// adds nothing of its own, so scripting clients see a dispatch interface of the class.

#include "platform/dispatch.h"
#include "platform/guid.h"

struct INoSpecialInterface : IDispatch {
    static constexpr IID iid = MakeGuid("07F3AA25-CDC1-478D-80BB-BB8575FE2861");

protected:
    ~INoSpecialInterface() = default;
};
inline constexpr const IID& IID_INoSpecialInterface = INoSpecialInterface::iid;
