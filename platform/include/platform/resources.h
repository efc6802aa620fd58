// Compiled-in resources. Each library describes its resources in a constant table and attaches
// it to its module handle the first time it needs them; the Windows look-ups below then find
// them by module. Names and types are numbers (MAKEINTRESOURCE) or texts ("REGISTRY").
#pragma once

#include <span>
#include <string_view>

#include "platform/module.h"

using HRSRC = struct HRSRC__*;
using HGLOBAL = void*;

// A number carried in a name pointer, as Windows does: a pointer value below 0x10000.
inline LPCSTR MAKEINTRESOURCEA(WORD id) {
    return reinterpret_cast<LPCSTR>(static_cast<ULONG_PTR>(id));
}
#define MAKEINTRESOURCE MAKEINTRESOURCEA
#define IS_INTRESOURCE(p) ((reinterpret_cast<ULONG_PTR>(p) >> 16) == 0)
#define RT_HTML MAKEINTRESOURCEA(23)

namespace xt {
namespace ui {
struct DialogTemplate;  // platform/dialog.h
}
// One entry of a string table.
struct StringResource {
    UINT id;
    std::string_view text;  // Windows-1252
};
// One resource of bytes; `type` is a text type name or a MAKEINTRESOURCE number.
struct DataResource {
    LPCSTR type;
    UINT id;
    std::string_view bytes;
};
// A dialog template, found by its number (CreateDialogParamA, xt::ui::FindDialogTemplate).
struct DialogResource {
    UINT id;
    const ui::DialogTemplate* dialog;
};
struct ResourceTable {
    std::span<const StringResource> strings;
    std::span<const DataResource> data;
    std::span<const DialogResource> dialogs = {};
};
// Makes the table the module's resources (the table must outlive the process's use of them;
// a constant table does). Attaching again replaces the table.
XT_EXPORT void AttachResources(HMODULE module, const ResourceTable* table);
// The module's string `id`, or null when it has none.
XT_EXPORT const std::string_view* FindString(HMODULE module, UINT id);
}  // namespace xt

// Copies string `id` of the module into the buffer (cut to size - 1 characters, NUL-ended) and
// returns the characters copied; 0 when the module has no such string or the buffer is empty.
XT_EXPORT int LoadStringA(HINSTANCE module, UINT id, LPSTR buffer, int size);
// The resource of that name and type, or null. A null module is the program itself.
XT_EXPORT HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type);
XT_EXPORT HGLOBAL LoadResource(HMODULE module, HRSRC resource);
XT_EXPORT LPVOID LockResource(HGLOBAL loaded);
XT_EXPORT DWORD SizeofResource(HMODULE module, HRSRC resource);
inline constexpr auto& LoadString = LoadStringA;
inline constexpr auto& FindResource = FindResourceA;
