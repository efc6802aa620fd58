// Drawing objects and device contexts: the table, stock objects, brushes, pens, selection,
// system colours, colour translation and the high-contrast setting.
#include <algorithm>
#include <utility>

#include "gdi_metrics.h"
#include "gdi_state.h"
#include "platform/thread.h"

namespace xt::gdi {
namespace {
std::uintptr_t Key(const void* handle) { return reinterpret_cast<std::uintptr_t>(handle); }

// The stock flag is what keeps these objects in the table for good: DeleteObject reports success
// for them without erasing anything.
HGDIOBJ AddStock(State& s, Object o) {
    o.stock = true;
    return AddObject(s, std::move(o));
}

// Runs inside TheState's initializer, so it works on the State it is given. Calling TheState from
// here would re-enter the initialization still under way.
void MakeStock(State& s) {
    auto brush = [&](COLORREF c, bool hollow = false) { return AddStock(s, BrushObject(c, hollow)); };
    auto pen = [&](COLORREF c, bool hollow = false) { return AddStock(s, PenObject(c, hollow)); };
    s.stock[WHITE_BRUSH] = brush(RGB(255, 255, 255));
    s.stock[LTGRAY_BRUSH] = brush(RGB(192, 192, 192));
    s.stock[GRAY_BRUSH] = brush(RGB(128, 128, 128));
    s.stock[DKGRAY_BRUSH] = brush(RGB(64, 64, 64));
    s.stock[BLACK_BRUSH] = brush(RGB(0, 0, 0));
    s.stock[NULL_BRUSH] = brush(0, true);
    s.stock[WHITE_PEN] = pen(RGB(255, 255, 255));
    s.stock[BLACK_PEN] = pen(RGB(0, 0, 0));
    s.stock[NULL_PEN] = pen(0, true);
    s.stock[DEFAULT_GUI_FONT] = AddStock(s, PixelsObject(Kind::Font, nullptr));
    // This object serves as a handle to hand out and compare with. Its pixels are not drawn on,
    // because a context that has it selected targets its own 1 by 1 surface instead.
    s.defaultBitmap = AddStock(s, PixelsObject(Kind::Bitmap, std::make_shared<Surface>(1, 1)));
    // The brushes are made once, with the colour of that moment, and later lookups return these
    // same handles.
    for (int index : metrics::kSysColourIndexes) s.sysColourBrushes[index] = brush(xt::ui::SystemColor(index));
}

// What the context holds of the object's kind.
HGDIOBJ* Slot(Context& c, Kind kind) {
    switch (kind) {
        case Kind::Brush: return &c.brush;
        case Kind::Pen: return &c.pen;
        case Kind::Font: return &c.font;
        case Kind::Bitmap: return &c.bitmap;
        // An icon has no place in a context, and the null makes SelectObject fail for it.
        case Kind::Icon: return nullptr;
    }
    return nullptr;
}
}  // namespace

State& TheState() {
    // The language runs a static local's initializer once and makes other threads wait for it. The
    // stock handles are therefore complete before anyone sees the state, which is why they can be
    // read without the lock.
    static State* state = [] {
        auto* s = new State;  // lives as long as the process: windows may be destroyed at exit
        MakeStock(*s);
        return s;
    }();
    return *state;
}

// The pointer is good only while the lock is held. Adding entries to an unordered_map does not
// move existing ones, but erasing this one, which another thread may do once the lock is free,
// leaves the pointer dangling.
Object* FindObject(State& s, HGDIOBJ handle) {
    auto it = s.objects.find(Key(handle));
    return it == s.objects.end() ? nullptr : &it->second;
}
Context* FindContext(State& s, HDC hdc) {
    auto it = s.contexts.find(Key(hdc));
    return it == s.contexts.end() ? nullptr : &it->second;
}
HGDIOBJ AddObject(State& s, Object object) {
    // Ids only count upwards, so a handle kept after its object was deleted finds nothing instead
    // of some newer object. Contexts draw from the same counter.
    const std::uintptr_t id = s.nextId++;
    s.objects.emplace(id, std::move(object));
    return reinterpret_cast<HGDIOBJ>(id);
}
// The caller sets target and, for a memory context, bitmap beforehand; brush, pen and font are
// overwritten here with the defaults. Needs the lock.
HDC AddContext(State& s, Context context) {
    const std::uintptr_t id = s.nextId++;
    context.brush = s.stock[WHITE_BRUSH];
    context.pen = s.stock[BLACK_PEN];
    context.font = s.stock[DEFAULT_GUI_FONT];
    // Counts the new context as a holder of its starting objects, to be undone by Unselect. A
    // window's context has a null bitmap, which FindObject does not find, so it is skipped.
    for (HGDIOBJ h : {context.brush, context.pen, context.font, context.bitmap})
        if (Object* o = FindObject(s, h)) ++o->selections;
    s.contexts.emplace(id, std::move(context));
    return reinterpret_cast<HDC>(id);
}
HBITMAP AddBitmap(State& s, std::shared_ptr<Surface> pixels) {
    return static_cast<HBITMAP>(AddObject(s, PixelsObject(Kind::Bitmap, std::move(pixels))));
}
// The counterpart of the counting in AddContext and SelectObject. It must run exactly once, just
// before the context is erased: left out, the objects could never be deleted, and run twice, a
// selected object could be deleted too early. The context's slots themselves are not cleared.
void Unselect(State& s, Context& c) {
    for (HGDIOBJ h : {c.brush, c.pen, c.font, c.bitmap})
        if (Object* o = FindObject(s, h)) --o->selections;
}

COLORREF SysColour(int index) {
    for (int known : metrics::kSysColourIndexes)
        if (known == index) return xt::ui::SystemColor(index);
    return CLR_INVALID;
}
}  // namespace xt::gdi

using namespace xt::gdi;

HDC CreateCompatibleDC(HDC) {
    State& s = TheState();
    std::lock_guard g(s.lock);
    Context c;
    // Each memory context gets its own start pixel, so two contexts with the default bitmap
    // selected do not draw over one another.
    c.ownBitmap = std::make_shared<Surface>(1, 1);
    c.target = c.ownBitmap;
    c.bitmap = s.defaultBitmap;
    return AddContext(s, std::move(c));
}

BOOL DeleteDC(HDC hdc) {
    State& s = TheState();
    std::lock_guard g(s.lock);
    Context* c = FindContext(s, hdc);
    if (!c || c->window) return FALSE;  // a window's context goes back with ReleaseDC
    // Must come before the erase, which destroys the context that c points to.
    Unselect(s, *c);
    s.contexts.erase(reinterpret_cast<std::uintptr_t>(hdc));
    return TRUE;
}

HGDIOBJ SelectObject(HDC hdc, HGDIOBJ handle) {
    State& s = TheState();
    std::lock_guard g(s.lock);
    Context* c = FindContext(s, hdc);
    Object* o = FindObject(s, handle);
    // Both handles are resolved before anything changes, so a failed call leaves the old selection
    // in place.
    HGDIOBJ* slot = c && o ? Slot(*c, o->kind) : nullptr;
    if (!slot) return nullptr;
    if (o->kind == Kind::Bitmap) {
        // A window draws on its own surface; a bitmap is drawn on by one context at a time.
        if (c->window || (o->selections > 0 && *slot != handle && handle != s.defaultBitmap)) return nullptr;
        // Drawing follows the selection. Choosing the default bitmap again leads back to the
        // context's own 1 by 1 surface, the usual way to free a bitmap before deleting it.
        c->target = handle == s.defaultBitmap ? c->ownBitmap : o->pixels;
    }
    // The old object is released before the new one is counted. Selecting what is already selected
    // thus goes from 1 to 0 and back to 1, and the count stays right.
    HGDIOBJ old = std::exchange(*slot, handle);
    if (Object* previous = FindObject(s, old)) --previous->selections;
    ++o->selections;
    return old;
}

BOOL DeleteObject(HGDIOBJ handle) {
    State& s = TheState();
    std::lock_guard g(s.lock);
    Object* o = FindObject(s, handle);
    if (!o || o->kind == Kind::Icon) return FALSE;
    if (o->stock) return TRUE;
    // A selected object stays until each context holding it has selected something else or is
    // gone. Callers therefore restore the old selection first.
    if (o->selections > 0) return FALSE;
    s.objects.erase(reinterpret_cast<std::uintptr_t>(handle));
    return TRUE;
}

HGDIOBJ GetStockObject(int which) {
    State& s = TheState();
    // The array has DEFAULT_GUI_FONT + 1 entries, so that index is still valid. Numbers in range
    // for which MakeStock made nothing yield null.
    if (which < 0 || which > DEFAULT_GUI_FONT) return nullptr;
    return s.stock[which];
}

HBRUSH CreateSolidBrush(COLORREF colour) {
    State& s = TheState();
    std::lock_guard g(s.lock);
    // Only the 24 colour bits are kept, so the top byte of a COLORREF never reaches the stored
    // pixels.
    return static_cast<HBRUSH>(AddObject(s, BrushObject(colour & 0xFFFFFFu)));
}

// The width is ignored: Rectangle draws its outline one pixel wide whatever was asked for.
HPEN CreatePen(int style, int, COLORREF colour) {
    if (style != PS_SOLID && style != PS_NULL && style != PS_ALTERNATE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    State& s = TheState();
    std::lock_guard g(s.lock);
    return static_cast<HPEN>(AddObject(s, PenObject(colour & 0xFFFFFFu, style == PS_NULL, style == PS_ALTERNATE)));
}

HPEN ExtCreatePen(DWORD style, DWORD width, const LOGBRUSH* brush, DWORD, const DWORD*) {
    // Everything outside the style mask must equal PS_COSMETIC, which turns away geometric pens.
    // The style itself is checked by CreatePen, which also takes the lock.
    if (!brush || (style & ~PS_STYLE_MASK) != PS_COSMETIC) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return CreatePen(static_cast<int>(style & PS_STYLE_MASK), static_cast<int>(width), brush->lbColor);
}

DWORD GetSysColor(int index) {
    const COLORREF c = SysColour(index);
    // An unknown index reads as 0, the same value as black. GetSysColorBrush tells the two apart,
    // as it returns null for an unknown index.
    return c == CLR_INVALID ? 0 : c;
}

HBRUSH GetSysColorBrush(int index) {
    State& s = TheState();
    // Read without the lock, which works because the map is filled during initialization and not
    // changed afterwards.
    auto it = s.sysColourBrushes.find(index);
    return it == s.sysColourBrushes.end() ? nullptr : static_cast<HBRUSH>(it->second);
}

namespace {
// Reads or replaces one field of a context; `fail` when the handle is no context.
template <typename T>
T ContextField(HDC hdc, T Context::*field, const T* value, T fail) {
    State& s = TheState();
    std::lock_guard g(s.lock);
    Context* c = FindContext(s, hdc);
    if (!c) return fail;
    // The old value is copied before the write, since the setters return what was there before. A
    // null value pointer means read only.
    T old = c->*field;
    if (value) c->*field = *value;
    return old;
}
}  // namespace

COLORREF SetTextColor(HDC hdc, COLORREF colour) { return ContextField(hdc, &Context::text, &colour, CLR_INVALID); }
// The getters name the type explicitly because it cannot be deduced from a plain nullptr.
COLORREF GetTextColor(HDC hdc) { return ContextField<COLORREF>(hdc, &Context::text, nullptr, CLR_INVALID); }
COLORREF SetBkColor(HDC hdc, COLORREF colour) { return ContextField(hdc, &Context::background, &colour, CLR_INVALID); }
COLORREF GetBkColor(HDC hdc) { return ContextField<COLORREF>(hdc, &Context::background, nullptr, CLR_INVALID); }
int SetBkMode(HDC hdc, int mode) {
    // An unknown mode gives the same 0 as an unknown context and leaves the current mode alone.
    if (mode != TRANSPARENT && mode != OPAQUE) return 0;
    return ContextField(hdc, &Context::bkMode, &mode, 0);
}
int GetBkMode(HDC hdc) { return ContextField<int>(hdc, &Context::bkMode, nullptr, 0); }

HRESULT OleTranslateColor(OLE_COLOR colour, HPALETTE, COLORREF* out) {
    COLORREF value = colour;
    // The top byte tells how to read the rest: 0x00 is a plain colour, 0x02 a colour with its
    // marker to strip, 0x80 a system colour index. So 0x80000005 asks for index 5, and an index
    // the layer does not know is an error.
    switch (colour >> 24) {
        case 0x00: break;
        case 0x02: value = colour & 0xFFFFFFu; break;
        case 0x80:
            value = SysColour(static_cast<int>(colour & 0xFFFFFFu));
            if (value == CLR_INVALID) return E_INVALIDARG;
            break;
        default: return E_INVALIDARG;
    }
    // Without an output pointer the call only checks whether the colour can be translated. On
    // failure the output is not written.
    if (out) *out = value;
    return S_OK;
}

BOOL SystemParametersInfoA(UINT action, UINT, PVOID data, UINT) {
    auto* hc = static_cast<HIGHCONTRASTA*>(data);
    // The caller must fill in cbSize beforehand, and it has to match exactly. Any other action is
    // refused with the same error.
    if (action != SPI_GETHIGHCONTRAST || !hc || hc->cbSize != sizeof(HIGHCONTRASTA)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    State& s = TheState();
    std::lock_guard g(s.lock);
    hc->dwFlags = s.highContrast ? HCF_HIGHCONTRASTON : 0;
    hc->lpszDefaultScheme = nullptr;
    return TRUE;
}

// Changes only the stored flag, which the next SystemParametersInfoA call reports. Nothing is
// redrawn or announced from here.
void xt::ui::SetHighContrast(bool on) {
    State& s = TheState();
    std::lock_guard g(s.lock);
    s.highContrast = on;
}
