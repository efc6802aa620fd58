// Drawing on memory bitmaps: what each call leaves in the pixels, the check-box bitmap, text
// metrics, system colours and the objects' lifetimes.
#include <gtest/gtest.h>

#include <string>

#include "platform/gdi.h"

namespace xt::test {
namespace {
// A memory context with a bitmap of its own, filled white.
class MemoryCanvas : public ::testing::Test {
protected:
    // White is the starting state that Row shows as '.', so whatever a test draws stands out.
    void SetUp() override {
        dc_ = CreateCompatibleDC(nullptr);
        bitmap_ = CreateCompatibleBitmap(dc_, 20, 16);
        old_ = SelectObject(dc_, bitmap_);
        const RECT all{0, 0, 20, 16};
        FillRect(dc_, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    }
    // The bitmap must be deselected before it is deleted, because DeleteObject refuses one that is
    // still selected.
    void TearDown() override {
        SelectObject(dc_, old_);
        EXPECT_TRUE(DeleteDC(dc_));
        EXPECT_TRUE(DeleteObject(bitmap_));
    }
    // Turns the pixels from `from` up to but not including `to` into text. Whatever is not pure
    // white becomes '#', so colours have to be checked with GetPixel.
    std::string Row(int y, int from, int to) {
        std::string r;
        for (int x = from; x < to; ++x) r += GetPixel(dc_, x, y) == RGB(255, 255, 255) ? '.' : '#';
        return r;
    }
    HDC dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ old_ = nullptr;
};

TEST_F(MemoryCanvas, FillsCopiesAndSetsPixelsThatReadBack) {
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    // Covers columns 2 to 4 and rows 3 to 4, that is 3 by 2 pixels.
    const RECT r{2, 3, 5, 5};
    EXPECT_EQ(FillRect(dc_, &r, red), 1);
    EXPECT_EQ(GetPixel(dc_, 2, 3), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(dc_, 4, 4), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(dc_, 5, 4), RGB(255, 255, 255));  // right and bottom edges are outside
    EXPECT_EQ(GetPixel(dc_, 2, 5), RGB(255, 255, 255));
    EXPECT_EQ(GetPixel(dc_, 20, 0), CLR_INVALID);
    // A system-colour index plus one stands for that colour's brush.
    const RECT face{10, 0, 11, 1};
    FillRect(dc_, &face, reinterpret_cast<HBRUSH>(static_cast<std::uintptr_t>(COLOR_BTNFACE + 1)));
    EXPECT_EQ(GetPixel(dc_, 10, 0), GetSysColor(COLOR_BTNFACE));
    EXPECT_EQ(SetPixel(dc_, 0, 0, RGB(1, 2, 3)), RGB(1, 2, 3));

    // Copy onto another bitmap, and onto itself overlapping.
    HDC other = CreateCompatibleDC(dc_);
    HBITMAP target = CreateCompatibleBitmap(other, 4, 4);
    HGDIOBJ was = SelectObject(other, target);
    // The source starts at (1, 2), so target pixel (1, 1) comes from (2, 3), which is red, and (0,
    // 0) from (1, 2), which is white.
    EXPECT_TRUE(BitBlt(other, 0, 0, 4, 4, dc_, 1, 2, SRCCOPY));
    EXPECT_EQ(GetPixel(other, 1, 1), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(other, 0, 0), RGB(255, 255, 255));
    // Moves the red block from columns 2 to 4, rows 3 to 4, one pixel right and down. Row 4 keeps
    // its old red at column 2 and gains columns 3 to 5, which gives "####."; row 5 gets only the
    // copy.
    EXPECT_TRUE(BitBlt(dc_, 3, 4, 3, 2, dc_, 2, 3, SRCCOPY));
    EXPECT_EQ(Row(4, 2, 7), "####.");
    EXPECT_EQ(Row(5, 2, 7), ".###.");
    EXPECT_FALSE(BitBlt(other, 0, 0, 1, 1, dc_, 0, 0, 0x00EE0086));  // only plain copies
    // A bitmap selected somewhere cannot be deleted, nor selected into a second context.
    EXPECT_FALSE(DeleteObject(target));
    EXPECT_EQ(SelectObject(dc_, target), nullptr);
    // Putting the old bitmap back is what allows the deletion that was refused above to succeed.
    SelectObject(other, was);
    EXPECT_TRUE(DeleteObject(target));
    DeleteDC(other);
    EXPECT_TRUE(DeleteObject(red));
    EXPECT_TRUE(DeleteObject(GetStockObject(WHITE_BRUSH)));  // stock objects stay
    EXPECT_NE(GetStockObject(WHITE_BRUSH), nullptr);
}

TEST_F(MemoryCanvas, AnAlternatePenDotsEveryOtherPixelRoundTheFrame) {
    LOGBRUSH black{BS_SOLID, RGB(0, 0, 0), 0};
    HPEN dotted = ExtCreatePen(PS_COSMETIC | PS_ALTERNATE, 1, &black, 0, nullptr);
    ASSERT_NE(dotted, nullptr);
    HGDIOBJ oldPen = SelectObject(dc_, dotted);
    HGDIOBJ oldBrush = SelectObject(dc_, GetStockObject(NULL_BRUSH));
    HBRUSH fill = CreateSolidBrush(RGB(255, 0, 0));
    const RECT inside{2, 2, 6, 5};
    FillRect(dc_, &inside, fill);
    // The right and bottom edges are exclusive, so the frame runs over columns 1 to 7 and rows 1
    // to 5. Dotting starts with ink at (1, 1) and carries on round the corners: (7, 1) is inked,
    // (7, 2) is not and (7, 3) is. The frame is 20 pixels long, an even number, so the pattern
    // meets itself without a double dot.
    EXPECT_TRUE(Rectangle(dc_, 1, 1, 8, 6));
    EXPECT_EQ(Row(1, 0, 9), ".#.#.#.#.");
    EXPECT_EQ(Row(2, 7, 8), ".");
    EXPECT_EQ(Row(3, 7, 8), "#");
    EXPECT_EQ(Row(5, 1, 8), "#.#.#.#");
    EXPECT_EQ(GetPixel(dc_, 3, 3), RGB(255, 0, 0));  // a null brush leaves the inside alone
    // Pen and brush leave the context before the pen is deleted and the context is torn down.
    SelectObject(dc_, oldPen);
    SelectObject(dc_, oldBrush);
    DeleteObject(dotted);
    DeleteObject(fill);
    EXPECT_EQ(CreatePen(3, 1, 0), nullptr);  // styles not drawn here are refused
}

TEST_F(MemoryCanvas, TextUsesTheFontNumbersAndItsColours) {
    TEXTMETRICA tm{};
    ASSERT_TRUE(GetTextMetricsA(dc_, &tm));
    SIZE size{};
    ASSERT_TRUE(GetTextExtentPoint32A(dc_, "ab", 2, &size));
    EXPECT_EQ(size.cy, tm.tmHeight);
    // Both characters take the average width, which lets the pixel checks below find cell n at n *
    // w.
    EXPECT_EQ(size.cx, 2 * tm.tmAveCharWidth);
    SetTextColor(dc_, RGB(0, 0, 255));
    SetBkColor(dc_, RGB(0, 255, 0));
    EXPECT_EQ(GetBkColor(dc_), RGB(0, 255, 0));
    // Draws one inked cell and one blank cell in the default opaque mode, so both cells are filled
    // with the background colour and the pixel at 2 * w stays white.
    ASSERT_TRUE(TextOutA(dc_, 0, 0, "a ", 2));
    const LONG w = tm.tmAveCharWidth;
    EXPECT_EQ(GetPixel(dc_, w / 2, 5), RGB(0, 0, 255));   // the character's ink
    EXPECT_EQ(GetPixel(dc_, 0, 0), RGB(0, 255, 0));       // its opaque cell
    EXPECT_EQ(GetPixel(dc_, w + w / 2, 5), RGB(0, 255, 0));  // a blank inks nothing
    EXPECT_EQ(GetPixel(dc_, 2 * w, 0), RGB(255, 255, 255));
    // In transparent mode only the ink is drawn: the corner of the third cell stays white although
    // the background colour is still green.
    SetBkMode(dc_, TRANSPARENT);
    ASSERT_TRUE(TextOutA(dc_, 2 * w, 0, "a", 1));
    EXPECT_EQ(GetPixel(dc_, 2 * w, 0), RGB(255, 255, 255));
    EXPECT_EQ(GetPixel(dc_, 2 * w + w / 2, 5), RGB(0, 0, 255));
}

TEST(CheckBoxBitmap, IsAFourByThreeGridOfGlyphsOnAKeyColour) {
    HBITMAP a = LoadBitmapA(nullptr, MAKEINTRESOURCEA(OBM_CHECKBOXES));
    HBITMAP b = LoadBitmapA(nullptr, MAKEINTRESOURCEA(OBM_CHECKBOXES));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(a, b);  // each load is a copy of its own
    BITMAP bm{};
    // GetObjectA returns the number of bytes it filled in, so a full BITMAP means success.
    ASSERT_EQ(GetObjectA(a, sizeof bm, &bm), int(sizeof bm));
    ASSERT_EQ(bm.bmWidth % 4, 0);
    ASSERT_EQ(bm.bmHeight % 3, 0);
    const int w = bm.bmWidth / 4, h = bm.bmHeight / 3;
    EXPECT_EQ(w, h);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, a);
    // The key colour is taken from the top-left corner of the first cell in the second row, a
    // radio button, where the round glyph leaves the background showing.
    const COLORREF key = GetPixel(dc, 0, h);
    EXPECT_NE(key, RGB(0, 0, 0));
    EXPECT_NE(key, RGB(255, 255, 255));
    // Counts the pixels of colour c in the cell at column cx, row cy; cell (2, 1), for instance,
    // starts at pixel (2 * w, h).
    auto count = [&](int cx, int cy, COLORREF c) {
        int n = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) n += GetPixel(dc, cx * w + x, cy * h + y) == c;
        return n;
    };
    EXPECT_EQ(GetPixel(dc, 0, 0), RGB(0, 0, 0));                   // an unchecked box: ink frame
    EXPECT_EQ(GetPixel(dc, w / 2, h / 2), key);                     // on the key colour
    // Ink counts are compared instead of single pixels, so the test does not depend on the exact
    // shape of the mark.
    EXPECT_GT(count(1, 0, RGB(0, 0, 0)), count(0, 0, RGB(0, 0, 0)));  // the check mark
    EXPECT_GT(count(2, 0, RGB(255, 255, 255)), 0);                  // highlights
    EXPECT_GT(count(1, 1, RGB(0, 0, 0)), count(0, 1, RGB(0, 0, 0)));  // the radio's dot
    EXPECT_GT(count(2, 2, RGB(255, 255, 255)), 0);                  // indeterminate: white inside
    EXPECT_EQ(count(2, 2, key), 0);
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(a);
    DeleteObject(b);
}

TEST(SystemColours, TranslateAndHighContrast) {
    COLORREF c = 0;
    // The high bit marks the low byte as a system-colour index. Without it the value is a plain
    // colour and passes through unchanged; index 0xFF names no system colour and is refused.
    EXPECT_EQ(OleTranslateColor(0x80000000u | COLOR_BTNFACE, nullptr, &c), S_OK);
    EXPECT_EQ(c, GetSysColor(COLOR_BTNFACE));
    EXPECT_EQ(OleTranslateColor(RGB(1, 2, 3), nullptr, &c), S_OK);
    EXPECT_EQ(c, RGB(1, 2, 3));
    EXPECT_EQ(OleTranslateColor(0x800000FFu, nullptr, &c), E_INVALIDARG);
    HBRUSH face = GetSysColorBrush(COLOR_WINDOW);
    ASSERT_NE(face, nullptr);
    // The flags start with all low bits set, so the call itself must clear the high-contrast bit
    // for the check to pass.
    HIGHCONTRASTA hc{sizeof hc, 0xFF, nullptr};
    ASSERT_TRUE(SystemParametersInfoA(SPI_GETHIGHCONTRAST, sizeof hc, &hc, 0));
    EXPECT_EQ(hc.dwFlags & HCF_HIGHCONTRASTON, 0u);
    xt::ui::SetHighContrast(true);
    ASSERT_TRUE(SystemParametersInfoA(SPI_GETHIGHCONTRAST, sizeof hc, &hc, 0));
    // The setting outlives this test, so it is switched back before the expectation; hc already
    // holds the answer.
    xt::ui::SetHighContrast(false);
    EXPECT_EQ(hc.dwFlags & HCF_HIGHCONTRASTON, HCF_HIGHCONTRASTON);
}
}  // namespace
}  // namespace xt::test
