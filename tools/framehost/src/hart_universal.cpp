/*
 * Turns the data bytes of HART command answers into structs, and unit and status codes into text.
 * Each decoder first checks the length through Enough and returns nullopt with a reason if bytes
 * are missing; after that it reads at fixed offsets without further checks. Bytes beyond the
 * needed length do no harm, and the dynamic variables use them for further values. The status
 * functions look at a single byte and keep no state.
 */
#include "framehost/hart_universal.h"

#include "hartip/packed_ascii.h"

#include <cstdio>
#include <cstring>

namespace xt::frame {
namespace {

// Reads four bytes, highest first, as an IEEE 754 single: 41 48 00 00 gives 12.5. The caller must
// have made sure that at + 3 lies inside the data.
float FloatAt(std::span<const std::uint8_t> d, std::size_t at) {
    const std::uint32_t bits = (std::uint32_t{d[at]} << 24) | (std::uint32_t{d[at + 1]} << 16) |
                               (std::uint32_t{d[at + 2]} << 8) | d[at + 3];
    float value = 0;
    // Copying the bits avoids the undefined behaviour of reading an integer through a float
    // pointer.
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Packed ASCII holds four characters in three bytes, so a text shorter than its field arrives
// padded with spaces, which are cut here. A field of spaces alone gives an empty string.
std::string Unpacked(std::span<const std::uint8_t> packed) {
    std::string text = hartip::UnpackAscii(packed);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

bool Enough(std::span<const std::uint8_t> data, std::size_t need, const char* what, std::string* why) {
    if (data.size() >= need) return true;
    if (why)
        *why = std::string("the answer has ") + std::to_string(data.size()) + " data bytes, too few for " + what +
               " (" + std::to_string(need) + ")";
    return false;
}

}  // namespace

std::optional<DeviceIdentity> DecodeIdentity(std::span<const std::uint8_t> d, std::string* why) {
    if (!Enough(d, 12, "an identity", why)) return std::nullopt;
    DeviceIdentity id;
    id.manufacturerId = d[1];
    id.deviceType = d[2];
    id.preambles = d[3];
    id.universalRevision = d[4];
    id.deviceRevision = d[5];
    id.softwareRevision = d[6];
    // Three bytes, highest first: 01 02 03 gives 0x010203. Bytes 0, 7 and 8 are not read.
    id.deviceId = (std::uint32_t{d[9]} << 16) | (std::uint32_t{d[10]} << 8) | d[11];
    return id;
}

std::optional<TagDescriptorDate> DecodeTagDescriptorDate(std::span<const std::uint8_t> d, std::string* why) {
    if (!Enough(d, 21, "tag, descriptor and date", why)) return std::nullopt;
    TagDescriptorDate t;
    // Six packed bytes hold 8 characters, and the twelve of the descriptor hold 16.
    t.tag = Unpacked(d.subspan(0, 6));
    t.descriptor = Unpacked(d.subspan(6, 12));
    t.day = d[18];
    t.month = d[19];
    // The year is sent as an offset from 1900, so 124 means 2024 and 255 gives 2155, the last one
    // possible.
    t.year = 1900u + d[20];
    return t;
}

std::optional<DynamicVariables> DecodeDynamicVariables(std::span<const std::uint8_t> d, std::string* why) {
    if (!Enough(d, 9, "the loop current and the primary variable", why)) return std::nullopt;
    DynamicVariables v;
    v.loopCurrentMa = FloatAt(d, 0);
    // Each variable takes five bytes, a unit code and a float. An incomplete group at the end is
    // dropped: 16 bytes give the groups at 4 and 9, while the one at 14 would need 19. The limit
    // of four keeps the index inside the array.
    for (std::size_t at = 4; at + 5 <= d.size() && v.count < 4; at += 5) v.variables[v.count++] = {d[at], FloatAt(d, at + 1)};
    return v;
}

std::string UnitName(std::uint8_t unit) {
    struct Name {
        std::uint8_t code;
        const char* text;
    };
    static constexpr Name kNames[] = {{1, "inH2O"}, {5, "psi"},  {6, "psi"}, {7, "bar"},    {8, "mbar"},
                                      {11, "Pa"},   {12, "kPa"}, {32, "°C"}, {33, "°F"},    {35, "K"},
                                      {39, "mA"},   {40, "gal"}, {41, "l"},  {45, "m"},     {49, "m"},
                                      {57, "%"},    {58, "V"},   {60, "Hz"}, {250, "not used"}};
    for (const Name& n : kNames)
        if (n.code == unit) return n.text;
    // A code the table lacks keeps its number, so 200 reads "unit 200".
    return "unit " + std::to_string(unit);
}

// The codes that return false are success and those treated as warnings, where the command was
// still carried out. A byte with the top bit set, a communication error, is above 111 and so
// counts as an error.
bool IsErrorResponseCode(std::uint8_t code) {
    if (code == 0 || code == 8 || code == 14 || code == 30 || code == 31) return false;
    if (code >= 24 && code <= 27) return false;
    return code < 96 || code > 111;
}

std::string FirstStatusText(std::uint8_t status) {
    if (status & 0x80) {
        static constexpr const char* kBits[] = {nullptr, "receive buffer overflow", nullptr, "checksum error",
                                                "framing error", "overrun error", "parity error"};
        std::string text = "communication error";
        std::string bits;
        // Bits without a name add no words but still show in the hex value: 0x88 gives
        // "communication error 0x88 (checksum error)", 0x84 only "communication error 0x84".
        for (int bit = 1; bit <= 6; ++bit)
            if ((status & (1u << bit)) && kBits[bit]) bits += (bits.empty() ? "" : ", ") + std::string(kBits[bit]);
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%02X", status);
        return text + " " + hex + (bits.empty() ? "" : " (" + bits + ")");
    }
    static constexpr const char* kCommon[] = {"success", "undefined", "invalid selection", "passed parameter too large",
                                              "passed parameter too small", "too few data bytes received",
                                              "device-specific command error", "in write protect mode"};
    std::string text = "response code " + std::to_string(status);
    // The table has eight entries, so only codes 0 to 7 may index it.
    if (status < 8) text += std::string(" (") + kCommon[status] + ")";
    else if (status == 64) text += " (command not implemented)";
    return text;
}

}  // namespace xt::frame
