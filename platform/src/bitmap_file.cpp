// Bitmap files, read with every stated size and offset checked against the bytes at hand.
#include "bitmap_file.h"

#include <cstdint>
#include <string_view>

namespace xt::gdi {
namespace {
constexpr std::size_t kFileHeaderSize = 14;
constexpr std::uint32_t kCoreHeaderSize = 12;
constexpr std::uint32_t kInfoHeaderSize = 40;
constexpr std::uint32_t kLongestHeaderSize = 124;
constexpr std::uint32_t kUncompressed = 0;

// Low byte first, whatever the machine's own order. There is no bounds check here: callers must
// know that at + 1 lies inside b.
std::uint32_t U16(std::span<const BYTE> b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8;
}
std::uint32_t U32(std::span<const BYTE> b, std::size_t at) {
    return U16(b, at) | U16(b, at + 2) << 16;
}
std::string Number(std::uint64_t n) { return std::to_string(n); }

// The header fields the decoding needs, whichever header form the file carries.
struct Header {
    // Sides are held in 64 bits so that negating the lowest 32-bit height, or multiplying width by
    // rows, cannot overflow.
    std::int64_t width = 0;
    std::int64_t height = 0;  // negative: rows stored top down
    std::uint32_t bitCount = 0;
    std::uint32_t colours = 0;  // entries of the colour table
    std::size_t tableEntrySize = 4;
};

// Fills h and returns an empty string, or returns the reason for refusal. The caller must already
// have checked that the whole header lies inside b; the info branch reads its first 36 bytes,
// which the 40-byte minimum covers.
std::string ReadHeader(std::span<const BYTE> b, std::uint32_t headerSize, Header& h) {
    const std::size_t at = kFileHeaderSize;
    std::uint32_t planes = 0;
    std::uint32_t compression = kUncompressed;
    std::uint32_t used = 0;
    if (headerSize == kCoreHeaderSize) {
        h.width = U16(b, at + 4);
        h.height = U16(b, at + 6);
        planes = U16(b, at + 8);
        h.bitCount = U16(b, at + 10);
        // Core colour tables have no fourth, padding byte; the table's end and each entry's
        // position are computed from this size.
        h.tableEntrySize = 3;
    } else {
        // The cast through a signed 32-bit type keeps the sign: a stored height of 0xFFFFFFFE
        // becomes -2, two rows stored top down.
        h.width = static_cast<std::int32_t>(U32(b, at + 4));
        h.height = static_cast<std::int32_t>(U32(b, at + 8));
        planes = U16(b, at + 12);
        h.bitCount = U16(b, at + 14);
        compression = U32(b, at + 16);
        used = U32(b, at + 32);
    }
    if (planes != 1) return "the header names " + Number(planes) + " planes (1 expected)";
    if (compression != kUncompressed)
        return "compression " + Number(compression) + " is not read (uncompressed files only)";
    switch (h.bitCount) {
        case 1: case 4: case 8: case 16: case 24: case 32: break;
        default: return "a pixel of " + Number(h.bitCount) + " bits is not read";
    }
    if (h.bitCount == 16 && headerSize == kCoreHeaderSize) return "a core header with 16-bit pixels";
    const std::int64_t rows = h.height < 0 ? -h.height : h.height;
    if (h.width <= 0 || rows == 0) return "the picture has no pixels";
    if (h.width > kMaxBitmapSide || rows > kMaxBitmapSide)
        return "the picture is " + Number(h.width) + " by " + Number(rows) + " pixels (at most " +
               Number(kMaxBitmapSide) + " a side)";
    // Sides that pass singly can still be too much together: 16384 by 16384 is 2^28 pixels,
    // against a limit of 2^24.
    if (h.width * rows > kMaxBitmapPixels)
        return "the picture has " + Number(h.width * rows) + " pixels (at most " + Number(kMaxBitmapPixels) + ")";
    if (h.bitCount <= 8) {
        const std::uint32_t full = 1u << h.bitCount;
        if (used > full)
            return "the colour table claims " + Number(used) + " entries for " + Number(h.bitCount) + "-bit pixels";
        // Zero stands for a full table, so 4-bit pixels get 16 entries. Above 8 bits the count
        // stays 0 and no table is read, even if the header states one.
        h.colours = used == 0 ? full : used;
    }
    return {};
}
}  // namespace

std::string ReadBitmapFile(std::span<const BYTE> b, BitmapImage& image) {
    // Cleared first, so every early return below leaves the caller an empty picture.
    image = BitmapImage{};
    // The four extra bytes are the header's own size field, read below before the header's length
    // is known.
    if (b.size() < kFileHeaderSize + 4) return "the file is cut short: " + Number(b.size()) + " bytes hold no header";
    if (b[0] != 'B' || b[1] != 'M') return "not a bitmap file (no \"BM\" at its start)";
    const std::uint32_t fileSize = U32(b, 2);
    const std::uint32_t pixelOffset = U32(b, 10);
    const std::uint32_t headerSize = U32(b, kFileHeaderSize);
    // Only a file shorter than it states is refused; extra bytes at the end are tolerated, and
    // later checks go by the real size.
    if (fileSize > b.size())
        return "the file is cut short: it states " + Number(fileSize) + " bytes and holds " + Number(b.size());
    if (headerSize != kCoreHeaderSize && (headerSize < kInfoHeaderSize || headerSize > kLongestHeaderSize))
        return "a header of " + Number(headerSize) + " bytes is not a bitmap header";
    const std::uint64_t headerEnd = kFileHeaderSize + std::uint64_t{headerSize};
    if (headerEnd > b.size()) return "the file is cut short inside its " + Number(headerSize) + "-byte header";

    Header h;
    if (std::string why = ReadHeader(b, headerSize, h); !why.empty()) return why;
    // For an info header of 40 bytes and 16 colours this is 14 + 40 + 16 * 4 = 118, the lowest
    // pixel offset accepted. A gap after the table is allowed.
    const std::uint64_t tableEnd = headerEnd + std::uint64_t{h.colours} * h.tableEntrySize;
    if (tableEnd > b.size()) return "the file is cut short inside its colour table of " + Number(h.colours) + " entries";
    if (pixelOffset < tableEnd)
        return "the pixels are said to start at " + Number(pixelOffset) + ", inside the headers and colour table (which end at " +
               Number(tableEnd) + ")";
    const std::uint64_t rows = static_cast<std::uint64_t>(h.height < 0 ? -h.height : h.height);
    const auto width = static_cast<std::uint64_t>(h.width);
    // Rows are padded to whole 4-byte units: 10 pixels of 24 bits are 240 bits, (240 + 31) / 32 =
    // 8 units, so 32 bytes, of which the last two are padding.
    const std::uint64_t stride = (width * h.bitCount + 31) / 32 * 4;
    const std::uint64_t pixelBytes = stride * rows;
    // The offset is compared first because the unsigned subtraction would wrap if it lay past the
    // end. Once this passes, the pixel loop needs no further bounds checks on b.
    if (pixelOffset > b.size() || b.size() - pixelOffset < pixelBytes)
        return "the file claims " + Number(width) + " by " + Number(rows) + " pixels (" + Number(pixelBytes) +
               " bytes from offset " + Number(pixelOffset) + ") but holds " + Number(b.size()) + " bytes";

    std::vector<DWORD> table(h.colours);
    for (std::uint32_t i = 0; i < h.colours; ++i) {
        const std::size_t at = headerEnd + std::size_t{i} * h.tableEntrySize;
        // Stored blue, green, red; a COLORREF is red in the low byte.
        table[i] = DWORD{b[at + 2]} | DWORD{b[at + 1]} << 8 | DWORD{b[at]} << 16;
    }
    // Allocated only after the size checks, so a small file claiming a huge picture costs no
    // memory.
    std::vector<DWORD> pixels(width * rows);
    for (std::uint64_t r = 0; r < rows; ++r) {
        const std::size_t row = pixelOffset + r * stride;
        // A positive height means the bottom row comes first: of three rows, stored row 0 goes to
        // y = 2.
        const std::uint64_t y = h.height < 0 ? r : rows - 1 - r;
        DWORD* out = pixels.data() + y * width;
        for (std::uint64_t x = 0; x < width; ++x) {
            DWORD colour = 0;
            if (h.bitCount <= 8) {
                const std::uint64_t bit = x * h.bitCount;
                // The leftmost pixel sits in a byte's highest bits. For 1-bit pixels, x = 10 is in
                // byte 1 with shift 8 - 1 - 2 = 5; for 4-bit pixels, x = 0 shifts by 4 and x = 1
                // by 0.
                const unsigned shift = 8 - h.bitCount - static_cast<unsigned>(bit % 8);
                const std::uint32_t index = (b[row + bit / 8] >> shift) & ((1u << h.bitCount) - 1);
                // A table may be shorter than the pixel bits can address: with 10 entries, a 4-bit
                // index of 12 would read past its end.
                if (index >= h.colours)
                    return "pixel (" + Number(x) + ", " + Number(y) + ") names colour " + Number(index) +
                           " of a table of " + Number(h.colours);
                colour = table[index];
            } else if (h.bitCount == 16) {
                const std::uint32_t v = U16(b, row + x * 2);
                // Five bits a channel, widened so that 31 becomes 255.
                auto widen = [](std::uint32_t c) { return (c << 3) | (c >> 2); };
                // Red is in bits 10 to 14 and moves to the low byte; bit 15 is ignored. A channel
                // of 16 widens to 128 | 4 = 132.
                colour = widen((v >> 10) & 31) | widen((v >> 5) & 31) << 8 | widen(v & 31) << 16;
            } else {
                // Steps 3 or 4 bytes a pixel; the fourth byte of a 32-bit pixel is ignored.
                const std::size_t at = row + x * (h.bitCount / 8);
                colour = DWORD{b[at + 2]} | DWORD{b[at + 1]} << 8 | DWORD{b[at]} << 16;
            }
            out[x] = colour;
        }
    }
    // The result is handed over only here, so a bad colour index midway leaves no partial picture.
    image.width = static_cast<LONG>(width);
    image.height = static_cast<LONG>(rows);
    image.pixels = std::move(pixels);
    return {};
}
}  // namespace xt::gdi
