// The drawing layer's objects and device contexts: one table behind one lock, so a context or
// object used from any thread reads consistent state. Handles are ids never handed out twice.
#pragma once

#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/gdi.h"

namespace xt::gdi {
// An RGB buffer: the pixels of a bitmap or of a window's client area, rows top to bottom.
struct Surface {
    LONG width = 0;
    LONG height = 0;
    std::vector<COLORREF> pixels;

    Surface(LONG w, LONG h, COLORREF fill = 0) : width(w), height(h), pixels(std::size_t(w) * std::size_t(h), fill) {}
    bool Inside(LONG x, LONG y) const { return x >= 0 && y >= 0 && x < width && y < height; }
    COLORREF& At(LONG x, LONG y) { return pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
};

enum class Kind { Brush, Pen, Font, Bitmap, Icon };

struct Object {
    Kind kind = Kind::Brush;
    bool stock = false;
    COLORREF colour = 0;
    bool hollow = false;      // a null brush or pen draws nothing
    bool alternate = false;   // a PS_ALTERNATE pen: every other pixel
    std::shared_ptr<Surface> pixels;  // bitmaps and icons
    int selections = 0;       // contexts holding it selected
};

inline Object BrushObject(COLORREF colour, bool hollow = false) {
    Object o;
    o.colour = colour;
    o.hollow = hollow;
    return o;
}
inline Object PenObject(COLORREF colour, bool hollow = false, bool alternate = false) {
    Object o = BrushObject(colour, hollow);
    o.kind = Kind::Pen;
    o.alternate = alternate;
    return o;
}
inline Object PixelsObject(Kind kind, std::shared_ptr<Surface> pixels) {
    Object o;
    o.kind = kind;
    o.pixels = std::move(pixels);
    return o;
}

struct Context {
    HWND window = nullptr;  // null for a memory context
    std::shared_ptr<Surface> target;
    std::shared_ptr<Surface> ownBitmap;  // a memory context's 1 by 1 start bitmap
    HGDIOBJ bitmap = nullptr;
    HGDIOBJ brush = nullptr;
    HGDIOBJ pen = nullptr;
    HGDIOBJ font = nullptr;
    COLORREF text = 0;
    COLORREF background = RGB(255, 255, 255);
    int bkMode = OPAQUE;
};

struct State {
    std::mutex lock;
    std::unordered_map<std::uintptr_t, Object> objects;
    std::unordered_map<std::uintptr_t, Context> contexts;
    std::unordered_map<HWND, std::shared_ptr<Surface>> windowSurfaces;
    std::uintptr_t nextId = 0x100;  // below: system-colour indexes passed as brushes
    HGDIOBJ stock[DEFAULT_GUI_FONT + 1] = {};
    HGDIOBJ defaultBitmap = nullptr;  // what a memory context starts with
    std::unordered_map<int, HGDIOBJ> sysColourBrushes;
    bool highContrast = false;
};

// The process's table, with its stock objects made on first use.
State& TheState();
// Under the lock: the object or context behind a handle, or null.
Object* FindObject(State& s, HGDIOBJ handle);
Context* FindContext(State& s, HDC hdc);
HGDIOBJ AddObject(State& s, Object object);
HDC AddContext(State& s, Context context);
// Under the lock: a new bitmap object over these pixels.
HBITMAP AddBitmap(State& s, std::shared_ptr<Surface> pixels);
// Releases what a context holds selected (before it goes).
void Unselect(State& s, Context& c);

// Under the lock: the window's surface at this size (made or resized as needed).
std::shared_ptr<Surface> WindowSurface(State& s, HWND hwnd, LONG width, LONG height);
// Forgets the window's surface (contexts still open on it keep it until released).
void DropSurface(HWND hwnd);

// The colour a brush paints (a system-colour index plus one counts as that colour's brush);
// false for a hollow brush or no brush. BrushColour runs under the lock, ColourOfBrush takes it.
bool BrushColour(State& s, HBRUSH brush, COLORREF& colour);
bool ColourOfBrush(HBRUSH brush, COLORREF& colour);

// The system colour of a known index, or CLR_INVALID.
COLORREF SysColour(int index);
}  // namespace xt::gdi
