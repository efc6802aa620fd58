// The frame host's device DTM reading the parameter document a channel hands it
// (ReadDeviceParameters). The input is the document text (one character per byte, or UTF-16 when
// the first byte is odd):
// - A refusal names its reason and leaves the parameters as they were.
// - An address read is a polling address 0 to 63.
// - Reading is a function of the text: a second read gives the same parameters.
#include <cstdint>
#include <string>

#include "framehost/hart_device_dtm.h"
#include "fuzz_check.h"
#include "fuzz_text.h"

using namespace xt::frame;

namespace {
std::string Outcome(const std::u16string& text) {
    DeviceParameters read;
    read.address = 99;
    std::string why;
    if (!ReadDeviceParameters(text, &read, &why)) {
        FUZZ_CHECK(!why.empty(), "a refusal names its reason");
        FUZZ_CHECK(read.address == 99 && !read.tag, "a refusal leaves the parameters as they were");
        return "refused " + why;
    }
    FUZZ_CHECK(!read.address || (*read.address >= 0 && *read.address <= 63), "an address is 0 to 63");
    return "read " + (read.tag ? std::to_string(read.tag->size()) : std::string("-")) + " " +
           std::to_string(read.address.value_or(-1));
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::u16string text = xt::fuzz::InputText(data, size);
    FUZZ_CHECK(Outcome(text) == Outcome(text), "reading is a function of the text");
    return 0;
}
