// IClassFactory: makes instances of one class.
#pragma once

#include "platform/unknown.h"

// Callers get a factory for a class, then ask it for objects; a non-null outer aggregates the new
// object and requires riid IUnknown.
struct IClassFactory : IUnknown {
    static constexpr IID iid = MakeGuid("00000001-0000-0000-C000-000000000046");
    virtual HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) = 0;
    virtual HRESULT LockServer(BOOL lock) = 0;

protected:
    // Protected, so holders must end their use with Release, not delete.
    ~IClassFactory() = default;
};
using LPCLASSFACTORY = IClassFactory*;
inline constexpr const IID& IID_IClassFactory = IClassFactory::iid;
