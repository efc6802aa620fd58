/*
 * Checks that a HART answer belongs to its request and turns answer bytes into identity fields,
 * status and data positions, or tag text. CheckAnswerTarget has to come first: the readers look
 * neither at the delimiter nor at the command number, so without it another command's bytes could
 * be read as an identity or a tag. Nothing is kept between calls, and a reader writes its result
 * only when it succeeds.
 */
#include "hartframes.h"

#include <string_view>

#include "platform/codepage.h"

namespace xt::hart {

namespace {
// Data start 6, twelve data bytes (0 to 11) and the check byte make 19; long-frame data starts
// four bytes later, hence 23.
constexpr std::size_t kShortCommand0Minimum = 19;
constexpr std::size_t kLongCommand0Minimum = 23;
// With the 16-bit manufacturer code: data bytes 17 and 18 more.
constexpr std::size_t kShortCommand0WithCode = 25;
// The last byte read for the code is 10 + 18 = 28, so 29 is the smallest length that holds it.
constexpr std::size_t kLongCommand0WithCode = 29;
constexpr BYTE kExpandedCodeHardwareRevision = 6;
constexpr std::size_t kTagAnswerMinimum = 32;
constexpr std::size_t kTagBytes = 6;
constexpr std::size_t kLongTagAnswerMinimum = 43;
constexpr std::size_t kLongTagBytes = 32;
constexpr std::size_t kMinDataByteCount = 3;
}  // namespace

HRESULT CheckAnswerTarget(const BYTE* p, std::size_t nLength, const SRequestTarget& target) {
    if (!p) return E_POINTER;
    constexpr BYTE kLongDelimiterBit = 0x80;
    constexpr BYTE kAddressMask = 0x3F;
    const std::size_t commandAt = target.bLongFrame ? kLongFrameCommand : kShortFrameCommand;
    // The command byte lies behind the delimiter and the address bytes, so this one test covers
    // each position read below.
    if (nLength <= commandAt) return E_FAIL;
    if (((p[0] & kLongDelimiterBit) != 0) != target.bLongFrame) return E_FAIL;
    if (p[commandAt] != target.byCommand) return E_FAIL;
    if (!target.bLongFrame) return (p[1] & kAddressMask) == (target.byPollAddress & kAddressMask) ? S_OK : E_FAIL;
    if ((p[1] & kAddressMask) != (target.abyLongAddress[0] & kAddressMask)) return E_FAIL;
    for (std::size_t i = 1; i < 5; ++i)
        if (p[1 + i] != target.abyLongAddress[i]) return E_FAIL;
    return S_OK;
}

HRESULT ReadCommand0Answer(const BYTE* p, std::size_t nLength, bool bLongFrame, SCommand0Identity* pIdentity) {
    if (!p || !pIdentity) return E_POINTER;
    if (nLength < (bLongFrame ? kLongCommand0Minimum : kShortCommand0Minimum)) return E_FAIL;
    const std::size_t d = bLongFrame ? kLongFrameData : kShortFrameData;
    SCommand0Identity id;
    id.byManufacturerId = p[d + 1];
    id.byDeviceTypeId = p[d + 2];
    id.byPreambleCount = p[d + 3];
    id.byUniversalRevision = p[d + 4];
    id.byDeviceRevision = p[d + 5];
    id.bySoftwareRevision = p[d + 6];
    // One byte carries two fields: 0x31 gives hardware revision 6 and signaling 1.
    id.byHardwareRevision = static_cast<BYTE>(p[d + 7] >> 3);
    id.byPhysicalSignaling = static_cast<BYTE>(p[d + 7] & 7);
    id.byFlags = p[d + 8];
    id.byAddress1 = p[d + 9];
    id.byAddress2 = p[d + 10];
    id.byAddress3 = p[d + 11];
    // The rule goes by the hardware revision, as the gateway's devices have always been read.
    const bool bExpandedCode = id.byHardwareRevision >= kExpandedCodeHardwareRevision &&
                               nLength >= (bLongFrame ? kLongCommand0WithCode : kShortCommand0WithCode);
    id.wManufacturerCode = bExpandedCode ? static_cast<WORD>(p[d + 17] * 256 + p[d + 18]) : id.byManufacturerId;
    *pIdentity = id;
    return S_OK;
}

HRESULT ReadDataExchangeAnswer(const BYTE* p, std::size_t nLength, SDataExchangeAnswer* pOut) {
    if (!p || !pOut) return E_POINTER;
    if (nLength <= kLongFrameData) return E_FAIL;
    SDataExchangeAnswer answer;
    answer.byStatus1 = p[kLongFrameStatus1];
    answer.byStatus2 = p[kLongFrameStatus2];
    const std::size_t byteCount = p[kLongFrameByteCount];
    // A byte count of 5 needs 14 bytes: three data bytes at 10 to 12 and the check byte at 13.
    // When the test fails the call still returns S_OK with the status bytes, so callers must look
    // at bHasData first.
    if (byteCount >= kMinDataByteCount && nLength >= byteCount + kLongFrameOverhead) {
        answer.bHasData = true;
        answer.nDataOffset = kLongFrameData;
        answer.nDataLength = byteCount - 2;
    }
    *pOut = answer;
    return S_OK;
}

HRESULT UnpackAscii(const BYTE* pBytes, std::size_t nLength, std::u16string* pText) {
    if (!pBytes || !pText || nLength == 0) return E_INVALIDARG;
    std::u16string text;
    auto put = [&text](unsigned code) {
        code &= 0x3F;
        // Codes 0x20 to 0x3F are their own characters; lower ones move up by 0x40, so 1 becomes
        // 'A' and 0x31 stays '1'.
        text.push_back(static_cast<char16_t>((code & 0x20) ? code : code + 0x40));
    };
    // Whole groups of three bytes; a group cut short gives nothing.
    for (std::size_t i = 0; i + 3 <= nLength; i += 3) {
        // 0x04 0x20 0xC4 splits into 1, 2, 3 and 4 and gives "ABCD"; put masks off the two bits of
        // c that belong to the third character.
        const unsigned a = pBytes[i], b = pBytes[i + 1], c = pBytes[i + 2];
        put(a >> 2);
        put(((a & 0x03) << 4) | (b >> 4));
        put(((b & 0x0F) << 2) | (c >> 6));
        put(c);
    }
    *pText = std::move(text);
    return S_OK;
}

HRESULT ReadTagAnswer(const BYTE* p, std::size_t nLength, std::u16string* pTag) {
    if (!p || !pTag) return E_POINTER;
    if (nLength < kTagAnswerMinimum) return E_FAIL;
    return UnpackAscii(p + kLongFrameData, kTagBytes, pTag);
}

HRESULT ReadLongTagAnswer(const BYTE* p, std::size_t nLength, std::u16string* pLongTag) {
    if (!p || !pLongTag) return E_POINTER;
    if (nLength < kLongTagAnswerMinimum) return E_FAIL;
    const char* text = reinterpret_cast<const char*>(p + kLongFrameData);
    // The text may fill all 32 bytes without a zero, so the count bounds the scan and the text is
    // passed on with its length.
    std::size_t n = 0;
    while (n < kLongTagBytes && text[n] != 0) ++n;
    *pLongTag = xt::AnsiToUtf16(std::string_view(text, n));
    return S_OK;
}

}  // namespace xt::hart
