// Windows: creation and destruction, posting and sending to them, and their Get/SetWindowLongPtr
// fields.
#include <strings.h>

#include "kernel.h"
#include "paint_pass.h"
#include "platform/dialog.h"
#include "window_internal.h"

using namespace xt::kernel;

namespace {
// The window and its owner's record, or nothing (last error set) when either is gone.
std::pair<std::shared_ptr<Window>, std::shared_ptr<ThreadRecord>> WindowAndOwner(HWND hwnd) {
    // The two results are set together or null together, so callers need only test owner. A window
    // whose owner thread is gone counts as gone too.
    auto window = Find<Window>(hwnd);
    auto owner = window ? FindThread(window->ownerThreadId) : nullptr;
    if (!owner) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return {owner ? window : nullptr, owner};
}
}  // namespace

namespace {
// What the two creation paths hand to AddWindow. CreateWindowWithProc leaves most fields at their
// defaults, which gives a window with no class name, no parent and an empty rectangle.
struct NewWindow {
    WNDPROC proc = nullptr;
    LONG_PTR userData = 0;
    std::string className;
    std::string text;
    DWORD style = 0;
    DWORD exStyle = 0;
    // CreateWindowExA fills this from its menu argument, for WS_CHILD windows only; it stays 0
    // otherwise.
    LONG_PTR id = 0;
    RECT rect{};
    HWND parent = nullptr;
};

// Puts the window in the table and under its owner (the calling thread) and parent.
HWND AddWindow(NewWindow&& w) {
    ThreadRecord& self = Self();
    {
        // The queue is set up before the window has a handle, so nothing can be posted to the
        // window ahead of it.
        Guard g = LockRecord(self);
        EnsureQueue(self);
    }
    auto window = std::make_shared<Window>();
    // These fields are filled before AddHandle puts the record in the table, so a look-up by
    // handle cannot meet a half-built window.
    window->ownerThreadId = self.id;
    window->proc = w.proc;
    window->userData = w.userData;
    window->className = std::move(w.className);
    window->text = std::move(w.text);
    window->style = w.style;
    window->exStyle = w.exStyle;
    window->id = w.id;
    window->rect = w.rect;
    window->parent = w.parent;
    // Settled once, from the class name without regard to case. WindowLong admits the DWLP_*
    // indexes only when this is set.
    window->isDialog = ::strcasecmp(window->className.c_str(), xt::ui::kDialogClass) == 0;
    // The handle is handed out only after this returns, so no other thread reads hwnd before it is set.
    HWND hwnd = static_cast<HWND>(AddHandle(window));
    // Neither the parent nor the thread lists the window yet, so a failure here leaves nothing to
    // undo.
    if (!hwnd) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    window->hwnd = hwnd;
    if (w.parent)
        if (auto parent = Find<Window>(w.parent)) {
            // This lock is released before the thread's record is locked below, so the two are not
            // held together. Appending keeps the children in creation order, which is the order
            // GetWindow and GetDlgItem go by.
            Guard p(parent->lock);
            parent->children.push_back(hwnd);
        }
    Guard g = LockRecord(self);
    self.windows.push_back(hwnd);
    return hwnd;
}
}  // namespace

namespace xt {
// Makes a bare window around a procedure. No class is looked up and, unlike in CreateWindowExA, no
// WM_CREATE or WM_SIZE is sent, so the procedure must do without them; userData is already in
// place at its first message.
HWND CreateWindowWithProc(WNDPROC proc, LONG_PTR userData) {
    if (!proc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    NewWindow w;
    w.proc = proc;
    w.userData = userData;
    return AddWindow(std::move(w));
}
}  // namespace xt

// Checks class and parent, adds the window, then sends WM_CREATE and WM_SIZE before it returns.
// The procedure thus runs with a working handle that the caller has not received yet, and it can
// refuse the window or destroy it in that time.
HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
    WNDPROC proc = className ? xt::ui::FindWindowClass(className) : nullptr;
    if (!proc) {
        SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return nullptr;
    }
    if (parent) {
        auto p = Find<Window>(parent);
        if (!p || p->ownerThreadId != GetCurrentThreadId()) {
            // A window's family lives on one thread here: its messages and focus are that thread's.
            SetLastError(p ? ERROR_ACCESS_DENIED : ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
    } else if (style & WS_CHILD) {
        SetLastError(ERROR_TLW_WITH_WSCHILD);
        return nullptr;
    }
    // On Windows CW_USEDEFAULT is the smallest int, so it has to go before the sums below. There
    // is no default placement here; it simply becomes 0.
    if (width == CW_USEDEFAULT) width = 0;
    if (height == CW_USEDEFAULT) height = 0;
    if (x == CW_USEDEFAULT) x = 0;
    if (y == CW_USEDEFAULT) y = 0;
    NewWindow w;
    w.proc = proc;
    // Kept in the registered spelling, so a window made with a differently cased name still
    // reports the name its class was registered under.
    w.className = xt::ui::detail::RegisteredClassName(className);
    w.text = windowName ? windowName : "";
    w.style = style;
    w.exStyle = exStyle;
    w.id = (style & WS_CHILD) ? reinterpret_cast<LONG_PTR>(menu) : 0;
    // Position 10, 20 with size 100 by 50 is stored as {10, 20, 110, 70}. A negative size counts
    // as 0, so the right edge does not end up left of the left one.
    w.rect = RECT{x, y, x + std::max(width, 0), y + std::max(height, 0)};
    w.parent = parent;
    HWND hwnd = AddWindow(std::move(w));
    if (!hwnd) return nullptr;
    // The fields follow the Windows order, height before width and y before x, and this positional
    // list depends on it. The structure lives in this stack frame, so a procedure may read it only
    // while it handles WM_CREATE.
    CREATESTRUCTA cs{param, instance, menu, parent, height, width, y, x, static_cast<LONG>(style), windowName,
                     className, exStyle};
    // An answer of -1 refuses the window. The teardown is the ordinary one, so the procedure still
    // gets WM_DESTROY and WM_NCDESTROY.
    if (SendMessageA(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
        DestroyWindow(hwnd);
        return nullptr;
    }
    if (!IsWindow(hwnd)) return nullptr;  // its own WM_CREATE destroyed it
    SendMessageA(hwnd, WM_SIZE, 0, MAKELPARAM(static_cast<WORD>(std::max(width, 0)), static_cast<WORD>(std::max(height, 0))));
    return hwnd;
}

// Works on the owner's thread only. The handle stays valid until after WM_NCDESTROY, so the
// procedure can still reach its window's record and class data in its last message; the thread's
// lists are cleared after that.
BOOL DestroyWindow(HWND hwnd) {
    ThreadRecord& self = Self();
    auto window = Find<Window>(hwnd);
    if (!window || window->ownerThreadId != self.id) {
        SetLastError(window ? ERROR_ACCESS_DENIED : ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    Guard w(window->lock);
    // A procedure that calls DestroyWindow again from WM_DESTROY gets TRUE at once, and the outer
    // call finishes the work. Without the flag the two would recurse.
    if (window->destroying) return TRUE;
    window->destroying = true;
    // Copied under the lock but called without it, because procedures call back into functions
    // that lock the same window.
    WNDPROC proc = window->proc;
    w.unlock();
    {
        // A window going with the focus leaves the thread without one; it gets no WM_KILLFOCUS.
        // Only this thread changes its focus, so it may be read and judged outside the lock.
        HWND focus = GetFocus();
        // Has to be done while the parent links still stand, as IsChild climbs them from the
        // focused window. The field is written directly because SetFocus(nullptr) would send
        // WM_KILLFOCUS.
        if (focus && (focus == hwnd || IsChild(hwnd, focus))) {
            Guard g = LockRecord(self);
            self.focus = nullptr;
        }
    }
    // The window hears of its end first, then its children, as Windows does.
    proc(hwnd, WM_DESTROY, 0, 0);
    w.lock();
    // A copy, since each child erases itself from the original list as it is destroyed. It is
    // taken after WM_DESTROY, so children that the procedure added or removed there are accounted
    // for.
    std::vector<HWND> children = window->children;
    w.unlock();
    for (HWND child : children) DestroyWindow(child);
    if (HWND parent = window->parent)
        if (auto p = Find<Window>(parent)) {
            Guard pg(p->lock);
            std::erase(p->children, hwnd);
        }
    xt::ui::DropWindowSurface(hwnd);
    w.lock();
    // Read again because the procedure may have been replaced through GWLP_WNDPROC since
    // WM_DESTROY was sent.
    proc = window->proc;
    w.unlock();
    proc(hwnd, WM_NCDESTROY, 0, 0);
    // The handle goes before the lists are cleared: a PostMessageA or InvalidateRect that starts
    // after this finds no window and so cannot add an entry behind the clean-up.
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
    // With no window this is a message to the calling thread itself.
    if (!hwnd) return PostThreadMessageA(GetCurrentThreadId(), msg, wParam, lParam);
    auto [window, owner] = WindowAndOwner(hwnd);
    if (!owner) return FALSE;
    if (!Post(*owner, hwnd, msg, wParam, lParam)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return TRUE;
}

// Runs the procedure on the thread that owns the window: directly when that is the caller,
// otherwise through CallOnThread. A result of 0 may be the procedure's own answer or mean that the
// window was gone.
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
    // Shared by this frame and the queued call, so the place the call writes to exists for as long
    // as either of them does.
    auto result = std::make_shared<LRESULT>(0);
    std::function<HRESULT()> call = [hwnd, result, msg, wParam, lParam] {
        // The window may have been destroyed while the call waited in the queue.
        auto target = Find<Window>(hwnd);
        if (!target) return S_OK;
        Guard lock(target->lock);
        // Read when the call runs, not when it was queued, so a procedure installed in between is
        // the one that gets the message.
        WNDPROC proc = target->proc;
        lock.unlock();
        *result = proc(hwnd, msg, wParam, lParam);
        return S_OK;
    };
    CallOnThread(self, *owner, std::move(call), Pump::SentOnly);
    return *result;
}

// Marks the whole window for painting; the rectangle and the erase flag have no effect here. A
// handle is in paintPending at most once, so several calls before a paint merge into one, and only
// the first sets QS_PAINT and wakes the owner.
BOOL InvalidateRect(HWND hwnd, const RECT*, BOOL) {
    auto [window, owner] = WindowAndOwner(hwnd);
    if (!owner) return FALSE;
    Guard g = LockRecord(*owner);
    if (std::find(owner->paintPending.begin(), owner->paintPending.end(), hwnd) == owner->paintPending.end()) {
        owner->paintPending.push_back(hwnd);
        owner->newInput |= QS_PAINT;
        // Unlocked first, so that the woken thread does not run straight into this lock.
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
    // Nothing is painted and no message is sent. If the window was not pending, nothing changes.
    std::erase(owner->paintPending, hwnd);
}

bool IsPaintPending(HWND hwnd) {
    auto [window, owner] = WindowAndOwner(hwnd);
    if (!owner) return false;
    Guard g = LockRecord(*owner);
    return std::find(owner->paintPending.begin(), owner->paintPending.end(), hwnd) != owner->paintPending.end();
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
    // One lock covers both the read and the replacement, so when two threads swap the same field
    // neither loses the other's value.
    Guard g(window->lock);
    switch (index) {
        case GWLP_USERDATA:
            old = window->userData;
            if (newValue) window->userData = *newValue;
            return true;
        case GWLP_WNDPROC:
            old = reinterpret_cast<LONG_PTR>(window->proc);
            // A zero is ignored but still counts as success. SendMessageA and DestroyWindow call
            // proc without testing it, so it must not become null.
            if (newValue && *newValue) window->proc = reinterpret_cast<WNDPROC>(*newValue);
            return true;
        case GWL_STYLE:
            // Passing through LONG extends the sign, as for a 32-bit style: 0x80000000 reads as
            // -2147483648, while 0x10000000 stays positive.
            old = static_cast<LONG_PTR>(static_cast<LONG>(window->style));
            // Only the bits change. The messages that EnableWindow and ShowWindow send are not
            // sent from here.
            if (newValue) window->style = static_cast<DWORD>(*newValue);
            return true;
        case GWL_EXSTYLE:
            old = static_cast<LONG_PTR>(static_cast<LONG>(window->exStyle));
            if (newValue) window->exStyle = static_cast<DWORD>(*newValue);
            return true;
        case GWLP_ID:
            old = window->id;
            if (newValue) window->id = *newValue;
            return true;
        case GWLP_HWNDPARENT:  // read only here: a window keeps the parent it was made with
            old = reinterpret_cast<LONG_PTR>(window->parent);
            return true;
        case DWLP_MSGRESULT:
        case DWLP_DLGPROC:
        case DWLP_USER:
            // The DWLP_* indexes are byte offsets of 8-byte slots, so 0, 8 and 16 select entries
            // 0, 1 and 2. For a window that is not a dialog they end in the invalid index error
            // below.
            if (!window->isDialog) break;
            old = window->dialogLongs[index / 8];
            if (newValue) window->dialogLongs[index / 8] = *newValue;
            return true;
        default:
            break;
    }
    g.unlock();
    SetLastError(ERROR_INVALID_INDEX);
    return false;
}
}  // namespace

// A result of 0 may be the old value or a failure. The last error is set on failure but not
// cleared on success, so a caller who must tell them apart clears it beforehand.
LONG_PTR SetWindowLongPtrA(HWND hwnd, int index, LONG_PTR value) {
    LONG_PTR old = 0;
    return WindowLong(hwnd, index, &value, old) ? old : 0;
}

LONG_PTR GetWindowLongPtrA(HWND hwnd, int index) {
    LONG_PTR old = 0;
    return WindowLong(hwnd, index, nullptr, old) ? old : 0;
}
