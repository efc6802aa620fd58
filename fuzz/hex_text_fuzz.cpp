// Packed hex text: bytes as two hexadecimal digits each, read in either case. The input is the
// text, one character per input byte (or, when the first byte is odd, UTF-16 code units from the
// bytes after it, so that characters beyond Latin-1 come too).
// - HexBstrToByteArray (VARIANT): a text it reads gives the bytes whose upper-case text is the
//   input upper-cased; an empty text gives VT_EMPTY or an empty array as asked; a malformed text
//   (odd length, a non-digit) gives E_INVALIDARG and leaves the VARIANT as it was.
// - HexBstrToByteArray (buffer): the same bytes when they fit 256 and the capacity; a too-small
//   capacity gives E_OUTOFMEMORY with the count needed; any failure leaves the buffer as it was.
// - BSTRToBytes: the same bytes and their count, 0 for the empty text, -1 otherwise with the
//   buffer left as it was.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_check.h"
#include "fuzz_text.h"
#include "platform/ccombstr.h"
#include "platform/ccomvariant.h"
#include "platform/safearray.h"
#include "xtfdt_functions_hex.h"

namespace {
std::u16string Upper(std::u16string s) {
    for (char16_t& c : s)
        if (c >= u'a' && c <= u'f') c = static_cast<char16_t>(c - u'a' + u'A');
    return s;
}

// What a reader must make of the text: its bytes, or nothing when it is malformed.
bool Expected(const std::u16string& text, std::vector<BYTE>& bytes) {
    if (text.size() % 2) return false;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int hi = xt::fdt::HexDigitValue(text[i]), lo = xt::fdt::HexDigitValue(text[i + 1]);
        if (hi < 0 || lo < 0) return false;
        bytes.push_back(static_cast<BYTE>(hi * 16 + lo));
    }
    return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::u16string text = xt::fuzz::InputText(data, size);
    CComBSTR bstr(static_cast<int>(text.size()), text.data());
    std::vector<BYTE> bytes;
    const bool wellFormed = Expected(text, bytes);

    for (const BOOL emptyArray : {TRUE, FALSE}) {
        CComVariant v(u"held before");
        const HRESULT hr = HexBstrToByteArray(&v, bstr, emptyArray);
        if (text.empty() && !emptyArray) {
            FUZZ_CHECK(hr == S_OK && v.vt == VT_EMPTY, "an empty text gives VT_EMPTY when no empty array is asked for");
        } else if (!wellFormed) {
            FUZZ_CHECK(hr == E_INVALIDARG, "a malformed text is refused");
            FUZZ_CHECK(v.vt == VT_BSTR && std::u16string(v.bstrVal) == u"held before", "a refused text changes nothing");
        } else {
            FUZZ_CHECK(hr == S_OK && v.vt == (VT_ARRAY | VT_UI1), "a well-formed text gives a byte array");
            FUZZ_CHECK(v.parray->rgsabound[0].cElements == bytes.size() &&
                           (bytes.empty() || std::memcmp(v.parray->pvData, bytes.data(), bytes.size()) == 0),
                       "the array holds the text's bytes");
            CComBSTR back;
            FUZZ_CHECK(VariantArrayToHexBstr(&v, &back.m_str) == S_OK, "a byte array writes as text");
            FUZZ_CHECK(std::u16string(back.m_str, back.Length()) == Upper(text), "the bytes write back to the text");
        }
    }

    BYTE buffer[300];
    std::memset(buffer, 0xA5, sizeof buffer);
    for (const DWORD capacity : {DWORD{256}, DWORD{8}}) {
        DWORD length = capacity;
        const HRESULT hr = HexBstrToByteArray(buffer, &length, bstr);
        const bool fits = text.size() / 2 <= 256 && text.size() / 2 <= capacity;
        if (wellFormed && fits) {
            FUZZ_CHECK(hr == S_OK && length == bytes.size() &&
                           (bytes.empty() || std::memcmp(buffer, bytes.data(), bytes.size()) == 0),
                       "a text that fits gives its bytes");
            std::memset(buffer, 0xA5, sizeof buffer);
            continue;
        }
        FUZZ_CHECK(FAILED(hr), "a malformed text or one that does not fit is refused");
        if (hr == E_OUTOFMEMORY) FUZZ_CHECK(length == text.size() / 2, "a too-small capacity learns the count needed");
        else FUZZ_CHECK(length == capacity, "a refused text leaves the count as it was");
        FUZZ_CHECK(std::all_of(buffer, buffer + sizeof buffer, [](BYTE b) { return b == 0xA5; }),
                   "a refused text leaves the buffer as it was");
    }

    const int count = BSTRToBytes(bstr, buffer, 256);
    if (text.empty()) {
        FUZZ_CHECK(count == 0, "the empty text gives no bytes");
    } else if (wellFormed && bytes.size() <= 256) {
        FUZZ_CHECK(count == static_cast<int>(bytes.size()) && std::memcmp(buffer, bytes.data(), bytes.size()) == 0,
                   "a well-formed text gives its bytes");
    } else {
        FUZZ_CHECK(count == -1, "a malformed text or one that does not fit gives -1");
        FUZZ_CHECK(std::all_of(buffer, buffer + sizeof buffer, [](BYTE b) { return b == 0xA5; }),
                   "a refused text leaves the buffer as it was");
    }
    return 0;
}
