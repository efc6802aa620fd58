// The IDispatch slots of an object that implements several dual interfaces: one set of overrides
// serves all of them (no type information, no late binding; the system calls its interfaces
// through their vtables only).
#pragma once

#include "platform/dispatch.h"

namespace xt::frame {
template <class Base>
class NoLateBinding : public Base {
public:
    HRESULT GetTypeInfoCount(UINT* count) override {
        if (count) *count = 0;
        return count ? S_OK : E_POINTER;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, tagVARIANT*, EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }
};
}  // namespace xt::frame
