// Minimal windows: a handle, an owner thread, a window procedure and its user data.
#include "kernel.h"

using namespace xt::kernel;

namespace {
// The window and its owner's record, or nothing (last error set) when either is gone.
std::pair<std::shared_ptr<Window>, std::shared_ptr<ThreadRecord>> WindowAndOwner(HWND hwnd) {
    auto window = Find<Window>(hwnd);
    auto owner = window ? FindThread(window->ownerThreadId) : nullptr;
    if (!owner) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return {owner ? window : nullptr, owner};
}
}  // namespace

namespace xt {
HWND CreateWindowWithProc(WNDPROC proc, LONG_PTR userData) {
    if (!proc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    ThreadRecord& self = kernel::Self();
    Guard g = LockRecord(self);
    EnsureQueue(self);
    auto window = std::make_shared<Window>();
    window->ownerThreadId = self.id;
    window->proc = proc;
    window->userData = userData;
    // The handle is handed out only after this returns, so no other thread reads hwnd before it is set.
    HWND hwnd = static_cast<HWND>(AddHandle(window));
    if (!hwnd) {
        g.unlock();
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    window->hwnd = hwnd;
    self.windows.push_back(hwnd);
    return hwnd;
}
}  // namespace xt

BOOL DestroyWindow(HWND hwnd) {
    ThreadRecord& self = Self();
    auto window = Find<Window>(hwnd);
    if (!window || window->ownerThreadId != self.id) {
        SetLastError(window ? ERROR_ACCESS_DENIED : ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    Guard w(window->lock);
    if (window->destroying) return TRUE;
    window->destroying = true;
    WNDPROC proc = window->proc;
    w.unlock();
    proc(hwnd, WM_DESTROY, 0, 0);
    auto dropped = RemoveHandle(hwnd);
    Guard g = LockRecord(self);
    std::erase(self.windows, hwnd);
    std::erase(self.paintPending, hwnd);
    std::erase_if(self.posted, [hwnd](const MSG& m) { return m.hwnd == hwnd; });
    std::erase_if(self.timers, [hwnd](const Timer& t) { return t.hwnd == hwnd; });
    g.unlock();
    return TRUE;
}

BOOL IsWindow(HWND hwnd) { return Find<Window>(hwnd) ? TRUE : FALSE; }

BOOL PostMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (!hwnd) return PostThreadMessageA(GetCurrentThreadId(), msg, wParam, lParam);
    auto [window, owner] = WindowAndOwner(hwnd);
    if (!owner) return FALSE;
    if (!Post(*owner, hwnd, msg, wParam, lParam)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return TRUE;
}

LRESULT SendMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto self = SelfPtr();
    auto [window, owner] = WindowAndOwner(hwnd);
    if (!owner) return 0;
    if (owner.get() == self.get()) {
        Guard w(window->lock);
        WNDPROC proc = window->proc;
        w.unlock();
        return proc(hwnd, msg, wParam, lParam);
    }
    auto result = std::make_shared<LRESULT>(0);
    std::function<HRESULT()> call = [hwnd, result, msg, wParam, lParam] {
        // The window may have been destroyed while the call waited in the queue.
        auto target = Find<Window>(hwnd);
        if (!target) return S_OK;
        Guard lock(target->lock);
        WNDPROC proc = target->proc;
        lock.unlock();
        *result = proc(hwnd, msg, wParam, lParam);
        return S_OK;
    };
    CallOnThread(self, *owner, std::move(call), Pump::SentOnly);
    return *result;
}

BOOL InvalidateRect(HWND hwnd, const RECT*, BOOL) {
    auto [window, owner] = WindowAndOwner(hwnd);
    if (!owner) return FALSE;
    Guard g = LockRecord(*owner);
    if (std::find(owner->paintPending.begin(), owner->paintPending.end(), hwnd) == owner->paintPending.end()) {
        owner->paintPending.push_back(hwnd);
        owner->newInput |= QS_PAINT;
        g.unlock();
        owner->wake.notify_all();
    }
    return TRUE;
}

namespace xt::kernel {
void ValidateWindow(HWND hwnd) {
    auto [window, owner] = WindowAndOwner(hwnd);
    if (!owner) return;
    Guard g = LockRecord(*owner);
    std::erase(owner->paintPending, hwnd);
}
}  // namespace xt::kernel

namespace {
// The field behind a GWLP_* index, read and optionally replaced; false for an unknown index.
bool WindowLong(HWND hwnd, int index, const LONG_PTR* newValue, LONG_PTR& old) {
    auto window = Find<Window>(hwnd);
    if (!window) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    Guard g(window->lock);
    switch (index) {
        case GWLP_USERDATA:
            old = window->userData;
            if (newValue) window->userData = *newValue;
            return true;
        case GWLP_WNDPROC:
            old = reinterpret_cast<LONG_PTR>(window->proc);
            if (newValue && *newValue) window->proc = reinterpret_cast<WNDPROC>(*newValue);
            return true;
        default:
            g.unlock();
            SetLastError(ERROR_INVALID_INDEX);
            return false;
    }
}
}  // namespace

LONG_PTR SetWindowLongPtrA(HWND hwnd, int index, LONG_PTR value) {
    LONG_PTR old = 0;
    return WindowLong(hwnd, index, &value, old) ? old : 0;
}

LONG_PTR GetWindowLongPtrA(HWND hwnd, int index) {
    LONG_PTR old = 0;
    return WindowLong(hwnd, index, nullptr, old) ? old : 0;
}
