// Bitmap files: what the reader takes, byte for byte, and the files it refuses (with why).
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bitmap_file.h"
#include "platform/gdi.h"
#include "platform/thread.h"

namespace xt::test {
namespace {
using Bytes = std::vector<BYTE>;
using gdi::BitmapImage;
using gdi::ReadBitmapFile;

// Writes the low 16 bits of v, low byte first, over bytes already there. The buffer is not grown,
// so at + 1 must lie inside it.
void Put16(Bytes& b, std::size_t at, std::uint32_t v) {
    b[at] = BYTE(v);
    b[at + 1] = BYTE(v >> 8);
}
// Low half first: Put32(b, 22, 3) leaves 3, 0, 0, 0 at bytes 22 to 25. Put16 drops the high half
// of v by its byte casts, so v can be passed whole.
void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
    Put16(b, at, v);
    Put16(b, at + 2, v >> 16);
}

// 2 by 2, 24 bits, rows bottom up: red, white over blue, green.
const Bytes kTwoByTwo = {
    'B', 'M', 70, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,                  // file header
    40, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 1, 0, 24, 0, 0, 0, 0, 0,    // info header
    16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0xFF, 0x00, 0x00, 0x00, 0xFF, 0x00, 0, 0,                        // bottom row: blue, green
    0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0,                        // top row: red, white
};

// 3 by 1, one bit a pixel through a two-colour table, rows top down (negative height).
const Bytes kOneBit = {
    'B', 'M', 66, 0, 0, 0, 0, 0, 0, 0, 62, 0, 0, 0,
    40, 0, 0, 0, 3, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 1, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0,
    0x10, 0x20, 0x30, 0, 0xA0, 0xB0, 0xC0, 0,                        // table: 0 and 1
    0b1010'0000, 0, 0, 0,                                            // pixels 1, 0, 1
};

// 2 by 1, 16 bits (5-5-5): full red, then a mid blue.
const Bytes kSixteen = {
    'B', 'M', 62, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,
    40, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 1, 0, 16, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0x00, 0x7C, 0x10, 0x00, 0, 0, 0, 0,
};

// Pixels are expected row by row from the top whichever way the file stores its rows: kTwoByTwo
// keeps blue and green first, yet they come out third and fourth. The file's colour bytes run
// blue, green, red, so the table entry 0x10, 0x20, 0x30 reads as RGB(0x30, 0x20, 0x10). In the
// 16-bit case 0x7C00 has the five red bits full and gives 255, while 0x0010 is blue 16 of 31,
// which scales to 132.
TEST(BitmapFile, ReadsTheUncompressedFormsPixelForPixel) {
    struct Case {
        const char* name;
        const Bytes* bytes;
        LONG width, height;
        std::vector<COLORREF> pixels;
    };
    const Case cases[] = {
        {"24 bits, bottom up", &kTwoByTwo, 2, 2, {RGB(255, 0, 0), RGB(255, 255, 255), RGB(0, 0, 255), RGB(0, 255, 0)}},
        {"1 bit through the table, top down", &kOneBit, 3, 1, {RGB(0xC0, 0xB0, 0xA0), RGB(0x30, 0x20, 0x10), RGB(0xC0, 0xB0, 0xA0)}},
        {"16 bits", &kSixteen, 2, 1, {RGB(255, 0, 0), RGB(0, 0, 132)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BitmapImage image;
        EXPECT_EQ(ReadBitmapFile(*c.bytes, image), "");
        EXPECT_EQ(image.width, c.width);
        EXPECT_EQ(image.height, c.height);
        EXPECT_EQ(image.pixels, c.pixels);
    }
}

// Each case spoils one thing in the valid 70-byte file and looks for a piece of the reason given.
// The offsets are those of the headers: 10 pixel start, 14 header size, 18 width, 22 height, 26
// planes, 28 bits a pixel, 30 compression. Rows are padded to four bytes, so two 24-bit pixels
// take 8 bytes and the file holds 16 bytes of them; a third row needs 24, and so do two rows of
// three pixels (9 bytes, padded to 12).
TEST(BitmapFile, RefusesWhatItCannotHoldToTheFile) {
    struct Case {
        const char* name;
        std::function<void(Bytes&)> change;
        const char* why;
    };
    // The start 0xFFFFFFF0 is picked for its sum: with the 16 bytes of pixels added it wraps to 0
    // in 32 bits, so a bounds check done in that width would let it through.
    const Case cases[] = {
        {"cut short of its stated size", [](Bytes& b) { b.resize(b.size() - 1); }, "cut short"},
        {"cut short inside its header", [](Bytes& b) { b.resize(30); }, "cut short"},
        {"more rows than it holds", [](Bytes& b) { Put32(b, 22, 3); }, "claims 2 by 3 pixels"},
        {"wider than it holds", [](Bytes& b) { Put32(b, 18, 3); }, "claims 3 by 2 pixels"},
        {"pixels said to start past the end", [](Bytes& b) { Put32(b, 10, 0xFFFFFFF0u); }, "claims 2 by 2 pixels"},
        {"pixels said to start inside the header", [](Bytes& b) { Put32(b, 10, 20); }, "inside the headers"},
        {"not a bitmap file", [](Bytes& b) { b[0] = 'X'; }, "no \"BM\""},
        {"run-length compressed", [](Bytes& b) { Put32(b, 30, 1); }, "compression 1"},
        {"two bits a pixel", [](Bytes& b) { Put16(b, 28, 2); }, "2 bits"},
        {"two planes", [](Bytes& b) { Put16(b, 26, 2); }, "2 planes"},
        {"no width", [](Bytes& b) { Put32(b, 18, 0); }, "no pixels"},
        {"a side too long", [](Bytes& b) { Put32(b, 18, 0x100000); }, "at most"},
        {"an unknown header size", [](Bytes& b) { Put32(b, 14, 20); }, "not a bitmap header"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case keeps one change from carrying over into the next.
        Bytes bytes = kTwoByTwo;
        c.change(bytes);
        BitmapImage image;
        // An empty string means success, so find would fail on it and the case with it. The second
        // read runs only when the check fails, to print the whole reason.
        EXPECT_NE(ReadBitmapFile(bytes, image).find(c.why), std::string::npos) << ReadBitmapFile(bytes, image);
        // A refusal must leave no half-read pixels behind for a caller that ignores the reason.
        EXPECT_TRUE(image.pixels.empty());
    }
}

TEST(BitmapFile, RefusesAColourTheTableDoesNotHold) {
    Bytes bytes = kOneBit;
    // Offset 46 is the count of colours used. The pixels are 1, 0, 1, so the first one already
    // lies outside a table whose only index is 0.
    Put32(bytes, 46, 1);  // one colour used, the pixels name colour 1
    BitmapImage image;
    EXPECT_NE(ReadBitmapFile(bytes, image).find("names colour 1 of a table of 1"), std::string::npos);
    // One bit can name 2 colours, so a count of 3 is refused for the table itself, before any
    // pixel matters.
    Put32(bytes, 46, 3);  // more colours than one bit can name
    EXPECT_NE(ReadBitmapFile(bytes, image).find("claims 3 entries"), std::string::npos);
}

// Gives each test a file path of its own in the temporary directory and removes the file
// afterwards, also when an ASSERT has left the test early.
class BitmapFileLoad : public ::testing::Test {
protected:
    // The stream is a temporary, so the file is flushed and closed when the statement ends, before
    // LoadImageA opens it. Binary mode keeps the bytes from being translated as text.
    void Write(const Bytes& bytes) {
        std::ofstream(path_, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    void TearDown() override { std::filesystem::remove(path_); }
    // The random number keeps test runs going on at the same time from writing over each other's
    // file.
    std::filesystem::path path_ =
        std::filesystem::temp_directory_path() / ("xt-bitmap-" + std::to_string(std::random_device{}()) + ".bmp");
};

TEST_F(BitmapFileLoad, LoadsAFileIntoABitmapThatReadsBack) {
    Write(kTwoByTwo);
    auto bitmap = static_cast<HBITMAP>(LoadImageA(nullptr, path_.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE));
    ASSERT_NE(bitmap, nullptr);
    BITMAP bm{};
    ASSERT_EQ(GetObjectA(bitmap, sizeof bm, &bm), int(sizeof bm));
    EXPECT_EQ(bm.bmWidth, 2);
    EXPECT_EQ(bm.bmHeight, 2);
    // Pixels are read through a device context, so the bitmap is selected into a memory one first.
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, bitmap);
    EXPECT_EQ(GetPixel(dc, 0, 0), RGB(255, 0, 0));
    // Column 1 of row 1 counted from the top is green, the second pixel of the row that the file
    // stores first.
    EXPECT_EQ(GetPixel(dc, 1, 1), RGB(0, 255, 0));
    // The old object goes back in before the bitmap is deleted, since a bitmap still selected into
    // a device context can't be deleted.
    SelectObject(dc, old);
    DeleteDC(dc);
    EXPECT_TRUE(DeleteObject(bitmap));
}

TEST_F(BitmapFileLoad, RefusesAFileCutShortWithTheReason) {
    Bytes bytes = kTwoByTwo;
    // 60 bytes keep both headers whole (54) and 6 bytes of pixels, while the size field still says
    // 70.
    bytes.resize(60);
    Write(bytes);
    // Cleared so that the error code checked below must come from this load.
    SetLastError(0);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(LoadImageA(nullptr, path_.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE), nullptr);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
    EXPECT_NE(said.find("refused: the file is cut short: it states 70 bytes and holds 60"), std::string::npos) << said;
}
TEST(BitmapResources, LoadAsBitmapsAndIcons) {
    // Static, because the entries and the table below only point at the bytes and are read later
    // through the module.
    static const xt::DataResource data[] = {
        {RT_BITMAP, 7, {reinterpret_cast<const char*>(kTwoByTwo.data()), kTwoByTwo.size()}},
        {RT_ICON, 9, {reinterpret_cast<const char*>(kOneBit.data()), kOneBit.size()}},
    };
    static const xt::ResourceTable table{{}, data};
    // The table's own address lies in this test binary, which makes it a handy way to find the
    // module.
    HMODULE self = xt::ModuleFromAddress(&table);
    xt::AttachResources(self, &table);
    HBITMAP bitmap = LoadBitmapA(self, MAKEINTRESOURCEA(7));
    // The icon resource holds a plain 3 by 1 bitmap file and is asked for at 32 by 32.
    auto icon = static_cast<HICON>(LoadImageA(self, MAKEINTRESOURCEA(9), IMAGE_ICON, 32, 32, LR_DEFAULTCOLOR));
    const HANDLE none = LoadImageA(self, MAKEINTRESOURCEA(7), IMAGE_ICON, 0, 0, LR_DEFAULTCOLOR);
    // Detached before the first ASSERT, so a failure can't leave the table attached for later
    // tests. The checks below also show that the handles outlive the table.
    xt::AttachResources(self, nullptr);
    ASSERT_NE(bitmap, nullptr);
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(none, nullptr);  // a bitmap is no icon resource
    BITMAP bm{};
    EXPECT_EQ(GetObjectA(bitmap, sizeof bm, &bm), int(sizeof bm));
    EXPECT_EQ(bm.bmWidth, 2);
    EXPECT_FALSE(DeleteObject(icon));  // icons go with DestroyIcon
    EXPECT_TRUE(DestroyIcon(icon));
    // The first call destroyed the icon, so a second one must report failure.
    EXPECT_FALSE(DestroyIcon(icon));
    EXPECT_TRUE(DeleteObject(bitmap));
}
}  // namespace
}  // namespace xt::test
