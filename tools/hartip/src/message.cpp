/*
 * Builds and parses the fixed header in front of a HART-IP message body, with multi-byte fields in
 * big-endian order. BuildMessage fills a Header, serialises it through EncodeHeader and appends
 * the body, while DecodeHeader reads the same layout back and validates it. No state is kept here,
 * so callers carry the sequence number themselves.
 */
#include "hartip/message.h"

#include "hartip/byte_reader.h"

#include <algorithm>

namespace xt::hartip {

std::array<std::uint8_t, kHeaderSize> EncodeHeader(const Header& h) {
    return {h.version,
            h.messageType,
            h.messageId,
            h.status,
            static_cast<std::uint8_t>(h.sequenceNumber >> 8),
            static_cast<std::uint8_t>(h.sequenceNumber & 0xFF),
            static_cast<std::uint8_t>(h.byteCount >> 8),
            static_cast<std::uint8_t>(h.byteCount & 0xFF)};
}

// On failure returns nullopt and, if error is non-null, stores the reason there; on success error
// is left untouched.
std::optional<Header> DecodeHeader(std::span<const std::uint8_t> bytes, std::string* error) {
    auto fail = [&](const char* why) -> std::optional<Header> {
        if (error) *error = why;
        return std::nullopt;
    };
    ByteReader in(bytes);
    Header h;
    h.version = in.u8();
    h.messageType = in.u8();
    h.messageId = in.u8();
    h.status = in.u8();
    h.sequenceNumber = in.u16be();
    h.byteCount = in.u16be();
    if (!in.ok()) return fail("header shorter than 8 bytes");
    if (h.version != kVersion) return fail("unknown HART-IP version");
    // byteCount covers header plus body, so this minimum lets a caller subtract kHeaderSize
    // without underflow.
    if (h.byteCount < kHeaderSize) return fail("byte count smaller than the header");
    return h;
}

Bytes BuildMessage(MessageType type, MessageId id, std::uint16_t sequenceNumber,
                   std::span<const std::uint8_t> body, std::uint8_t status) {
    Header h;
    h.messageType = static_cast<std::uint8_t>(type);
    h.messageId = static_cast<std::uint8_t>(id);
    h.status = status;
    h.sequenceNumber = sequenceNumber;
    // The count includes the header: the 5-byte body from SessionInitiateBody gives 13.
    h.byteCount = static_cast<std::uint16_t>(kHeaderSize + body.size());
    const auto header = EncodeHeader(h);
    Bytes message(kHeaderSize + body.size());
    std::copy(header.begin(), header.end(), message.begin());
    std::copy(body.begin(), body.end(), message.begin() + kHeaderSize);
    return message;
}

Bytes SessionInitiateBody(std::uint8_t masterType, std::uint32_t timerMs) {
    return {masterType, static_cast<std::uint8_t>(timerMs >> 24), static_cast<std::uint8_t>(timerMs >> 16),
            static_cast<std::uint8_t>(timerMs >> 8), static_cast<std::uint8_t>(timerMs)};
}

std::uint16_t NextSequenceNumber(std::uint16_t current) {
    return static_cast<std::uint16_t>(current + 2);  // 16-bit wrap: 65535 -> 1
}

// Undoes NextSequenceNumber, wrapping the other way: 1 -> 65535. Steps of 2 preserve parity, even
// across the wrap.
std::uint16_t PreviousSequenceNumber(std::uint16_t current) {
    return static_cast<std::uint16_t>(current - 2);
}

}  // namespace xt::hartip
