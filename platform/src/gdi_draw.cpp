// Drawing onto a context's surface: fills, outlines, pixels, copies and text.
#include <algorithm>
#include <cstring>

#include "gdi_metrics.h"
#include "gdi_state.h"

namespace xt::gdi {
namespace {
// Fills the part of [left, right) x [top, bottom) that lies on the surface.
void Fill(Surface& s, LONG left, LONG top, LONG right, LONG bottom, COLORREF colour) {
    // Clipping comes first because At does not check bounds. With left = -3 and right = 5 on a
    // surface 4 wide, columns 0 to 3 are painted; an empty or reversed rectangle leaves the loops
    // with nothing to do.
    left = std::max<LONG>(left, 0);
    top = std::max<LONG>(top, 0);
    right = std::min(right, s.width);
    bottom = std::min(bottom, s.height);
    for (LONG y = top; y < bottom; ++y)
        for (LONG x = left; x < right; ++x) s.At(x, y) = colour;
}

// Pixels off the surface are dropped silently, so outlines, copies and text may run over an edge.
void Plot(Surface& s, LONG x, LONG y, COLORREF colour) {
    if (s.Inside(x, y)) s.At(x, y) = colour;
}

}  // namespace

// The colour a brush handle paints, or false for a hollow or unknown brush. Small values are
// a system-colour index plus one.
bool BrushColour(State& s, HBRUSH brush, COLORREF& colour) {
    const auto raw = reinterpret_cast<std::uintptr_t>(brush);
    // These values cannot clash with real handles, whose ids start at 0x100. A raw value of 6
    // means system colour index 5. Null falls through to the table, finds nothing and counts as no
    // brush.
    if (raw > 0 && raw <= 64) {
        colour = SysColour(static_cast<int>(raw) - 1);
        return colour != CLR_INVALID;
    }
    const Object* o = FindObject(s, brush);
    if (!o || o->kind != Kind::Brush || o->hollow) return false;
    colour = o->colour;
    return true;
}

// For callers that do not hold the lock. Code already under it must use BrushColour, because
// locking the same mutex twice in one thread is undefined.
bool ColourOfBrush(HBRUSH brush, COLORREF& colour) {
    State& s = TheState();
    std::lock_guard g(s.lock);
    return BrushColour(s, brush, colour);
}
}  // namespace xt::gdi

using namespace xt::gdi;

int FillRect(HDC hdc, const RECT* rect, HBRUSH brush) {
    State& s = TheState();
    std::lock_guard g(s.lock);
    Context* c = FindContext(s, hdc);
    COLORREF colour = 0;
    // An unknown context, a missing rectangle and a hollow brush all end in 0 with nothing
    // painted.
    if (!c || !rect || !BrushColour(s, brush, colour)) return 0;
    Fill(*c->target, rect->left, rect->top, rect->right, rect->bottom, colour);
    return 1;
}

BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom) {
    State& s = TheState();
    std::lock_guard g(s.lock);
    Context* c = FindContext(s, hdc);
    if (!c || right <= left || bottom <= top) return FALSE;
    Surface& target = *c->target;
    COLORREF fill = 0;
    // The interior stops one pixel short of the outline on each side, and a hollow brush leaves it
    // as it was. A rectangle (0,0,4,3) fills only the pixels (1,1) and (2,1).
    if (BrushColour(s, static_cast<HBRUSH>(c->brush), fill)) Fill(target, left + 1, top + 1, right - 1, bottom - 1, fill);
    const Object* pen = FindObject(s, c->pen);
    if (!pen || pen->hollow) return TRUE;
    // Walks the outline once round from the top-left corner, so an alternate pen sets every
    // other pixel along it.
    std::vector<POINT> outline;
    // Each side starts one pixel past the previous side's end, so no corner is listed twice. For
    // (0,0,4,3) the sides give 4 + 2 + 3 + 1 = 10 points.
    for (LONG x = left; x < right; ++x) outline.push_back({x, top});
    for (LONG y = top + 1; y < bottom; ++y) outline.push_back({right - 1, y});
    // The extra test covers a rectangle one pixel high, whose bottom row is its top row and would
    // be walked again; the next loop does the same for one a single column wide.
    for (LONG x = right - 2; x >= left && bottom - 1 > top; --x) outline.push_back({x, bottom - 1});
    for (LONG y = bottom - 2; y > top && right - 1 > left; --y) outline.push_back({left, y});
    // The parity runs along the whole outline and does not restart at corners. Ten points give
    // five set pixels for an alternate pen, and as the count is even for sides of two or more, the
    // pattern also closes evenly at the start.
    for (std::size_t i = 0; i < outline.size(); ++i)
        if (!pen->alternate || i % 2 == 0) Plot(target, outline[i].x, outline[i].y, pen->colour);
    return TRUE;
}

COLORREF GetPixel(HDC hdc, int x, int y) {
    State& s = TheState();
    std::lock_guard g(s.lock);
    Context* c = FindContext(s, hdc);
    if (!c || !c->target->Inside(x, y)) return CLR_INVALID;
    return c->target->At(x, y);
}

COLORREF SetPixel(HDC hdc, int x, int y, COLORREF colour) {
    State& s = TheState();
    std::lock_guard g(s.lock);
    Context* c = FindContext(s, hdc);
    if (!c || !c->target->Inside(x, y)) return CLR_INVALID;
    // The top byte is cut off before storing, and the result is the stored value, so it can differ
    // from the argument and is never CLR_INVALID on success.
    return c->target->At(x, y) = colour & 0xFFFFFFu;
}

BOOL BitBlt(HDC target, int x, int y, int width, int height, HDC source, int sx, int sy, DWORD rop) {
    State& s = TheState();
    std::lock_guard g(s.lock);
    Context* to = FindContext(s, target);
    Context* from = FindContext(s, source);
    // Negative sizes must be rejected before they are cast to std::size_t for the block below. A
    // zero width or height succeeds and copies nothing. SRCCOPY is the only operation supported.
    if (!to || !from || rop != SRCCOPY || width < 0 || height < 0) return FALSE;
    // Read first, then write: source and target may be one surface.
    std::vector<std::pair<COLORREF, bool>> block(std::size_t(width) * std::size_t(height));
    for (int r = 0; r < height; ++r)
        for (int col = 0; col < width; ++col) {
            // The flag remembers whether the source pixel existed. Where it did not, the target
            // keeps its own pixel: with sx = -1, the first column of the target area stays
            // unchanged.
            const bool inside = from->target->Inside(sx + col, sy + r);
            block[std::size_t(r) * width + col] = {inside ? from->target->At(sx + col, sy + r) : 0, inside};
        }
    // A second clip happens here, through Plot, against the target's own bounds.
    for (int r = 0; r < height; ++r)
        for (int col = 0; col < width; ++col)
            if (const auto& [colour, inside] = block[std::size_t(r) * width + col]; inside)
                Plot(*to->target, x + col, y + r, colour);
    return TRUE;
}

BOOL GetTextMetricsA(HDC hdc, TEXTMETRICA* tm) {
    State& s = TheState();
    std::lock_guard g(s.lock);
    if (!FindContext(s, hdc) || !tm) return FALSE;
    *tm = TEXTMETRICA{};
    tm->tmHeight = metrics::kFontHeight;
    tm->tmAscent = metrics::kFontAscent;
    tm->tmDescent = metrics::kFontHeight - metrics::kFontAscent;
    tm->tmAveCharWidth = metrics::kAveCharWidth;
    LONG widest = 0;
    // Goes through the cast to char because codes above 127 may be negative there. CharWidth gives
    // one width for all characters, so the maximum equals the average.
    for (int ch = 32; ch < 256; ++ch) widest = std::max(widest, metrics::CharWidth(static_cast<char>(ch)));
    tm->tmMaxCharWidth = widest;
    tm->tmWeight = 400;
    tm->tmDigitizedAspectX = 96;
    tm->tmDigitizedAspectY = 96;
    tm->tmFirstChar = 32;
    tm->tmLastChar = 255;
    tm->tmDefaultChar = '?';
    tm->tmBreakChar = ' ';
    return TRUE;
}

BOOL GetTextExtentPoint32A(HDC hdc, LPCSTR text, int length, SIZE* size) {
    State& s = TheState();
    std::lock_guard g(s.lock);
    if (!FindContext(s, hdc) || !size || length < 0 || (!text && length > 0)) return FALSE;
    LONG width = 0;
    // Adds the same per-character widths by which TextOutA advances, so measured and drawn text
    // agree. Empty text has width 0 but still the full font height.
    for (int i = 0; i < length; ++i) width += metrics::CharWidth(text[i]);
    *size = {width, metrics::kFontHeight};
    return TRUE;
}

BOOL TextOutA(HDC hdc, int x, int y, LPCSTR text, int length) {
    State& s = TheState();
    std::lock_guard g(s.lock);
    Context* c = FindContext(s, hdc);
    if (!c || length < 0 || (!text && length > 0)) return FALSE;
    Surface& target = *c->target;
    for (int i = 0; i < length; ++i) {
        const LONG w = metrics::CharWidth(text[i]);
        // In opaque mode the whole character cell is cleared to the background, spaces included.
        // In transparent mode what lies under the text stays visible.
        if (c->bkMode == OPAQUE) Fill(target, x, y, x + w, y + metrics::kFontHeight, c->background);
        // A character is drawn as a one-pixel vertical bar in the middle of its cell, leaving two
        // rows free above and below. The bar does not depend on which character it is; only a
        // space is left out.
        if (text[i] != ' ')
            for (LONG r = 2; r < metrics::kFontHeight - 2; ++r) Plot(target, x + w / 2, y + r, c->text);
        x += w;
    }
    return TRUE;
}
