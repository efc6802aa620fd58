// VarCmp: numbers by value across types, texts as VarBstrCmp compares them.
#include <string>

#include "platform/variant_convert.h"
#include "variant_value.h"

using namespace xt::detail;

namespace {
HRESULT Order(long double a, long double b) { return a < b ? VARCMP_LT : (a > b ? VARCMP_GT : VARCMP_EQ); }

bool IsNumeric(Kind k) {
    return k == Kind::Empty || k == Kind::Signed || k == Kind::Unsigned || k == Kind::Real || k == Kind::Date ||
           k == Kind::Currency || k == Kind::Decimal || k == Kind::Bool;
}

HRESULT CompareTexts(const std::u16string& a, const std::u16string& b, LCID lcid, ULONG flags) {
    // The texts may hold NULs: compare whole BSTRs.
    BSTR left = SysAllocStringLen(a.data(), static_cast<UINT>(a.size()));
    BSTR right = SysAllocStringLen(b.data(), static_cast<UINT>(b.size()));
    const HRESULT hr = left && right ? VarBstrCmp(left, right, lcid, flags) : E_OUTOFMEMORY;
    SysFreeString(left);
    SysFreeString(right);
    return hr;
}

// A text against a number: as numbers when the text is one, else the text is the greater.
HRESULT CompareTextWithNumber(const Value& text, const Value& number, bool textLeft) {
    long double t = 0, n = 0;
    ToNumber(number, n);
    if (FAILED(ToNumber(text, t))) return textLeft ? VARCMP_GT : VARCMP_LT;
    return textLeft ? Order(t, n) : Order(n, t);
}

// Integers compare exactly (a long double holds every 64-bit integer).
HRESULT CompareNumbers(const Value& a, const Value& b) {
    long double x = 0, y = 0;
    ToNumber(a, x);
    ToNumber(b, y);
    return Order(x, y);
}
}  // namespace

HRESULT VarCmp(LPVARIANT left, LPVARIANT right, LCID lcid, ULONG flags) {
    if (!left || !right) return E_INVALIDARG;
    VARIANT l, r;
    VariantInit(&l);
    VariantInit(&r);
    HRESULT hr = VariantCopyInd(&l, left);
    if (SUCCEEDED(hr)) hr = VariantCopyInd(&r, right);
    Value a, b;
    if (SUCCEEDED(hr)) hr = ReadValue(l, VARIANT_NOVALUEPROP, a);
    if (SUCCEEDED(hr)) hr = ReadValue(r, VARIANT_NOVALUEPROP, b);
    VariantClear(&l);
    VariantClear(&r);
    if (FAILED(hr)) return hr;
    if (a.kind == Kind::Null || b.kind == Kind::Null) return VARCMP_NULL;
    // An empty value against a text is the empty text.
    if (a.kind == Kind::Empty && b.kind == Kind::Text) a.kind = Kind::Text;
    if (b.kind == Kind::Empty && a.kind == Kind::Text) b.kind = Kind::Text;
    if (a.kind == Kind::Text && b.kind == Kind::Text) return CompareTexts(a.text, b.text, lcid, flags);
    if (a.kind == Kind::Text && IsNumeric(b.kind)) return CompareTextWithNumber(a, b, true);
    if (b.kind == Kind::Text && IsNumeric(a.kind)) return CompareTextWithNumber(b, a, false);
    if (IsNumeric(a.kind) && IsNumeric(b.kind)) return CompareNumbers(a, b);
    return DISP_E_TYPEMISMATCH;
}
