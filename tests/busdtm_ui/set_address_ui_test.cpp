// The set-DeviceDTM-address dialog: opened by the communication DTM itself when a module DTM is
// placed below its channel in the configured state, hosted by the frame, driven as a person does.
#include "busdtm_ui_fixture.h"
#include "framehost/module_scan.h"
#include "framehost/show_ui.h"
#include "busdtm_interfaces.h"
#include "platform/controls.h"

namespace xt::test {
namespace {

constexpr int kUnit = 3006, kSlot = 3007, kTag = 3008, kSystemTag = 3009, kText = 3000, kInfo = 114, kWarning = 115,
              kOk = 107;

class SetAddressUi : public BusDtmUiTest {
protected:
    // A module DTM placed below the gateway channel at unit * 100 + slot; the DTM opens the
    // dialog for it. Its invoke id, empty when none opened.
    std::u16string PlaceModuleAt(BYTE id, BYTE unit, BYTE slot, bool opens = true) {
        return PlaceModuleAt(frame::ModuleTag({id, frame::kModuleType73K1200G, unit, slot}), unit * 100 + slot, opens);
    }
    std::u16string PlaceModuleAt(const std::u16string& tag, LONG address, bool opens = true) {
        const std::size_t before = host_->UserInterfaces().size();
        // Placed as the frame places it, without communication: the communication DTM is offline.
        if (!PlaceModule(tag, address) || !opens) return {};
        EXPECT_TRUE(WaitFor([&] { return host_->UserInterfaces().size() > before; }));
        const std::vector<frame::OpenUserInterface> open = host_->UserInterfaces();
        return open.size() > before ? open.back().invokeId : std::u16string();
    }
    std::string Picked(const std::u16string& id, int combo) {
        std::string text;
        OnFrame([&] {
            HWND box = GetDlgItem(Dialog(id), combo);
            const std::vector<int> picked = xt::ui::ReadSelection(box);
            if (!picked.empty()) text = xt::ui::ReadItems(box).at(static_cast<std::size_t>(picked.front()));
        });
        return text;
    }
    // What an icon static shows: "image", "no image", or "hidden" when the item itself is not
    // shown (the frame's headless window around the dialog never is).
    std::string Shows(const std::u16string& id, int icon) {
        bool shown = false;
        OnFrame([&] { shown = (GetWindowLongPtrA(GetDlgItem(Dialog(id), icon), GWL_STYLE) & WS_VISIBLE) != 0; });
        if (!shown) return "hidden";
        const std::string line = Line(id, icon);
        if (line.ends_with(" no image")) return "no image";
        return line.ends_with(" image") ? "image" : line;
    }
    void Pick(const std::u16string& id, int combo, int index) {
        OnFrame([&] { xt::ui::PickItem(GetDlgItem(Dialog(id), combo), index); });
    }
};

TEST_F(SetAddressUi, TheDtmOpensItForAPlacedModuleAtItsUnitAndSlot) {
    host_->Events().HostUserInterfaces(true);
    const std::u16string id = PlaceModuleAt(1, 2, 5);
    ASSERT_FALSE(id.empty());
    EXPECT_EQ(Picked(id, kUnit), "Expansion Unit 2");
    EXPECT_EQ(Picked(id, kSlot), "5");
    EXPECT_EQ(Text(id, kSystemTag), "MODULE-U2-S5");
    EXPECT_EQ(Shows(id, kInfo), "image");
    EXPECT_EQ(Shows(id, kWarning), "hidden");
    EXPECT_TRUE(State(id, kOk).enabled);
}

// The frame host shows what the DTM opens by itself as --show-ui shows a dialog, and closes it
// with its Cancel button as a person would.
TEST_F(SetAddressUi, TheFrameHostPrintsTheDialogTheDtmOpensForAnAddedModuleAndCancelsIt) {
    frame::PresentUserInterfacesDtmsOpen(*host_, Printer());
    ASSERT_TRUE(PlaceModule(frame::ModuleTag({1, frame::kModuleType73K1200G, 2, 5}), 205));
    EXPECT_TRUE(WaitFor([&] { return Said().find("\n  closed with its Cancel button\n") != std::string::npos; }))
        << Said();
    const std::string said = Said();
    const std::size_t dialog = said.find("User interface of function 3 of KESTRO-7300, opened at its DTM's request\n");
    ASSERT_NE(dialog, std::string::npos) << said;
    for (const char* line : {"\n  3009 Edit \"MODULE-U2-S5\" enabled visible readonly",
                             "\n  3008 Edit \"MODULE-U2-S5\" enabled visible",
                             "\n  3006 ComboBox \"Expansion Unit 2\" enabled visible",
                             "\n  3007 ComboBox \"5\" enabled visible", "\n  105 Button \"Cancel\" enabled visible\n"})
        EXPECT_NE(said.find(line, dialog), std::string::npos) << line << "\n" << said;
    EXPECT_TRUE(host_->UserInterfaces().empty());
}

TEST_F(SetAddressUi, APositionAnotherDtmHoldsWarnsAndOkStaysDisabledAFreeOneSwitchesBack) {
    // The first module keeps slot 3; the frame hosts only the dialog of the second.
    PlaceModuleAt(1, 0, 3, false);
    host_->Events().HostUserInterfaces(true);
    const std::u16string id = PlaceModuleAt(2, 0, 4);
    ASSERT_FALSE(id.empty());
    Pick(id, kSlot, 2);  // slot 3: the first module's
    EXPECT_FALSE(State(id, kOk).enabled);
    EXPECT_EQ(Text(id, kText), "This address (unit/slot) is already used by another DTM!");
    EXPECT_EQ(Shows(id, kWarning), "image");
    EXPECT_EQ(Shows(id, kInfo), "hidden");
    Pick(id, kSlot, 6);  // slot 7: free
    EXPECT_TRUE(State(id, kOk).enabled);
    EXPECT_EQ(Shows(id, kInfo), "image");
    EXPECT_EQ(Shows(id, kWarning), "hidden");
    EXPECT_NE(Text(id, kText).find("A new DeviceDTM was attached."), std::string::npos) << Text(id, kText);
}

TEST_F(SetAddressUi, OkStoresUnitSlotAndTagRaisesTheChangeCountAndCloses) {
    host_->Events().HostUserInterfaces(true);
    const std::u16string id = PlaceModuleAt(1, 0, 3);
    ASSERT_FALSE(id.empty());
    const ULONG changesBefore = Stored(1007).ulVal;
    Pick(id, kUnit, 1);
    Pick(id, kSlot, 6);
    OnFrame([&] {
        HWND tag = GetDlgItem(Dialog(id), kTag);
        SetFocus(tag);
        SendMessageA(tag, EM_SETSEL, 0, -1);
        xt::ui::TypeText(tag, "GATEWAY-A");
    });
    OnFrame([&] { xt::ui::Click(GetDlgItem(Dialog(id), kOk)); });
    EXPECT_TRUE(frame::WaitUntilClosed(*host_, id, 10000));
    const std::vector<frame::ChannelChild> children = frame::GatewayChildren(*host_);
    ASSERT_EQ(children.size(), 1u);
    EXPECT_EQ(children[0].address, 107);
    EXPECT_EQ(children[0].tag, u"GATEWAY-A");
    // One for the dialog's OK, one for the channel's news that its child changed.
    EXPECT_TRUE(WaitFor([&] { return Stored(1007).ulVal == changesBefore + 2; })) << Stored(1007).ulVal;
}

TEST_F(SetAddressUi, AChannelNameNoChannelHasDoesNotOpenAndLeavesTheDataSetFree) {
    SetParameter(1008, CComVariant(CComBSTR(u"MODULE-U0-S3")));
    SetParameter(1009, CComVariant(CComBSTR(u"NO SUCH CHANNEL")));
    std::u16string id;
    std::string why;
    EXPECT_FALSE(host_->OpenFunction(frame::kBusDtmTag, 3, &id, &why));
    EXPECT_NE(why.find("did not open"), std::string::npos) << why;
    EXPECT_TRUE(host_->UserInterfaces().empty());
    // The DTM still opens the dialog for a placed module: its data set is not held locked.
    host_->Events().HostUserInterfaces(true);
    EXPECT_FALSE(PlaceModuleAt(1, 0, 3).empty());
}

TEST_F(SetAddressUi, WithoutThePositionOfItsDtmNothingIsChosenAndOkStaysDisabled) {
    const std::u16string channel = GatewayChannelName();
    ASSERT_FALSE(channel.empty());
    // A DTM the channel does not hold: its position cannot be read.
    SetParameter(1008, CComVariant(CComBSTR(u"NOT-A-CHILD")));
    SetParameter(1009, CComVariant(CComBSTR(channel.c_str())));
    const std::u16string id = Open(3);
    ASSERT_FALSE(id.empty());
    EXPECT_EQ(Picked(id, kSlot), "");
    EXPECT_FALSE(State(id, kOk).enabled);
    EXPECT_EQ(Text(id, kText), "This address (unit/slot) is already used by another DTM!");
}

TEST_F(SetAddressUi, AModuleAtAddressZeroOpensAtTheControlUnitAndSlotOne) {
    host_->Events().HostUserInterfaces(true);
    const std::u16string id = PlaceModuleAt(u"MODULE-AT-0", 0);
    ASSERT_FALSE(id.empty());
    EXPECT_EQ(Picked(id, kUnit), "Control Unit");
    EXPECT_EQ(Picked(id, kSlot), "1");
}

TEST_F(SetAddressUi, AnAddressTheChannelDoesNotStoreLeavesTheDialogOpenAndTheChangeCountAlone) {
    // The dialog opened for a DTM the channel does not hold: storing its address fails.
    SetParameter(1008, CComVariant(CComBSTR(u"NOT-A-CHILD")));
    SetParameter(1009, CComVariant(CComBSTR(GatewayChannelName().c_str())));
    const std::u16string id = Open(3);
    ASSERT_FALSE(id.empty());
    const ULONG changesBefore = Stored(1007).ulVal;
    Pick(id, kUnit, 0);
    Pick(id, kSlot, 3);
    ASSERT_TRUE(State(id, kOk).enabled) << "a free position";
    OnFrame([&] { xt::ui::Click(GetDlgItem(Dialog(id), kOk)); });
    EXPECT_NE(Dialog(id), nullptr) << "the dialog closed although nothing was stored";
    EXPECT_EQ(Stored(1007).ulVal, changesBefore);
}

TEST_F(SetAddressUi, WhileTheDataSetIsLockedNothingCanBeChosenOrStored) {
    host_->Events().HostUserInterfaces(true);
    const std::u16string id = PlaceModuleAt(1, 0, 3);
    ASSERT_FALSE(id.empty());
    ASSERT_TRUE(State(id, kOk).enabled);
    CComPtr<IxtFdtActiveXContainer> container = host_->Ask<IxtFdtActiveXContainer>(frame::kBusDtmTag);
    ASSERT_TRUE(container);
    // The DTM tells its user interfaces whether the data set may be edited.
    const auto mayEdit = [&](bool may) {
        OnFrame([&] { container->FireActiveXMessage(CComVariant(AXMSG_DATASET_LOCK, VT_UI4), CComVariant(may)); });
    };
    mayEdit(false);
    for (const int control : {kTag, kUnit, kSlot, kOk}) EXPECT_FALSE(State(id, control).enabled) << control;
    mayEdit(true);
    for (const int control : {kTag, kUnit, kSlot, kOk}) EXPECT_TRUE(State(id, control).enabled) << control;
}

}  // namespace
}  // namespace xt::test
