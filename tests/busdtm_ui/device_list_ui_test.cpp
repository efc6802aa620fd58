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
                                   "[|image 1 (blue)|HART 73K-1200G|Control Unit|3|Module configured, no DTM]"),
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
    EXPECT_NE(Line(id, kList).find("rows [|image 4 (red)|??? (ID: 0x12345678)|Control Unit|3|Unknown module]"),
              std::string::npos)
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
                                   "[|image 1 (blue)|HART 73K-1200G|Control Unit|3|Modul konfiguriert, kein DTM]"),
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
    // The dialog learns that the DTM is online from a message of its own, which may come after it
    // opened; a click on the button while it is still disabled is lost, as a person's would be.
    ASSERT_TRUE(WaitFor([&] { return State(id, kUpdate).enabled; }));
    OnFrame([&] { xt::ui::Click(GetDlgItem(Dialog(id), kUpdate)); });
    EXPECT_TRUE(WaitFor([&] { return Line(id, kList).find("Expansion Unit 1") != std::string::npos; }))
        << Line(id, kList);
    EXPECT_NE(
        Line(id, kList).find("rows [|image 1 (blue)|HART 73K-2400G|Expansion Unit 1|5|Module configured, no DTM]"),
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
    // The dialog learns that the DTM is online from a message of its own, which may come after it opened.
    EXPECT_TRUE(WaitFor([&] { return State(id, kUpdate).enabled; }));
    EXPECT_FALSE(State(id, kChange).enabled);
}

}  // namespace
}  // namespace xt::test

namespace xt::test {
namespace {

constexpr int kStatusBar = 6092;
// The module DTM's unit and slot.
constexpr DWORD kUnitParameter = 1033, kSlotParameter = 1034;

// A double click on the row as a person makes it: the list's rows lie under a header 20 pixels
// high, 17 pixels each.
void DoubleClickRow(HWND list, int row) {
    xt::ui::PickItem(list, row);
    SendMessageA(list, WM_LBUTTONDBLCLK, 0, MAKELPARAM(2, 20 + row * 17 + 8));
}

TEST_F(DeviceListUi, DtmsAtAddressesOutsideTheControllerAreListedAtUnitZeroAndSlotOne) {
    // The module DTMs take only positions of the controller in their documents; their position
    // parameters carry the others.
    const auto placeAt = [&](const std::u16string& tag, BYTE unit, BYTE slot) {
        std::string why;
        ASSERT_TRUE(CreateModule(tag, 101));
        EXPECT_TRUE(host_->SetParameterValue(tag, kUnitParameter, CComVariant(unit), &why)) << why;
        EXPECT_TRUE(host_->SetParameterValue(tag, kSlotParameter, CComVariant(slot), &why)) << why;
        ASSERT_TRUE(AddModule(tag));
    };
    placeAt(u"MODULE-742", 7, 42);
    placeAt(u"MODULE-140", 1, 40);
    const std::u16string id = Open(2);
    ASSERT_FALSE(id.empty());
    const std::string list = Line(id, kList);
    EXPECT_NE(list.find("rows [|image 5 (grey)|HART 73K-1200G|Control Unit|1|"), std::string::npos) << list;
    EXPECT_NE(list.find("; |image 5 (grey)|HART 73K-1200G|Expansion Unit 1|1|"), std::string::npos) << list;
}

TEST_F(DeviceListUi, ChangeUnitSlotIsOfferedOnlyForARowWithADtm) {
    // Rows in this order: the module at unit 1, slot 3 with its DTM (kind 3), the module at
    // unit 2, slot 5 without one (kind 2), the DTM at unit 1, slot 4 without a module (kind 1).
    ASSERT_TRUE(PlaceModule(u"MODULE-A", 103));
    ASSERT_TRUE(PlaceModule(u"MODULE-C", 104));
    sim::SimConfig controller = OneCard(sim::kModuleType73K1200G);
    controller.cards = {{1, sim::kModuleType73K1200G, 1, 3}, {2, sim::kModuleType73K1200G, 2, 5}};
    GoOnline(controller);
    const std::u16string id = Open(2);
    ASSERT_FALSE(id.empty());
    const std::string list = Line(id, kList);
    ASSERT_NE(list.find("rows [|image 2 (green)|HART 73K-1200G|Expansion Unit 1|3|Module configured with its DTM; "
                        "|image 1 (blue)|HART 73K-1200G|Expansion Unit 2|5|Module configured, no DTM; "
                        "|image 3 (yellow)|HART 73K-1200G|Expansion Unit 1|4|DTM without configured module]"),
              std::string::npos)
        << list;
    // The dialog's state arrives in a message of its own and sets the buttons afresh: pick only
    // once it is online, so that it cannot undo a pick's verdict.
    ASSERT_TRUE(WaitFor([&] { return State(id, kUpdate).enabled; }));
    const struct {
        int row;
        bool offered;
    } kClicks[] = {{1, false}, {0, true}, {1, false}, {2, true}, {1, false}};
    for (const auto& click : kClicks) {
        OnFrame([&] { xt::ui::PickItem(GetDlgItem(Dialog(id), kList), click.row); });
        EXPECT_EQ(State(id, kChange).enabled, click.offered) << "row " << click.row;
    }
}

class MergedDeviceList : public DeviceListUi {
protected:
    // The controller's module at unit 1, slot 3; the first DTM placed there merges with it, the
    // second finds its row taken.
    void SetUp() override {
        DeviceListUi::SetUp();
        ASSERT_TRUE(PlaceModule(u"MODULE-A", 103));
        ASSERT_TRUE(PlaceModule(u"MODULE-B", 103));
        sim::SimConfig controller = OneCard(sim::kModuleType73K1200G);
        controller.cards = {{1, sim::kModuleType73K1200G, 1, 3}};
        GoOnline(controller);
        host_->Events().HostUserInterfaces(true);
        id_ = Open(2);
        ASSERT_FALSE(id_.empty());
        // The dialog learns the DTM's state from messages of its own, which may come after it opened.
        ASSERT_TRUE(WaitFor([&] { return Line(id_, kStatusBar).find("status bar [online |") != std::string::npos; }))
            << Line(id_, kStatusBar);
    }
    HWND List() { return GetDlgItem(Dialog(id_), kList); }
    std::u16string id_;
};

TEST_F(MergedDeviceList, ASecondDtmAtAMergedPositionHasARowOfItsOwn) {
    const std::string list = Line(id_, kList);
    EXPECT_NE(list.find("rows [|image 2 (green)|HART 73K-1200G|Expansion Unit 1|3|Module configured with its DTM; "
                        "|image 3 (yellow)|HART 73K-1200G|Expansion Unit 1|3|DTM without configured module]"),
              std::string::npos)
        << list;
}

TEST_F(MergedDeviceList, AClickOnTheMergedRowOffersChangeAndADoubleClickOpensTheSetAddressDialogForIt) {
    ASSERT_FALSE(State(id_, kChange).enabled);
    OnFrame([&] { xt::ui::PickItem(List(), 0); });
    EXPECT_TRUE(State(id_, kChange).enabled);
    OnFrame([&] { DoubleClickRow(List(), 0); });
    ASSERT_TRUE(WaitFor([&] { return host_->UserInterfaces().size() == 2; }));
    EXPECT_EQ(std::u16string(Stored(1008).bstrVal), u"MODULE-A");
    EXPECT_EQ(std::u16string(Stored(1009).bstrVal), GatewayChannelName());
    const std::u16string dialog = host_->UserInterfaces().back().invokeId;
    EXPECT_EQ(Text(dialog, 3009), "MODULE-A");
}

TEST_F(MergedDeviceList, WhileTheControllerIsReadBothButtonsWaitAndTheScanPaneShowsIt) {
    OnFrame([&] { xt::ui::PickItem(List(), 1); });
    ASSERT_TRUE(State(id_, kChange).enabled);
    // The DTM marks the read of the controller's configuration in parameter 1006.
    ASSERT_TRUE(SetParameter(1006, CComVariant(true)));
    EXPECT_TRUE(WaitFor([&] { return !State(id_, kUpdate).enabled; }));
    EXPECT_FALSE(State(id_, kChange).enabled);
    EXPECT_NE(
        Line(id_, kStatusBar)
            .find(
                "status bar [online | offline dialog | data set changed | scanning (tip: scan active - please wait)]"),
        std::string::npos)
        << Line(id_, kStatusBar);
    ASSERT_TRUE(SetParameter(1006, CComVariant(false)));
    EXPECT_TRUE(WaitFor([&] { return State(id_, kUpdate).enabled; }));
    EXPECT_TRUE(Line(id_, kStatusBar).ends_with(" status bar [online | offline dialog | data set changed]"))
        << Line(id_, kStatusBar);
    // Built again: the rows are new, none is selected.
    const std::string list = Line(id_, kList);
    EXPECT_EQ(list.find('*'), std::string::npos) << list;
    EXPECT_NE(list.find("rows [|image 2 (green)|HART 73K-1200G|Expansion Unit 1|3|Module configured with its DTM; "),
              std::string::npos)
        << list;
}

}  // namespace
}  // namespace xt::test
