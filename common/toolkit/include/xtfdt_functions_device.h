// Values as the bytes a device holds them in, and bit fields between byte buffers.
#pragma once

#include "platform/variant.h"

namespace xt::fdt {
// Byte-order flags of the device encodings.
inline constexpr DWORD kLeastSignificantFirst = 0x1;  // else most significant byte first
inline constexpr DWORD kSwapHalves = 0x2;             // 4-byte values: the 16-bit halves exchanged
}  // namespace xt::fdt

// The value's device bytes as upper-case hexadecimal text. S_FALSE (output untouched) for a
// type without a device form; an empty text gives a null output.
HRESULT ConvertValueToHexBstr(VARIANT vValue, BSTR* pbsHex, DWORD dwFlags);
// The value of type vt whose device bytes the text holds.
HRESULT ConvertHexBstrToValue(BSTR bsHex, VARTYPE vt, VARIANT* pvValue, DWORD dwFlags);
// The value of type vt held in the first bytes of the buffer. Dates are read most significant
// byte first whatever the flags: 4 bytes time of day (ms) on 1984-01-01, 6 bytes with a day count
// since then, 7 bytes calendar fields.
HRESULT ConvertBufferToValue(const BYTE* pbyBuffer, DWORD dwBufLen, VARTYPE vt, VARIANT* pvValue, DWORD dwFlags);
// Copies a bit field; bit position p is the bit 0x80 >> (p % 8) of byte p / 8. Copies fewer bits
// when the source ends first; the other bits of the destination keep their values.
HRESULT CopyBits(BYTE* pbyDest, DWORD dwDestByteLength, DWORD dwDestBitPos, DWORD dwCopyBitLength,
                 const BYTE* pbySrc, DWORD dwSrcByteLength, DWORD dwSrcBitPos);
