// The common controls the user interfaces use, headless like the rest of the window layer:
// the report-view list ("SysListView32"), the IPv4 address control ("SysIPAddress32"), the
// tooltip ("tooltips_class32"), the progress bar ("msctls_progress32"), and image lists. Each
// control class is registered with the layer and answers XTM_PICK and XTM_DESCRIBE (ui_test.h)
// where it has something to pick or show.
#pragma once

#include "platform/gdi.h"
#include "platform/window.h"

inline constexpr char WC_LISTVIEWA[] = "SysListView32";
inline constexpr char WC_IPADDRESSA[] = "SysIPAddress32";
inline constexpr char TOOLTIPS_CLASSA[] = "tooltips_class32";
inline constexpr char PROGRESS_CLASSA[] = "msctls_progress32";

// Notifications every common control sends in a WM_NOTIFY's NMHDR code.
inline constexpr UINT NM_CLICK = 0u - 2u;
inline constexpr UINT NM_DBLCLK = 0u - 3u;

// ---- Image lists -------------------------------------------------------------------------
struct IMAGELIST_;
using HIMAGELIST = IMAGELIST_*;
inline constexpr UINT ILD_NORMAL = 0x0000;
inline constexpr UINT ILD_TRANSPARENT = 0x0001;

// Cuts the bitmap (a resource of the module, or a file with LR_LOADFROMFILE) into images
// `width` pixels wide and as high as the bitmap; `grow` is how many the list grows by.
// maskColour: CLR_NONE for no mask, CLR_DEFAULT for the colour of the top-left pixel, or a
// colour; pixels of the mask colour are not drawn. Null when the bitmap does not load or is
// not a whole number of images wide.
XT_EXPORT HIMAGELIST ImageList_LoadImageA(HINSTANCE module, LPCSTR name, int width, int grow, COLORREF maskColour,
                                          UINT type, UINT flags);
inline HIMAGELIST ImageList_LoadBitmap(HINSTANCE module, LPCSTR name, int width, int grow, COLORREF mask) {
    return ImageList_LoadImageA(module, name, width, grow, mask, IMAGE_BITMAP, LR_DEFAULTCOLOR);
}
XT_EXPORT int ImageList_GetImageCount(HIMAGELIST list);
XT_EXPORT BOOL ImageList_GetIconSize(HIMAGELIST list, int* width, int* height);
// Draws image `index` at (x, y); masked pixels are left as they were.
XT_EXPORT BOOL ImageList_Draw(HIMAGELIST list, int index, HDC hdc, int x, int y, UINT style);
XT_EXPORT BOOL ImageList_Destroy(HIMAGELIST list);
inline constexpr auto& ImageList_LoadImage = ImageList_LoadImageA;

// ---- "SysListView32", report view ---------------------------------------------------------
inline constexpr DWORD LVS_REPORT = 0x0001;
inline constexpr DWORD LVS_SINGLESEL = 0x0004;
inline constexpr DWORD LVS_SHOWSELALWAYS = 0x0008;
inline constexpr DWORD LVS_NOLABELWRAP = 0x0080;

inline constexpr DWORD LVS_EX_GRIDLINES = 0x00000001;
inline constexpr DWORD LVS_EX_SUBITEMIMAGES = 0x00000002;
inline constexpr DWORD LVS_EX_HEADERDRAGDROP = 0x00000010;
inline constexpr DWORD LVS_EX_FULLROWSELECT = 0x00000020;

inline constexpr UINT LVM_FIRST = 0x1000;
inline constexpr UINT LVM_GETIMAGELIST = LVM_FIRST + 2;
inline constexpr UINT LVM_SETIMAGELIST = LVM_FIRST + 3;
inline constexpr UINT LVM_GETITEMCOUNT = LVM_FIRST + 4;
inline constexpr UINT LVM_GETITEMA = LVM_FIRST + 5;
inline constexpr UINT LVM_SETITEMA = LVM_FIRST + 6;
inline constexpr UINT LVM_INSERTITEMA = LVM_FIRST + 7;
inline constexpr UINT LVM_DELETEALLITEMS = LVM_FIRST + 9;
inline constexpr UINT LVM_GETNEXTITEM = LVM_FIRST + 12;
inline constexpr UINT LVM_FINDITEMA = LVM_FIRST + 13;
inline constexpr UINT LVM_GETCOLUMNA = LVM_FIRST + 25;
inline constexpr UINT LVM_SETCOLUMNA = LVM_FIRST + 26;
inline constexpr UINT LVM_INSERTCOLUMNA = LVM_FIRST + 27;
inline constexpr UINT LVM_GETITEMTEXTA = LVM_FIRST + 45;
inline constexpr UINT LVM_SETITEMTEXTA = LVM_FIRST + 46;
inline constexpr UINT LVM_SETEXTENDEDLISTVIEWSTYLE = LVM_FIRST + 54;
inline constexpr UINT LVM_GETEXTENDEDLISTVIEWSTYLE = LVM_FIRST + 55;

inline constexpr WPARAM LVSIL_NORMAL = 0;
inline constexpr WPARAM LVSIL_SMALL = 1;

inline constexpr UINT LVIF_TEXT = 0x0001;
inline constexpr UINT LVIF_IMAGE = 0x0002;
inline constexpr UINT LVIF_PARAM = 0x0004;
inline constexpr UINT LVIF_STATE = 0x0008;
inline constexpr UINT LVIS_FOCUSED = 0x0001;
inline constexpr UINT LVIS_SELECTED = 0x0002;
inline constexpr UINT LVNI_ALL = 0x0000;
inline constexpr UINT LVNI_FOCUSED = 0x0001;
inline constexpr UINT LVNI_SELECTED = 0x0002;
inline constexpr UINT LVFI_PARAM = 0x0001;

inline constexpr UINT LVCF_FMT = 0x0001;
inline constexpr UINT LVCF_WIDTH = 0x0002;
inline constexpr UINT LVCF_TEXT = 0x0004;
inline constexpr UINT LVCF_SUBITEM = 0x0008;
inline constexpr int LVCFMT_LEFT = 0x0000;
inline constexpr int LVCFMT_RIGHT = 0x0001;

struct LVITEMA {
    UINT mask;
    int iItem;
    int iSubItem;
    UINT state;
    UINT stateMask;
    LPSTR pszText;
    int cchTextMax;
    int iImage;
    LPARAM lParam;
    int iIndent;
};
struct LVCOLUMNA {
    UINT mask;
    int fmt;
    int cx;
    LPSTR pszText;
    int cchTextMax;
    int iSubItem;
};
struct LVFINDINFOA {
    UINT flags;
    LPCSTR psz;
    LPARAM lParam;
    POINT pt;
    UINT vkDirection;
};
// What NM_CLICK and NM_DBLCLK of the list carry: the row hit (-1: none) and the point.
struct NMITEMACTIVATE {
    NMHDR hdr;
    int iItem;
    int iSubItem;
    UINT uNewState;
    UINT uOldState;
    UINT uChanged;
    POINT ptAction;
    LPARAM lParam;
    UINT uKeyFlags;
};
using LVITEM = LVITEMA;
using LVCOLUMN = LVCOLUMNA;
using LVFINDINFO = LVFINDINFOA;

// ---- "SysIPAddress32" ---------------------------------------------------------------------
inline constexpr UINT IPM_CLEARADDRESS = WM_USER + 100;
inline constexpr UINT IPM_SETADDRESS = WM_USER + 101;  // lParam: the address
inline constexpr UINT IPM_GETADDRESS = WM_USER + 102;  // lParam: DWORD*; answers the non-blank fields
inline constexpr UINT IPM_ISBLANK = WM_USER + 105;
constexpr DWORD MAKEIPADDRESS(BYTE b1, BYTE b2, BYTE b3, BYTE b4) {
    return DWORD{b1} << 24 | DWORD{b2} << 16 | DWORD{b3} << 8 | DWORD{b4};
}
constexpr BYTE FIRST_IPADDRESS(DWORD a) { return BYTE(a >> 24); }
constexpr BYTE SECOND_IPADDRESS(DWORD a) { return BYTE(a >> 16); }
constexpr BYTE THIRD_IPADDRESS(DWORD a) { return BYTE(a >> 8); }
constexpr BYTE FOURTH_IPADDRESS(DWORD a) { return BYTE(a); }

// ---- "tooltips_class32" -------------------------------------------------------------------
inline constexpr DWORD TTS_ALWAYSTIP = 0x01;
inline constexpr DWORD TTS_NOPREFIX = 0x02;
inline constexpr UINT TTF_IDISHWND = 0x0001;
inline constexpr UINT TTF_SUBCLASS = 0x0010;
inline constexpr UINT TTM_ADDTOOLA = WM_USER + 4;
inline constexpr UINT TTM_DELTOOLA = WM_USER + 5;
// wParam: the size of the buffer lpszText points to, in characters (the text is cut to fit).
inline constexpr UINT TTM_GETTEXTA = WM_USER + 11;
inline constexpr UINT TTM_UPDATETIPTEXTA = WM_USER + 12;
inline constexpr UINT TTM_GETTOOLCOUNT = WM_USER + 13;
inline constexpr UINT TTM_SETMAXTIPWIDTH = WM_USER + 24;
inline constexpr UINT TTM_GETMAXTIPWIDTH = WM_USER + 25;

// A tool: the window it belongs to and its id in that window, and its text. cbSize is
// sizeof(TOOLINFOA) as compiled here; a smaller size is refused.
struct TOOLINFOA {
    UINT cbSize;
    UINT uFlags;
    HWND hwnd;
    UINT_PTR uId;
    RECT rect;
    HINSTANCE hinst;
    LPSTR lpszText;
    LPARAM lParam;
    void* lpReserved;
};
using TOOLINFO = TOOLINFOA;

// ---- "msctls_progress32" ------------------------------------------------------------------
inline constexpr UINT CCM_FIRST = 0x2000;
inline constexpr UINT CCM_SETBKCOLOR = CCM_FIRST + 1;  // lParam: the colour; answers the one before
inline constexpr UINT PBM_SETBARCOLOR = WM_USER + 9;   // lParam: the colour; answers the one before
inline constexpr UINT PBM_SETBKCOLOR = CCM_SETBKCOLOR;
inline constexpr UINT PBM_GETBKCOLOR = WM_USER + 14;
inline constexpr UINT PBM_GETBARCOLOR = WM_USER + 15;
