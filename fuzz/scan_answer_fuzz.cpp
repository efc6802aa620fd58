// The frame host's reading of a channel's scan answer: a gateway channel's (ReadModuleScanAnswer)
// and a HART channel's (ReadHartScanAnswer). The input is the document text (one character per
// byte, or UTF-16 when the first byte is odd):
// - A refusal names its reason and leaves the answer as it was.
// - A read answer has one of the three result states, and every hit a module number of a unit 0
//   to 6 and a slot 1 to 36 that equals unit x 100 + slot, every device a short address 0 to 63
//   and a 24-bit device id.
// - Reading is a function of the text: a second read gives the same answer.
#include <cstdint>
#include <string>

#include "framehost/hart_scan.h"
#include "framehost/scan_answer.h"
#include "fuzz_check.h"
#include "fuzz_text.h"

using namespace xt::frame;

namespace {
std::string Outcome(const std::u16string& text) {
    ModuleScanAnswer answer;
    answer.state = "held";
    std::string why;
    if (!ReadModuleScanAnswer(text, &answer, &why)) {
        FUZZ_CHECK(!why.empty(), "a refusal names its reason");
        FUZZ_CHECK(answer.state == "held" && answer.hits.empty(), "a refusal leaves the answer as it was");
        return "refused " + why;
    }
    FUZZ_CHECK(answer.state == "provisional" || answer.state == "final" || answer.state == "error",
               "one of the three result states");
    std::string out = answer.state + " " + std::to_string(answer.busCategory.size());
    for (const ModuleHit& hit : answer.hits) {
        FUZZ_CHECK(hit.unit <= 6 && hit.slot >= 1 && hit.slot <= 36, "a unit 0 to 6 and a slot 1 to 36");
        FUZZ_CHECK(hit.moduleNumber == hit.unit * 100 + hit.slot, "the module number is unit x 100 + slot");
        out += ' ';
        out += std::to_string(hit.moduleNumber);
        out += ':';
        out += std::to_string(hit.moduleType);
    }
    return out;
}

std::string HartOutcome(const std::u16string& text) {
    HartScanAnswer answer;
    answer.state = "held";
    std::string why;
    if (!ReadHartScanAnswer(text, &answer, &why)) {
        FUZZ_CHECK(!why.empty(), "a refusal names its reason");
        FUZZ_CHECK(answer.state == "held" && answer.devices.empty(), "a refusal leaves the answer as it was");
        return "refused " + why;
    }
    FUZZ_CHECK(answer.state == "provisional" || answer.state == "final" || answer.state == "error",
               "one of the three result states");
    std::string out = answer.state + " " + std::to_string(answer.busCategory.size());
    for (const HartDeviceHit& d : answer.devices) {
        FUZZ_CHECK(d.pollAddress <= 63 && d.deviceId <= 0xFFFFFF, "a short address 0 to 63 and a 24-bit device id");
        out += ' ';
        out += std::to_string(d.pollAddress);
        out += ':';
        out += std::to_string(d.deviceId);
        out += ':';
        out += std::to_string(d.longTag.size());
    }
    return out;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::u16string text = xt::fuzz::InputText(data, size);
    FUZZ_CHECK(Outcome(text) == Outcome(text), "reading is a function of the text");
    FUZZ_CHECK(HartOutcome(text) == HartOutcome(text), "reading is a function of the text");
    return 0;
}
