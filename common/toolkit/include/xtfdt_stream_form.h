// The VARIANT stream form shared by CFdtVariant and WriteVariantToStream/ReadVariantFromStream.
// All integers little-endian.
//
//   value        = tag:2 body
//   body         = raw bytes                      fixed-size types (GetVarTypeByteSize)
//                | class id:16 (nil only)          VT_UNKNOWN, VT_DISPATCH (object data follows a real id)
//                | string block (hex text)        VT_ARRAY | VT_UI1
//                | count:4 elements               other one-dimensional arrays (stream readers only)
//                | string block (value as text)   every other type
//   string block = N:4 [N-2 bytes of UTF-16LE, 2 zero bytes]; N = 0 is the null string
//
// Stored data is outside input: the readers check every count against the bytes that remain,
// refuse nested arrays deeper than kMaxNestedArrays, and never read past the end.
#pragma once

#include "platform/stream.h"
#include "platform/variant.h"

namespace xt::fdt {
// How a reader treats the cases where the two readers of the form differ.
struct StreamReadRules {
    bool arrays;              // other arrays than byte arrays (count and elements)
    bool emptyBytesAsEmpty;   // an empty byte array reads as VT_EMPTY with S_FALSE
    bool rewindTagOnTextFailure;  // a failed text block moves back to the type tag
};
inline constexpr StreamReadRules kVariantStreamRules{true, true, true};
inline constexpr StreamReadRules kFdtVariantRules{false, false, false};

HRESULT WriteStreamForm(IStream* pStream, const VARIANT& value, bool arrays);
// *pValue must be VT_EMPTY; it stays so on failure.
HRESULT ReadStreamForm(IStream* pStream, VARIANT* pValue, const StreamReadRules& rules);

// Null writes N = 0. Reading: N = 1 is E_FAIL, N > 0x100000 E_ACCESSDENIED, a count beyond the
// stream's end, a short read or a missing terminator E_FAIL; after a failure the stream is back
// where the block began.
HRESULT WriteStringBlock(IStream* pStream, BSTR text);
HRESULT ReadStringBlock(IStream* pStream, BSTR* pText);
}  // namespace xt::fdt
