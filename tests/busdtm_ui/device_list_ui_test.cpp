// The controller device list as the frame opens it from the communication DTM's function 2,
// against the simulated controller.
#include "busdtm_ui_fixture.h"
#include "platform/commctrl.h"
#include "small_controller.h"

namespace xt::test {
namespace {

constexpr int kList = 6501, kUpdate = 6502, kChange = 6503;

using DeviceListUi = BusDtmUiTest;

sim::SimConfig OneCard(std::uint32_t moduleType) {
    sim::SimConfig c = SmallController();
    c.cards = {{1, moduleType, 0, 3}};
    c.devices.clear();
    return c;
}

// The picture of a row's state (column 1).
int StateImage(HWND list, int row) {
    LVITEMA item{};
    item.mask = LVIF_IMAGE;
    item.iItem = row;
    item.iSubItem = 1;
    SendMessageA(list, LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item));
    return item.iImage;
}

TEST_F(DeviceListUi, AModuleWithoutItsDtmIsOneRowOfItsModelUnitSlotAndState) {
    GoOnline(OneCard(sim::kModuleType73K1200G));
    const std::u16string id = Open(2);
    ASSERT_FALSE(id.empty());
    EXPECT_NE(Line(id, kList).find("columns [|State|Model|Unit|Slot|Description] rows "
                                   "[||HART 73K-1200G|Control Unit|3|Module configured, no DTM]"),
              std::string::npos)
        << Line(id, kList);
    int image = 0;
    int pictures = 0;
    OnFrame([&] {
        HWND list = GetDlgItem(Dialog(id), kList);
        image = StateImage(list, 0);
        pictures =
            ImageList_GetImageCount(reinterpret_cast<HIMAGELIST>(SendMessageA(list, LVM_GETIMAGELIST, LVSIL_SMALL, 0)));
    });
    EXPECT_EQ(image, 1);
    EXPECT_EQ(pictures, 6) << "the states' pictures, 32 by 16 pixels each";
}

TEST_F(DeviceListUi, AModuleOfAnUnknownTypeShowsItsNumberAndTheUnknownState) {
    GoOnline(OneCard(0x12345678));
    const std::u16string id = Open(2);
    ASSERT_FALSE(id.empty());
    EXPECT_NE(Line(id, kList).find("rows [||??? (ID: 0x12345678)|Control Unit|3|Unknown module]"), std::string::npos)
        << Line(id, kList);
    int image = 0;
    OnFrame([&] { image = StateImage(GetDlgItem(Dialog(id), kList), 0); });
    EXPECT_EQ(image, 4);
}

// The widths of the six columns.
std::vector<int> ColumnWidths(HWND list) {
    std::vector<int> widths;
    for (int i = 0; i < 6; ++i) {
        LVCOLUMNA column{};
        column.mask = LVCF_WIDTH;
        SendMessageA(list, LVM_GETCOLUMNA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&column));
        widths.push_back(column.cx);
    }
    return widths;
}

TEST_F(DeviceListUi, InGermanTheCaptionsAndStateTextsAreGermanAndTheWidthsStay) {
    GoOnline(OneCard(sim::kModuleType73K1200G));
    const std::u16string id = Open(2);
    ASSERT_FALSE(id.empty());
    std::vector<int> before;
    OnFrame([&] { before = ColumnWidths(GetDlgItem(Dialog(id), kList)); });
    EXPECT_EQ(before, (std::vector<int>{5, 42, 110, 100, 80, 280}));
    CComPtr<IDtm> dtm = host_->Ask<IDtm>(frame::kBusDtmTag);
    VARIANT_BOOL done = VARIANT_FALSE;
    ASSERT_EQ(host_->GetFrame().Run([&] { return dtm->SetLanguage(1031, &done); }), S_OK);
    ASSERT_TRUE(done);
    EXPECT_NE(Line(id, kList).find("columns [|Status|Modell|Einheit|Steckplatz|Beschreibung] rows "
                                   "[||HART 73K-1200G|Control Unit|3|Modul konfiguriert, kein DTM]"),
              std::string::npos)
        << Line(id, kList);
    // The buttons by their names in the translation.
    EXPECT_EQ(Text(id, kUpdate), "Liste aktualisieren");
    EXPECT_EQ(Text(id, kChange), "Einheit/Steckplatz \xE4ndern ...");  // the ANSI code page
    std::vector<int> after;
    OnFrame([&] { after = ColumnWidths(GetDlgItem(Dialog(id), kList)); });
    EXPECT_EQ(after, before);
}

TEST_F(DeviceListUi, UpdateListHasTheControllerReadAgainAndRebuildsTheList) {
    GoOnline(OneCard(sim::kModuleType73K1200G));
    const std::u16string id = Open(2);
    ASSERT_FALSE(id.empty());
    // The controller now reports another module: only a new read of its configuration shows it.
    controller_->SetCards({{1, sim::kModuleType73K2400G, 1, 5}});
    OnFrame([&] { xt::ui::Click(GetDlgItem(Dialog(id), kUpdate)); });
    EXPECT_TRUE(WaitFor([&] { return Line(id, kList).find("Expansion Unit 1") != std::string::npos; }))
        << Line(id, kList);
    EXPECT_NE(Line(id, kList).find("rows [||HART 73K-2400G|Expansion Unit 1|5|Module configured, no DTM]"),
              std::string::npos)
        << Line(id, kList);
    EXPECT_TRUE(WaitFor([&] { return State(id, kUpdate).enabled; }));
}

TEST_F(DeviceListUi, UpdateListIsOfferedOnlyOnline) {
    {
        const std::u16string id = Open(2);
        ASSERT_FALSE(id.empty());
        EXPECT_FALSE(State(id, kUpdate).enabled);
        EXPECT_FALSE(State(id, kChange).enabled);
        ASSERT_TRUE(Close(id));
    }
    GoOnline(OneCard(sim::kModuleType73K1200G));
    const std::u16string id = Open(2);
    ASSERT_FALSE(id.empty());
    EXPECT_TRUE(State(id, kUpdate).enabled);
    EXPECT_FALSE(State(id, kChange).enabled);
}

}  // namespace
}  // namespace xt::test
