// Copies of single record members, shared by the record's own copies and the attribute copies.
#pragma once

#include "xtfdt_paraminfo.h"

namespace xt::param {
// A deep copy of a value; the target is cleared first. The copy's status.
HRESULT CopyField(CComVariant& to, const VARIANT& from);
// A copy of a text (also when `from` is the target's own text); E_OUTOFMEMORY when it fails.
HRESULT CopyField(CComBSTR& to, BSTR from);

// Copies the members `mask` selects from `from` into `to`, in the order the record is written
// (SetParamAttributes) or read (GetParamAttributes). The first failing copy ends it with its
// status; what was copied before stays. The parameter number is never copied.
HRESULT CopyAttributesForWrite(ParInfo& to, const ParInfo& from, DWORD mask);
HRESULT CopyAttributesForRead(ParInfo& to, const ParInfo& from, DWORD mask);
}  // namespace xt::param
