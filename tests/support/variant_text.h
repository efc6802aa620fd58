// VARIANTs and texts as short readable strings, for comparing what a test got with a table.
#pragma once

#include <cstdio>
#include <string>

#include "platform/codepage.h"
#include "platform/safearray.h"
#include "platform/variant.h"

namespace xt::test {

// Renders BSTRs and VARIANTs as short strings so that a test can compare a whole result with one
// literal. Describe picks a prefix from the type tag and appends the value; arrays of texts and of
// VARIANTs go through JoinElements, which calls back for each index, and a VARIANT element
// re-enters Describe, so nested arrays nest in the text. Texts pass through Utf8, which takes the
// length from the BSTR itself, so embedded zeros survive, and reads a null BSTR as an empty text.
inline std::string Utf8(BSTR text) {
    return xt::Utf16ToUtf8(text ? std::u16string_view(text, SysStringLen(text)) : std::u16string_view());
}

// The elements of a one-dimensional array, each as `describe(array, index)` gives it, joined.
template <class DescribeElement>
std::string JoinElements(SAFEARRAY* psa, const char* separator, DescribeElement describe) {
    // These starting bounds describe an empty array, so the loop does nothing if the bound calls
    // leave them untouched.
    LONG lower = 0, upper = -1;
    SafeArrayGetLBound(psa, 1, &lower);
    SafeArrayGetUBound(psa, 1, &upper);
    std::string out;
    for (LONG i = lower; i <= upper; ++i) out += (i == lower ? "" : separator) + describe(psa, i);
    return out;
}

// "empty", "ui4:5", "bstr:text", "bool:-1", "ui1:7", "ui2:17", "bytes:00FF", "texts:a|b",
// "[ui4:20, ui1:9]" for an array of VARIANTs ...
inline std::string Describe(const VARIANT& v) {
    switch (v.vt) {
    case VT_EMPTY: return "empty";
    case VT_NULL: return "null";
    case VT_UI1: return "ui1:" + std::to_string(v.bVal);
    case VT_UI2: return "ui2:" + std::to_string(v.uiVal);
    case VT_UI4: return "ui4:" + std::to_string(v.ulVal);
    case VT_I4: return "i4:" + std::to_string(v.lVal);
    case VT_BOOL: return "bool:" + std::to_string(v.boolVal);
    // std::to_string prints six decimals, so 1.5 reads "r8:1.500000".
    case VT_R8: return "r8:" + std::to_string(v.dblVal);
    case VT_BSTR: return "bstr:" + Utf8(v.bstrVal);
    case VT_ARRAY | VT_UI1: {
        std::string out = "bytes:";
        BYTE* data = nullptr;
        LONG lower = 0, upper = -1;
        SafeArrayGetLBound(v.parray, 1, &lower);
        SafeArrayGetUBound(v.parray, 1, &upper);
        if (FAILED(SafeArrayAccessData(v.parray, reinterpret_cast<void**>(&data)))) return out + "?";
        // The data pointer addresses the first element whatever the lower bound is, so the index
        // counts from 0: bounds 1 to 4 read data[0] to data[3].
        for (LONG i = 0; i <= upper - lower; ++i) {
            char hex[3];
            std::snprintf(hex, sizeof hex, "%02X", data[i]);
            out += hex;
        }
        SafeArrayUnaccessData(v.parray);
        return out;
    }
    case VT_ARRAY | VT_BSTR:
        return "texts:" + JoinElements(v.parray, "|", [](SAFEARRAY* psa, LONG i) {
                   BSTR item = nullptr;
                   // The element comes out as a copy that the caller owns, hence the free once its
                   // text is taken.
                   SafeArrayGetElement(psa, &i, &item);
                   std::string text = Utf8(item);
                   SysFreeString(item);
                   return text;
               });
    case VT_ARRAY | VT_VARIANT:
        return "[" + JoinElements(v.parray, ", ", [](SAFEARRAY* psa, LONG i) {
                   VARIANT item;
                   VariantInit(&item);
                   SafeArrayGetElement(psa, &i, &item);
                   std::string text = Describe(item);
                   VariantClear(&item);
                   return text;
               }) + "]";
    default: return "vt" + std::to_string(v.vt);
    }
}

}  // namespace xt::test
