// The item list a combo box and a list box share: texts with their item data, kept sorted when
// the control asks for it, searched as Windows searches them (without regard to case).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/window.h"

namespace xt::ui::detail {
struct Item {
    std::string text;
    LPARAM data = 0;
    bool selected = false;  // a list box with multiple selection
};

class ItemList {
public:
    explicit ItemList(bool sorted) : sorted_(sorted) {}
    // The new item's index; at -1 (or past the end) it goes last, or in order when sorted.
    // `current` follows its item.
    int Insert(std::string text, int at);
    // The count left, or -1 for no such item; `current` follows its item or becomes -1.
    int Erase(int index);
    void Clear() {
        items_.clear();
        current = -1;
    }
    int Count() const { return static_cast<int>(items_.size()); }
    bool Valid(int index) const { return index >= 0 && index < Count(); }
    Item& at(int index) { return items_[static_cast<std::size_t>(index)]; }
    const Item& at(int index) const { return items_[static_cast<std::size_t>(index)]; }
    // The first item after `after` (wrapping; -1: from the top) whose text is `text` (exact) or
    // begins with it; -1 when none.
    int Find(std::string_view text, int after, bool exact) const;
    // WM_ and CB_/LB_ text copies: the item's text into a caller's buffer (large enough, as the
    // message asks); its length, or -1 for no such item.
    LRESULT CopyText(int index, LPARAM buffer) const;
    // The answers of the GETTEXTLEN, GETITEMDATA and SETITEMDATA messages: -1 for no such item.
    LRESULT TextLength(int index) const { return Valid(index) ? static_cast<LRESULT>(at(index).text.size()) : -1; }
    LRESULT Data(int index) const { return Valid(index) ? at(index).data : -1; }
    LRESULT SetData(int index, LPARAM data) {
        if (!Valid(index)) return -1;
        at(index).data = data;
        return TRUE;
    }

    int current = -1;  // the one selection, or the focused item of a multiple-selection list

private:
    bool sorted_;
    std::vector<Item> items_;
};

// Appends " items: "a", *"b"" (a star marks a selected item) for a description.
void DescribeItems(const ItemList& items, int single, std::string& line);
}  // namespace xt::ui::detail
