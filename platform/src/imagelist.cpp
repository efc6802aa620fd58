// Image lists: a bitmap cut into equal images, with an optional mask colour.
#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "colour_name.h"
#include "commctrl_state.h"
#include "gdi_state.h"
#include "platform/commctrl.h"
#include "platform/thread.h"

namespace {
// Cuts a bitmap into equally wide images and keeps it in a process-wide table, under a number that
// serves as the handle. Loading adds an entry, the other calls find it by handle under the table's
// lock, and destroying erases it. Drawing and describing copy the entry and let go of the lock
// before they read pixels; their share of the strip keeps it alive if the list is destroyed
// meanwhile.
struct ImageList {
    int width = 0;
    int height = 0;
    int grow = 0;
    bool masked = false;
    COLORREF mask = 0;
    std::shared_ptr<xt::gdi::Surface> strip;  // the images side by side
};

struct Lists {
    std::mutex lock;
    std::unordered_map<std::uintptr_t, ImageList> lists;
    // Starts at 1 so that no list gets a null handle. Numbers are not reused, so the handle of a
    // destroyed list does not come to name a newer one.
    std::uintptr_t nextId = 1;
};
Lists& TheLists() {
    static Lists* lists = new Lists;  // lives as long as the process
    return *lists;
}
std::uintptr_t Key(HIMAGELIST list) { return reinterpret_cast<std::uintptr_t>(list); }
}  // namespace

HIMAGELIST ImageList_LoadImageA(HINSTANCE module, LPCSTR name, int width, int grow, COLORREF maskColour, UINT type,
                                UINT flags) {
    if (type != IMAGE_BITMAP || width <= 0 || grow < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto bitmap = static_cast<HBITMAP>(LoadImageA(module, name, IMAGE_BITMAP, 0, 0, flags));
    if (!bitmap) return nullptr;
    ImageList list;
    {
        xt::gdi::State& s = xt::gdi::TheState();
        std::lock_guard g(s.lock);
        // Takes a share of the pixels, which keeps them after the bitmap handle is deleted below.
        list.strip = xt::gdi::FindObject(s, bitmap)->pixels;
    }
    DeleteObject(bitmap);
    // The strip must hold whole images: 64 pixels at width 16 make four, while 70 would leave 6
    // over and is refused.
    if (list.strip->width % width != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    list.width = width;
    list.height = list.strip->height;
    list.grow = grow;
    list.masked = maskColour != CLR_NONE;
    // CLR_DEFAULT takes the strip's top-left pixel as the mask for all its images. With CLR_NONE
    // the stored value goes unused, because `masked` is false.
    list.mask = maskColour == CLR_DEFAULT ? list.strip->At(0, 0) : maskColour;
    Lists& all = TheLists();
    std::lock_guard g(all.lock);
    const std::uintptr_t id = all.nextId++;
    all.lists.emplace(id, std::move(list));
    return reinterpret_cast<HIMAGELIST>(id);
}

int ImageList_GetImageCount(HIMAGELIST handle) {
    Lists& all = TheLists();
    std::lock_guard g(all.lock);
    auto it = all.lists.find(Key(handle));
    // The width cannot be zero here, as loading refuses anything below 1.
    return it == all.lists.end() ? 0 : it->second.strip->width / it->second.width;
}

BOOL ImageList_GetIconSize(HIMAGELIST handle, int* width, int* height) {
    Lists& all = TheLists();
    std::lock_guard g(all.lock);
    auto it = all.lists.find(Key(handle));
    if (it == all.lists.end() || !width || !height) return FALSE;
    *width = it->second.width;
    *height = it->second.height;
    return TRUE;
}

BOOL ImageList_Draw(HIMAGELIST handle, int index, HDC hdc, int x, int y, UINT) {
    ImageList list;
    {
        Lists& all = TheLists();
        std::lock_guard g(all.lock);
        auto it = all.lists.find(Key(handle));
        if (it == all.lists.end() || index < 0 || index >= it->second.strip->width / it->second.width) return FALSE;
        list = it->second;
    }
    if (GetBkColor(hdc) == CLR_INVALID) return FALSE;  // no such context
    for (int r = 0; r < list.height; ++r)
        for (int c = 0; c < list.width; ++c) {
            // Images lie side by side, so column 3 of image 2 at width 16 is strip column 2 * 16 +
            // 3 = 35.
            const COLORREF colour = list.strip->At(index * list.width + c, r);
            // Masked pixels are skipped, which leaves what the context already shows there.
            if (list.masked && colour == list.mask) continue;
            SetPixel(hdc, x + c, y + r, colour);
        }
    return TRUE;
}

BOOL ImageList_Destroy(HIMAGELIST handle) {
    Lists& all = TheLists();
    std::lock_guard g(all.lock);
    return all.lists.erase(Key(handle)) ? TRUE : FALSE;
}

namespace xt::ui::detail {
// Gives an empty string for an unknown handle or an index out of range, otherwise the index and
// the colour names, largest area first.
std::string DescribeImage(HIMAGELIST handle, int index) {
    ImageList list;
    {
        Lists& all = TheLists();
        std::lock_guard g(all.lock);
        auto it = all.lists.find(Key(handle));
        if (it == all.lists.end() || index < 0 || index >= it->second.strip->width / it->second.width) return {};
        list = it->second;
    }
    // The background is what the mask leaves out, or else the colour of the image's top-left pixel.
    const COLORREF background = list.masked ? list.mask : list.strip->At(index * list.width, 0);
    std::map<std::string, int> pixels;  // per colour name
    for (int r = 0; r < list.height; ++r)
        for (int c = 0; c < list.width; ++c) {
            const COLORREF colour = list.strip->At(index * list.width + c, r);
            // Different colours that share a name are counted together.
            if (colour != background) ++pixels[ColourName(colour)];
        }
    std::vector<std::pair<int, std::string>> byArea;
    // Negated counts make the ascending sort put the largest area first, with ties in name order:
    // red 10, blue 10 and white 5 become "blue, red and white".
    for (const auto& [name, count] : pixels) byArea.emplace_back(-count, name);
    std::sort(byArea.begin(), byArea.end());
    std::string seen;
    for (std::size_t i = 0; i < byArea.size(); ++i)
        seen += (i == 0 ? "" : i + 1 == byArea.size() ? " and " : ", ") + byArea[i].second;
    // Nothing but background was found: a masked image is then empty, an unmasked one is a single
    // plain colour and is named by it.
    if (seen.empty()) seen = list.masked ? "empty" : ColourName(background);
    return "image " + std::to_string(index) + " (" + seen + ")";
}
}  // namespace xt::ui::detail
