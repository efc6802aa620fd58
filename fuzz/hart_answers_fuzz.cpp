// The field device's answer frames as the HART channel reads them (command 0's identity by short
// and long frame, a DataExchange answer's status and data, packed ASCII, the tags of commands 13
// and 20). The first input byte chooses the reader, the rest is the answer. Rules: a reader
// either refuses with a failure code or reads within the answer; what it accepts has the length
// its frame needs; packed ASCII gives four characters of 0x20..0x5F per three bytes; a preamble
// count is kept within 5..20.
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "hartframes.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const BYTE* answer = data + 1;
    const std::size_t length = size - 1;
    switch (data[0] % 5) {
        case 0:
        case 1: {
            const bool longFrame = data[0] % 5 == 1;
            xt::hart::SCommand0Identity id;
            const HRESULT hr = xt::hart::ReadCommand0Answer(answer, length, longFrame, &id);
            FUZZ_CHECK(SUCCEEDED(hr) == (length >= (longFrame ? 23u : 19u)), "command 0 length rule");
            if (SUCCEEDED(hr)) {
                const std::size_t d = longFrame ? 10 : 6;
                FUZZ_CHECK(id.byManufacturerId == answer[d + 1] && id.byAddress3 == answer[d + 11], "byte positions");
                FUZZ_CHECK(id.byHardwareRevision < 32 && id.byPhysicalSignaling < 8, "revision bits");
                const BYTE kept = xt::hart::ClampPreambles(id.byPreambleCount);
                FUZZ_CHECK(kept >= 5 && kept <= 20, "preambles kept within bounds");
            }
            break;
        }
        case 2: {
            xt::hart::SDataExchangeAnswer frame;
            const HRESULT hr = xt::hart::ReadDataExchangeAnswer(answer, length, &frame);
            FUZZ_CHECK(SUCCEEDED(hr) == (length > 10), "exchange answer length rule");
            if (SUCCEEDED(hr) && frame.bHasData)
                FUZZ_CHECK(frame.nDataOffset + frame.nDataLength + 1 <= length, "data within the answer");
            break;
        }
        case 3: {
            std::u16string text;
            const HRESULT hr = xt::hart::UnpackAscii(answer, length, &text);
            FUZZ_CHECK(SUCCEEDED(hr) == (length > 0), "packed ASCII needs bytes");
            if (SUCCEEDED(hr)) {
                FUZZ_CHECK(text.size() == length / 3 * 4, "four characters per three bytes");
                for (char16_t c : text) FUZZ_CHECK(c >= 0x20 && c <= 0x5F, "packed ASCII character range");
            }
            break;
        }
        default: {
            std::u16string tag;
            const HRESULT hrTag = xt::hart::ReadTagAnswer(answer, length, &tag);
            FUZZ_CHECK(SUCCEEDED(hrTag) == (length >= 32), "command 13 length rule");
            if (SUCCEEDED(hrTag)) FUZZ_CHECK(tag.size() == 8, "a short tag has eight characters");
            std::u16string longTag;
            const HRESULT hrLong = xt::hart::ReadLongTagAnswer(answer, length, &longTag);
            FUZZ_CHECK(SUCCEEDED(hrLong) == (length >= 43), "command 20 length rule");
            if (SUCCEEDED(hrLong)) FUZZ_CHECK(longTag.size() <= 32, "a long tag has at most 32 characters");
            break;
        }
    }
    return 0;
}
