// Resource look-ups over the tables the libraries attach to their module handles.

#include <strings.h>

#include <algorithm>
#include <cstring>

#include "module_table.h"
#include "platform/dialog.h"

namespace {
// The acquire pairs with the release in AttachResources, so a thread that sees the pointer also
// sees the filled table. Null stands for an unknown module as well as for one with no table.
const xt::ResourceTable* TableOf(HMODULE module) {
    xt::detail::ModuleRecord* record = xt::detail::FindModule(module);
    return record ? record->resources.load(std::memory_order_acquire) : nullptr;
}

bool SameType(LPCSTR a, LPCSTR b) {
    // Numeric types are compared as pointer values, which also keeps strcasecmp from reading a
    // small number as an address. A number never equals a string.
    if (IS_INTRESOURCE(a) || IS_INTRESOURCE(b)) return a == b;
    return ::strcasecmp(a, b) == 0;
}
}  // namespace

// Only the pointer is kept, so the table must outlive its use. An unknown module is ignored
// silently.
void xt::AttachResources(HMODULE module, const ResourceTable* table) {
    if (detail::ModuleRecord* record = detail::FindModule(module))
        record->resources.store(table, std::memory_order_release);
}

const std::string_view* xt::FindString(HMODULE module, UINT id) {
    const ResourceTable* table = TableOf(module);
    if (!table) return nullptr;
    // The result points into the table itself; with duplicate ids the first entry wins.
    for (const StringResource& s : table->strings)
        if (s.id == id) return &s.text;
    return nullptr;
}

int LoadStringA(HINSTANCE module, UINT id, LPSTR buffer, int size) {
    if (!buffer || size <= 0) return 0;
    const std::string_view* text = xt::FindString(module, id);
    if (!text) {
        buffer[0] = '\0';
        return 0;
    }
    // The size includes the NUL: "Hello" with a size of 4 becomes "Hel" and returns 3.
    const std::size_t copied = std::min<std::size_t>(text->size(), static_cast<std::size_t>(size) - 1);
    std::memcpy(buffer, text->data(), copied);
    buffer[copied] = '\0';
    return static_cast<int>(copied);
}

HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type) {
    const xt::ResourceTable* table = TableOf(module);
    // Resources are found by number only: every resource of the system has one.
    if (!table || !type || !IS_INTRESOURCE(name)) return nullptr;
    const auto id = static_cast<UINT>(reinterpret_cast<ULONG_PTR>(name));
    for (const xt::DataResource& r : table->data)
        if (r.id == id && SameType(r.type, type))
            return reinterpret_cast<HRSRC>(const_cast<xt::DataResource*>(&r));
    return nullptr;
}

// The handle is simply the address of the DataResource that FindResourceA found. LockResource
// casts it back, so nothing is allocated and nothing needs freeing.
HGLOBAL LoadResource(HMODULE, HRSRC resource) {
    return resource;
}

LPVOID LockResource(HGLOBAL loaded) {
    if (!loaded) return nullptr;
    return const_cast<char*>(static_cast<const xt::DataResource*>(loaded)->bytes.data());
}

DWORD SizeofResource(HMODULE, HRSRC resource) {
    if (!resource) return 0;
    return static_cast<DWORD>(reinterpret_cast<const xt::DataResource*>(resource)->bytes.size());
}

const xt::ui::DialogTemplate* xt::ui::FindDialogTemplate(HMODULE module, UINT id) {
    const ResourceTable* table = TableOf(module);
    if (!table) return nullptr;
    for (const DialogResource& d : table->dialogs)
        if (d.id == id) return d.dialog;
    return nullptr;
}
