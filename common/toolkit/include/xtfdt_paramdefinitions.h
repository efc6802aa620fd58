// Parameter definitions: the rows of a DTM's or channel's parameter table, given as plain ANSI
// texts and numbers, turned into checked records. The handler's AddParameter,
// AddRangeParameter and AddEnumParameter build on these.
#pragma once

#include "xtfdt_paramcollection.h"
#include "xtfdt_paraminfo.h"

// A definition text as a value of `vt`: hex digits for a byte array, otherwise the text
// converted by the toolkit's rules (an empty text is 0 for numbers and booleans). `pvOut` is
// cleared first and left empty when the text does not convert; true on success.
bool ConvertStringToVariant(LPCSTR szText, VARTYPE vt, VARIANT* pvOut);
// A definition number as a value of exactly `vt` (booleans: 0.0 false, anything else true).
bool ConvertDoubleToVariant(double dValue, VARTYPE vt, VARIANT* pvOut);

// Checks a text-limited definition: for a text or array type the limits are lengths (VT_UI4);
// default and value must convert to the type. A failure adds PS_DEFERROR to *pdwStatus; an
// array value is sized to the minimum length.
void CheckStringParameterDef(LPCSTR szMinValue, LPCSTR szMaxValue, LPCSTR szDefValue, LPCSTR szValue, VARTYPE vt,
                             VARIANT* pvMinValue, VARIANT* pvMaxValue, VARIANT* pvDefValue, VARIANT* pvValue,
                             DWORD* pdwStatus);
// Checks a numeric definition: all four convert to the type, minimum <= maximum, and with
// minimum < maximum default and value lie in range. A failure adds PS_INVALID.
void CheckRangeParameterDef(double dMinValue, double dMaxValue, double dDefValue, double dValue, VARTYPE vt,
                            VARIANT* pvMinValue, VARIANT* pvMaxValue, VARIANT* pvDefValue, VARIANT* pvValue,
                            DWORD* pdwStatus);

namespace xt::param {
// The address tables give parameters that have none.
inline constexpr LONG kNoAddress = -1;

// One definition row with its limits and values already converted.
struct ParamDefinition {
    DWORD dwMode = PARMODE_DTM;
    DWORD dwParID = PARID_NONE;
    LPCSTR szName = nullptr;
    UINT uNameId = 0;
    VARTYPE vtDataType = VT_EMPTY;
    CComVariant vAddress;
    CComVariant vMinValue;
    CComVariant vMaxValue;
    CComVariant vDefValue;
    CComVariant vValue;
    BOOL bPersistent = TRUE;
    DWORD dwStatus = PS_DEFAULT;
    DWORD dwAccessLevel = 1;
    DWORD dwUserData = 0;
    LPCSTR szUserText = nullptr;
    DWORD dwItemFlags = 0;
    LPCSTR szDescriptor = nullptr;
    WORD wValueType = VALTYPE_DEFAULT;
    const LPCSTR* pszEnumRange = nullptr;  // "value;text" entries ended by an empty text
    CComVariant vUnit;
    LPCSTR szRelation = nullptr;
    PFN_PARAM_ACTION pfnAction[6] = {};  // in the order of ParInfo::m_pfnAction
    LPCSTR szParID = nullptr;
    DWORD dwItemKind = 0;
    LPCSTR szUserData = nullptr;
    LPCSTR szPrivateProps = nullptr;
};

// A row's fields common to every kind of definition; limits, values, value type, enumeration
// and unit are set by the kind.
ParamDefinition DefinitionRow(DWORD dwMode, DWORD dwParID, LPCSTR szName, UINT uNameId, VARTYPE vtDataType,
                              BOOL bPersistent, DWORD dwStatus, DWORD dwAccessLevel, DWORD dwUserData,
                              LPCSTR szUserText, DWORD dwItemFlags, LPCSTR szDescriptor, LPCSTR szRelation,
                              const PFN_PARAM_ACTION (&pfnAction)[6], LPCSTR szParID, DWORD dwItemKind,
                              LPCSTR szUserData, LPCSTR szPrivateProps);

// The address as VT_UI4; a negative one leaves it empty and returns the change's failure.
HRESULT DefinitionAddress(LONG lAddress, CComVariant* pvAddress);
// The number of the parameter holding the unit as VT_UI4; 0 (none) and refused numbers give
// an empty unit.
CComVariant UnitFromNumber(LONG lUnit);
// A unit text as VT_BSTR; no text gives an empty unit.
CComVariant UnitFromText(LPCSTR szUnit);

// Limits, default and value of a text-limited row (AddParameter).
void DefineTextLimits(ParamDefinition& def, LPCSTR szMinValue, LPCSTR szMaxValue, LPCSTR szDefValue,
                      LPCSTR szValue);
// Limits, default and value of a numeric row (AddRangeParameter).
void DefineRange(ParamDefinition& def, double dMinValue, double dMaxValue, double dDefValue, double dValue);
// Default and value of an enumeration row (AddEnumParameter); no limits, no check.
void DefineEnumValues(ParamDefinition& def, DWORD dwDefValue, DWORD dwValue);

// The record of a row. Throws ParInfoCopyError when a text or value cannot be copied.
ParInfo MakeDefinedRecord(const ParamDefinition& def);
}  // namespace xt::param
