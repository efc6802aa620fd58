/*
 * Answers HART frames as a gateway with its I/O cards and the field devices behind them. Inspect
 * comes first: it accepts or rejects the raw bytes and yields the request that Answer or
 * AnswerWithCode then takes. For a command sent on to a sub-device, Answer unpacks the embedded
 * frame, finds the device by card, channel and address, and wraps that device's answer in its own.
 * Commands may change the stored devices, and nothing here locks, so the caller must keep calls
 * from overlapping.
 */
#include "gateway.h"

#include "hartip/packed_ascii.h"

#include <algorithm>
#include <cstring>

namespace xt::sim {

using hartip::Frame;
namespace cmd = hartip::cmd;
namespace rc = hartip::rc;

// Computed on demand, so a changed device id changes the address at once. Only the low 24 bits of
// the id fit: 0x123456 gives 12 34 56 at the end. The upper bits of the first byte are masked off
// because a frame uses them for the master and burst flags.
std::array<std::uint8_t, 5> FieldDevice::longAddress() const {
    return {static_cast<std::uint8_t>(manufacturerId & hartip::kAddressMask), deviceType,
            static_cast<std::uint8_t>(deviceId >> 16), static_cast<std::uint8_t>(deviceId >> 8),
            static_cast<std::uint8_t>(deviceId)};
}

// Gives 12 bytes below universal revision 7 and 22 from there on. Hardware revision and signalling
// share one byte: revision 2 with signalling 1 gives 2 * 8 + 1 = 17.
Bytes UniqueIdentifierData(const FieldDevice& d) {
    constexpr std::uint8_t kExpansion = 254;
    Bytes data{kExpansion, d.manufacturerId, d.deviceType, d.preambles, d.universalRevision, d.deviceRevision,
               d.softwareRevision, static_cast<std::uint8_t>((d.hardwareRevision << 3) | (d.physicalSignaling & 7)),
               d.flags, static_cast<std::uint8_t>(d.deviceId >> 16), static_cast<std::uint8_t>(d.deviceId >> 8),
               static_cast<std::uint8_t>(d.deviceId)};
    if (d.universalRevision < 7) return data;
    constexpr std::uint8_t kDeviceVariables = 4;
    constexpr std::uint8_t kProcessAutomationProfile = 1;
    // Without a two-byte code the one-byte id is widened, so 0x26 is sent as 00 26.
    const std::uint16_t code = d.manufacturerCode.value_or(d.manufacturerId);
    const auto high = static_cast<std::uint8_t>(code >> 8);
    const auto low = static_cast<std::uint8_t>(code);
    // Configuration change counter and extended status stay 0; the distributor is the maker.
    for (std::uint8_t byte : {d.preambles, kDeviceVariables, std::uint8_t{0}, std::uint8_t{0}, std::uint8_t{0}, high, low,
                              high, low, kProcessAutomationProfile})
        data.push_back(byte);
    return data;
}

namespace {

// The first address byte of a master's request: bit 7 names the master (either is served), bit 6
// marks a burst frame and is never set by a master, the rest is the address. The whole byte is
// looked at, so a request that sets bit 6 is nobody's.
bool SameFirstAddressByte(std::uint8_t wire, std::uint8_t own) {
    // For own address 5, wire bytes 0x05 and 0x85 both match, while 0x45 does not because bit 6 is
    // kept in the comparison.
    return (wire & ~hartip::kPrimaryMasterBit) == (own & hartip::kAddressMask);
}

// The length is tested first, so a shorter address is rejected before any of its bytes are read.
bool SameLongAddress(std::span<const std::uint8_t> wire, const std::array<std::uint8_t, 5>& own) {
    return wire.size() == 5 && SameFirstAddressByte(wire[0], own[0]) &&
           std::equal(wire.begin() + 1, wire.end(), own.begin() + 1);
}

bool IsRequestDelimiter(std::uint8_t delimiter) {
    return delimiter == hartip::kShortRequest || delimiter == hartip::kLongRequest;
}

}  // namespace

GatewayDevice::GatewayDevice(const SimConfig& config)
    : identity_(config.gateway), cards_(config.cards), devices_(config.devices) {}

// Changes no device. The reason must point to a string, since the rejections below write through
// it; an empty result means the gateway stays silent.
std::optional<GatewayRequest> GatewayDevice::Inspect(std::span<const std::uint8_t> bytes, std::string* reason) const {
    auto frame = hartip::DecodeFrame(bytes, true, reason);
    if (!frame) return std::nullopt;
    if (!IsRequestDelimiter(frame->delimiter)) {
        *reason = "not a master-to-slave frame";
        return std::nullopt;
    }
    // Tested apart from the address, which would fail too, so that the log names the real cause.
    if (frame->address[0] & hartip::kBurstModeBit) {
        *reason = "burst-mode bit set in a master's request";
        return std::nullopt;
    }
    // A short frame reaches the gateway only at polling address 0.
    const bool forGateway = frame->isLong() ? SameLongAddress(frame->address, identity_.longAddress)
                                            : SameFirstAddressByte(frame->address[0], 0);
    if (!forGateway) {
        *reason = "addressed to another device";
        return std::nullopt;
    }
    GatewayRequest request{std::move(*frame), std::nullopt, std::nullopt};
    // The embedded command sits after card, channel, preambles, delimiter and address.
    if (request.frame.command == cmd::kSendCommandToSubDevice && request.frame.data.size() >= 4) {
        const std::vector<std::uint8_t>& data = request.frame.data;
        const bool longFrame = (data[3] & 0x80) != 0;
        const std::size_t addressSize = longFrame ? 5 : 1;
        // The command is at index 5 after a short address and at index 9 after a long one, so at
        // least 6 or 10 bytes are needed.
        if (data.size() > 4 + addressSize) {
            request.subCommand = data[4 + addressSize];
            // A long address is translated to the device's current polling address, so one match
            // covers both ways of addressing it. With no such device the value stays empty.
            if (!longFrame) request.subDevicePollAddress = data[4] & hartip::kAddressMask;
            else if (const FieldDevice* d = FindDevice(data[0], data[1], std::span(data).subspan(4, 5)))
                request.subDevicePollAddress = d->pollAddress;
        }
    }
    return request;
}

// Carries the code with no data, and carries out nothing.
Bytes GatewayDevice::AnswerWithCode(const GatewayRequest& request, std::uint8_t responseCode) const {
    return hartip::EncodeFrame(hartip::AnswerTo(request.frame, responseCode, 0, {}), true);
}

Bytes GatewayDevice::Answer(const GatewayRequest& request) {
    const Frame& f = request.frame;
    // Short frames are for finding the gateway, so any command but the identity one is refused
    // until the long address is used.
    if (!f.isLong() && f.command != cmd::kReadUniqueIdentifier) return AnswerWithCode(request, rc::kCommandNotImplemented);
    switch (f.command) {
    case cmd::kReadUniqueIdentifier: {
        const auto& a = identity_.longAddress;
        // Borrows a field device to fill in the identity; what is not set here keeps that type's
        // defaults.
        FieldDevice gateway;
        gateway.manufacturerId = a[0];
        gateway.deviceType = a[1];
        gateway.deviceId = (std::uint32_t{a[2]} << 16) | (std::uint32_t{a[3]} << 8) | a[4];
        return hartip::EncodeFrame(hartip::AnswerTo(f, rc::kSuccess, 0, UniqueIdentifierData(gateway)), true);
    }
    case cmd::kWriteIoSystemMasterMode: {
        if (f.data.empty()) return AnswerWithCode(request, rc::kTooFewDataBytes);
        std::uint8_t mode = f.data[0];
        // Turns 0 into 1 and any other value into 0, as a gateway that reports the other mode than
        // the one asked for. The mode is echoed and not stored.
        if (identity_.masterMode == MasterModeAnswer::Opposite) mode = mode ? 0 : 1;
        const Bytes data{mode};
        return hartip::EncodeFrame(hartip::AnswerTo(f, rc::kSuccess, 0, data), true);
    }
    case cmd::kReadIoCardConfig:
        return hartip::EncodeFrame(hartip::AnswerTo(f, rc::kSuccess, 0, ReadIoCardConfig()), true);
    case cmd::kSendCommandToSubDevice:
        return hartip::EncodeFrame(SendToSubDevice(f), true);
    default:
        return AnswerWithCode(request, rc::kCommandNotImplemented);
    }
}

Bytes GatewayDevice::ReadIoCardConfig() const {
    // An overridden count changes this byte alone: two cards announced as 5 are still followed by
    // only two entries of 7 bytes each.
    Bytes data{identity_.cardCountOverride.value_or(static_cast<std::uint8_t>(cards_.size()))};
    for (const IoCard& card : cards_) {
        const std::uint32_t t = card.moduleType;
        data.insert(data.end(), {card.id, static_cast<std::uint8_t>(t >> 24), static_cast<std::uint8_t>(t >> 16),
                                 static_cast<std::uint8_t>(t >> 8), static_cast<std::uint8_t>(t), card.unit, card.slot});
    }
    return data;
}

// The outer response code tells how the routing went. A device that answers with an error of its
// own still gives outer success, with its error inside the embedded frame.
Frame GatewayDevice::SendToSubDevice(const Frame& request) {
    // Data: card, channel, preambles, then the field device's frame without its check byte.
    if (request.data.size() < 3) return hartip::AnswerTo(request, rc::kTooFewDataBytes, 0, {});
    const std::uint8_t card = request.data[0];
    const std::uint8_t channel = request.data[1];
    // Card and channel lead the data of every answer from here on, so the client can tell which
    // route an error belongs to.
    const Bytes route{card, channel};
    std::string reason;
    const auto embedded = hartip::DecodeFrame(std::span(request.data).subspan(3), false, &reason);
    if (!embedded || !IsRequestDelimiter(embedded->delimiter)) return hartip::AnswerTo(request, rc::kTooFewDataBytes, 0, route);
    // Checked before the device, so that an unknown card and an empty channel give different
    // codes.
    const bool cardKnown = std::any_of(cards_.begin(), cards_.end(), [&](const IoCard& c) { return c.id == card; });
    if (!cardKnown) return hartip::AnswerTo(request, rc::kInvalidIoCard, 0, route);
    FieldDevice* device = FindDevice(card, channel, *embedded);
    // A device that is missing and one that stays silent look the same to the client: both give
    // the configured absent-device code.
    const auto answer = device ? DeviceAnswer(*device, *embedded) : std::nullopt;
    if (!answer) return hartip::AnswerTo(request, identity_.absentDeviceCode, 0, route);
    Bytes data = route;
    const Bytes deviceFrame = hartip::EncodeFrame(*answer, false);
    data.insert(data.end(), deviceFrame.begin(), deviceFrame.end());
    return hartip::AnswerTo(request, rc::kSuccess, 0, data);
}

const FieldDevice* GatewayDevice::FindDevice(std::uint8_t card, std::uint8_t channel,
                                             std::span<const std::uint8_t> longAddress) const {
    for (const FieldDevice& d : devices_)
        if (d.card == card && d.channel == channel && SameLongAddress(longAddress, d.longAddress())) return &d;
    return nullptr;
}

// Returns a device that can be changed, which a write command needs. The pointer refers into the
// device list, so it must not be kept once that list is replaced. If two devices match, the first
// one answers.
FieldDevice* GatewayDevice::FindDevice(std::uint8_t card, std::uint8_t channel, const Frame& embedded) {
    for (FieldDevice& d : devices_) {
        if (d.card != card || d.channel != channel) continue;
        const bool addressed = embedded.isLong() ? SameLongAddress(embedded.address, d.longAddress())
                                                 : SameFirstAddressByte(embedded.address[0], d.pollAddress);
        if (addressed) return &d;
    }
    return nullptr;
}

// Lets CommandAnswer build a correct answer and then applies the faults set on the device. The
// steps run in this order so that the faults cover scripted answers as well.
std::optional<Frame> GatewayDevice::DeviceAnswer(FieldDevice& d, const Frame& f) const {
    // A device answers a short frame only with its identity; anything else stays unanswered.
    if (!f.isLong() && f.command != cmd::kReadUniqueIdentifier) return std::nullopt;
    // A communication error means the device did not understand the frame, so the command is not
    // carried out and no data follows.
    if (d.firstStatus && (*d.firstStatus & rc::kCommunicationErrorBit))
        return hartip::AnswerTo(f, *d.firstStatus, 0, {});
    Frame asked = f;
    // The device carries out and answers the substitute command, so the client gets an answer to a
    // command it did not send.
    if (const auto other = d.answerOf.find(f.command); other != d.answerOf.end()) asked.command = other->second;
    std::optional<Frame> answer = CommandAnswer(d, asked);
    // The first two data bytes of an answer are the response code and the device status. They are
    // replaced after the command ran, so a write reported as failed has still changed the device.
    if (answer && answer->data.size() >= 2) {
        if (d.firstStatus) answer->data[0] = *d.firstStatus;
        if (d.deviceStatus) answer->data[1] = d.deviceStatus;
    }
    // Flips the chosen bits of the last address byte, for example 0x56 with 0x01 becomes 0x57, so
    // that the answer seems to come from another device.
    if (answer && d.answerAddressFlip && !answer->address.empty()) answer->address.back() ^= d.answerAddressFlip;
    // Replaces the address bits only and keeps the master and burst bits. It comes after the flip
    // and so overrides it in those bits.
    if (answer && d.answerPollAddress && !f.isLong())
        answer->address[0] = static_cast<std::uint8_t>((answer->address[0] & ~hartip::kAddressMask) | *d.answerPollAddress);
    return answer;
}

namespace {

// Copies the bit pattern and sends it high byte first whatever the host's byte order: 1.0 becomes
// 3F 80 00 00.
void AppendFloat(Bytes& data, float value) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    for (int shift = 24; shift >= 0; shift -= 8) data.push_back(static_cast<std::uint8_t>(bits >> shift));
}

}  // namespace

// Four bytes of current, then five per variable, so four variables give 24 bytes. Variables the
// device lacks are left out, not padded.
Bytes DynamicVariablesData(const FieldDevice& d) {
    Bytes data;
    AppendFloat(data, d.loopCurrent);
    for (const DeviceVariable& v : d.variables) {
        data.push_back(v.unit);
        AppendFloat(data, v.value);
    }
    return data;
}

// Const for the gateway only: the device is passed by reference, and writing its polling address
// changes it.
std::optional<Frame> GatewayDevice::CommandAnswer(FieldDevice& d, const Frame& f) const {
    // A scripted answer takes precedence over the built-in one and leaves the device unchanged,
    // even for a write command. Without a scripted status it reports success.
    if (auto scripted = d.scripted.find(f.command); scripted != d.scripted.end()) {
        const auto status = d.scriptedStatus.find(f.command);
        if (status == d.scriptedStatus.end()) return hartip::AnswerTo(f, rc::kSuccess, 0, scripted->second);
        return hartip::AnswerTo(f, status->second.first, status->second.second, scripted->second);
    }
    switch (f.command) {
    case cmd::kReadUniqueIdentifier:
        return hartip::AnswerTo(f, rc::kSuccess, 0, UniqueIdentifierData(d));
    case cmd::kReadDynamicVariables:
        return hartip::AnswerTo(f, rc::kSuccess, 0, DynamicVariablesData(d));
    case cmd::kWritePollingAddress:
        if (f.data.empty()) return hartip::AnswerTo(f, rc::kTooFewDataBytes, 0, {});
        // Polling addresses above 15 came with universal command revision 6; a HART 5 device
        // takes 0 to 15 only.
        if (f.data[0] > (d.universalRevision < 6 ? 15 : 63)) return hartip::AnswerTo(f, rc::kInvalidSelection, 0, {});
        // Takes effect at once: the next request must use the new address. The answer is still
        // built from the request as it came, so it carries the old one.
        d.pollAddress = f.data[0];
        // Changes the long address as well, so a client that goes on using the old one no longer
        // reaches the device.
        if (d.deviceIdAfterMove) d.deviceId = *d.deviceIdAfterMove;
        return hartip::AnswerTo(f, rc::kSuccess, 0, f.data);
    case cmd::kReadTagDescriptorDate: {
        // Packed ASCII puts four characters into three bytes, so the tag takes 6 bytes and the
        // descriptor 12.
        Bytes data = hartip::PackAscii(d.tag, 8);
        const Bytes descriptor = hartip::PackAscii(d.descriptor, 16);
        data.insert(data.end(), descriptor.begin(), descriptor.end());
        data.insert(data.end(), d.date.begin(), d.date.end());
        return hartip::AnswerTo(f, rc::kSuccess, 0, data);
    }
    case cmd::kReadLongTag: {
        // The long tag came with universal command revision 6.
        if (d.universalRevision < 6) return hartip::AnswerTo(f, rc::kCommandNotImplemented, 0, {});
        // Shorter tags are padded with zeros and longer ones cut at 32 bytes; a tag of exactly 32
        // has no zero at its end.
        Bytes data(32, 0);
        std::copy_n(d.longTag.begin(), std::min<std::size_t>(d.longTag.size(), 32), data.begin());
        return hartip::AnswerTo(f, rc::kSuccess, 0, data);
    }
    default:
        return hartip::AnswerTo(f, rc::kCommandNotImplemented, 0, {});
    }
}

}  // namespace xt::sim
