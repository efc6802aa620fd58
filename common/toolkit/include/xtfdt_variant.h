// The toolkit's VARIANT value (CFdtVariant, with its stream form) and the free functions that
// convert, compare and print VARIANT values.
#pragma once

#include <exception>

#include "platform/ccomvariant.h"
#include "platform/stream.h"
#include "platform/variant_convert.h"

namespace xt::fdt {
// A failure that a constructor or an in-place conversion cannot return.
class ComException : public std::exception {
public:
    explicit ComException(HRESULT hr) : m_hr(hr) {}
    HRESULT Error() const { return m_hr; }
    const char* what() const noexcept override { return "COM failure"; }

private:
    HRESULT m_hr;
};
}  // namespace xt::fdt

class CFdtVariant : public CComVariant {
public:
    CFdtVariant() = default;
    CFdtVariant(DWORD value) : CComVariant(value) {}  // VT_UI4
    // A copy; when the copy fails the value is VT_ERROR holding the failure, which is thrown.
    CFdtVariant(const VARIANT& source);
    CFdtVariant(const CFdtVariant& source) : CFdtVariant(static_cast<const VARIANT&>(source)) {}
    CFdtVariant& operator=(const CFdtVariant& other) {
        CComVariant::operator=(other);
        return *this;
    }
    virtual ~CFdtVariant() { Clear(); }

    // Converts in place, or from source into this value. A byte array converts only to VT_BSTR
    // (its hexadecimal text).
    HRESULT ChangeType(VARTYPE vt, const VARIANT* source = nullptr);
    // The stream form: the 2-byte type tag, then the body (raw bytes of fixed-size types, a string
    // block with the hex text of a byte array, the nil class id for a null object, else a string
    // block with the value as text).
    HRESULT WriteToStream(IStream* pStream) const;
    // Reads the stream form; on any failure the value is VT_EMPTY. Objects stored with a class id
    // are refused: no record of the system carries one.
    HRESULT ReadFromStream(IStream* pStream);
};

// 1, 2, 4 or 8 for the fixed-size types; 0 for every other type.
DWORD GetVarTypeByteSize(VARTYPE vt);
HRESULT GetTypedVariant(const VARIANT& value, DWORD& dwValue);
HRESULT GetTypedVariant(const VARIANT& value, BSTR* pbsValue);

// "byte", "int", "unsigned", "float", "double"; other types "hexString" with S_FALSE; VT_EMPTY E_FAIL.
HRESULT GetFdtTypeNameForVariantType(VARTYPE vt, BSTR* pbsFdtTypeName);
bool GetVariantTypeForFdtTypeName(BSTR bsFdtTypeName, VARTYPE* pvt);
// "VT_UI1 | VT_ARRAY", "Unknown (69)" ...
void ConvertVarTypeToString(VARTYPE vt, BSTR* pbsText);
void ConvertStringToVarType(LPCOLESTR text, VARTYPE* pvt);

// The toolkit's conversion of a value to another type (see the steps in the source).
HRESULT ConvertVariantType(VARIANT* pvDest, VARIANT* pvSource, VARTYPE vt, LCID lcid, USHORT wFlags);
// One raw value between two scalar types: pSource points at a value of type vtFrom (a BSTR, an
// IDispatch* ...), pDest at a slot of type vtTo (a VARIANT for VT_VARIANT), which receives a
// value it owns.
HRESULT ConvertBetweenVarTypes(const void* pSource, void* pDest, VARTYPE vtFrom, VARTYPE vtTo, LCID lcid,
                               ULONG dwFlags);
// A new array with the same bounds and every element converted.
HRESULT ConvertSafeArray(SAFEARRAY* psaSource, SAFEARRAY** ppsaOut, VARTYPE vtFrom, VARTYPE vtTo, LCID lcid,
                         ULONG dwFlags);
// Equality by a's type; not symmetric (VT_I1, VT_UI2, VT_UI4 compare raw bytes whatever b is).
bool IsVariantEqual(VARIANT a, VARIANT b);
// The display text of a value; "..." for a type without one.
void ConvertValueToString(VARIANT value, BSTR* pbsValue);
// The same as 8-bit text; the empty text when it does not fit (a size of 0 counts as 260).
void ConvertValueToString(VARIANT value, char* pszBuffer, DWORD dwBufSize);
