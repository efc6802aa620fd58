// The module DTM's set-DeviceDTM-address dialog: the module DTM opens it when a device DTM is
// placed below one of its channels; OK stores the DTM's address and tag in the channel and raises
// the module's child-change counter, so that the device lists rebuild.
#include <gtest/gtest.h>

#include "address_dialog_fixture.h"
#include "platform/ui_test.h"
#include "ui/devicelistctrl.h"

namespace xt::test {
namespace {

using slotdtm::CSetDevDtmAddrCtrl;

class DeviceDtmAddressDialog : public AddressDialogTest {
protected:
    // A device DTM placed at address 0 below the first channel of the configured module DTM:
    // the dialog the module DTM opened for it.
    CSetDevDtmAddrCtrl* Placed() {
        ModuleConfigured(0, 3);
        return PlacedBelowConfigured();
    }
    CSetDevDtmAddrCtrl* PlacedBelowConfigured() {
        Add(u"DEV_A", DeviceDocument(u"PT-101", SlaveAt(0)));
        return LatestOf<CSetDevDtmAddrCtrl>();
    }
    void Enter(CSetDevDtmAddrCtrl* ui, const char* address, const char* tag) {
        Type(ui, CSetDevDtmAddrCtrl::IDC_ADDRESS, address);
        Type(ui, CSetDevDtmAddrCtrl::IDC_TAG, tag);
    }
};

TEST_F(DeviceDtmAddressDialog, APlacedDeviceDtmOpensItWithTheDtmsTagAndAddress) {
    CSetDevDtmAddrCtrl* ui = Placed();
    ASSERT_TRUE(ui);
    ASSERT_TRUE(AnyOpen());
    EXPECT_EQ("DEV_A", ItemText(ui, CSetDevDtmAddrCtrl::IDC_SYSTEM_TAG));
    EXPECT_EQ("PT-101", ItemText(ui, CSetDevDtmAddrCtrl::IDC_TAG));
    EXPECT_EQ("0", ItemText(ui, CSetDevDtmAddrCtrl::IDC_ADDRESS));
    for (int id : {CSetDevDtmAddrCtrl::IDC_TAG, CSetDevDtmAddrCtrl::IDC_ADDRESS, CSetDevDtmAddrCtrl::IDC_OK})
        EXPECT_TRUE(Enabled(ui, id)) << id;
}

TEST_F(DeviceDtmAddressDialog, OkStoresAddressAndTagRaisesTheChangeCounterByOneAndCloses) {
    CSetDevDtmAddrCtrl* ui = Placed();
    ASSERT_TRUE(ui);
    // The channel's own store raises the counter too; the dialog adds its one.
    const ULONG start = Counter(slotdtm::PAR_ID_ChildDtmChanged);
    Hart()->SetDeviceDtmInfo(CComBSTR(u"DEV_A"), 0, CComBSTR(u"PT-101"));
    const ULONG byTheChannel = Counter(slotdtm::PAR_ID_ChildDtmChanged) - start;
    Enter(ui, "5", "PT-202");
    const ULONG before = Counter(slotdtm::PAR_ID_ChildDtmChanged);
    Click(ui, CSetDevDtmAddrCtrl::IDC_OK);
    EXPECT_EQ((std::pair<std::u16string, int>{u"PT-202", 5}), ChildInfo());
    EXPECT_EQ(before + byTheChannel + 1, Counter(slotdtm::PAR_ID_ChildDtmChanged));
    EXPECT_EQ(VT_UI4, Module().Parameter(slotdtm::PAR_ID_ChildDtmChanged).vt);
    EXPECT_TRUE(AllClosed());
}

// A device list opened beside it shows the DTM at its new address with its new tag after OK.
TEST_F(DeviceDtmAddressDialog, AfterOkAnOpenDeviceListShowsTheNewAddressAndTag) {
    using slotdtm::CDeviceListCtrl;
    Serve<CDeviceListCtrl>(slotdtm::CLSID_DeviceListCtrl, "OrvelKestro7300.Hart73K1200G_DeviceListCtrl",
                           "DeviceListCtrl Class");
    CSetDevDtmAddrCtrl* ui = Placed();
    ASSERT_TRUE(ui);
    CDeviceListCtrl* list = Open<CDeviceListCtrl>(CDeviceListCtrl::kFunctionId);
    ASSERT_TRUE(list);
    auto rows = [&] {
        std::string text;
        OnFrame([&] {
            xt::ui::PumpUntilIdle();
            text = xt::ui::DescribeDialog(list->DialogWindow());
        });
        return text;
    };
    EXPECT_NE(std::string::npos, rows().find("rows [00|image 3 (grey)|HartCommChannel1|no||PT-101|")) << rows();
    Enter(ui, "5", "PT-202");
    Click(ui, CSetDevDtmAddrCtrl::IDC_OK);
    EXPECT_NE(std::string::npos, rows().find("rows [05|image 3 (grey)|HartCommChannel1|no||PT-202|")) << rows();
    LatestOf<CDeviceListCtrl>() = nullptr;
}

TEST_F(DeviceDtmAddressDialog, AnAddressThatIsNoPollAddressIsNotTakenAndTheDialogStays) {
    CSetDevDtmAddrCtrl* ui = Placed();
    ASSERT_TRUE(ui);
    const ULONG before = Counter(slotdtm::PAR_ID_ChildDtmChanged);
    // An empty field is no address 0 either.
    for (const char* address : {"64", "-1", ""}) {
        Enter(ui, address, "PT-999");
        Click(ui, CSetDevDtmAddrCtrl::IDC_OK);
        EXPECT_EQ((std::pair<std::u16string, int>{u"PT-101", 0}), ChildInfo()) << address;
        EXPECT_EQ(address, ItemText(ui, CSetDevDtmAddrCtrl::IDC_ADDRESS));
        EXPECT_TRUE(AnyOpen()) << address;
    }
    EXPECT_EQ(before, Counter(slotdtm::PAR_ID_ChildDtmChanged));
    // Cancel closes without storing.
    Enter(ui, "7", "PT-777");
    Click(ui, CSetDevDtmAddrCtrl::IDC_CANCEL);
    EXPECT_TRUE(AllClosed());
    EXPECT_EQ((std::pair<std::u16string, int>{u"PT-101", 0}), ChildInfo());
}

TEST_F(DeviceDtmAddressDialog, ALockedDataSetTakesNoInput) {
    CSetDevDtmAddrCtrl* ui = Placed();
    ASSERT_TRUE(ui);
    for (const bool editable : {false, true}) {
        OnFrame([&] { ui->ActiveXMessage(CComVariant(AXMSG_DATASET_LOCK, VT_UI4), CComVariant(editable)); });
        for (int id : {CSetDevDtmAddrCtrl::IDC_TAG, CSetDevDtmAddrCtrl::IDC_ADDRESS, CSetDevDtmAddrCtrl::IDC_OK})
            EXPECT_EQ(editable, Enabled(ui, id)) << id;
    }
}

TEST_F(DeviceDtmAddressDialog, AChannelOfNoNameOpensNothing) {
    ModuleConfigured(0, 3);
    ASSERT_EQ(S_OK, Module().SetParameter(slotdtm::PAR_ID_NewDeviceDtmId, CComVariant(u"DEV_A")));
    ASSERT_EQ(S_OK, Module().SetParameter(slotdtm::PAR_ID_SelectedChannel, CComVariant(u"NO CHANNEL")));
    EXPECT_FALSE(TryOpen<CSetDevDtmAddrCtrl>(slotdtm::ActX_ID_SetDevDtmAddr));
    EXPECT_TRUE(AllClosed());
    // Nothing kept the data set: the next dialog opens editable.
    CSetDevDtmAddrCtrl* ui = PlacedBelowConfigured();
    ASSERT_TRUE(ui);
    EXPECT_TRUE(Enabled(ui, CSetDevDtmAddrCtrl::IDC_OK));
}

}  // namespace
}  // namespace xt::test
