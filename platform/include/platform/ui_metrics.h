// The numbers the user-interface layer pins, stated once so that layouts, text extents and
// colours are exact in tests: one dialog font, 96 pixels per inch, the system colours.
#pragma once

#include "platform/types.h"

using COLORREF = DWORD;  // 0x00BBGGRR
inline constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b) {
    return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) | (static_cast<COLORREF>(b) << 16);
}
inline constexpr BYTE GetRValue(COLORREF c) { return static_cast<BYTE>(c & 0xFF); }
inline constexpr BYTE GetGValue(COLORREF c) { return static_cast<BYTE>((c >> 8) & 0xFF); }
inline constexpr BYTE GetBValue(COLORREF c) { return static_cast<BYTE>((c >> 16) & 0xFF); }

// System colour indexes (GetSysColor).
inline constexpr int COLOR_WINDOW = 5;
inline constexpr int COLOR_WINDOWTEXT = 8;
inline constexpr int COLOR_HIGHLIGHT = 13;
inline constexpr int COLOR_BTNFACE = 15;
inline constexpr int COLOR_GRAYTEXT = 17;
inline constexpr int COLOR_BTNTEXT = 18;

namespace xt::ui {
// Screen resolution, both ways.
inline constexpr int kPixelsPerInch = 96;
inline constexpr int kHimetricPerInch = 2540;

// The one font of dialogs and controls. Every character has the same width, so a text's extent
// is its length times kDialogFontCharWidth, and its height is kDialogFontHeight.
inline constexpr const char* kDialogFontName = "MS Shell Dlg";
inline constexpr int kDialogFontPointSize = 8;
inline constexpr int kDialogFontHeight = 13;     // tmHeight, pixels
inline constexpr int kDialogFontAscent = 11;     // tmAscent; tmDescent is the rest
inline constexpr int kDialogFontCharWidth = 6;   // tmAveCharWidth = tmMaxCharWidth, pixels

// Dialog base units, from the dialog font: a horizontal dialog unit is a quarter of
// kDialogBaseUnitX pixels, a vertical one an eighth of kDialogBaseUnitY.
inline constexpr int kDialogBaseUnitX = kDialogFontCharWidth;
inline constexpr int kDialogBaseUnitY = kDialogFontHeight;
// a * b / c rounded to the nearest, halves away from zero.
inline constexpr int MulDivRounded(int a, int b, int c) {
    const long long p = static_cast<long long>(a) * b;
    return static_cast<int>(p >= 0 ? (p + c / 2) / c : -((-p + c / 2) / c));
}
// Dialog units to pixels as MapDialogRect converts them: x * baseX / 4 and y * baseY / 8, each
// rounded to the nearest. A dialog item's position and size are converted each on its own.
inline constexpr int DialogUnitsToPixelsX(int du) { return MulDivRounded(du, kDialogBaseUnitX, 4); }
inline constexpr int DialogUnitsToPixelsY(int du) { return MulDivRounded(du, kDialogBaseUnitY, 8); }
// Pixels to HIMETRIC (hundredths of a millimetre), rounded to the nearest.
inline constexpr LONG PixelsToHimetric(int px) {
    return static_cast<LONG>((static_cast<long long>(px) * kHimetricPerInch * 2 + kPixelsPerInch) /
                             (2 * kPixelsPerInch));
}

// The system colours.
inline constexpr COLORREF kColorBtnFace = RGB(240, 240, 240);
inline constexpr COLORREF kColorWindow = RGB(255, 255, 255);
inline constexpr COLORREF kColorWindowText = RGB(0, 0, 0);
inline constexpr COLORREF kColorBtnText = RGB(0, 0, 0);
inline constexpr COLORREF kColorHighlight = RGB(0, 120, 215);
inline constexpr COLORREF kColorGrayText = RGB(109, 109, 109);
// The colour of a system colour index above; 0 (black) for any other index.
inline constexpr COLORREF SystemColor(int index) {
    switch (index) {
        case COLOR_BTNFACE: return kColorBtnFace;
        case COLOR_WINDOW: return kColorWindow;
        case COLOR_WINDOWTEXT: return kColorWindowText;
        case COLOR_BTNTEXT: return kColorBtnText;
        case COLOR_HIGHLIGHT: return kColorHighlight;
        case COLOR_GRAYTEXT: return kColorGrayText;
        default: return 0;
    }
}
}  // namespace xt::ui
