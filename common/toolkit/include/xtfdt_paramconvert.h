// The value conversions the parameter code makes, in one place.
#pragma once

#include "platform/ccomvariant.h"
#include "platform/variant.h"

namespace xt::param {
// Converts `value` in place to `vt` with the toolkit's rules (empty text is 0, hex text and byte
// arrays, arrays element-wise), locale 0, no flags.
HRESULT ConvertToType(VARIANT* value, VARTYPE vt);
// The system's plain type change of a copy of `src` into `dest`.
HRESULT ChangeType(VARIANT* dest, const VARIANT* src, VARTYPE vt);
// Hex digits as a byte array (VT_ARRAY|VT_UI1); an empty text gives an empty VARIANT.
HRESULT HexTextToBytes(BSTR text, VARIANT* out);
// ANSI texts up to the first empty one as VT_ARRAY|VT_BSTR; none gives an empty VARIANT.
CComVariant MakeTextArray(const LPCSTR* texts);
}  // namespace xt::param
