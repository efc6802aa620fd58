// Bitmaps: compatible ones, the layer's own check-box bitmap, bitmaps and icons from a
// library's resources and bitmap files.
#include <cstdio>
#include <fstream>
#include <iterator>

#include "bitmap_file.h"
#include "gdi_state.h"
#include "platform/resources.h"
#include "platform/thread.h"

namespace xt::gdi {
namespace {
// A bitmap file larger than this is refused unread.
constexpr std::uintmax_t kMaxBitmapFileBytes = 16u << 20;

// The check-box bitmap: glyphs kGlyph pixels square on the key colour, in a 4 by 3 grid.
// Row 0: check box unchecked, checked, then their white highlights. Row 1: radio button
// unchecked, checked, then their highlights. Row 2: the pressed boxes, the indeterminate box
// (white inside) and its highlight.
constexpr LONG kGlyph = 13;
// CheckBoxes fills the whole grid with this colour first, so a pixel that no glyph covers keeps
// it.
constexpr COLORREF kKey = RGB(192, 192, 192);
constexpr COLORREF kInk = RGB(0, 0, 0);
constexpr COLORREF kWhite = RGB(255, 255, 255);

// Writes the full cell, border and interior, so anything meant to sit inside the box has to be
// drawn afterwards. x0 and y0 are the cell's top-left pixel, and the cell must lie on the surface
// because At does no bounds check.
void Frame(Surface& s, LONG x0, LONG y0, COLORREF colour, COLORREF inside) {
    for (LONG y = 0; y < kGlyph; ++y)
        for (LONG x = 0; x < kGlyph; ++x) {
            const bool edge = x == 0 || y == 0 || x == kGlyph - 1 || y == kGlyph - 1;
            s.At(x0 + x, y0 + y) = edge ? colour : inside;
        }
}
// Two strokes, each column two pixels tall. The short stroke goes down from (3,6) to (5,8), then
// the long one climbs from (6,7) to (9,4): for i = 6, y = 8 - 4 = 4.
void Tick(Surface& s, LONG x0, LONG y0) {
    for (LONG i = 0; i < 7; ++i) {
        const LONG x = 3 + i;
        const LONG y = i < 3 ? 6 + i : 8 - (i - 2);
        s.At(x0 + x, y0 + y) = kInk;
        s.At(x0 + x, y0 + y + 1) = kInk;
    }
}
// Pixels at distance about r from the glyph's centre (ring), or within r (disc).
void Round(Surface& s, LONG x0, LONG y0, double r, bool disc, COLORREF colour) {
    // With 13 pixels the centre is exactly 6.0, a whole pixel, so circles come out symmetric.
    const double c = (kGlyph - 1) / 2.0;
    for (LONG y = 0; y < kGlyph; ++y)
        for (LONG x = 0; x < kGlyph; ++x) {
            const double d2 = (x - c) * (x - c) + (y - c) * (y - c);
            // Compares squared distances, which avoids a square root. For a ring with r = 6 a
            // pixel needs 25 < d2 <= 36: one 6 to the right of the centre is on the ring, one 5 to
            // the right is not.
            if (disc ? d2 <= r * r : (d2 <= r * r && d2 > (r - 1) * (r - 1))) s.At(x0 + x, y0 + y) = colour;
        }
}
// White along the lower and right edges: the glyph's lit side.
void Highlight(Surface& s, LONG x0, LONG y0) {
    // Starts at 1, so the lower-left and upper-right corner pixels keep what they had. The rest of
    // the cell is not touched either.
    for (LONG i = 1; i < kGlyph; ++i) {
        s.At(x0 + i, y0 + kGlyph - 1) = kWhite;
        s.At(x0 + kGlyph - 1, y0 + i) = kWhite;
    }
}

// Builds a new 52 by 39 surface on each call, so every loaded check-box bitmap has its own pixels
// to draw on or select.
std::shared_ptr<Surface> CheckBoxes() {
    auto s = std::make_shared<Surface>(4 * kGlyph, 3 * kGlyph, kKey);
    Frame(*s, 0, 0, kInk, kKey);
    Frame(*s, kGlyph, 0, kInk, kKey);
    // Has to follow Frame, which would otherwise paint the tick over with the interior colour.
    Tick(*s, kGlyph, 0);
    Highlight(*s, 2 * kGlyph, 0);
    Highlight(*s, 3 * kGlyph, 0);
    Round(*s, 0, kGlyph, 6, false, kInk);
    Round(*s, kGlyph, kGlyph, 6, false, kInk);
    // The radio button's dot: pixels with d2 <= 6.25, inside the ring just drawn.
    Round(*s, kGlyph, kGlyph, 2.5, true, kInk);
    // Round highlights for the two radio cells. The test on x + y keeps the lower right part of a
    // disc of radius 6 about (6,6): (10,8) gives 18 > 17 and 16 + 4 = 20 <= 36, so it turns white,
    // while the centre with 12 stays on the key colour.
    for (LONG col = 2; col < 4; ++col)
        for (LONG y = 0; y < kGlyph; ++y)
            for (LONG x = 0; x < kGlyph; ++x)
                if (x + y > kGlyph + 4 && (x - 6) * (x - 6) + (y - 6) * (y - 6) <= 36) s->At(col * kGlyph + x, kGlyph + y) = kWhite;
    Frame(*s, 0, 2 * kGlyph, kInk, kKey);
    Frame(*s, kGlyph, 2 * kGlyph, kInk, kKey);
    Tick(*s, kGlyph, 2 * kGlyph);
    Frame(*s, 2 * kGlyph, 2 * kGlyph, kInk, kWhite);
    // A checkerboard over the inner 7 by 7 pixels, 3 to 9 both ways, marks the indeterminate
    // state: ink where x + y is even, the frame's white elsewhere.
    for (LONG y = 3; y < kGlyph - 3; ++y)
        for (LONG x = 3; x < kGlyph - 3; ++x)
            if ((x + y) % 2 == 0) s->At(2 * kGlyph + x, 2 * kGlyph + y) = kInk;
    Highlight(*s, 3 * kGlyph, 2 * kGlyph);
    return s;
}

// The decoded pixels replace the buffer the constructor made. They must hold width times height
// entries in row order, since At computes its index from the width alone.
std::shared_ptr<Surface> FromImage(BitmapImage&& image) {
    auto s = std::make_shared<Surface>(image.width, image.height);
    s->pixels = std::move(image.pixels);
    return s;
}

// Decodes bitmap-file bytes; null (ERROR_INVALID_DATA, the reason on the error output) when
// they are refused.
std::shared_ptr<Surface> Decode(std::span<const BYTE> bytes, const std::string& what) {
    BitmapImage image;
    // The reader reports failure through a non-empty reason, so an empty string is the success
    // case and only then is image used.
    if (std::string why = ReadBitmapFile(bytes, image); !why.empty()) {
        std::fprintf(stderr, "bitmap %s refused: %s\n", what.c_str(), why.c_str());
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    return FromImage(std::move(image));
}

std::shared_ptr<Surface> FromFile(LPCSTR path) {
    // Opening at the end makes tellg return the file's size before anything is read.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    const std::streamoff size = in.tellg();
    // The sign is tested first because tellg gives -1 on failure, which would become a huge value
    // in the unsigned cast. The limit is checked before the buffer is allocated, and a file of
    // exactly 16777216 bytes still passes.
    if (size < 0 || static_cast<std::uintmax_t>(size) > kMaxBitmapFileBytes) {
        std::fprintf(stderr, "bitmap file %s refused: larger than %ju bytes\n", path, kMaxBitmapFileBytes);
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    std::vector<BYTE> bytes(static_cast<std::size_t>(size));
    // The stream still stands at the end from opening, so reading without this would yield
    // nothing.
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    return Decode(bytes, std::string("file ") + path);
}

std::shared_ptr<Surface> FromResource(HINSTANCE module, LPCSTR name, LPCSTR type) {
    HRSRC found = FindResourceA(module, name, type);
    if (!found) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    const auto* bytes = static_cast<const BYTE*>(LockResource(LoadResource(module, found)));
    // The name is printed as a number, which is the resource's id when it was made with
    // MAKEINTRESOURCEA.
    return Decode({bytes, SizeofResource(module, found)},
                  "resource " + std::to_string(reinterpret_cast<std::uintptr_t>(name)));
}

// Takes the lock only here, after the pixels are ready, so reading and decoding never hold up
// other threads. A null surface passes through as a null handle and leaves the last error set by
// whoever failed. Callers must not hold the lock already, since the mutex is not recursive.
HANDLE Add(std::shared_ptr<Surface> pixels, Kind kind) {
    if (!pixels) return nullptr;
    State& s = TheState();
    std::lock_guard g(s.lock);
    return AddObject(s, PixelsObject(kind, std::move(pixels)));
}
}  // namespace
}  // namespace xt::gdi

using namespace xt::gdi;

HBITMAP CreateCompatibleBitmap(HDC, int width, int height) {
    // Checked before Surface is built, because its constructor turns both sides into an unsigned
    // allocation size. Accepted bitmaps start out all zero, which is black.
    if (width <= 0 || height <= 0 || width > kMaxBitmapSide || height > kMaxBitmapSide) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return static_cast<HBITMAP>(Add(std::make_shared<Surface>(width, height), Kind::Bitmap));
}

int GetObjectA(HGDIOBJ handle, int size, LPVOID out) {
    State& s = TheState();
    std::lock_guard g(s.lock);
    const Object* o = FindObject(s, handle);
    if (!o || o->kind != Kind::Bitmap) return 0;
    // Without a buffer the call answers how many bytes one needs; a buffer that is too small gets
    // 0 and is left unwritten.
    if (!out) return sizeof(BITMAP);
    if (size < static_cast<int>(sizeof(BITMAP))) return 0;
    // Pixels are stored as 4-byte COLORREFs, so a 52-pixel row is reported as 208 bytes at 32 bits
    // per pixel. The bits pointer stays null: the pixels are not handed out.
    const BITMAP bm{0, o->pixels->width, o->pixels->height, o->pixels->width * 4, 1, 32, nullptr};
    *static_cast<BITMAP*>(out) = bm;
    return sizeof(BITMAP);
}

HBITMAP LoadBitmapA(HINSTANCE module, LPCSTR name) {
    // The built-in id counts only without a module; the same id with a module is looked up in that
    // module's resources.
    if (!module && name == MAKEINTRESOURCEA(OBM_CHECKBOXES)) return static_cast<HBITMAP>(Add(CheckBoxes(), Kind::Bitmap));
    return static_cast<HBITMAP>(Add(FromResource(module, name, RT_BITMAP), Kind::Bitmap));
}

HANDLE LoadImageA(HINSTANCE module, LPCSTR name, UINT type, int, int, UINT flags) {
    if ((type != IMAGE_BITMAP && type != IMAGE_ICON) || !name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const Kind kind = type == IMAGE_BITMAP ? Kind::Bitmap : Kind::Icon;
    if (flags & LR_LOADFROMFILE) {
        // A file load needs a real string, and an integer id must be turned away before it is used
        // as a path pointer.
        if (IS_INTRESOURCE(name)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        return Add(FromFile(name), kind);
    }
    if (type == IMAGE_BITMAP && !module && name == MAKEINTRESOURCEA(OBM_CHECKBOXES)) return Add(CheckBoxes(), kind);
    // Bitmaps and icons share one decoder and differ only in resource type and the kind recorded.
    // The requested width and height are ignored, so the image keeps its own size.
    return Add(FromResource(module, name, type == IMAGE_BITMAP ? RT_BITMAP : RT_ICON), kind);
}

BOOL DestroyIcon(HICON icon) {
    State& s = TheState();
    std::lock_guard g(s.lock);
    const Object* o = FindObject(s, icon);
    // Only icons are removed here, and DeleteObject refuses them, so an icon's handle has this one
    // way out of the table.
    if (!o || o->kind != Kind::Icon) return FALSE;
    s.objects.erase(reinterpret_cast<std::uintptr_t>(icon));
    return TRUE;
}
