// The checks that decide whether a candidate value is valid for a parameter's definition, one
// per value type, and the comparison of data-type texts. They read a record and store nothing;
// the handler's ValidateValue and SetValidateParameter build on them.
#pragma once

#include "xtfdt_paraminfo.h"

namespace xt::param {
// A parameter of VALTYPE_DEFAULT. Empty is invalid. A text is checked against a non-empty maximum
// length as the tables have always been read: up to the maximum rounded up to the next even
// number (32 admits 32 characters, 5 admits 6). Texts, booleans and byte arrays are otherwise
// valid, as is anything when minimum equals maximum; else minimum <= value <= maximum as doubles,
// and a value or limit that is no number is invalid. E_FAIL for another value type.
HRESULT ValidateDefaultValue(const ParInfo& sParInfo, const VARIANT& vValue, BOOL* pbValid);
// A parameter of VALTYPE_ENUMERATION: valid when the value, as the data type and then as a
// number, is one of the entries' values; a value that does not convert is invalid. E_FAIL for
// another value type or a range that is no list of texts.
HRESULT ValidateEnumerationValue(const ParInfo& sParInfo, const VARIANT& vValue, BOOL* pbValid);
// A parameter of VALTYPE_BITENUMERATION: valid when the value has no bit outside the entries'
// values ORed together (zero always is). A value that is no 32-bit number, or a range that
// cannot be read, returns the failure; *pbValid is then left as it was.
HRESULT ValidateBitEnumerationValue(const ParInfo& sParInfo, const VARIANT& vValue, BOOL* pbValid);

// Data-type texts compared without their spaces. Texts without '|' must be identical; texts
// with '|' ("VT_UI1 | VT_ARRAY") are equal when the first two parts of each occur in the other
// in any order; a text with '|' never equals one without. A text whose '|' has an empty part on
// either side equals only the same text.
bool VarTypeStringsEqual(LPCOLESTR a, LPCOLESTR b);
}  // namespace xt::param
