// The value-type checks of a candidate value and the comparison of data-type texts.
#include "xtfdt_paramvalidation.h"

#include <optional>
#include <string_view>

#include "platform/ccombstr.h"
#include "xtfdt_defines.h"
#include "xtfdt_functions_enum.h"
#include "xtfdt_functions_text.h"
#include "xtfdt_paramattributes.h"
#include "xtfdt_tracelog.h"
#include "xtfdt_variant.h"

namespace xt::param {
namespace {
// A copy of `value` converted by the toolkit's rules; nullopt when it does not convert.
std::optional<CComVariant> Converted(const VARIANT& value, VARTYPE vt) {
    // The conversion writes to a separate variant, so the caller's value keeps its type.
    CComVariant copy;
    if (FAILED(ValueAsType(value, vt, &copy))) return std::nullopt;
    return copy;
}

// Whether a text value breaks the maximum length of a text parameter. The limit has always been
// read rounded up to the next even number of characters, and stored data sets rely on it.
bool TextTooLong(const ParInfo& sParInfo, const VARIANT& vValue) {
    if (sParInfo.m_vtDataType != VT_BSTR || vValue.vt != VT_BSTR) return false;
    const VARIANT& vMax = sParInfo.m_vMaxValue;
    // An empty maximum or a maximum of empty text means no limit, and is settled before the
    // conversion so that it raises no check.
    if (vMax.vt == VT_EMPTY || (vMax.vt == VT_BSTR && SysStringLen(vMax.bstrVal) == 0)) return false;
    const std::optional<CComVariant> max = Converted(vMax, VT_UI4);
    // A maximum that is no count (written unconverted as an attribute) limits nothing.
    if (!XT_CHECK(max.has_value(), "VT_UI4 == vMaxLen.vt")) return false;
    // A maximum of 5 gives (5 + 1) & ~1 = 6, so 6 characters pass and 7 do not; a maximum of 4
    // stays 4. The sum is taken in 64 bits because the largest 32-bit maximum plus one would wrap
    // to 0.
    const ULONGLONG limit = (static_cast<ULONGLONG>(max->ulVal) + 1) & ~1ULL;
    const UINT length = SysStringLen(vValue.bstrVal);
    // A maximum of 0 also means no limit.
    return max->ulVal != 0 && length != 0 && length > limit;
}

// The part of a data-type text before its first '|', and the part after it up to the next one.
struct TypeParts {
    // Both views point into the text that was split, which must outlive them.
    std::u16string_view first;
    std::u16string_view second;
};
// "A|B|C" gives "A" and "B"; the rest is not looked at. Without a bar there are no parts.
std::optional<TypeParts> SplitAtBar(std::u16string_view text) {
    const std::size_t bar = text.find(u'|');
    if (bar == std::u16string_view::npos) return std::nullopt;
    std::u16string_view rest = text.substr(bar + 1);
    return TypeParts{text.substr(0, bar), rest.substr(0, rest.find(u'|'))};
}

bool BothPartsOccurIn(const TypeParts& parts, std::u16string_view text) {
    return text.find(parts.first) != std::u16string_view::npos && text.find(parts.second) != std::u16string_view::npos;
}

// An empty part would be found in any text, so texts such as "A|" must be kept away from the part
// search.
bool HasEmptyPart(const std::optional<TypeParts>& parts) {
    return parts && (parts->first.empty() || parts->second.empty());
}
}  // namespace

// A value that breaks the rules is no error: the result is S_OK with FALSE in *pbValid. Failure
// codes are kept for a missing output pointer or a record of another value type.
HRESULT ValidateDefaultValue(const ParInfo& sParInfo, const VARIANT& vValue, BOOL* pbValid) {
    XT_TRACE_FUNCTION("CxtFDT_ParameterHandlerImpl::ValidateDefaultValue()");
    if (!XT_ASSERT(0 != pbValid)) return E_POINTER;
    *pbValid = FALSE;
    if (!XT_ASSERT(VALTYPE_DEFAULT == sParInfo.m_wValueType)) return E_FAIL;
    if (vValue.vt == VT_EMPTY) return S_OK;
    // The length check has to precede the type check below, which accepts every remaining text.
    if (TextTooLong(sParInfo, vValue)) return S_OK;
    const VARTYPE vt = sParInfo.m_vtDataType;
    if (vt == VT_BSTR || vt == VT_BOOL || vt == (VT_ARRAY | VT_UI1)) {
        *pbValid = TRUE;
        return S_OK;
    }
    if (IsVariantEqual(sParInfo.m_vMinValue, sParInfo.m_vMaxValue)) {
        *pbValid = TRUE;  // no range
        return S_OK;
    }
    const std::optional<CComVariant> value = Converted(vValue, VT_R8);
    const std::optional<CComVariant> min = Converted(sParInfo.m_vMinValue, VT_R8);
    const std::optional<CComVariant> max = Converted(sParInfo.m_vMaxValue, VT_R8);
    // The comparison is made in double, bounds included: with 0 to 100, 100 passes and 100.5 does
    // not. If any of the three does not convert, the answer stays FALSE.
    if (value && min && max) *pbValid = min->dblVal <= value->dblVal && value->dblVal <= max->dblVal;
    return S_OK;
}

HRESULT ValidateEnumerationValue(const ParInfo& sParInfo, const VARIANT& vValue, BOOL* pbValid) {
    XT_TRACE_FUNCTION("CxtFDT_ParameterHandlerImpl::ValidateEnumerationValue()");
    if (!XT_ASSERT(0 != pbValid)) return E_POINTER;
    *pbValid = FALSE;
    if (!XT_ASSERT(VALTYPE_ENUMERATION == sParInfo.m_wValueType)) return E_FAIL;
    if (!XT_CHECK((VT_BSTR | VT_ARRAY) == sParInfo.m_vEnumRange.vt,
                  "(VT_BSTR|VT_ARRAY) == ((&sParInfo.m_vEnumRange)->vt)"))
        return E_FAIL;
    // The value is first taken in the parameter's own type, as the record would hold it, and then
    // as the signed number the entries are searched by. A value failing either step is invalid,
    // not an error.
    std::optional<CComVariant> value = Converted(vValue, sParInfo.m_vtDataType);
    if (value) value = Converted(*value, VT_I4);
    if (!value) return S_OK;
    *pbValid = GetEnumEntryByValue(sParInfo.m_vEnumRange, value->lVal, nullptr, nullptr);
    return S_OK;
}

HRESULT ValidateBitEnumerationValue(const ParInfo& sParInfo, const VARIANT& vValue, BOOL* pbValid) {
    XT_TRACE_FUNCTION("CxtFDT_ParameterHandlerImpl::ValidateBitEnumerationValue()");
    if (!XT_ASSERT(0 != pbValid)) return E_POINTER;
    CComVariant value;
    HRESULT hRes = ValueAsType(vValue, VT_UI4, &value);
    if (!XT_CHECK(SUCCEEDED(hRes), xt::fdt::kSucceededText)) return hRes;
    DWORD dwCount = 0;
    hRes = GetEnumerationCount(sParInfo.m_vEnumRange, &dwCount);
    if (!XT_CHECK(SUCCEEDED(hRes), xt::fdt::kSucceededText)) return hRes;
    DWORD dwMask = 0;
    for (DWORD dwPos = 0; dwPos < dwCount; ++dwPos) {
        LONG lEntry = 0;
        // Declared inside the loop so that each entry's text is freed before the next one is
        // fetched.
        CComBSTR text;
        hRes = GetEnumEntry(sParInfo.m_vEnumRange, dwPos, &lEntry, &text.m_str);
        if (!XT_CHECK(SUCCEEDED(hRes), xt::fdt::kSucceededText)) return hRes;
        // Collects the bits of all entries. Entries 1, 2 and 8 give the mask 11: a value of 9 has
        // no bit outside it and passes, 4 leaves 4 and fails, and 0 always passes.
        dwMask |= static_cast<DWORD>(lEntry);
    }
    *pbValid = (value.ulVal & ~dwMask) == 0;
    return S_OK;
}

bool VarTypeStringsEqual(LPCOLESTR a, LPCOLESTR b) {
    XT_TRACE_FUNCTION("CxtFDT_ParameterHandlerImpl::VarTypeStringsEqual()");
    // Works on copies because the separators are removed in place.
    CComBSTR bsA(a), bsB(b);
    if ((a && !bsA) || (b && !bsB)) return false;
    HRESULT hRes = KillSeperators(&bsA.m_str, u" ");
    if (SUCCEEDED(hRes)) hRes = KillSeperators(&bsB.m_str, u" ");
    if (!XT_CHECK(SUCCEEDED(hRes), xt::fdt::kSucceededText)) return false;
    const std::u16string_view textA = bsA.View();
    const std::u16string_view textB = bsB.View();
    const std::optional<TypeParts> partsA = SplitAtBar(textA);
    const std::optional<TypeParts> partsB = SplitAtBar(textB);
    // Texts that are not two proper parts must match exactly once their spaces are gone.
    if (!partsA || !partsB || HasEmptyPart(partsA) || HasEmptyPart(partsB)) return textA == textB;
    // The order of the parts does not matter: "VT_UI1|VT_ARRAY" equals "VT_ARRAY|VT_UI1". The
    // search finds substrings, so it must hold in both directions: "VT_UI1" occurs in
    // "VT_ARRAY|VT_UI16", but "VT_UI16" does not occur in "VT_ARRAY|VT_UI1".
    return BothPartsOccurIn(*partsA, textB) && BothPartsOccurIn(*partsB, textA);
}
}  // namespace xt::param
