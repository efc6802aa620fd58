/*
 * Keeps one shared pointer to a table of ids and texts, and copies a text out by linear search,
 * with one mutex around both. The table is borrowed, not copied, so it must stay alive and
 * unchanged while lookups can run. A later call replaces it.
 */
#include "xtfdt_stringresources.h"

#include <cstring>
#include <mutex>

namespace {
struct Table {
    std::mutex lock;
    const xt::StringResource* entries = nullptr;
    std::size_t count = 0;
};
Table& TheTable() {
    static Table table;
    return table;
}
}  // namespace

namespace xt {
void SetStringResources(const StringResource* table, std::size_t count) {
    Table& t = TheTable();
    std::lock_guard<std::mutex> hold(t.lock);
    t.entries = count ? table : nullptr;
    t.count = table ? count : 0;
}

int LoadStringResource(UINT id, char* buffer, int cap) {
    if (!buffer || cap <= 0) return 0;
    buffer[0] = '\0';
    Table& t = TheTable();
    std::lock_guard<std::mutex> hold(t.lock);
    for (std::size_t i = 0; i < t.count; ++i) {
        const StringResource& entry = t.entries[i];
        if (entry.id != id || !entry.text) continue;
        std::size_t length = std::strlen(entry.text);
        // One byte is kept for the NUL: with cap 4, "Hello" is cut to "Hel" and 3 is returned.
        if (length > static_cast<std::size_t>(cap - 1)) length = static_cast<std::size_t>(cap - 1);
        std::memcpy(buffer, entry.text, length);
        buffer[length] = '\0';
        return static_cast<int>(length);
    }
    return 0;
}
}  // namespace xt
