// The item list of combo boxes and list boxes.
#include "control_items.h"

#include <strings.h>

#include <cstring>

namespace xt::ui::detail {
namespace {
// With `exact` the lengths must be equal, so comparing `prefix.size()` characters covers the whole
// text. Without it the text only has to be long enough, and an empty prefix matches every text.
bool SameStart(std::string_view text, std::string_view prefix, bool exact) {
    if (exact ? text.size() != prefix.size() : text.size() < prefix.size()) return false;
    return ::strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}
}  // namespace

int ItemList::Insert(std::string text, int at) {
    std::size_t pos = items_.size();
    if (sorted_) {
        // `<= 0` steps past texts equal but for case, so duplicates keep their order of arrival:
        // "b" put into "a", "B", "c" lands at 2.
        pos = 0;
        while (pos < items_.size() && ::strcasecmp(items_[pos].text.c_str(), text.c_str()) <= 0) ++pos;
    } else if (at >= 0 && at < Count()) {
        pos = static_cast<std::size_t>(at);
    }
    items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(pos), Item{std::move(text), 0, false});
    // The item that stood at `pos` has moved up by one. A `current` of -1 is below every `pos` and
    // stays -1.
    if (current >= static_cast<int>(pos)) ++current;
    return static_cast<int>(pos);
}

int ItemList::Erase(int index) {
    if (!Valid(index)) return -1;
    items_.erase(items_.begin() + index);
    if (current == index) current = -1;
    else if (current > index) --current;
    return Count();
}

int ItemList::Find(std::string_view text, int after, bool exact) const {
    const int n = Count();
    if (n == 0) return -1;
    // Starting from -1 makes the first step look at index 0. The item `after` itself is tried
    // last: with three items and `after` 1 the order is 2, 0, 1.
    const int start = Valid(after) ? after : -1;
    for (int k = 1; k <= n; ++k) {
        const int i = (start + k) % n;
        if (SameStart(items_[static_cast<std::size_t>(i)].text, text, exact)) return i;
    }
    return -1;
}

// A null buffer only asks for the length. A copy writes one byte more than the length returned,
// for the terminator.
LRESULT ItemList::CopyText(int index, LPARAM buffer) const {
    if (!Valid(index)) return -1;
    const std::string& text = at(index).text;
    if (auto* out = reinterpret_cast<char*>(buffer)) {
        std::memcpy(out, text.data(), text.size());
        out[text.size()] = '\0';
    }
    return static_cast<LRESULT>(text.size());
}

void DescribeItems(const ItemList& items, int single, std::string& line) {
    line += " items:";
    for (int i = 0; i < items.Count(); ++i) {
        line += i ? ", " : " ";
        if (i == single || items.at(i).selected) line += '*';
        line += '"' + items.at(i).text + '"';
    }
}
}  // namespace xt::ui::detail
