// Drawing without a screen: device contexts over RGB buffers. A memory bitmap is a real buffer
// of COLORREF pixels; a window's surface is such a buffer of its client size, kept per window
// and dropped with the window; what is drawn or copied onto either reads back with GetPixel.
// Text is laid out with the layer's pinned font numbers (ui_metrics.h): each character of a
// TextOutA run inks one column in the middle of its cell, so colour and place read back exact.
// Objects (brushes, pens, fonts, bitmaps, icons) and device contexts are handles of this layer;
// stock objects and system-colour brushes are never deleted.
#pragma once

#include "platform/controls.h"
#include "platform/hresult.h"
#include "platform/module.h"
#include "platform/resources.h"
#include "platform/ui_metrics.h"
#include "platform/window.h"

using OLE_COLOR = DWORD;
inline constexpr COLORREF CLR_INVALID = 0xFFFFFFFFu;
inline constexpr COLORREF CLR_NONE = 0xFFFFFFFFu;
inline constexpr COLORREF CLR_DEFAULT = 0xFF000000u;

struct HDC__;
struct HBRUSH__;
struct HPEN__;
struct HFONT__;
struct HBITMAP__;
struct HICON__;
struct HPALETTE__;
using HDC = HDC__*;
using HGDIOBJ = void*;
using HBRUSH = HBRUSH__*;
using HPEN = HPEN__*;
using HFONT = HFONT__*;
using HBITMAP = HBITMAP__*;
using HICON = HICON__*;
using HPALETTE = HPALETTE__*;

struct TEXTMETRICA {
    LONG tmHeight;
    LONG tmAscent;
    LONG tmDescent;
    LONG tmInternalLeading;
    LONG tmExternalLeading;
    LONG tmAveCharWidth;
    LONG tmMaxCharWidth;
    LONG tmWeight;
    LONG tmOverhang;
    LONG tmDigitizedAspectX;
    LONG tmDigitizedAspectY;
    BYTE tmFirstChar;
    BYTE tmLastChar;
    BYTE tmDefaultChar;
    BYTE tmBreakChar;
    BYTE tmItalic;
    BYTE tmUnderlined;
    BYTE tmStruckOut;
    BYTE tmPitchAndFamily;
    BYTE tmCharSet;
};

struct BITMAP {
    LONG bmType;
    LONG bmWidth;
    LONG bmHeight;
    LONG bmWidthBytes;
    WORD bmPlanes;
    WORD bmBitsPixel;
    LPVOID bmBits;
};

struct LOGBRUSH {
    UINT lbStyle;
    COLORREF lbColor;
    ULONG_PTR lbHatch;
};

struct HIGHCONTRASTA {
    UINT cbSize;
    DWORD dwFlags;
    LPSTR lpszDefaultScheme;
};

// What a WM_DRAWITEM carries to the owner of an owner-drawn control.
struct DRAWITEMSTRUCT {
    UINT CtlType;
    UINT CtlID;
    UINT itemID;
    UINT itemAction;
    UINT itemState;
    HWND hwndItem;
    HDC hDC;
    RECT rcItem;
    ULONG_PTR itemData;
};
inline constexpr UINT ODT_BUTTON = 4;
inline constexpr UINT ODA_DRAWENTIRE = 0x0001;
inline constexpr UINT ODS_SELECTED = 0x0001;
inline constexpr UINT ODS_DISABLED = 0x0004;
inline constexpr UINT ODS_CHECKED = 0x0008;
inline constexpr UINT ODS_FOCUS = 0x0010;

// Stock objects.
inline constexpr int WHITE_BRUSH = 0;
inline constexpr int LTGRAY_BRUSH = 1;
inline constexpr int GRAY_BRUSH = 2;
inline constexpr int DKGRAY_BRUSH = 3;
inline constexpr int BLACK_BRUSH = 4;
inline constexpr int NULL_BRUSH = 5;
inline constexpr int HOLLOW_BRUSH = NULL_BRUSH;
inline constexpr int WHITE_PEN = 6;
inline constexpr int BLACK_PEN = 7;
inline constexpr int NULL_PEN = 8;
inline constexpr int DEFAULT_GUI_FONT = 17;  // the dialog font

inline constexpr UINT BS_SOLID = 0;
inline constexpr UINT BS_NULL = 1;

inline constexpr int PS_SOLID = 0;
inline constexpr int PS_NULL = 5;
inline constexpr int PS_ALTERNATE = 8;  // every other pixel: the dotted focus frame
inline constexpr DWORD PS_COSMETIC = 0x00000000;
inline constexpr DWORD PS_STYLE_MASK = 0x0000000F;

inline constexpr int TRANSPARENT = 1;
inline constexpr int OPAQUE = 2;

inline constexpr DWORD SRCCOPY = 0x00CC0020;

inline constexpr UINT LR_DEFAULTCOLOR = 0x0000;
inline constexpr UINT LR_LOADFROMFILE = 0x0010;
inline constexpr UINT LR_CREATEDIBSECTION = 0x2000;
#define RT_BITMAP MAKEINTRESOURCEA(2)
#define RT_ICON MAKEINTRESOURCEA(3)

// The layer's own check-box bitmap: a 4 by 3 grid of square glyphs on a key colour.
inline constexpr UINT OBM_CHECKBOXES = 32759;

inline constexpr UINT SPI_GETHIGHCONTRAST = 0x0042;
inline constexpr DWORD HCF_HIGHCONTRASTON = 0x00000001;

inline constexpr DWORD ERROR_INVALID_DATA = 13;

// Device contexts. GetDC gives a context on the window's surface (its client size); a
// compatible context starts with a 1 by 1 bitmap of its own until a bitmap is selected.
XT_EXPORT HDC GetDC(HWND hwnd);
XT_EXPORT int ReleaseDC(HWND hwnd, HDC hdc);
XT_EXPORT HDC CreateCompatibleDC(HDC hdc);
XT_EXPORT BOOL DeleteDC(HDC hdc);
// Returns the object of that kind the context held before; null for an unknown handle. An
// object stays selected until replaced; deleting it meanwhile is refused.
XT_EXPORT HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object);
XT_EXPORT BOOL DeleteObject(HGDIOBJ object);
XT_EXPORT HGDIOBJ GetStockObject(int which);
XT_EXPORT HBRUSH CreateSolidBrush(COLORREF colour);
// PS_SOLID, PS_NULL and PS_ALTERNATE (CreatePen or the cosmetic ExtCreatePen); other styles
// give null with ERROR_INVALID_PARAMETER.
XT_EXPORT HPEN CreatePen(int style, int width, COLORREF colour);
XT_EXPORT HPEN ExtCreatePen(DWORD style, DWORD width, const LOGBRUSH* brush, DWORD styleCount, const DWORD* styles);
XT_EXPORT HBITMAP CreateCompatibleBitmap(HDC hdc, int width, int height);

XT_EXPORT DWORD GetSysColor(int index);
XT_EXPORT HBRUSH GetSysColorBrush(int index);
XT_EXPORT COLORREF SetTextColor(HDC hdc, COLORREF colour);
XT_EXPORT COLORREF GetTextColor(HDC hdc);
XT_EXPORT COLORREF SetBkColor(HDC hdc, COLORREF colour);
XT_EXPORT COLORREF GetBkColor(HDC hdc);
XT_EXPORT int SetBkMode(HDC hdc, int mode);
XT_EXPORT int GetBkMode(HDC hdc);

XT_EXPORT BOOL GetTextMetricsA(HDC hdc, TEXTMETRICA* metrics);
XT_EXPORT BOOL GetTextExtentPoint32A(HDC hdc, LPCSTR text, int length, SIZE* size);
// Writes the run with its top-left corner at (x, y): an opaque background fills each cell
// with the background colour, and each non-blank character inks its middle column.
XT_EXPORT BOOL TextOutA(HDC hdc, int x, int y, LPCSTR text, int length);

// The brush may be a system-colour index plus one, as Windows allows.
XT_EXPORT int FillRect(HDC hdc, const RECT* rect, HBRUSH brush);
// Outline in the selected pen, inside filled with the selected brush (none with NULL_BRUSH).
XT_EXPORT BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom);
XT_EXPORT COLORREF GetPixel(HDC hdc, int x, int y);
XT_EXPORT COLORREF SetPixel(HDC hdc, int x, int y, COLORREF colour);
// SRCCOPY only; overlapping source and target copy as if through a buffer.
XT_EXPORT BOOL BitBlt(HDC target, int x, int y, int width, int height, HDC source, int sx, int sy, DWORD rop);
// A bitmap's BITMAP (32 bits a pixel); the bytes written, 0 for anything else.
XT_EXPORT int GetObjectA(HGDIOBJ object, int size, LPVOID out);

XT_EXPORT HBITMAP LoadBitmapA(HINSTANCE module, LPCSTR name);
// IMAGE_BITMAP or IMAGE_ICON from the module's resources (each held as the bytes of a bitmap
// file), or with LR_LOADFROMFILE the bitmap file at the path `name`. The size wanted is not
// applied: an image comes in its own size. Null on failure; a file that is refused sets
// ERROR_INVALID_DATA and writes the reason to the error output.
XT_EXPORT HANDLE LoadImageA(HINSTANCE module, LPCSTR name, UINT type, int width, int height, UINT flags);
XT_EXPORT BOOL DestroyIcon(HICON icon);

// System colours (0x80000000 | index) become their value; plain colours stay.
XT_EXPORT HRESULT OleTranslateColor(OLE_COLOR colour, HPALETTE palette, COLORREF* out);
// SPI_GETHIGHCONTRAST only.
XT_EXPORT BOOL SystemParametersInfoA(UINT action, UINT param, PVOID data, UINT winIni);

inline constexpr auto& GetTextMetrics = GetTextMetricsA;
inline constexpr auto& GetTextExtentPoint32 = GetTextExtentPoint32A;
inline constexpr auto& TextOut = TextOutA;
inline constexpr auto& GetObject = GetObjectA;
inline constexpr auto& LoadBitmap = LoadBitmapA;
inline constexpr auto& LoadImage = LoadImageA;
inline constexpr auto& SystemParametersInfo = SystemParametersInfoA;

namespace xt::ui {
// What SPI_GETHIGHCONTRAST answers (off until set).
XT_EXPORT void SetHighContrast(bool on);
}  // namespace xt::ui
