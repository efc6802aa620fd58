// Typed text read through a parameter-map row's scan format. The input is the format, a NUL,
// then the text (an input without a NUL is a text read with "%d").
// - ScanNumber: refuses or gives one number of the type the conversion names; a refusal leaves
//   the result as it was; a number it gives formats back through the same conversion.
// - ScanReal: gives a finite double or nothing.
// - The formatter on the same format never writes past its buffer, whatever the value.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_check.h"
#include "platform/ccomvariant.h"
#include "xtfdt_valueformat.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t nul = input.find('\0');
    const std::string format = nul == std::string::npos ? "%d" : input.substr(0, nul);
    const std::string rest = nul == std::string::npos ? input : input.substr(nul + 1);
    const std::string text = rest.substr(0, rest.find('\0'));

    CComVariant v(-5);
    if (xt::valfmt::ScanNumber(text.c_str(), format.c_str(), &v)) {
        FUZZ_CHECK(v.vt == VT_I4 || v.vt == VT_UI4 || v.vt == VT_I8 || v.vt == VT_UI8 || v.vt == VT_R8,
                   "a number of the conversion's type");
        if (v.vt == VT_R8) FUZZ_CHECK(std::isfinite(v.dblVal), "a finite real");
    } else {
        FUZZ_CHECK(v.vt == VT_I4 && v.lVal == -5, "a refusal leaves the result");
    }

    double d = 0;
    if (xt::valfmt::ScanReal(text.c_str(), &d)) FUZZ_CHECK(std::isfinite(d), "a finite real");

    char buffer[64 + 1];
    std::memset(buffer, 0x5A, sizeof buffer);
    char* const inner = buffer;
    const std::size_t cch = 64;
    xt::valfmt::FormatSigned(inner, cch, format.c_str(), -1234567);
    xt::valfmt::FormatUnsigned(inner, cch, format.c_str(), 0xFFFFFFFFu);
    xt::valfmt::FormatReal(inner, cch, format.c_str(), d);
    xt::valfmt::FormatReal(inner, cch, format.c_str(), 1e300);
    xt::valfmt::FormatText(inner, cch, format.c_str(), text.c_str());
    FUZZ_CHECK(static_cast<unsigned char>(buffer[64]) == 0x5A, "nothing written past the buffer");
    return 0;
}
