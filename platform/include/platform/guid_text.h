// GUIDs as text and new GUIDs. Text is the 36-character form "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX",
// written in upper case; the braced form adds "{" and "}". Each parser accepts exactly its own
// form (a braced text is not a bare GUID and vice versa), hex digits in either case.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/guid.h"
#include "platform/hresult.h"

namespace xt {
// A random (version 4, RFC 4122 variant) GUID from the calling thread's own generator, seeded
// from the system's random source on the thread's first GUID (and anew in a forked child).
XT_EXPORT GUID NewGuid();
// How often the calling thread's generator has been seeded from the system.
XT_EXPORT std::size_t ThisThreadsGuidSeedings();

XT_EXPORT std::optional<GUID> ParseGuid(std::string_view text);        // 36 characters, no braces
XT_EXPORT std::optional<GUID> ParseBracedGuid(std::string_view text);  // 38 characters, "{...}"
XT_EXPORT std::optional<GUID> ParseGuid(std::u16string_view text);
XT_EXPORT std::optional<GUID> ParseBracedGuid(std::u16string_view text);

XT_EXPORT std::string FormatGuid(const GUID& g);        // upper case, no braces
XT_EXPORT std::string FormatBracedGuid(const GUID& g);  // upper case, "{...}"
XT_EXPORT std::u16string FormatGuidW(const GUID& g);
XT_EXPORT std::u16string FormatBracedGuidW(const GUID& g);
}  // namespace xt

// RPC-style UUID calls.
using UUID = GUID;
using RPC_CSTR = unsigned char*;

// Always RPC_S_OK: the random source is local-independent, so "local only" never arises.
XT_EXPORT RPC_STATUS UuidCreate(UUID* uuid);
XT_EXPORT RPC_STATUS UuidCreateNil(UUID* uuid);
// No braces; a null text gives the nil UUID; anything malformed gives RPC_S_INVALID_STRING_UUID.
XT_EXPORT RPC_STATUS UuidFromStringA(RPC_CSTR text, UUID* uuid);
// Lower case, no braces (callers upper-case it); free the text with RpcStringFreeA.
XT_EXPORT RPC_STATUS UuidToStringA(const UUID* uuid, RPC_CSTR* text);
XT_EXPORT RPC_STATUS RpcStringFreeA(RPC_CSTR* text);
// 0 when equal, -1 / 1 by field order; a null UUID counts as the nil UUID.
XT_EXPORT int UuidCompare(const UUID* a, const UUID* b, RPC_STATUS* status);
XT_EXPORT int UuidIsNil(const UUID* uuid, RPC_STATUS* status);

// OLE forms, braced and upper case.
// Writes "{...}" and its NUL; returns the characters written including the NUL, 0 when cch < 39.
XT_EXPORT int StringFromGUID2(REFGUID g, LPOLESTR out, int cch);
// Allocates with CoTaskMemAlloc; the caller frees with CoTaskMemFree.
XT_EXPORT HRESULT StringFromCLSID(REFCLSID clsid, LPOLESTR* out);
XT_EXPORT HRESULT StringFromIID(REFIID iid, LPOLESTR* out);
// Braced form only; CO_E_CLASSSTRING / E_INVALIDARG for anything else.
XT_EXPORT HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid);
XT_EXPORT HRESULT IIDFromString(LPCOLESTR text, IID* iid);
