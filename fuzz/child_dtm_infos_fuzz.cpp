// The child-DTM records a gateway channel hands its device list, as hexadecimal text. The first
// input byte chooses the form: even, the rest are the stream's bytes (written as the channel
// writes them, upper-case hex), so the record reader sees any stream; odd, the rest are the
// text's characters, so the hex reader sees any text.
// - A text that is not hexadecimal (odd length, a non-digit) gives E_FAIL and no records.
// - Otherwise S_OK or S_FALSE, never more records than the bytes can hold (each record takes at
//   least its address and three empty string blocks: 6 + 3 * 4 bytes).
#include <cstdint>
#include <string>

#include "childdtminfos.h"
#include "fuzz_check.h"
#include "platform/ccombstr.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const bool asText = data[0] & 1;
    std::u16string text;
    static constexpr char kDigits[] = "0123456789ABCDEF";
    for (std::size_t i = 1; i < size; ++i) {
        if (asText) {
            text.push_back(static_cast<char16_t>(data[i]));
        } else {
            text.push_back(static_cast<char16_t>(kDigits[data[i] >> 4]));
            text.push_back(static_cast<char16_t>(kDigits[data[i] & 15]));
        }
    }
    bool hex = text.size() % 2 == 0;
    for (char16_t c : text)
        hex = hex && ((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f'));
    std::vector<xt::busdtm::SChildDtmInfo> records;
    CComBSTR bsText(static_cast<int>(text.size()), text.data());
    const HRESULT hr = xt::busdtm::DecodeChildDtmInfos(bsText, &records);
    if (!hex) {
        FUZZ_CHECK(hr == E_FAIL, "a malformed text is refused");
        FUZZ_CHECK(records.empty(), "a malformed text adds no records");
        return 0;
    }
    FUZZ_CHECK(hr == S_OK || hr == S_FALSE, "a hexadecimal text is read");
    FUZZ_CHECK(records.size() * (6 + 3 * 4) <= text.size() / 2, "no more records than the bytes hold");
    return 0;
}
