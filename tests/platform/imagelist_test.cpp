// Image lists cut from a bitmap file: the count and size of the images, and the mask colour.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include "platform/commctrl.h"
#include "platform/ui_test.h"

namespace xt::test {
namespace {
constexpr COLORREF kMagenta = RGB(255, 0, 255);
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);

// A 24-bit bitmap file of one row of pixels.
std::vector<BYTE> OneRow(const std::vector<COLORREF>& row) {
    const std::uint32_t stride = (static_cast<std::uint32_t>(row.size()) * 3 + 3) / 4 * 4;
    const std::uint32_t size = 54 + stride;
    std::vector<BYTE> b(size, 0);
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = BYTE(v >> (8 * i));
    };
    b[0] = 'B';
    b[1] = 'M';
    put32(2, size);
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<std::uint32_t>(row.size()));
    put32(22, 1);
    b[26] = 1;
    b[28] = 24;
    for (std::size_t x = 0; x < row.size(); ++x) {
        b[54 + 3 * x] = GetBValue(row[x]);
        b[54 + 3 * x + 1] = GetGValue(row[x]);
        b[54 + 3 * x + 2] = GetRValue(row[x]);
    }
    return b;
}

class ImageLists : public ::testing::Test {
protected:
    void SetUp() override {
        // Three images two pixels wide: the mask colour at the top left.
        const auto bytes = OneRow({kMagenta, kRed, kBlue, kMagenta, kRed, kRed});
        std::ofstream(path_, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        dc_ = CreateCompatibleDC(nullptr);
        bitmap_ = CreateCompatibleBitmap(dc_, 2, 1);
        old_ = SelectObject(dc_, bitmap_);
    }
    void TearDown() override {
        SelectObject(dc_, old_);
        DeleteDC(dc_);
        DeleteObject(bitmap_);
        std::filesystem::remove(path_);
    }
    HIMAGELIST Load(int width, COLORREF mask) {
        return ImageList_LoadImageA(nullptr, path_.c_str(), width, 5, mask, IMAGE_BITMAP, LR_LOADFROMFILE);
    }
    // Draws image `index` over a white cell and reads the two pixels back.
    std::vector<COLORREF> Drawn(HIMAGELIST list, int index) {
        SetPixel(dc_, 0, 0, RGB(255, 255, 255));
        SetPixel(dc_, 1, 0, RGB(255, 255, 255));
        EXPECT_TRUE(ImageList_Draw(list, index, dc_, 0, 0, ILD_TRANSPARENT));
        return {GetPixel(dc_, 0, 0), GetPixel(dc_, 1, 0)};
    }
    std::filesystem::path path_ =
        std::filesystem::temp_directory_path() / ("xt-images-" + std::to_string(std::random_device{}()) + ".bmp");
    HDC dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ old_ = nullptr;
};

TEST_F(ImageLists, CutTheBitmapIntoImagesOfTheGivenWidth) {
    HIMAGELIST list = Load(2, CLR_NONE);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(ImageList_GetImageCount(list), 3);
    int w = 0, h = 0;
    ASSERT_TRUE(ImageList_GetIconSize(list, &w, &h));
    EXPECT_EQ(w, 2);
    EXPECT_EQ(h, 1);
    EXPECT_EQ(Drawn(list, 0), (std::vector<COLORREF>{kMagenta, kRed}));  // no mask: every pixel drawn
    EXPECT_FALSE(ImageList_Draw(list, 3, dc_, 0, 0, ILD_NORMAL));
    EXPECT_TRUE(ImageList_Destroy(list));
    EXPECT_EQ(Load(4, CLR_NONE), nullptr);  // 6 pixels are no whole number of 4-pixel images
}

TEST_F(ImageLists, LeaveMaskColouredPixelsUndrawn) {
    HIMAGELIST fromBitmap = Load(2, CLR_DEFAULT);  // the top-left pixel's colour
    EXPECT_EQ(Drawn(fromBitmap, 0), (std::vector<COLORREF>{RGB(255, 255, 255), kRed}));
    EXPECT_EQ(Drawn(fromBitmap, 1), (std::vector<COLORREF>{kBlue, RGB(255, 255, 255)}));
    HIMAGELIST red = Load(2, kRed);
    EXPECT_EQ(Drawn(red, 2), (std::vector<COLORREF>{RGB(255, 255, 255), RGB(255, 255, 255)}));
    ImageList_Destroy(fromBitmap);
    ImageList_Destroy(red);
}
TEST_F(ImageLists, LoadFromABitmapResourceOfTheLibrary) {
    static const std::vector<BYTE> bytes = OneRow({kMagenta, kRed, kBlue, kMagenta});
    static const xt::DataResource data[] = {
        {RT_BITMAP, 7, {reinterpret_cast<const char*>(bytes.data()), bytes.size()}},
    };
    static const xt::ResourceTable table{{}, data};
    HMODULE self = xt::ModuleFromAddress(&table);
    ASSERT_NE(self, nullptr);
    xt::AttachResources(self, &table);
    HIMAGELIST list = ImageList_LoadBitmap(self, MAKEINTRESOURCEA(7), 2, 5, CLR_DEFAULT);
    HIMAGELIST missing = ImageList_LoadBitmap(self, MAKEINTRESOURCEA(8), 2, 5, CLR_DEFAULT);
    xt::AttachResources(self, nullptr);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(missing, nullptr);
    EXPECT_EQ(ImageList_GetImageCount(list), 2);
    EXPECT_EQ(Drawn(list, 1), (std::vector<COLORREF>{kBlue, RGB(255, 255, 255)}));
    ImageList_Destroy(list);
}
// A list's description shows each cell's image as a person sees it: its number and its colours
// without the background (the mask colour, or else the image's top-left pixel), before the text.
TEST_F(ImageLists, AListDescribesTheImagesItDrawsInItsCells) {
    HIMAGELIST masked = Load(2, CLR_DEFAULT);  // red; blue; red
    HIMAGELIST wide = Load(6, CLR_NONE);       // one image: magenta at the corner, then red, blue, red
    HIMAGELIST allMask = Load(2, kRed);        // image 2 is the mask colour only
    ASSERT_TRUE(masked && wide && allMask);
    struct Case {
        HIMAGELIST images;
        DWORD extendedStyle;
        int column0Image, column1Image;
        const char* shown;
    };
    const Case cases[] = {
        {masked, LVS_EX_SUBITEMIMAGES, 1, 2, "image 1 (blue) a|image 2 (red) a|"},
        {masked, 0, 0, 2, "image 0 (red) a|a|"},        // sub-item images only with their style
        {masked, LVS_EX_SUBITEMIMAGES, -1, 3, "a|a|"},  // no image, or none of that number
        {nullptr, LVS_EX_SUBITEMIMAGES, 1, 1, "a|a|"},  // no image list draws nothing
        {wide, LVS_EX_SUBITEMIMAGES, 0, -1, "image 0 (red and blue) a|a|"},
        {allMask, LVS_EX_SUBITEMIMAGES, 2, -1, "image 2 (empty) a|a|"},
    };
    for (const Case& c : cases) {
        HWND list = CreateWindowExA(0, WC_LISTVIEWA, "", LVS_REPORT, 0, 0, 100, 60, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(list, nullptr);
        SendMessageA(list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, c.extendedStyle);
        SendMessageA(list, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(c.images));
        for (const char* caption : {"a", "b", "c"}) {
            LVCOLUMNA column{};
            column.mask = LVCF_TEXT;
            column.pszText = const_cast<LPSTR>(caption);
            SendMessageA(list, LVM_INSERTCOLUMNA, 9, reinterpret_cast<LPARAM>(&column));
        }
        LVITEMA item{};
        item.mask = LVIF_TEXT | LVIF_IMAGE;
        item.pszText = const_cast<LPSTR>("a");
        item.iImage = c.column0Image;
        ASSERT_EQ(SendMessageA(list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item)), 0);
        item.iSubItem = 1;
        item.iImage = c.column1Image;
        SendMessageA(list, LVM_SETITEMA, 0, reinterpret_cast<LPARAM>(&item));
        item.mask = LVIF_TEXT;
        item.iSubItem = 2;
        item.pszText = const_cast<LPSTR>("");
        SendMessageA(list, LVM_SETITEMA, 0, reinterpret_cast<LPARAM>(&item));
        std::string line;
        SendMessageA(list, XTM_DESCRIBE, 0, reinterpret_cast<LPARAM>(&line));
        EXPECT_EQ(line, std::string(" columns [a|b|c] rows [") + c.shown + "]") << c.shown;
        DestroyWindow(list);
    }
    for (HIMAGELIST list : {masked, wide, allMask}) ImageList_Destroy(list);
}
}  // namespace
}  // namespace xt::test
