#pragma once
// The controller's gateway as a HART device: answers the frames of Token-Passing PDUs, itself
// (commands 0, 87, 128) or through command 77 by the field devices behind its I/O cards.
// Not thread-safe: the server calls it under its own lock.
#include "controller_sim/sim_config.h"
#include "hartip/frame.h"

#include <optional>
#include <string>

namespace xt::sim {

// A request frame read from a Token-Passing PDU, checked and addressed to the gateway.
struct GatewayRequest {
    hartip::Frame frame;
    std::optional<std::uint8_t> subCommand;  // the command a command 77 carries
    // The polling address of the field device a command 77 is for (none for a long frame that
    // names no configured device).
    std::optional<std::uint8_t> subDevicePollAddress;
};

class GatewayDevice {
public:
    explicit GatewayDevice(const SimConfig& config);

    // Fails (no answer is due) with the reason when the frame is malformed, its check byte is
    // wrong or it is addressed to somebody else.
    std::optional<GatewayRequest> Inspect(std::span<const std::uint8_t> frameBytes, std::string* reason) const;

    // The whole answer frame with its check byte.
    Bytes Answer(const GatewayRequest& request);
    Bytes AnswerWithCode(const GatewayRequest& request, std::uint8_t responseCode) const;

    void SetCards(std::vector<IoCard> cards) { cards_ = std::move(cards); }
    void SetDevices(std::vector<FieldDevice> devices) { devices_ = std::move(devices); }
    void SetIdentity(const Gateway& identity) { identity_ = identity; }
    const std::vector<FieldDevice>& Devices() const { return devices_; }

private:
    Bytes ReadIoCardConfig() const;
    hartip::Frame SendToSubDevice(const hartip::Frame& request);
    // The device's answer with its configured status bytes; CommandAnswer is the command's own.
    std::optional<hartip::Frame> DeviceAnswer(FieldDevice& device, const hartip::Frame& embedded) const;
    std::optional<hartip::Frame> CommandAnswer(FieldDevice& device, const hartip::Frame& embedded) const;
    FieldDevice* FindDevice(std::uint8_t card, std::uint8_t channel, const hartip::Frame& embedded);
    const FieldDevice* FindDevice(std::uint8_t card, std::uint8_t channel,
                                  std::span<const std::uint8_t> longAddress) const;

    Gateway identity_;
    std::vector<IoCard> cards_;
    std::vector<FieldDevice> devices_;
};

// Data of a command 0 answer: expansion code, manufacturer id and device type, preambles,
// revisions, hardware revision with physical signalling code, flags, 24-bit device id; revision 7
// adds the slave-to-master preambles, the device variable count, the configuration change
// counter, the extended status, the 16-bit manufacturer and distributor codes and the profile.
Bytes UniqueIdentifierData(const FieldDevice& device);

// Data of a command 3 answer: loop current, then unit code and value of each dynamic variable
// (IEEE 754 single precision, most significant byte first).
Bytes DynamicVariablesData(const FieldDevice& device);

}  // namespace xt::sim
