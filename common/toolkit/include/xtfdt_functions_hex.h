// Bytes as hexadecimal text: two upper-case digits per byte, no separators; read in either case.
#pragma once

#include <string>

#include "platform/ccombstr.h"
#include "platform/variant.h"

// The bytes of the text into pDst: the byte count, 0 for an empty text, -1 for a malformed text
// (odd length, not a hex digit) or one that does not fit.
int BSTRToBytes(BSTR text, BYTE* pDst, DWORD dwDstSize);
// A one-dimensional VT_ARRAY | VT_UI1 as text. Another type gives the empty text and S_OK when
// bEmptyForOtherTypes, else E_INVALIDARG.
HRESULT VariantArrayToHexBstr(const VARIANT* vtArray, BSTR* bsResult, BOOL bEmptyForOtherTypes = FALSE);
HRESULT ByteArrayToHexBstr(const BYTE* pBuffer, DWORD BufLen, CComBSTR* bsResult);
// The text's bytes as a VT_ARRAY | VT_UI1 in *pvArray. An empty text gives an empty array when
// bEmptyArray, else VT_EMPTY.
HRESULT HexBstrToByteArray(VARIANT* pvArray, BSTR bstrSource, BOOL bEmptyArray);
// At most 256 bytes into pBuffer; *pBufLen is the capacity on entry and the byte count on return
// (the needed count with E_OUTOFMEMORY when the capacity is too small).
HRESULT HexBstrToByteArray(BYTE* pBuffer, DWORD* pBufLen, BSTR bstrSource);
// A byte array holding a copy of the bytes; a count of 0 gives E_NOTIMPL.
HRESULT BytesToVariantArray(const BYTE* pBytes, DWORD dwCount, VARIANT* pvArray);

namespace xt::fdt {
std::u16string HexText(const BYTE* bytes, std::size_t count);
// 0-15, or -1 for a character that is no hexadecimal digit.
int HexDigitValue(OLECHAR c);
}  // namespace xt::fdt
