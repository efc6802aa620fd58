// Loaded libraries ("modules"). A library is loaded once per process and stays loaded for the
// life of the process: threads a library started (its log writer, for one) can outlive its last
// object, so unloading could pull code from under a running thread. FreeLibrary therefore only
// answers TRUE.
//
// An HMODULE stands for one library file (or the program itself) and never changes for it.
#pragma once

#include <string>

#include "platform/types.h"

struct HINSTANCE__;
using HINSTANCE = HINSTANCE__*;
using HMODULE = HINSTANCE;
using FARPROC = void (*)();

// Loads the library at the path (UTF-8) with every symbol bound now and kept to itself; a path
// already loaded gives the same handle. Null on failure (xt::LastModuleError says why).
XT_EXPORT HMODULE LoadLibraryA(LPCSTR path);
// The exported function of that name, or null.
XT_EXPORT FARPROC GetProcAddress(HMODULE module, LPCSTR name);
// Keeps the library loaded (see above); TRUE for a handle this process has.
XT_EXPORT BOOL FreeLibrary(HMODULE module);
// Writes the module's full path and its NUL; returns the characters written without the NUL,
// or the buffer size when the path was cut short (then the buffer ends in a NUL too); 0 for an
// unknown handle. A null module is the program itself.
XT_EXPORT DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size);
inline constexpr auto& LoadLibrary = LoadLibraryA;
inline constexpr auto& GetModuleFileName = GetModuleFileNameA;

namespace xt {
// The module that holds the code or data at `address` (a function or static of the caller's
// library gives that library's handle), or null when no module holds it.
XT_EXPORT HMODULE ModuleFromAddress(const void* address);
// The module's full path, empty for an unknown handle.
XT_EXPORT std::string ModulePath(HMODULE module);
// Why the last LoadLibraryA on this thread failed.
XT_EXPORT std::string LastModuleError();
}  // namespace xt
