/*
 * Turns a HART frame into wire bytes and back, and builds a slave's answer to a request.
 * DecodeFrame reads through a ByteReader, whose failure lasts, so one check can cover several
 * reads, and the first check that fails gives the reason.
 */
#include "hartip/frame.h"

#include "hartip/byte_reader.h"

namespace xt::hartip {

std::uint8_t CheckByte(std::span<const std::uint8_t> bytes) {
    std::uint8_t check = 0;
    for (std::uint8_t b : bytes) check ^= b;
    return check;
}

Bytes EncodeFrame(const Frame& frame, bool withCheckByte) {
    Bytes out;
    out.reserve(4 + frame.address.size() + frame.data.size());
    out.push_back(frame.delimiter);
    out.insert(out.end(), frame.address.begin(), frame.address.end());
    out.push_back(frame.command);
    // The count is one byte, so it matches the data only up to 255 bytes.
    out.push_back(static_cast<std::uint8_t>(frame.data.size()));
    out.insert(out.end(), frame.data.begin(), frame.data.end());
    // Computed before it is appended: 02 80 00 00 gets 82.
    if (withCheckByte) out.push_back(CheckByte(out));
    return out;
}

std::optional<Frame> DecodeFrame(std::span<const std::uint8_t> bytes, bool withCheckByte, std::string* error) {
    auto fail = [&](const char* why) -> std::optional<Frame> {
        if (error) *error = why;
        return std::nullopt;
    };
    ByteReader in(bytes);
    Frame frame;
    frame.delimiter = in.u8();
    if (!in.ok()) return fail("empty frame");
    // Without its top bit a long delimiter equals the short one: 0x86 becomes 0x06.
    const std::uint8_t kind = frame.delimiter & 0x7F;
    if (kind != kShortRequest && kind != kShortAnswer) return fail("unknown delimiter");
    const auto address = in.bytes(frame.isLong() ? 5 : 1);
    frame.address.assign(address.begin(), address.end());
    frame.command = in.u8();
    const std::uint8_t count = in.u8();
    const auto data = in.bytes(count);
    frame.data.assign(data.begin(), data.end());
    // Covers the address, command, count and data; a short read gave zeros or an empty span.
    if (!in.ok()) return fail("frame shorter than its byte count");
    const std::uint8_t check = withCheckByte ? in.u8() : 0;
    if (!in.ok()) return fail("check byte missing");
    if (in.remaining() != 0) return fail("bytes after the frame");
    // Nothing remains, so the last byte is the check byte just read.
    if (withCheckByte && check != CheckByte(bytes.first(bytes.size() - 1))) return fail("check byte mismatch");
    return frame;
}

Frame AnswerTo(const Frame& request, std::uint8_t responseCode, std::uint8_t deviceStatus,
               std::span<const std::uint8_t> data) {
    Frame answer;
    answer.delimiter = request.isLong() ? kLongAnswer : kShortAnswer;
    answer.address = request.address;
    answer.command = request.command;
    // These two bytes count as data: three data bytes give a byte count of 5.
    answer.data = {responseCode, deviceStatus};
    answer.data.insert(answer.data.end(), data.begin(), data.end());
    return answer;
}

}  // namespace xt::hartip
