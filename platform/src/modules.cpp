// Libraries are loaded once and never unloaded (see module.h). A handle is the address of the
// library's record, which lives as long as the process.

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>

#include "module_table.h"

namespace xt::detail {
namespace {

// The lock guards the map and also the handle field of each record. Records sit behind unique_ptr,
// so their addresses, which serve as handles, stay fixed as the map grows.
struct Table {
    std::mutex lock;
    std::map<std::string, std::unique_ptr<ModuleRecord>> byPath;
};
Table& Modules() {
    // Built on first use, so a library's static initialiser can already ask for it.
    static Table table;
    return table;
}
// Kept per thread and set only when LoadLibraryA fails; a later success does not clear it.
thread_local std::string lastError;

std::string Canonical(const char* path) {
    char resolved[PATH_MAX];
    // Links and relative parts are resolved so that two spellings of one file share a record. A
    // file that does not exist gives an empty string, and a bare name is looked for in the working
    // directory, not along the library search path.
    if (!path || !::realpath(path, resolved)) return std::string();
    return resolved;
}

std::string ProgramPath() {
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : p.string();
}

ModuleRecord* RecordFor(const std::string& path) {
    Table& t = Modules();
    std::lock_guard hold(t.lock);
    auto& slot = t.byPath[path];
    // A new record has no handle yet. Its path is set here once and not changed later, which is
    // why readers use it without the lock.
    if (!slot) {
        slot = std::make_unique<ModuleRecord>();
        slot->path = path;
    }
    return slot.get();
}

bool Known(const ModuleRecord* record) {
    Table& t = Modules();
    std::lock_guard hold(t.lock);
    // Compares addresses without reading through the candidate, so any value may be passed in.
    for (const auto& [path, r] : t.byPath)
        if (r.get() == record) return true;
    return false;
}
}  // namespace

ModuleRecord* FindModule(HMODULE module) {
    // Asking for the program creates its record the first time; the result is null if the
    // program's path cannot be read.
    if (!module) return reinterpret_cast<ModuleRecord*>(xt::ModuleFromAddress(nullptr));
    auto* record = reinterpret_cast<ModuleRecord*>(module);
    return Known(record) ? record : nullptr;
}
}  // namespace xt::detail

using xt::detail::ModuleRecord;

HMODULE xt::ModuleFromAddress(const void* address) {
    std::string path;
    if (!address) {
        path = detail::ProgramPath();
    } else {
        Dl_info info{};
        // An address outside every loaded library and the program has no module.
        if (!::dladdr(address, &info) || !info.dli_fname) return nullptr;
        path = detail::Canonical(info.dli_fname);
        if (path.empty()) path = detail::ProgramPath();  // the program can name itself relatively
    }
    if (path.empty()) return nullptr;
    return reinterpret_cast<HMODULE>(detail::RecordFor(path));
}

std::string xt::ModulePath(HMODULE module) {
    ModuleRecord* record = detail::FindModule(module);
    return record ? record->path : std::string();
}

std::string xt::LastModuleError() {
    return detail::lastError;
}

HMODULE LoadLibraryA(LPCSTR path) {
    const std::string canonical = xt::detail::Canonical(path);
    if (canonical.empty()) {
        xt::detail::lastError = std::string("no library at \"") + (path ? path : "") + "\"";
        return nullptr;
    }
    ModuleRecord* record = xt::detail::RecordFor(canonical);
    {
        std::lock_guard hold(xt::detail::Modules().lock);
        // An already loaded library returns the same record without another dlopen.
        if (record->handle) return reinterpret_cast<HMODULE>(record);
    }
    // Outside the table's lock: the library's static initialisers may ask for modules themselves.
    void* handle = ::dlopen(canonical.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        // Read once and kept, because dlerror clears its message when called.
        const char* why = ::dlerror();
        xt::detail::lastError = why ? why : "the library cannot be loaded";
        return nullptr;
    }
    std::lock_guard hold(xt::detail::Modules().lock);
    if (!record->handle) record->handle = handle;  // a second dlopen of one file is the same handle
    return reinterpret_cast<HMODULE>(record);
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
    ModuleRecord* record = xt::detail::FindModule(module);
    if (!record || !name) return nullptr;
    void* handle = nullptr;
    {
        std::lock_guard hold(xt::detail::Modules().lock);
        handle = record->handle;
    }
    // RTLD_NOLOAD finds a library only if it is already loaded and never brings one in; a null
    // name stands for the program itself.
    if (!handle) {
        // A module met by address (or the program) was loaded by someone else: find it again.
        handle =
            module ? ::dlopen(record->path.c_str(), RTLD_NOW | RTLD_NOLOAD) : ::dlopen(nullptr, RTLD_NOW);
        if (!handle) return nullptr;
        std::lock_guard hold(xt::detail::Modules().lock);
        if (!record->handle) record->handle = handle;
    }
    void* symbol = ::dlsym(handle, name);
    FARPROC function = nullptr;
    static_assert(sizeof(function) == sizeof(symbol));
    // The bytes are copied because C++ does not guarantee a cast from an object pointer to a
    // function pointer. A missing symbol stays null.
    std::memcpy(&function, &symbol, sizeof(symbol));
    return function;
}

BOOL FreeLibrary(HMODULE module) {
    // Only checks the handle; no load count is kept, so repeated calls give the same answer.
    return xt::detail::FindModule(module) ? TRUE : FALSE;
}

DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size) {
    ModuleRecord* record = xt::detail::FindModule(module);
    if (!record || !buffer || size == 0) return 0;
    const std::string& path = record->path;
    // The size includes the terminator. A path of 10 characters needs 11; with size 10, 9
    // characters and the terminator are written and 10 is returned, so a result equal to size
    // means it was cut.
    if (path.size() < size) {
        std::memcpy(buffer, path.c_str(), path.size() + 1);
        return static_cast<DWORD>(path.size());
    }
    std::memcpy(buffer, path.data(), size - 1);
    buffer[size - 1] = '\0';
    return size;
}
