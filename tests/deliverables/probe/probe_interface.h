// The probe deliverables' one interface: tells the lock count of the library serving it.
#pragma once

#include "platform/unknown.h"

struct IProbe : IUnknown {
    static constexpr IID iid = MakeGuid("0F0F0F0F-0000-0000-0000-0000000000EE");
    virtual LONG LockCount() = 0;

protected:
    ~IProbe() = default;
};
