// Copies of single record members, shared by the record's own copies and the attribute copies.
#pragma once

#include "xtfdt_paraminfo.h"

namespace xt::param {
// A deep copy of a value; the target is cleared first. The copy's status.
HRESULT CopyField(CComVariant& to, const VARIANT& from);
// A copy of a text (also when `from` is the target's own text); E_OUTOFMEMORY when it fails.
HRESULT CopyField(CComBSTR& to, BSTR from);

// Copies the members `mask` selects from `from` into `to`. The first failing copy ends it with
// its status. The parameter number is never copied.
HRESULT CopyAttributes(ParInfo& to, const ParInfo& from, DWORD mask);

// Exchange members without copying them: nothing is allocated, AddRef'd or released, so the
// collection can do it under its lock and let the displaced values go after releasing it.
// SwapAttributes exchanges the members `mask` selects; SwapRecords everything.
void SwapAttributes(ParInfo& a, ParInfo& b, DWORD mask);
void SwapRecords(ParInfo& a, ParInfo& b);
}  // namespace xt::param
