// IUnknown: the root of every interface. An interface is an abstract class whose IID is its
// static member `iid`; __uuidof-style look-ups use xt::IidOf<I>().
#pragma once

#include "platform/guid.h"
#include "platform/hresult.h"

struct IUnknown {
    static constexpr IID iid = MakeGuid("00000000-0000-0000-C000-000000000046");
    virtual HRESULT QueryInterface(REFIID riid, void** ppvObject) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    ~IUnknown() = default;
};
using LPUNKNOWN = IUnknown*;
inline constexpr const IID& IID_IUnknown = IUnknown::iid;

namespace xt {
template <class I>
constexpr const IID& IidOf() {
    return I::iid;
}
}  // namespace xt
