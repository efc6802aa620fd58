// The status colours of a user interface's parameter controls: one row per status code (status
// AND 7: editable 0x1, changed 0x2, invalid 0x4) with its marker text and its text, background
// and marker colours, the four colour values that stand for system colours, the display flags
// of a map row that the colouring reads, and the owner of a drawing object the user interface
// keeps.
#pragma once

#include <utility>

#include "platform/gdi.h"

// Display flags of a map row read by the colouring, the owner drawing and Apply.
inline constexpr DWORD DISPFLAG_BTNFACE = 0x1;         // button-face background
inline constexpr DWORD DISPFLAG_BTNTEXT = 0x2;         // button-text colour
inline constexpr DWORD DISPFLAG_CHILDREN = 0x4;        // the colours also reach the control's children
inline constexpr DWORD DISPFLAG_HIGHLIGHT = 0x8;       // highlight text; progress-bar colouring
inline constexpr DWORD DISPFLAG_OWNERDRAW_RADIO = 0x10;
inline constexpr DWORD DISPFLAG_OWNERDRAW_CHECK = 0x20;
inline constexpr DWORD DISPFLAG_STORE_IN_MIXED = 0x100;  // Apply stores it in a dialog of type 0x1
inline constexpr DWORD DISPFLAG_UNREAD_MARK = 0x200;     // "?" marks in a dialog of type 0x1
inline constexpr DWORD DISPFLAG_SYSTEM_COLORS = 0x80000000;  // the toolkit leaves its colours alone

// Parameter status bit: the value has not been read from the device yet.
inline constexpr DWORD PARSTAT_UNREAD = 0x400;

// Colour-table values that stand for system colours (TranslateColor).
inline constexpr COLORREF XTCOLOR_TEXT = 0x10000000;     // highlight, button text or window text
inline constexpr COLORREF XTCOLOR_GRAYTEXT = 0x209C9C9C;
inline constexpr COLORREF XTCOLOR_FIELD = 0x30FFFFFF;    // button face or window
inline constexpr COLORREF XTCOLOR_BTNFACE = 0x40A0A0A0;

namespace xt::actx {

inline constexpr COLORREF kColorRed = 0x0000FF;
inline constexpr COLORREF kColorBlue = 0xFF0000;
inline constexpr COLORREF kColorOrange = 0x007FFF;

struct ColorRow {
    DWORD dwStatusCode = 0;
    const char* szMarker = "";
    COLORREF crText = XTCOLOR_TEXT;
    COLORREF crBackground = XTCOLOR_BTNFACE;
    COLORREF crMarker = XTCOLOR_GRAYTEXT;
};

struct ColorTable {
    static constexpr int kMaxRows = 10;
    int nRows = 0;
    ColorRow rows[kMaxRows];
    // The marker of a value not yet read from the device.
    const char* szUnreadMarker = "?";
    COLORREF crUnreadMarker = kColorOrange;
};

// The status colours every user interface starts with.
inline void FillDefaultColors(ColorTable& table) {
    static constexpr ColorRow kRows[] = {
        {0, "", XTCOLOR_TEXT, XTCOLOR_BTNFACE, XTCOLOR_GRAYTEXT},
        {4, "!", XTCOLOR_TEXT, XTCOLOR_BTNFACE, kColorRed},
        {2, "*", XTCOLOR_TEXT, XTCOLOR_BTNFACE, kColorBlue},
        {6, "!", XTCOLOR_TEXT, XTCOLOR_BTNFACE, kColorRed},
        {1, "", XTCOLOR_TEXT, XTCOLOR_FIELD, XTCOLOR_TEXT},
        {5, "!", kColorRed, XTCOLOR_FIELD, kColorRed},
        {3, "*", kColorBlue, XTCOLOR_FIELD, kColorBlue},
        {7, "!", kColorRed, XTCOLOR_FIELD, kColorRed},
    };
    table.nRows = 0;
    for (const ColorRow& row : kRows) table.rows[table.nRows++] = row;
    table.szUnreadMarker = "?";
    table.crUnreadMarker = kColorOrange;
}

// The colour a table value stands for, given the display flags of the row it paints.
inline COLORREF TranslateTableColor(DWORD dwDisplayFlags, COLORREF color) {
    switch (color) {
        case XTCOLOR_TEXT:
            if (dwDisplayFlags & DISPFLAG_HIGHLIGHT) return GetSysColor(COLOR_HIGHLIGHT);
            return GetSysColor((dwDisplayFlags & DISPFLAG_BTNTEXT) ? COLOR_BTNTEXT : COLOR_WINDOWTEXT);
        case XTCOLOR_GRAYTEXT: return GetSysColor(COLOR_GRAYTEXT);
        case XTCOLOR_FIELD: return GetSysColor((dwDisplayFlags & DISPFLAG_BTNFACE) ? COLOR_BTNFACE : COLOR_WINDOW);
        case XTCOLOR_BTNFACE: return GetSysColor(COLOR_BTNFACE);
        default: return color;
    }
}

// Owns one drawing object (a brush, a bitmap): deleted when replaced and with its owner.
template <class H>
class GdiHandle {
public:
    GdiHandle() = default;
    explicit GdiHandle(H h) : h_(h) {}
    ~GdiHandle() { reset(); }
    GdiHandle(const GdiHandle&) = delete;
    GdiHandle& operator=(const GdiHandle&) = delete;
    H get() const { return h_; }
    void reset(H h = nullptr) {
        if (H old = std::exchange(h_, h)) DeleteObject(old);
    }

private:
    H h_ = nullptr;
};

// One glyph of the check-box bitmap, a 4 by 3 grid; empty without a bitmap.
inline SIZE GlyphSizeOf(HBITMAP hBitmap) {
    BITMAP bm{};
    if (!hBitmap || !GetObjectA(hBitmap, sizeof(bm), &bm)) return SIZE{0, 0};
    return SIZE{bm.bmWidth / 4, bm.bmHeight / 3};
}

}  // namespace xt::actx
