// The universal HART commands the frame host's device DTM sends, decoded from the data bytes of
// their answers (after the two status bytes). Each decoder fails with the reason when the bytes
// are too few for what the command answers.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace xt::frame {

// Command 0: the device's identity.
struct DeviceIdentity {
    std::uint8_t manufacturerId = 0;
    std::uint8_t deviceType = 0;
    std::uint8_t preambles = 0;
    std::uint8_t universalRevision = 0;
    std::uint8_t deviceRevision = 0;
    std::uint8_t softwareRevision = 0;
    std::uint32_t deviceId = 0;  // 24 bits
};
std::optional<DeviceIdentity> DecodeIdentity(std::span<const std::uint8_t> data, std::string* why);

// Command 13: tag, descriptor and date.
struct TagDescriptorDate {
    std::string tag;
    std::string descriptor;
    unsigned day = 0, month = 0, year = 0;
};
std::optional<TagDescriptorDate> DecodeTagDescriptorDate(std::span<const std::uint8_t> data, std::string* why);

// Command 3: loop current and the dynamic variables present in the answer (one to four).
struct DynamicVariable {
    std::uint8_t unit = 0;
    float value = 0;
};
struct DynamicVariables {
    float loopCurrentMa = 0;
    std::array<DynamicVariable, 4> variables{};
    std::size_t count = 0;
};
std::optional<DynamicVariables> DecodeDynamicVariables(std::span<const std::uint8_t> data, std::string* why);

// "°C", "bar", "mA" ... for the common unit codes, else "unit N".
std::string UnitName(std::uint8_t unit);

// The first status byte of a HART answer: a communication error (bit 7) named by its bits, else
// the response code with its meaning where it is common to all commands.
std::string FirstStatusText(std::uint8_t status);

// Whether a response code (first status byte without bit 7) reports an error: every code but
// success and the warnings HART defines (8, 14, 24 to 27, 30, 31, 96 to 111).
bool IsErrorResponseCode(std::uint8_t code);

}  // namespace xt::frame
