// BSTR: UTF-16 text laid out as COM lays it out. The pointer is to the first character; the
// 4 bytes before it hold the byte count (not counting the NUL), and a NUL unit follows the last
// character. A null BSTR is the empty text.
#pragma once

#include "platform/hresult.h"
#include "platform/types.h"

using BSTR = OLECHAR*;
using LCID = DWORD;

XT_EXPORT BSTR SysAllocString(const OLECHAR* text);
// `text` may be null: the new text is `length` NUL units.
XT_EXPORT BSTR SysAllocStringLen(const OLECHAR* text, UINT length);
// `bytes` may be odd; the byte count keeps it. `bytes` may be null: zero-filled.
XT_EXPORT BSTR SysAllocStringByteLen(LPCSTR bytes, UINT length);
// Replace *bstr with a copy of `text` (which may lie inside *bstr); FALSE when out of memory.
XT_EXPORT INT SysReAllocString(BSTR* bstr, const OLECHAR* text);
XT_EXPORT INT SysReAllocStringLen(BSTR* bstr, const OLECHAR* text, UINT length);
XT_EXPORT void SysFreeString(BSTR bstr);
XT_EXPORT UINT SysStringLen(BSTR bstr);
XT_EXPORT UINT SysStringByteLen(BSTR bstr);

namespace xt {
// A copy of the whole text (embedded NULs and an odd byte count included); null stays null.
XT_EXPORT BSTR CopyBstr(BSTR text);
}  // namespace xt

// VarBstrCmp results and flags.
inline constexpr HRESULT VARCMP_LT = 0;
inline constexpr HRESULT VARCMP_EQ = 1;
inline constexpr HRESULT VARCMP_GT = 2;
inline constexpr HRESULT VARCMP_NULL = 3;
inline constexpr ULONG NORM_IGNORECASE = 0x00000001;
inline constexpr LCID LOCALE_USER_DEFAULT = 0x0400;
inline constexpr LCID LOCALE_SYSTEM_DEFAULT = 0x0800;

// Compares by UTF-16 unit (the locale is not consulted: results must not depend on the machine);
// NORM_IGNORECASE folds the characters 1252 can hold. A null BSTR equals the empty text.
XT_EXPORT HRESULT VarBstrCmp(BSTR left, BSTR right, LCID lcid, ULONG flags);
