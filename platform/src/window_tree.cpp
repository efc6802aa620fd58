// Windows in their family: parent, children, ids and class names, and the records behind them.
#include <strings.h>

#include <algorithm>
#include <cstring>

#include "window_internal.h"

using namespace xt::kernel;

namespace xt::ui::detail {
// Find with the last error set, and a null handle turned away before the look-up. The returned
// pointer keeps the record alive even if the window is destroyed in the meantime, so a caller may
// hold a record whose handle no longer works.
std::shared_ptr<Window> WindowOf(HWND hwnd) {
    auto window = hwnd ? Find<Window>(hwnd) : nullptr;
    if (!window) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return window;
}

void SetClassData(HWND hwnd, std::shared_ptr<void> data) {
    if (auto window = WindowOf(hwnd)) {
        Guard g(window->lock);
        window->classData = std::move(data);
    }
}

// A missing window reads as 0, that is as neither visible, disabled nor a child.
DWORD StyleOf(HWND hwnd) {
    auto window = WindowOf(hwnd);
    if (!window) return 0;
    Guard g(window->lock);
    return window->style;
}

void SetStyleBits(HWND hwnd, DWORD bits, bool on) {
    if (auto window = WindowOf(hwnd)) {
        // The bits are changed under one lock, so a change to other bits from another thread is
        // not lost. No message is sent; EnableWindow and ShowWindow do that themselves.
        Guard g(window->lock);
        window->style = on ? (window->style | bits) : (window->style & ~bits);
    }
}

// A copy, so callers can walk it while the procedures they call create or destroy children. A
// handle in it may therefore be gone by the time it is used.
std::vector<HWND> ChildrenOf(HWND hwnd) {
    auto window = WindowOf(hwnd);
    if (!window) return {};
    Guard g(window->lock);
    return window->children;
}

std::string ClassNameOf(HWND hwnd) {
    auto window = WindowOf(hwnd);
    // Read without the lock, as AddWindow sets the name before the window gets its handle.
    return window ? window->className : std::string();
}

bool IsClass(HWND hwnd, const char* className) {
    return ::strcasecmp(ClassNameOf(hwnd).c_str(), className) == 0;
}

std::string TextOf(HWND hwnd) {
    auto window = WindowOf(hwnd);
    if (!window) return {};
    Guard g(window->lock);
    return window->text;
}

void StoreText(HWND hwnd, std::string text) {
    if (auto window = WindowOf(hwnd)) {
        Guard g(window->lock);
        window->text = std::move(text);
    }
}

// The id goes in the low word and the code in the high one: id 7 with code 2 gives 0x20007. The
// call returns after the parent has dealt with it, so the parent may have destroyed ctl by then.
void NotifyParent(HWND ctl, WORD code) {
    HWND parent = GetParent(ctl);
    if (!parent) return;
    SendMessageA(parent, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(GetDlgCtrlID(ctl)), code),
                 reinterpret_cast<LPARAM>(ctl));
}

// GetFocus answers for the calling thread; this answers for the thread that owns the window,
// whichever thread asks.
HWND FocusOfOwner(HWND hwnd) {
    auto window = WindowOf(hwnd);
    auto owner = window ? FindThread(window->ownerThreadId) : nullptr;
    if (!owner) return nullptr;
    Guard g = LockRecord(*owner);
    return owner->focus;
}
}  // namespace xt::ui::detail

using namespace xt::ui::detail;

// Gives the stored parent whatever the style, so for a window without WS_CHILD it is the owner.
// The climbs in ScreenOrigin, IsChild and GetTopLevel pass through owners too.
HWND GetParent(HWND hwnd) {
    auto window = WindowOf(hwnd);
    return window ? window->parent : nullptr;
}

// Siblings are answered from the parent's list, so first, last, next and previous follow creation
// order.
HWND GetWindow(HWND hwnd, UINT relation) {
    auto window = WindowOf(hwnd);
    if (!window) return nullptr;
    if (relation == GW_CHILD) {
        Guard g(window->lock);
        return window->children.empty() ? nullptr : window->children.front();
    }
    // One field serves for both relations: it is the owner only when the window is not a child.
    if (relation == GW_OWNER) return (StyleOf(hwnd) & WS_CHILD) ? nullptr : window->parent;
    // With no parent there is no list of siblings, so the window is its own first and last and has
    // no neighbours.
    if (!window->parent) return relation == GW_HWNDFIRST || relation == GW_HWNDLAST ? hwnd : nullptr;
    std::vector<HWND> siblings = ChildrenOf(window->parent);
    auto it = std::find(siblings.begin(), siblings.end(), hwnd);
    switch (relation) {
        case GW_HWNDFIRST: return siblings.front();
        case GW_HWNDLAST: return siblings.back();
        // A window already unlinked from its parent, as during WM_NCDESTROY, is not in the list
        // and has no neighbours.
        case GW_HWNDNEXT: return (it == siblings.end() || it + 1 == siblings.end()) ? nullptr : *(it + 1);
        case GW_HWNDPREV: return (it == siblings.end() || it == siblings.begin()) ? nullptr : *(it - 1);
        default: SetLastError(ERROR_INVALID_PARAMETER); return nullptr;
    }
}

// Climbs from hwnd, so a descendant at any depth counts, but a window is not its own child.
// Callers that mean the window as well compare the handles themselves.
BOOL IsChild(HWND parent, HWND hwnd) {
    for (HWND up = hwnd ? GetParent(hwnd) : nullptr; up; up = GetParent(up))
        if (up == parent) return TRUE;
    return FALSE;
}

// Searches direct children only. When two share an id, the one created first is found.
HWND GetDlgItem(HWND parent, int id) {
    for (HWND child : ChildrenOf(parent))
        if (GetDlgCtrlID(child) == id) return child;
    SetLastError(ERROR_CONTROL_ID_NOT_FOUND);
    return nullptr;
}

int GetDlgCtrlID(HWND hwnd) { return static_cast<int>(GetWindowLongPtrA(hwnd, GWLP_ID)); }

int GetClassNameA(HWND hwnd, LPSTR buffer, int size) {
    if (!buffer || size <= 0) return 0;
    auto window = WindowOf(hwnd);
    if (!window) {
        buffer[0] = '\0';
        return 0;
    }
    // The size includes the terminator: "Button" with a size of 4 becomes "But", and 3 is
    // returned.
    const std::size_t n = std::min(window->className.size(), static_cast<std::size_t>(size) - 1);
    std::memcpy(buffer, window->className.data(), n);
    buffer[n] = '\0';
    return static_cast<int>(n);
}

namespace xt::ui {
HWND GetTopLevel(HWND hwnd) {
    // Tested first so that a handle that is gone gives null instead of coming back as its own top.
    if (!IsWindow(hwnd)) return nullptr;
    while (HWND up = GetParent(hwnd)) hwnd = up;
    return hwnd;
}
}  // namespace xt::ui
