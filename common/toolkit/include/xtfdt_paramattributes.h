// How parameter numbers and single attributes cross the parameter interfaces as VARIANTs.
#pragma once

#include "xtfdt_paraminfo.h"

namespace xt::param {
// The id rule: a parameter number (or an index, or an attribute id) given as any VARIANT that
// changes to VT_UI4 ("10" as text, VT_I2, VT_UI1 ...). A value that does not change returns
// the change's status; a change that yields another type E_FAIL.
HRESULT ParIdFromVariant(const VARIANT& vParID, DWORD* pdwParID);

// Whether `attribute` is exactly one of the attribute ids.
bool IsAttributeId(DWORD attribute);

// The member `attribute` selects, typed as published: numbers VT_UI4, the value type and data
// type VT_UI2, the persistent flag VT_BOOL, texts VT_BSTR, values as stored. E_FAIL for
// anything that is not one attribute id.
HRESULT AttributeToVariant(const ParInfo& sParInfo, DWORD attribute, VARIANT* pvValue);

// Puts `value` into the member `attribute` selects, converted to that member's type first:
// DISP_E_TYPEMISMATCH when it does not convert, and the record is left as it was. Values are
// taken as given. E_FAIL for the data type (fixed at definition) and for anything that is not
// one attribute id.
HRESULT AttributeFromVariant(DWORD attribute, const VARIANT& value, ParInfo* psParInfo);

// A status word given as a VARIANT: changed to VT_UI4, DISP_E_TYPEMISMATCH when it does not.
HRESULT StatusFromVariant(const VARIANT& vStatus, DWORD* pdwStatus);

// A copy of `value` as a value of `vt`, by the toolkit's conversions; the conversion's status
// when it does not convert (*pvOut is then empty).
HRESULT ValueAsType(const VARIANT& value, VARTYPE vt, CComVariant* pvOut);
}  // namespace xt::param
