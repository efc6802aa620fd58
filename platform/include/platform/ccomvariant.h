// CComVariant: a VARIANT that owns its value. Integer constructors follow the Windows data
// model: a 32-bit signed value (int, LONG) is VT_I4, a 32-bit unsigned one (DWORD, ULONG, UINT)
// VT_UI4.
#pragma once

#include <cstring>
#include <utility>

#include "platform/ccombstr.h"
#include "platform/variant.h"

struct SAFEARRAY;

class XT_EXPORT CComVariant : public tagVARIANT {
public:
    CComVariant() { ::VariantInit(this); }
    CComVariant(const CComVariant& other) : CComVariant() { Copy(&other); }
    CComVariant(CComVariant&& other) noexcept : CComVariant() { Swap(other); }
    CComVariant(const VARIANT& other) : CComVariant() { Copy(&other); }
    ~CComVariant() { Clear(); }

    CComVariant(bool v) : CComVariant() { Set(VT_BOOL).boolVal = v ? VARIANT_TRUE : VARIANT_FALSE; }
    CComVariant(char v) : CComVariant() { Set(VT_I1).cVal = v; }
    CComVariant(BYTE v) : CComVariant() { Set(VT_UI1).bVal = v; }
    CComVariant(SHORT v) : CComVariant() { Set(VT_I2).iVal = v; }
    CComVariant(USHORT v) : CComVariant() { Set(VT_UI2).uiVal = v; }
    // VT_I4, or VT_INT / VT_ERROR when asked.
    CComVariant(int v, VARTYPE vt = VT_I4);
    // VT_UI4, or VT_UINT when asked.
    CComVariant(unsigned int v, VARTYPE vt = VT_UI4);
    CComVariant(LONGLONG v) : CComVariant() { Set(VT_I8).llVal = v; }
    CComVariant(ULONGLONG v) : CComVariant() { Set(VT_UI8).ullVal = v; }
    CComVariant(float v) : CComVariant() { Set(VT_R4).fltVal = v; }
    // VT_R8, or VT_DATE when asked.
    CComVariant(double v, VARTYPE vt = VT_R8);
    CComVariant(CY v) : CComVariant() { Set(VT_CY).cyVal = v; }
    CComVariant(LPCOLESTR text);  // VT_BSTR up to the first NUL
    CComVariant(const CComBSTR& text);  // VT_BSTR, the whole text
    CComVariant(LPCSTR ansi);  // VT_BSTR from Windows-1252 text
    CComVariant(IUnknown* unk);  // VT_UNKNOWN with a reference
    CComVariant(IDispatch* disp);  // VT_DISPATCH with a reference
    CComVariant(const SAFEARRAY* array);  // a deep copy, VT_ARRAY | its element type

    CComVariant& operator=(const CComVariant& other) {
        if (this != &other) Copy(&other);
        return *this;
    }
    CComVariant& operator=(CComVariant&& other) noexcept {
        if (this != &other) {
            Clear();
            Swap(other);
        }
        return *this;
    }
    template <class T>
    CComVariant& operator=(T value) {
        return *this = CComVariant(value);
    }

    HRESULT Clear() { return ::VariantClear(this); }
    HRESULT Copy(const VARIANT* src) { return ::VariantCopy(this, const_cast<VARIANT*>(src)); }
    // Takes over src's value (src becomes VT_EMPTY).
    HRESULT Attach(VARIANT* src);
    // Hands the value to dest (cleared first); this becomes VT_EMPTY.
    HRESULT Detach(VARIANT* dest);
    HRESULT CopyTo(BSTR* out) const;  // VT_BSTR only

    // Same type and value (texts by their units, interfaces by pointer, arrays by pointer).
    bool operator==(const VARIANT& other) const;

private:
    tagVARIANT& Set(VARTYPE t) {
        vt = t;
        return *this;
    }
    void Swap(CComVariant& other) noexcept {
        VARIANT tmp;
        std::memcpy(static_cast<void*>(&tmp), static_cast<VARIANT*>(this), sizeof(VARIANT));
        std::memcpy(static_cast<void*>(static_cast<VARIANT*>(this)), static_cast<VARIANT*>(&other), sizeof(VARIANT));
        std::memcpy(static_cast<void*>(static_cast<VARIANT*>(&other)), &tmp, sizeof(VARIANT));
    }
};
