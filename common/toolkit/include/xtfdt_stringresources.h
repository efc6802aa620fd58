// The deliverable's string table. Resources are compiled in: each deliverable installs its
// table once while it loads, and the toolkit looks texts up by id (parameter names given by
// resource id, message texts). The toolkit is linked into each deliverable with hidden
// visibility, so every deliverable has a table of its own.
#pragma once

#include <cstddef>

#include "platform/types.h"

namespace xt {
struct StringResource {
    UINT id;
    const char* text;  // Windows-1252
};

// Installs the table (null or count 0 removes it); the table must outlive every look-up.
void SetStringResources(const StringResource* table, std::size_t count);

// Copies the text of string `id` into `buffer` as LoadString does: at most cap - 1 characters
// and a NUL; returns the characters copied, 0 when there is no such string or no room.
int LoadStringResource(UINT id, char* buffer, int cap);
}  // namespace xt
