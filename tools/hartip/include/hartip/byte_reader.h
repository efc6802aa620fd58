#pragma once
// Cursor over outside bytes. A read past the end makes the reader invalid for good and yields
// zeros, so a decoder reads every field and checks ok() once at the end.
#include <cstddef>
#include <cstdint>
#include <span>

namespace xt::hartip {

class ByteReader {
public:
    explicit ByteReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::uint8_t u8() {
        if (!take(1)) return 0;
        return bytes_[pos_ - 1];
    }
    std::uint16_t u16be() {
        const std::uint16_t hi = u8();
        return static_cast<std::uint16_t>((hi << 8) | u8());
    }
    std::uint32_t u32be() {
        const std::uint32_t hi = u16be();
        return (hi << 16) | u16be();
    }
    std::span<const std::uint8_t> bytes(std::size_t count) {
        if (!take(count)) return {};
        return bytes_.subspan(pos_ - count, count);
    }
    std::size_t remaining() const { return ok_ ? bytes_.size() - pos_ : 0; }
    bool ok() const { return ok_; }

private:
    bool take(std::size_t count) {
        if (!ok_ || count > bytes_.size() - pos_) {
            ok_ = false;
            return false;
        }
        pos_ += count;
        return true;
    }

    std::span<const std::uint8_t> bytes_;
    std::size_t pos_ = 0;
    bool ok_ = true;
};

}  // namespace xt::hartip
