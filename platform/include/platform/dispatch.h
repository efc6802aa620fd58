// IDispatch and the dual-interface base. The system's dual interfaces are called through their
// vtables only, so late binding answers E_NOTIMPL; the parameter types stay opaque here.
#pragma once

#include "platform/bstr.h"
#include "platform/unknown.h"

struct ITypeInfo;
struct tagDISPPARAMS;
struct tagEXCEPINFO;
struct tagVARIANT;
using DISPPARAMS = tagDISPPARAMS;
using EXCEPINFO = tagEXCEPINFO;
using DISPID = LONG;

// Arguments of Invoke: positional arguments in reverse order, then the named ones' ids.
struct tagDISPPARAMS {
    tagVARIANT* rgvarg;
    DISPID* rgdispidNamedArgs;
    UINT cArgs;
    UINT cNamedArgs;
};

struct IDispatch : IUnknown {
    static constexpr IID iid = MakeGuid("00020400-0000-0000-C000-000000000046");
    virtual HRESULT GetTypeInfoCount(UINT* count) = 0;
    virtual HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) = 0;
    virtual HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) = 0;
    virtual HRESULT Invoke(DISPID member, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, tagVARIANT* result,
                           EXCEPINFO* excepInfo, UINT* argError) = 0;

protected:
    ~IDispatch() = default;
};
using LPDISPATCH = IDispatch*;
inline constexpr const IID& IID_IDispatch = IDispatch::iid;

namespace xt {
// Implements the IDispatch slots of a dual interface: no type information, no late binding.
template <class Dual>
class DispatchImpl : public Dual {
public:
    HRESULT GetTypeInfoCount(UINT* count) override {
        if (!count) return E_POINTER;
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
        if (info) *info = nullptr;
        return E_NOTIMPL;
    }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, tagVARIANT*, EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }
};
}  // namespace xt
