// Window classes of the process: a name and a procedure. The layer's own classes (dialogs and the
// standard controls) are there from the first look-up.
#include <strings.h>

#include <mutex>

#include "builtin_classes.h"
#include "window_internal.h"

namespace {
struct WindowClass {
    std::string name;
    WNDPROC proc;
};

struct Classes {
    std::mutex lock;
    std::vector<WindowClass> list;
};

bool SameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

Classes& Table() {
    static Classes* classes = [] {
        auto* c = new Classes;  // lives to the end of the process: windows may outlive statics
        for (const auto& builtin : xt::ui::detail::BuiltinClasses()) c->list.push_back({builtin.name, builtin.proc});
        return c;
    }();
    return *classes;
}
}  // namespace

namespace xt::ui {
BOOL RegisterWindowClass(std::string_view name, WNDPROC proc) {
    if (name.empty() || !proc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Classes& c = Table();
    std::lock_guard g(c.lock);
    for (const WindowClass& k : c.list)
        if (SameName(k.name, name)) {
            if (k.proc == proc) return TRUE;
            SetLastError(ERROR_CLASS_ALREADY_EXISTS);
            return FALSE;
        }
    c.list.push_back({std::string(name), proc});
    return TRUE;
}

WNDPROC FindWindowClass(std::string_view name) {
    Classes& c = Table();
    std::lock_guard g(c.lock);
    for (const WindowClass& k : c.list)
        if (SameName(k.name, name)) return k.proc;
    return nullptr;
}

namespace detail {
std::string RegisteredClassName(std::string_view name) {
    Classes& c = Table();
    std::lock_guard g(c.lock);
    for (const WindowClass& k : c.list)
        if (SameName(k.name, name)) return k.name;
    return std::string(name);
}
}  // namespace detail
}  // namespace xt::ui
