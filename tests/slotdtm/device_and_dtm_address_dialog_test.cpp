// The module DTM's set-device-and-DTM-address dialog against the simulated controller: the
// device's poll address changes through the channel while the DTM is online and the device is
// free, the device DTM's address and tag whenever the device is free; Sync makes the DTM's
// address follow the device's, and markers show what differs from the current values.
#include <gtest/gtest.h>

#include "address_dialog_fixture.h"
#include "variant_text.h"

namespace xt::test {
namespace {

using slotdtm::CSetDevAndDtmAddrCtrl;
using Ui = CSetDevAndDtmAddrCtrl;

// Drives the dialog through its controls on the frame's thread and compares three places that can
// hold the result: the dialog's own fields and markers, the simulated device, and the channel's
// record of the device DTM. Each test prepares the bus and the device DTM first, hands the
// selection to the module DTM as parameters, and only then opens the dialog. Closing goes through
// the frame instead, with the user's answer prepared beforehand.
class DeviceAndDtmAddressDialog : public AddressDialogTest {
protected:
    // Devices at 0 and 5 found by a scan, a device DTM "PT-5" at 5 below the channel: the dialog
    // the device list opens for them.
    Ui* Opened() {
        // The scan comes first, so that the device at 5 is already found when its DTM is placed at
        // the same address and the dialog opens on the pair.
        Scanned();
        Add(u"DEV_A", DeviceDocument(u"PT-5", SlaveAt(5)));
        return OpenForDevice5();
    }
    // Separate from Opened() so that a test can change the device's state between placing the DTM
    // and opening the dialog. All three parameters must be set before Open, which passes on
    // nothing but the function id.
    Ui* OpenForDevice5() {
        EXPECT_EQ(S_OK, Module().SetParameter(slotdtm::PAR_ID_NewDeviceDtmId, CComVariant(u"DEV_A")));
        EXPECT_EQ(S_OK, Module().SetParameter(slotdtm::PAR_ID_SelectedDevice, CComVariant(BYTE{5})));
        EXPECT_EQ(S_OK, Module().SetParameter(slotdtm::PAR_ID_SelectedChannel, CComVariant(ChannelName())));
        return Open<Ui>(slotdtm::ActX_ID_SetDevAndDtmAddr);
    }
    // The ids of the shown markers, in the dialog's order.
    std::vector<int> Markers(Ui* ui) {
        // The order of the id list below is the order of the result, so the expected vectors in
        // the tests must list their markers the same way.
        std::vector<int> shown;
        for (int id :
             {Ui::IDC_SLAVE_ERROR, Ui::IDC_SLAVE_CHANGED, Ui::IDC_DTM_ERROR, Ui::IDC_DTM_CHANGED, Ui::IDC_TAG_CHANGED})
            if (Visible(ui, id)) shown.push_back(id);
        return shown;
    }
    // Whether the instruction line shows the text with the warning icon (else the information icon).
    bool Warns(Ui* ui) {
        // The two icons exclude each other: this fails when both are shown or both are hidden.
        EXPECT_NE(Visible(ui, Ui::IDC_WARNING_ICON), Visible(ui, Ui::IDC_INFO_ICON));
        return Visible(ui, Ui::IDC_WARNING_ICON);
    }
    std::string Line(Ui* ui) { return ItemText(ui, Ui::IDC_INSTRUCTION); }
    // Closes through the frame with the user's answer to the question about unapplied changes.
    bool CloseAnswering(const char* button) {
        // The answer must be in place before the close request, because the question is asked and
        // answered while that request runs.
        Frame().SetUserMessageAnswer(
            u"<?xml version=\"1.0\"?><FDT xmlns=\"x-schema:FDTUserMessageSchema.xml\">"
            u"<FDTUserMessageResult resultMessage=\"" +
            xt::AnsiToUtf16(button) + u"\"/></FDT>");
        // The request needs the invoke id of the one open dialog; with none open, the early return
        // keeps open[0] from being read on an empty list.
        const auto open = Frame().UserInterfaces();
        EXPECT_EQ(1u, open.size());
        if (open.empty()) return false;
        CComPtr<FrameActiveXInterface> frame = AskFor<FrameActiveXInterface>(Frame().Container());
        VARIANT_BOOL closed = VARIANT_FALSE;
        // A refused close still returns S_OK; only the out flag tells whether the dialog went.
        EXPECT_EQ(S_OK, frame->CloseActiveXControlRequest(CComBSTR(open[0].invokeId.c_str()), &closed));
        return closed != VARIANT_FALSE;
    }
    static constexpr const char* kInstruction = "Change address of HART slave device and child DTM address and tag.";
};

TEST_F(DeviceAndDtmAddressDialog, OpensWithTheAddressesAndTagAndOnlineTheDtmAddressFollowsTheDevices) {
    Ui* ui = Opened();
    ASSERT_TRUE(ui);
    EXPECT_EQ("5", ItemText(ui, Ui::IDC_SLAVE_ADDRESS));
    EXPECT_EQ("5", ItemText(ui, Ui::IDC_DTM_ADDRESS));
    EXPECT_EQ("PT-5", ItemText(ui, Ui::IDC_TAG));
    EXPECT_EQ(kInstruction, Line(ui));
    EXPECT_FALSE(Warns(ui));
    EXPECT_TRUE(Checked(ui, Ui::IDC_SYNC));
    EXPECT_TRUE(Markers(ui).empty());
    // Each icon static shows its picture: the warning, information, error and changed icons.
    OnFrame([&] {
        for (int id : {Ui::IDC_INFO_ICON, Ui::IDC_WARNING_ICON, Ui::IDC_SLAVE_ERROR, Ui::IDC_SLAVE_CHANGED,
                       Ui::IDC_DTM_ERROR, Ui::IDC_DTM_CHANGED, Ui::IDC_TAG_CHANGED})
            EXPECT_TRUE(SendDlgItemMessageA(ui->DialogWindow(), id, STM_GETICON, 0, 0)) << id;
    });
    for (int id : {Ui::IDC_SLAVE_ADDRESS, Ui::IDC_SYNC, Ui::IDC_TAG, Ui::IDC_OK}) EXPECT_TRUE(Enabled(ui, id)) << id;
    // The DTM's address is locked because Sync supplies it, and Apply because nothing differs yet.
    for (int id : {Ui::IDC_DTM_ADDRESS, Ui::IDC_APPLY}) EXPECT_FALSE(Enabled(ui, id)) << id;

    // Only the device's field is typed into. Sync copies the 7 to the DTM's field, so both
    // addresses differ from the stored 5 and both get a marker, while the unchanged tag gets none.
    Type(ui, Ui::IDC_SLAVE_ADDRESS, "7");
    EXPECT_EQ("7", ItemText(ui, Ui::IDC_DTM_ADDRESS));
    EXPECT_FALSE(Enabled(ui, Ui::IDC_DTM_ADDRESS));
    EXPECT_EQ((std::vector<int>{Ui::IDC_SLAVE_CHANGED, Ui::IDC_DTM_CHANGED}), Markers(ui));
    EXPECT_TRUE(Enabled(ui, Ui::IDC_APPLY));
    Click(ui, Ui::IDC_APPLY);
    EXPECT_EQ(7, SimulatedAddressOf(0x000102));
    EXPECT_EQ((std::pair<std::u16string, int>{u"PT-5", 7}), ChildInfo());
    EXPECT_TRUE(Markers(ui).empty());
    EXPECT_FALSE(Enabled(ui, Ui::IDC_APPLY));
    EXPECT_FALSE(Warns(ui));
    // Sync off: the DTM's address is the user's own.
    Click(ui, Ui::IDC_SYNC);
    EXPECT_TRUE(Enabled(ui, Ui::IDC_DTM_ADDRESS));
    // The device's field goes to 9 while the DTM's stays at the 7 applied before, which shows that
    // the copying has stopped.
    Type(ui, Ui::IDC_SLAVE_ADDRESS, "9");
    EXPECT_EQ("7", ItemText(ui, Ui::IDC_DTM_ADDRESS));
}

TEST_F(DeviceAndDtmAddressDialog, AnAddressOutOfRangeIsShownAndNothingIsSent) {
    Ui* ui = Opened();
    ASSERT_TRUE(ui);
    struct Case {
        const char* slave;
        const char* dtm;
        std::vector<int> markers;
        const char* line;
    };
    // With Sync on, the 64 typed for the device would also land in the DTM's field.
    Click(ui, Ui::IDC_SYNC);  // the two addresses apart
    for (const Case& c :
         {Case{"64", "5", {Ui::IDC_SLAVE_ERROR}, "The address for the HART slave device is out of range."},
          Case{"5", "64", {Ui::IDC_DTM_ERROR}, "The address for the child DTM is out of range."}}) {
        // Both fields are written in each pass, so the second pass puts the device's address back
        // to 5 and leaves the DTM's 64 as the only error.
        Type(ui, Ui::IDC_SLAVE_ADDRESS, c.slave);
        Type(ui, Ui::IDC_DTM_ADDRESS, c.dtm);
        EXPECT_EQ(c.markers, Markers(ui)) << c.line;
        // Cleared right before OK, so that anything received afterwards would come from the click.
        sim.ClearLogs();
        Click(ui, Ui::IDC_OK);
        EXPECT_EQ(c.line, Line(ui));
        EXPECT_TRUE(Warns(ui));
        EXPECT_TRUE(sim.Received().empty()) << c.line;
        EXPECT_TRUE(AnyOpen());
    }
    EXPECT_EQ(5, SimulatedAddressOf(0x000102));
    EXPECT_EQ((std::pair<std::u16string, int>{u"PT-5", 5}), ChildInfo());
}

TEST_F(DeviceAndDtmAddressDialog, ARefusedAddressChangeShowsWhyAndKeepsTheDevicesAddress) {
    Ui* ui = Opened();
    ASSERT_TRUE(ui);
    // Sync is still on, so the DTM's address is to become 0 as well; the checks below show that
    // the refusal leaves the DTM's record at 5 too.
    Type(ui, Ui::IDC_SLAVE_ADDRESS, "0");  // the other device's
    Click(ui, Ui::IDC_APPLY);
    EXPECT_EQ("target address exists", Line(ui));
    EXPECT_TRUE(Warns(ui));
    EXPECT_EQ(5, ui->m_byDevAddress);
    EXPECT_EQ(5, SimulatedAddressOf(0x000102));
    EXPECT_EQ((std::pair<std::u16string, int>{u"PT-5", 5}), ChildInfo());
}

TEST_F(DeviceAndDtmAddressDialog, ADeviceInUseTakesNoChange) {
    Scanned();
    Add(u"DEV_A", DeviceDocument(u"PT-5", SlaveAt(5)));
    // The device must be in use before the dialog opens, which is why the steps of Opened() are
    // spelled out here.
    Connected(5);
    Ui* ui = OpenForDevice5();
    ASSERT_TRUE(ui);
    for (int id : {Ui::IDC_SLAVE_ADDRESS, Ui::IDC_DTM_ADDRESS, Ui::IDC_TAG, Ui::IDC_SYNC, Ui::IDC_OK, Ui::IDC_APPLY})
        EXPECT_FALSE(Enabled(ui, id)) << id;
    EXPECT_FALSE(Checked(ui, Ui::IDC_SYNC));
    EXPECT_EQ(kInstruction, Line(ui));
}

TEST_F(DeviceAndDtmAddressDialog, OutsideOnlineOnlyTheDtmsAddressAndTagAreStored) {
    Ui* ui = Opened();
    ASSERT_TRUE(ui);
    // The state is told to the dialog directly.
    OnFrame([&] { ui->SetDTMState(dsCOMMUNICATIONSET); });
    for (int id : {Ui::IDC_SLAVE_ADDRESS, Ui::IDC_SYNC}) EXPECT_FALSE(Enabled(ui, id)) << id;
    EXPECT_FALSE(Checked(ui, Ui::IDC_SYNC));
    for (int id : {Ui::IDC_DTM_ADDRESS, Ui::IDC_TAG, Ui::IDC_OK}) EXPECT_TRUE(Enabled(ui, id)) << id;
    // Setting the text by message works on a disabled edit too, so the dialog holds a changed
    // device address that Apply must leave unsent.
    Type(ui, Ui::IDC_SLAVE_ADDRESS, "7");
    Type(ui, Ui::IDC_DTM_ADDRESS, "9");
    Type(ui, Ui::IDC_TAG, "PT-9");
    EXPECT_EQ((std::vector<int>{Ui::IDC_SLAVE_CHANGED, Ui::IDC_DTM_CHANGED, Ui::IDC_TAG_CHANGED}), Markers(ui));
    sim.ClearLogs();
    Click(ui, Ui::IDC_APPLY);
    EXPECT_EQ((std::pair<std::u16string, int>{u"PT-9", 9}), ChildInfo());
    EXPECT_EQ(5, SimulatedAddressOf(0x000102));
    EXPECT_TRUE(sim.Received().empty());
    // The device's field still says 7 against the device's 5, so its marker stays; the other two
    // values are now the stored ones.
    EXPECT_EQ((std::vector<int>{Ui::IDC_SLAVE_CHANGED}), Markers(ui));
}

TEST_F(DeviceAndDtmAddressDialog, ClosingWithAChangedTagAsksFirst) {
    Ui* ui = Opened();
    ASSERT_TRUE(ui);
    Type(ui, Ui::IDC_TAG, "PT-X");
    // Cancel keeps the dialog and its edited tag, so the second close request below meets the same
    // unapplied change.
    EXPECT_FALSE(CloseAnswering("buttonCancel"));
    EXPECT_TRUE(AnyOpen());
    ASSERT_FALSE(Frame().CallsOf("UserDialog").empty());
    const std::string question = Utf8(CComBSTR(Frame().CallsOf("UserDialog").back().args[1].c_str()));
    EXPECT_NE(std::string::npos, question.find("Apply changes?")) << question;
    EXPECT_TRUE(CloseAnswering("buttonNo"));
    EXPECT_TRUE(AllClosed());
    // Answering no drops PT-X: the channel still has the old tag.
    EXPECT_EQ((std::pair<std::u16string, int>{u"PT-5", 5}), ChildInfo());
}

TEST_F(DeviceAndDtmAddressDialog, ClosingAndAnsweringYesStoresTheChangesFirst) {
    Ui* ui = Opened();
    ASSERT_TRUE(ui);
    Type(ui, Ui::IDC_TAG, "PT-Y");
    EXPECT_TRUE(CloseAnswering("buttonYes"));
    EXPECT_TRUE(AllClosed());
    // Only the tag was edited, so the address stored along with it is still 5.
    EXPECT_EQ((std::pair<std::u16string, int>{u"PT-Y", 5}), ChildInfo());
}

}  // namespace
}  // namespace xt::test
