/*
 * Turns the entries of a parameter definition table into ParInfo records. DefinitionRow fills in
 * what a row states directly, further helpers convert the address, unit, limits and values, and
 * MakeDefinedRecord builds the record from the result. DefineTextLimits and DefineRange read the
 * data type and add to the status of the definition, so DefinitionRow has to come first. A value
 * that does not convert does not stop the build: it leaves a status bit that travels into the
 * record. Only a text that cannot be allocated throws, as ParInfoCopyError.
 */
#include "xtfdt_paramdefinitions.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/safearray.h"
#include "platform/variant_convert.h"
#include "xtfdt_functions_array.h"
#include "xtfdt_functions_hex.h"
#include "xtfdt_tracelog.h"
#include "xtfdt_variant.h"

// Null text is read as empty text. The result is built in a local variant and handed over at the
// end, so on failure *pvOut becomes empty instead of keeping an old value. Detach clears its
// destination first, so *pvOut must be an initialised VARIANT.
bool ConvertStringToVariant(LPCSTR szText, VARTYPE vt, VARIANT* pvOut) {
    CComVariant result;
    HRESULT hr = S_OK;
    CComBSTR text(szText ? szText : "");
    if (!text) return false;
    if (vt == (VT_ARRAY | VT_UI1)) {
        hr = HexBstrToByteArray(&result, text, TRUE);  // a byte array, also when empty
    } else {
        result = text;
        hr = ConvertVariantType(&result, &result, vt, 0, 0);
    }
    if (FAILED(hr)) result.Clear();
    // Without a target the answer is false even if the text converted; the local variant frees the
    // result.
    if (!pvOut) return false;
    result.Detach(pvOut);
    return SUCCEEDED(hr);
}

bool ConvertDoubleToVariant(double dValue, VARTYPE vt, VARIANT* pvOut) {
    CComVariant result(dValue);
    // Success also requires the exact type asked for, so callers can read the matching union
    // member without testing vt again.
    const bool converted = SUCCEEDED(ConvertVariantType(&result, &result, vt, 0, 0)) && result.vt == vt;
    if (!converted) result.Clear();
    if (!pvOut) return false;
    result.Detach(pvOut);
    return converted;
}

namespace {
// For texts and arrays the limits count characters or elements, so they are held as VT_UI4 and not
// in the parameter's own type.
bool IsLengthLimited(VARTYPE vt) { return (vt & VT_ARRAY) || vt == VT_BSTR; }

// Sizes an array value to `elements`, keeping its lower bound.
void SizeArray(VARIANT* pvValue, ULONG elements) {
    if (!(pvValue->vt & VT_ARRAY) || !pvValue->parray) return;
    LONG lower = 0;
    if (FAILED(::SafeArrayGetLBound(pvValue->parray, 1, &lower))) return;
    // The lower bound is read back first because the redimension sets both: 4 elements from lower
    // bound 0 give the indexes 0 to 3.
    SAFEARRAYBOUND bound{elements, lower};
    XT_ASSERT(SUCCEEDED(::SafeArrayRedim(pvValue->parray, &bound)));
}
}  // namespace

// Converts limits, default and value from text. For a type without a length limit the two limit
// outputs are not touched here. Failures are collected instead of returned, so the later
// conversions still run and the caller sees one PS_DEFERROR bit, added to whatever status is
// already set.
void CheckStringParameterDef(LPCSTR szMinValue, LPCSTR szMaxValue, LPCSTR szDefValue, LPCSTR szValue, VARTYPE vt,
                             VARIANT* pvMinValue, VARIANT* pvMaxValue, VARIANT* pvDefValue, VARIANT* pvValue,
                             DWORD* pdwStatus) {
    bool failed = false;
    if (IsLengthLimited(vt)) {
        const bool minIsLength = ConvertStringToVariant(szMinValue, VT_UI4, pvMinValue);
        const bool maxIsLength = ConvertStringToVariant(szMaxValue, VT_UI4, pvMaxValue);
        // If either limit is no count, both are read again in the parameter's own type, so the
        // pair never mixes the two readings. The definition is marked as faulty even when this
        // second reading succeeds.
        if (!minIsLength || !maxIsLength) {
            ConvertStringToVariant(szMinValue, vt, pvMinValue);
            ConvertStringToVariant(szMaxValue, vt, pvMaxValue);
            failed = true;
        }
    }
    if (!ConvertStringToVariant(szDefValue, vt, pvDefValue)) failed = true;
    if (!ConvertStringToVariant(szValue, vt, pvValue)) failed = true;
    if (failed) {
        *pdwStatus |= PS_DEFERROR;
        return;
    }
    // Reached only when everything converted. An array value is sized to exactly the minimum
    // count: with a minimum of 4, a value of two bytes becomes four bytes long. The default is not
    // resized.
    if ((vt & VT_ARRAY) && pvMinValue->vt == VT_UI4) SizeArray(pvValue, pvMinValue->ulVal);
}

void CheckRangeParameterDef(double dMinValue, double dMaxValue, double dDefValue, double dValue, VARTYPE vt,
                            VARIANT* pvMinValue, VARIANT* pvMaxValue, VARIANT* pvDefValue, VARIANT* pvValue,
                            DWORD* pdwStatus) {
    bool failed = false;
    // Every conversion runs, so each VARIANT holds what it can.
    failed |= !ConvertDoubleToVariant(dMinValue, vt, pvMinValue);
    failed |= !ConvertDoubleToVariant(dMaxValue, vt, pvMaxValue);
    failed |= !ConvertDoubleToVariant(dDefValue, vt, pvDefValue);
    failed |= !ConvertDoubleToVariant(dValue, vt, pvValue);
    if (dMinValue > dMaxValue) failed = true;
    // Equal bounds mean the parameter has no range.
    auto outside = [&](double d) { return d < dMinValue || d > dMaxValue; };
    // The bounds themselves are allowed. With 0 to 100, a default of 100 passes and a value of 120
    // sets PS_INVALID; with 0 and 0 a value of 7 passes; with 10 and 5 the bounds alone already
    // failed above.
    if (dMinValue < dMaxValue && (outside(dDefValue) || outside(dValue))) failed = true;
    if (failed) *pdwStatus |= PS_INVALID;
}

namespace xt::param {
// Stores the text pointers without copying, so the texts must live until MakeDefinedRecord has
// read them. Address, limits, values, value type, enumeration texts and unit keep the defaults of
// ParamDefinition until they are set separately.
ParamDefinition DefinitionRow(DWORD dwMode, DWORD dwParID, LPCSTR szName, UINT uNameId, VARTYPE vtDataType,
                              BOOL bPersistent, DWORD dwStatus, DWORD dwAccessLevel, DWORD dwUserData,
                              LPCSTR szUserText, DWORD dwItemFlags, LPCSTR szDescriptor, LPCSTR szRelation,
                              const PFN_PARAM_ACTION (&pfnAction)[6], LPCSTR szParID, DWORD dwItemKind,
                              LPCSTR szUserData, LPCSTR szPrivateProps) {
    ParamDefinition def;
    def.dwMode = dwMode;
    def.dwParID = dwParID;
    def.szName = szName;
    def.uNameId = uNameId;
    def.vtDataType = vtDataType;
    def.bPersistent = bPersistent;
    def.dwStatus = dwStatus;
    def.dwAccessLevel = dwAccessLevel;
    def.dwUserData = dwUserData;
    def.szUserText = szUserText;
    def.dwItemFlags = dwItemFlags;
    def.szDescriptor = szDescriptor;
    def.szRelation = szRelation;
    // The order is that of the ParInfo constructor: before change, read and write, then after
    // change, read and write.
    for (int i = 0; i < 6; ++i) def.pfnAction[i] = pfnAction[i];
    def.szParID = szParID;
    def.dwItemKind = dwItemKind;
    def.szUserData = szUserData;
    def.szPrivateProps = szPrivateProps;
    return def;
}

HRESULT DefinitionAddress(LONG lAddress, CComVariant* pvAddress) {
    pvAddress->Clear();
    // The number enters as a signed int so that the conversion checks its range: 5 becomes VT_UI4
    // 5, while -1 fails and leaves the address empty. A plain cast would turn -1 into a huge
    // address.
    CComVariant signedAddress(static_cast<int>(lAddress));
    const HRESULT hr = ::VariantChangeType(pvAddress, &signedAddress, 0, VT_UI4);
    if (FAILED(hr)) pvAddress->Clear();
    return hr;
}

CComVariant UnitFromNumber(LONG lUnit) {
    CComVariant unit;
    // Zero stands for no unit and gives an empty variant, not the number 0. A negative number does
    // not convert and ends up empty too.
    if (lUnit == 0) return unit;
    CComVariant signedUnit(static_cast<int>(lUnit));
    if (!XT_ASSERT(SUCCEEDED(::VariantChangeType(&unit, &signedUnit, 0, VT_UI4)))) unit.Clear();
    return unit;
}

CComVariant UnitFromText(LPCSTR szUnit) { return szUnit ? CComVariant(szUnit) : CComVariant(); }

void DefineTextLimits(ParamDefinition& def, LPCSTR szMinValue, LPCSTR szMaxValue, LPCSTR szDefValue,
                      LPCSTR szValue) {
    // Equal limits n > 0 fix the length: default and value become n zero bytes in hex.
    std::string zeros;
    const char* minText = szMinValue ? szMinValue : "";
    const char* maxText = szMaxValue ? szMaxValue : "";
    // The limits are compared as text, not as numbers: "4" and "4" fix the length, "4" and "04" do
    // not. Two null limits both count as empty text and give n = 0, which fixes nothing.
    if (std::strcmp(minText, maxText) == 0) {
        // Read as a signed number, so that a negative length fixes nothing.
        const long n = std::strtol(maxText, nullptr, 10);
        if (n > 0) {
            // Two digits per byte: n = 4 gives "00000000". The string is declared outside this
            // block because both pointers must stay valid until the check below has read them.
            zeros.assign(2 * static_cast<std::size_t>(n), '0');
            szDefValue = zeros.c_str();
            szValue = zeros.c_str();
        }
    }
    CheckStringParameterDef(szMinValue, szMaxValue, szDefValue, szValue, def.vtDataType, &def.vMinValue,
                            &def.vMaxValue, &def.vDefValue, &def.vValue, &def.dwStatus);
}

void DefineRange(ParamDefinition& def, double dMinValue, double dMaxValue, double dDefValue, double dValue) {
    CheckRangeParameterDef(dMinValue, dMaxValue, dDefValue, dValue, def.vtDataType, &def.vMinValue, &def.vMaxValue,
                           &def.vDefValue, &def.vValue, &def.dwStatus);
}

// An enumeration has no range, so both limits are emptied. The numbers are stored as VT_UI4
// whatever the data type is; the ParInfo constructor converts them later.
void DefineEnumValues(ParamDefinition& def, DWORD dwDefValue, DWORD dwValue) {
    def.vMinValue.Clear();
    def.vMaxValue.Clear();
    def.vDefValue = static_cast<unsigned int>(dwDefValue);
    def.vValue = static_cast<unsigned int>(dwValue);
}

namespace {
// A text field of a row: always VT_BSTR, without text when none is given.
CComVariant TextValue(LPCSTR text) {
    CComVariant v;
    v.vt = VT_BSTR;
    // Detach passes ownership of the new text to the variant, which frees it.
    v.bstrVal = text ? CComBSTR(text).Detach() : nullptr;
    if (text && !v.bstrVal) throw ParInfoCopyError(E_OUTOFMEMORY);
    return v;
}

CComBSTR Text(LPCSTR text) {
    CComBSTR bs(text);
    // A null result is a failure only when there was a text to copy; null text stays a null BSTR.
    if (text && !bs) throw ParInfoCopyError(E_OUTOFMEMORY);
    return bs;
}
}  // namespace

ParInfo MakeDefinedRecord(const ParamDefinition& def) {
    CComVariant vEnumRange;
    VARIANT texts = MakeBstrArray(const_cast<const char**>(def.pszEnumRange));
    // The variant takes over the array and frees it on return or when a later copy throws. The
    // record makes its own copies of everything passed here, so the temporaries may go once it is
    // built.
    vEnumRange.Attach(&texts);
    return ParInfo(def.dwMode, def.dwParID, def.vAddress, Text(def.szName), def.uNameId, def.vtDataType,
                   def.vMinValue, def.vMaxValue, def.vDefValue, def.vValue, def.bPersistent, def.dwStatus,
                   def.dwAccessLevel, def.dwUserData, Text(def.szUserText), def.dwItemFlags, Text(def.szDescriptor),
                   def.wValueType, vEnumRange, def.vUnit, TextValue(def.szRelation), def.pfnAction[0],
                   def.pfnAction[1], def.pfnAction[2], def.pfnAction[3], def.pfnAction[4], def.pfnAction[5],
                   Text(def.szParID), def.dwItemKind, TextValue(def.szUserData), TextValue(def.szPrivateProps));
}
}  // namespace xt::param
