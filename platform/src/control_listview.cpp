// "SysListView32" in report view: columns, rows of sub-item texts and images with a parameter
// each, the selection, and NM_CLICK / NM_DBLCLK to the parent for clicks on rows.
#include <algorithm>
#include <string>
#include <vector>

#include "commctrl_state.h"
#include "platform/commctrl.h"
#include "platform/ui_test.h"

namespace xt::ui::detail {
namespace {
// Rows lie under a header, one fixed height each (the font's height and a margin, at least a
// small image's height).
constexpr LONG kHeaderHeight = 20;
constexpr LONG kRowHeight = 17;

// The columns carry only heading, width and alignment. The texts of the rows are kept in the rows,
// by sub-item number.
struct Column {
    std::string text;
    int width = 0;
    int format = LVCFMT_LEFT;
};
// An image of -1 means none; `CellShown` draws only images from 0 up.
struct Cell {
    std::string text;
    int image = -1;
};
// A row starts with one cell and only ever grows, so sub-item 0 exists in each row. Parameter and
// state belong to the row and not to a cell.
struct Row {
    std::vector<Cell> cells{1};
    LPARAM param = 0;
    UINT state = 0;
};
// An item's index is its place in `rows`, so inserting a row renumbers those behind it. The image
// lists are handles that this code stores and hands back but does not destroy.
struct ListView {
    std::vector<Column> columns;
    std::vector<Row> rows;
    DWORD extendedStyle = 0;
    HIMAGELIST smallImages = nullptr;
    HIMAGELIST normalImages = nullptr;
};

bool ValidRow(const ListView& lv, int index) { return index >= 0 && index < static_cast<int>(lv.rows.size()); }

// Sets what the item names of a row (texts and images of sub-items; state and parameter of
// the row itself).
bool SetItem(ListView& lv, const LVITEMA& item) {
    // The bound of 255 on the sub-item also limits how far one call can make a row grow.
    if (!ValidRow(lv, item.iItem) || item.iSubItem < 0 || item.iSubItem > 255) return false;
    Row& row = lv.rows[item.iItem];
    // The row grows to reach the sub-item, whatever the number of columns: setting sub-item 3 on a
    // row with one cell makes four, with 1 and 2 blank and without image.
    if (row.cells.size() <= static_cast<std::size_t>(item.iSubItem)) row.cells.resize(item.iSubItem + 1);
    Cell& cell = row.cells[item.iSubItem];
    if ((item.mask & LVIF_TEXT) && item.pszText) cell.text = item.pszText;
    if (item.mask & LVIF_IMAGE) cell.image = item.iImage;
    if (item.iSubItem == 0) {
        if (item.mask & LVIF_PARAM) row.param = item.lParam;
        // Only bits in `stateMask` change. A mask of LVIS_SELECTED with a state of 0 deselects the
        // row and leaves its focus bit alone.
        if (item.mask & LVIF_STATE) row.state = (row.state & ~item.stateMask) | (item.state & item.stateMask);
    }
    return true;
}

// Reads without changing the row: a sub-item that has no cell yet answers with an empty text and
// image -1. Parameter and state come from the row, whichever sub-item is asked for.
bool GetItem(const ListView& lv, LVITEMA& item) {
    if (!ValidRow(lv, item.iItem) || item.iSubItem < 0) return false;
    const Row& row = lv.rows[item.iItem];
    static const Cell kEmpty;
    const Cell& cell = static_cast<std::size_t>(item.iSubItem) < row.cells.size() ? row.cells[item.iSubItem] : kEmpty;
    if (item.mask & LVIF_TEXT) CopyText(cell.text, item.pszText, item.cchTextMax);
    if (item.mask & LVIF_IMAGE) item.iImage = cell.image;
    if (item.mask & LVIF_PARAM) item.lParam = row.param;
    if (item.mask & LVIF_STATE) item.state = row.state & item.stateMask;
    return true;
}

// The search begins after `start`, so -1 begins at the first row and passing each result back in
// walks through all matches. With both flags a row must be selected and focused; with neither, the
// next row is the answer. It does not wrap.
int NextItem(const ListView& lv, int start, UINT flags) {
    for (int i = std::max(start + 1, 0); i < static_cast<int>(lv.rows.size()); ++i) {
        const UINT state = lv.rows[i].state;
        if ((flags & LVNI_SELECTED) && !(state & LVIS_SELECTED)) continue;
        if ((flags & LVNI_FOCUSED) && !(state & LVIS_FOCUSED)) continue;
        return i;
    }
    return -1;
}

// Changes only what the mask names, so a column made by LVM_INSERTCOLUMNA keeps the defaults of
// `Column` for the rest. A null text leaves the heading as it is.
bool SetColumn(ListView& lv, int index, const LVCOLUMNA& c) {
    if (index < 0 || index >= static_cast<int>(lv.columns.size())) return false;
    Column& column = lv.columns[index];
    if ((c.mask & LVCF_TEXT) && c.pszText) column.text = c.pszText;
    if (c.mask & LVCF_WIDTH) column.width = c.cx;
    if (c.mask & LVCF_FMT) column.format = c.fmt & LVCFMT_RIGHT;
    return true;
}

// A click as a person gives it: the row under the point becomes the one selected and focused
// row (none when the point is below the rows), then the parent hears of it.
void Click(HWND hwnd, ListView& lv, int row, POINT at, UINT code) {
    for (int i = 0; i < static_cast<int>(lv.rows.size()); ++i)
        lv.rows[i].state = i == row ? (LVIS_SELECTED | LVIS_FOCUSED) : 0;
    NMITEMACTIVATE n{};
    n.iItem = row;
    n.ptAction = at;
    // With no row under the point `iItem` is -1 and the parameter stays 0. The row states are
    // already updated when the parent is told, so it can query the selection while handling the
    // click.
    if (row >= 0) n.lParam = lv.rows[row].param;
    SendNotify(hwnd, code, n);
}

// Only the height of the point counts. The header takes y 0 to 19, so y 36 gives 16 / 17 = row 0
// and y 37 gives 17 / 17 = row 1. The signed cast keeps a point above the window negative, which
// gives -1, as does a point below the last row.
int RowAt(const ListView& lv, LPARAM point) {
    const auto y = static_cast<SHORT>(HIWORD(point));
    const int row = y < kHeaderHeight ? -1 : (y - kHeaderHeight) / kRowHeight;
    return ValidRow(lv, row) ? row : -1;
}

// A cell as a person sees it: its image, where the list draws one there, before its text.
std::string CellShown(const ListView& lv, const Cell& cell, std::size_t column) {
    // The first column needs only a small image list; the other columns also need
    // LVS_EX_SUBITEMIMAGES.
    const bool drawsImage =
        cell.image >= 0 && lv.smallImages && (column == 0 || (lv.extendedStyle & LVS_EX_SUBITEMIMAGES));
    const std::string image = drawsImage ? DescribeImage(lv.smallImages, cell.image) : std::string();
    if (image.empty()) return cell.text;
    return cell.text.empty() ? image : image + " " + cell.text;
}

void Describe(const ListView& lv, std::string& line) {
    line += " columns [";
    for (std::size_t i = 0; i < lv.columns.size(); ++i) line += (i ? "|" : "") + lv.columns[i].text;
    line += "] rows [";
    for (std::size_t r = 0; r < lv.rows.size(); ++r) {
        if (r) line += "; ";
        if (lv.rows[r].state & LVIS_SELECTED) line += "*";
        // Goes on to the larger of the two counts, so columns without a cell still get their bar
        // and cells beyond the last column are shown too. One cell "a" under three columns reads
        // "a||".
        for (std::size_t c = 0; c < std::max(lv.columns.size(), lv.rows[r].cells.size()); ++c) {
            if (c) line += '|';
            if (c < lv.rows[r].cells.size()) line += CellShown(lv, lv.rows[r].cells[c], c);
        }
    }
    line += "]";
}

}  // namespace

LRESULT ListViewProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto state = StateOf<ListView>(hwnd);
    if (!state) return DefWindowProcA(hwnd, msg, wParam, lParam);
    ListView& lv = *state;
    // Only a valid reading of lParam for the messages that carry an LVITEMA; the other cases must
    // not touch it.
    auto* item = reinterpret_cast<LVITEMA*>(lParam);
    switch (msg) {
        case LVM_SETEXTENDEDLISTVIEWSTYLE: {
            const DWORD old = lv.extendedStyle;
            // A mask of 0 means all bits, so the style is replaced as a whole. Otherwise bits
            // outside the mask stay: old 0x1 with mask and value 0x20 gives 0x21.
            const DWORD mask = wParam ? static_cast<DWORD>(wParam) : 0xFFFFFFFFu;
            lv.extendedStyle = (old & ~mask) | (static_cast<DWORD>(lParam) & mask);
            return old;
        }
        case LVM_GETEXTENDEDLISTVIEWSTYLE: return lv.extendedStyle;
        case LVM_SETIMAGELIST: {
            if (wParam != LVSIL_SMALL && wParam != LVSIL_NORMAL) return 0;
            HIMAGELIST& slot = wParam == LVSIL_SMALL ? lv.smallImages : lv.normalImages;
            // The caller gets the previous list back, or null if there was none.
            return reinterpret_cast<LRESULT>(std::exchange(slot, reinterpret_cast<HIMAGELIST>(lParam)));
        }
        case LVM_GETIMAGELIST:
            return reinterpret_cast<LRESULT>(wParam == LVSIL_SMALL ? lv.smallImages : wParam == LVSIL_NORMAL ? lv.normalImages : nullptr);
        case LVM_INSERTCOLUMNA: {
            const auto* c = reinterpret_cast<const LVCOLUMNA*>(lParam);
            if (!c) return -1;
            // An index out of range is moved to the nearest end: 10 with three columns appends at
            // 3. The return value tells where the column really went.
            const int at = std::clamp(static_cast<int>(wParam), 0, static_cast<int>(lv.columns.size()));
            lv.columns.insert(lv.columns.begin() + at, Column{});
            SetColumn(lv, at, *c);
            return at;
        }
        case LVM_SETCOLUMNA: {
            const auto* c = reinterpret_cast<const LVCOLUMNA*>(lParam);
            return c && SetColumn(lv, static_cast<int>(wParam), *c);
        }
        case LVM_GETCOLUMNA: {
            auto* c = reinterpret_cast<LVCOLUMNA*>(lParam);
            const int index = static_cast<int>(wParam);
            if (!c || index < 0 || index >= static_cast<int>(lv.columns.size())) return FALSE;
            const Column& column = lv.columns[index];
            if (c->mask & LVCF_TEXT) CopyText(column.text, c->pszText, c->cchTextMax);
            if (c->mask & LVCF_WIDTH) c->cx = column.width;
            if (c->mask & LVCF_FMT) c->fmt = column.format;
            // A column's sub-item is its own index; `SetColumn` stores no other.
            if (c->mask & LVCF_SUBITEM) c->iSubItem = index;
            return TRUE;
        }
        case LVM_DELETEALLITEMS: lv.rows.clear(); return TRUE;
        case LVM_GETITEMCOUNT: return static_cast<LRESULT>(lv.rows.size());
        case LVM_INSERTITEMA: {
            // A row can only be started by its sub-item 0; further cells follow by LVM_SETITEMA or
            // LVM_SETITEMTEXTA.
            if (!item || item->iSubItem != 0) return -1;
            const int at = std::clamp(item->iItem, 0, static_cast<int>(lv.rows.size()));
            lv.rows.insert(lv.rows.begin() + at, Row{});
            // `SetItem` needs the index the row really got, which may differ from the one asked
            // for. The copy carries it and leaves the caller's structure unchanged.
            LVITEMA placed = *item;
            placed.iItem = at;
            SetItem(lv, placed);
            return at;
        }
        case LVM_SETITEMA: return item && SetItem(lv, *item);
        case LVM_SETITEMTEXTA: {
            if (!item) return FALSE;
            // This message names the row in wParam and sets text only, so the row and mask in the
            // caller's structure are overridden in a copy.
            LVITEMA text = *item;
            text.iItem = static_cast<int>(wParam);
            text.mask = LVIF_TEXT;
            return SetItem(lv, text);
        }
        case LVM_GETITEMA: return item && GetItem(lv, *item);
        case LVM_GETITEMTEXTA: {
            if (!item || !ValidRow(lv, static_cast<int>(wParam)) || item->iSubItem < 0) return 0;
            const Row& row = lv.rows[wParam];
            const std::size_t sub = static_cast<std::size_t>(item->iSubItem);
            return CopyText(sub < row.cells.size() ? row.cells[sub].text : std::string(), item->pszText, item->cchTextMax);
        }
        case LVM_GETNEXTITEM: return NextItem(lv, static_cast<int>(static_cast<WPARAM>(wParam)), static_cast<UINT>(lParam));
        case LVM_FINDITEMA: {
            const auto* find = reinterpret_cast<const LVFINDINFOA*>(lParam);
            if (!find || find->flags != LVFI_PARAM) return -1;  // found by parameter only
            // The row in wParam is itself left out, so -1 searches from the top and the last hit
            // can be passed back to find the next.
            for (int i = std::max(static_cast<int>(wParam) + 1, 0); i < static_cast<int>(lv.rows.size()); ++i)
                if (lv.rows[i].param == find->lParam) return i;
            return -1;
        }
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK: {
            SetFocus(hwnd);
            const POINT at{static_cast<SHORT>(LOWORD(lParam)), static_cast<SHORT>(HIWORD(lParam))};
            // A double click selects the row just as a single one does; only the code sent to the
            // parent differs.
            Click(hwnd, lv, RowAt(lv, lParam), at, msg == WM_LBUTTONDOWN ? NM_CLICK : NM_DBLCLK);
            return 0;
        }
        case XTM_PICK: {
            const int row = static_cast<int>(wParam);
            if (!ValidRow(lv, row)) return FALSE;
            SetFocus(hwnd);
            // The point reported is the middle of the row's height: row 2 gives 20 + 34 + 8 = 62,
            // which `RowAt` would turn back into row 2.
            Click(hwnd, lv, row, POINT{2, kHeaderHeight + row * kRowHeight + kRowHeight / 2}, NM_CLICK);
            return TRUE;
        }
        case XTM_DESCRIBE:
            if (auto* line = reinterpret_cast<std::string*>(lParam)) Describe(lv, *line);
            return TRUE;
        default: return DefWindowProcA(hwnd, msg, wParam, lParam);
    }
}
}  // namespace xt::ui::detail
