// The module DTM's change-slave-address dialog against the simulated controller: each press of
// "Change Address" moves the device through its HART channel and shows the result, and the
// dialog takes input only while its DTM communicates.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <vector>

#include "address_dialog_fixture.h"

namespace xt::test {
namespace {

using slotdtm::CSetSlaveAddrCtrl;

// Each test reads the outcome twice where it matters: as the dialog's texts, and as the address
// the simulator holds for device 0x000102, which is looked up by that fixed number and so is still
// found after it has moved.
class SlaveAddressDialog : public AddressDialogTest {
protected:
    // The dialog opened for the device at 5 (the second of the scan) on the first channel.
    CSetSlaveAddrCtrl* OpenForDevice5() {
        // The scan and both selections come before the opening, since the dialog takes its device
        // and channel from them; a channel name that matches nothing keeps it from opening. These
        // are EXPECT checks because a function returning a value can't use ASSERT: a failure is
        // recorded, and the caller's own check of the pointer stops the test.
        Scanned();
        EXPECT_EQ(S_OK, Module().SetParameter(slotdtm::PAR_ID_SelectedDevice, CComVariant(BYTE{5})));
        EXPECT_EQ(S_OK, Module().SetParameter(slotdtm::PAR_ID_SelectedChannel, CComVariant(ChannelName())));
        return Open<CSetSlaveAddrCtrl>(slotdtm::ActX_ID_SetSlaveAddr);
    }
    std::string Status(CSetSlaveAddrCtrl* ui) { return ItemText(ui, CSetSlaveAddrCtrl::IDC_STATUS); }
    std::string Current(CSetSlaveAddrCtrl* ui) { return ItemText(ui, CSetSlaveAddrCtrl::IDC_CURRENT_ADDRESS); }
    void ChangeTo(CSetSlaveAddrCtrl* ui, const char* address) {
        Type(ui, CSetSlaveAddrCtrl::IDC_NEW_ADDRESS, address);
        Click(ui, CSetSlaveAddrCtrl::IDC_CHANGE_ADDRESS);
    }
};

TEST_F(SlaveAddressDialog, ChangeAddressMovesTheDeviceAndTheNextChangeStartsFromTheNewAddress) {
    CSetSlaveAddrCtrl* ui = OpenForDevice5();
    ASSERT_TRUE(ui);
    EXPECT_EQ("5", Current(ui));
    // Before any change the status is a single space, not an empty text.
    EXPECT_EQ(" ", Status(ui));
    ChangeTo(ui, "7");
    EXPECT_EQ("address change successful", Status(ui));
    EXPECT_EQ("7", Current(ui));
    EXPECT_EQ(7, SimulatedAddressOf(0x000102));
    // The second change starts from 7, the address the first one left. A dialog still naming 5 as
    // the source would look for a device that is no longer there.
    ChangeTo(ui, "9");
    EXPECT_EQ("address change successful", Status(ui));
    EXPECT_EQ(9, SimulatedAddressOf(0x000102));
}

TEST_F(SlaveAddressDialog, ARefusedChangeShowsWhyAndKeepsTheCurrentAddress) {
    CSetSlaveAddrCtrl* ui = OpenForDevice5();
    ASSERT_TRUE(ui);
    struct Case {
        const char* typed;
        const char* status;
    };
    // 99 fits the two characters but is no poll address; 0 is the other device's.
    for (const Case& c : {Case{"99", "FAILED"}, Case{"0", "target address exists"}}) {
        // The dialog stays open between the cases: a refusal leaves 5 as the current address, so
        // the second case starts from the same state as the first.
        ChangeTo(ui, c.typed);
        EXPECT_EQ(c.status, Status(ui)) << c.typed;
        EXPECT_EQ("5", Current(ui)) << c.typed;
    }
    // The dialog could go on showing 5 although the device had moved, so the simulator is asked as
    // well.
    EXPECT_EQ(5, SimulatedAddressOf(0x000102));
    // The new address takes two characters at most.
    Type(ui, CSetSlaveAddrCtrl::IDC_NEW_ADDRESS, "123");
    OnFrame([&] {
        HWND edit = GetDlgItem(ui->DialogWindow(), CSetSlaveAddrCtrl::IDC_NEW_ADDRESS);
        EXPECT_EQ(2u, SendMessageA(edit, EM_GETLIMITTEXT, 0, 0));
    });
}

TEST_F(SlaveAddressDialog, AnEmptyNewAddressIsNoAddressAndChangesNothing) {
    CSetSlaveAddrCtrl* ui = OpenForDevice5();
    ASSERT_TRUE(ui);
    // Cleared after the opening, so that the scan's own polls don't count and whatever is logged
    // comes from the press.
    sim.ClearLogs();
    ChangeTo(ui, "");
    // An empty entry isn't treated as a failed change: the status keeps its space, where 99 gives
    // "FAILED".
    EXPECT_EQ(" ", Status(ui));
    EXPECT_EQ("5", Current(ui));
    EXPECT_TRUE(Polled().empty()) << "a device was asked for";
    EXPECT_TRUE(Enabled(ui, CSetSlaveAddrCtrl::IDC_CHANGE_ADDRESS));
}

// The change holds the dialog's thread while the channel talks to the device; what the
// controls show then is read when the simulated device is asked, before it answers.
TEST_F(SlaveAddressDialog, WhileAChangeRunsNothingTakesInput) {
    CSetSlaveAddrCtrl* ui = OpenForDevice5();
    ASSERT_TRUE(ui);
    // Filled by the poll callback and read by the test, hence the lock. The callback captures the
    // shared pointer by value, so the data lives as long as the callback does.
    struct Seen {
        std::mutex lock;
        std::vector<HWND> inputs;
        std::vector<bool> enabled;
    };
    auto seen = std::make_shared<Seen>();
    const int kInputs[] = {CSetSlaveAddrCtrl::IDC_CHANGE_ADDRESS, CSetSlaveAddrCtrl::IDC_CURRENT_ADDRESS,
                           CSetSlaveAddrCtrl::IDC_NEW_ADDRESS};
    // The handles are gathered beforehand because the dialog's thread is held during the change.
    // The callback then needs only IsWindowEnabled, which sends the window no message and so can't
    // wait on that thread.
    OnFrame([&] {
        for (int id : kInputs) seen->inputs.push_back(GetDlgItem(ui->DialogWindow(), id));
    });
    // Without this check, controls that were disabled from the start would pass as well.
    for (int id : kInputs) ASSERT_TRUE(Enabled(ui, id)) << id;
    OnPoll([seen](int) {
        std::lock_guard<std::mutex> hold(seen->lock);
        for (HWND input : seen->inputs) seen->enabled.push_back(IsWindowEnabled(input) != FALSE);
    });
    ChangeTo(ui, "7");
    OnPoll(nullptr);
    EXPECT_EQ("address change successful", Status(ui));
    {
        std::lock_guard<std::mutex> hold(seen->lock);
        // Two empty vectors compare equal, so at least one poll must have been seen. Each poll
        // adds three entries: two polls must give six times false.
        ASSERT_FALSE(seen->enabled.empty()) << "the change asked no device";
        EXPECT_EQ(std::vector<bool>(seen->enabled.size(), false), seen->enabled);
    }
    // Done: input is taken again.
    for (int id : kInputs) EXPECT_TRUE(Enabled(ui, id)) << id;
}

TEST_F(SlaveAddressDialog, EveryResultOfTheChannelHasItsTextAndAnEmptyTranslationShowsASpace) {
    CSetSlaveAddrCtrl* ui = OpenForDevice5();
    ASSERT_TRUE(ui);
    struct Case {
        HRESULT result;
        const char* text;
    };
    // SetStatus is called directly, so no device has to produce these results. E_INVALIDARG is
    // none of the channel's own codes and falls back to the general "FAILED".
    for (const Case& c :
         {Case{S_OK, "address change successful"}, Case{slotdtm::E_ChAdd_TargetExists, "target address exists"},
          Case{slotdtm::E_ChAdd_NoSource, "source not found"},
          Case{slotdtm::E_ChAdd_NoDevAtNewAdd, "not found at new address"},
          Case{slotdtm::E_ChAdd_DevHasConnection, "device is in use"},
          Case{slotdtm::E_ChAdd_NoChannel, "no channel found"}, Case{slotdtm::E_ChAdd_Failed, "FAILED"},
          Case{E_INVALIDARG, "FAILED"}}) {
        OnFrame([&] { ui->SetStatus(c.result); });
        EXPECT_EQ(c.text, Status(ui)) << std::hex << c.result;
    }
    // The new document has an English entry for the failure text, but an empty one. The status
    // must then be a space, neither the earlier "FAILED" nor an empty text.
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(S_OK, Module().Ask<IxtFdtTranslation>()->SetLanguageDocument(
                        CComBSTR(u"<localization><UserMessages><Message resId=\"IDS_Err_ChAdd_FAILED\">"
                                 u"<locale code=\"en\"></locale></Message></UserMessages></localization>"),
                        &ok));
    OnFrame([&] { ui->SetStatus(slotdtm::E_ChAdd_Failed); });
    EXPECT_EQ(" ", Status(ui));
}

TEST_F(SlaveAddressDialog, SpeaksItsDtmsLanguage) {
    CSetSlaveAddrCtrl* ui = OpenForDevice5();
    ASSERT_TRUE(ui);
    // The language changes while the dialog is open, so the controls already on screen must
    // follow. Success needs both S_OK and a true result.
    ASSERT_EQ(std::make_pair(S_OK, VARIANT_TRUE),
              Module().Call([](IDtm* d, VARIANT_BOOL* vb) { return d->SetLanguage(1031, vb); }));
    // \xE4 is the single byte for a-umlaut in the Western ANSI code page. The escape ends there
    // because the following n is no hex digit.
    EXPECT_EQ("Adresse \xE4ndern", ItemText(ui, CSetSlaveAddrCtrl::IDC_CHANGE_ADDRESS));
    EXPECT_EQ("Neue Adresse:", ItemText(ui, CSetSlaveAddrCtrl::IDC_NEW_LABEL));
    ChangeTo(ui, "7");
    EXPECT_EQ("Adress\xE4nderung erfolgreich", Status(ui));
}

TEST_F(SlaveAddressDialog, TakesInputOnlyWhileItsDtmCommunicates) {
    CSetSlaveAddrCtrl* ui = OpenForDevice5();
    ASSERT_TRUE(ui);
    struct Case {
        EDtmState state;
        bool enabled;
    };
    // The expected value flips at every step, beginning from the enabled controls of a freshly
    // opened dialog, so a state change that had no effect would fail.
    for (const Case& c : {Case{dsCONFIGURED, false}, Case{dsCOMMUNICATIONSET, true}, Case{dsGOINGONLINE, false},
                          Case{dsONLINE, true}, Case{dsGOINGOFFLINE, false}}) {
        OnFrame([&] { ui->SetDTMState(c.state); });
        for (int id : {CSetSlaveAddrCtrl::IDC_CHANGE_ADDRESS, CSetSlaveAddrCtrl::IDC_CURRENT_ADDRESS,
                       CSetSlaveAddrCtrl::IDC_NEW_ADDRESS})
            EXPECT_EQ(c.enabled, Enabled(ui, id)) << c.state << " " << id;
    }
    // An observer changes nothing.
    OnFrame([&] { ui->ActiveXMessage(CComVariant(AXMSG_USER_LEVEL, VT_UI4), CComVariant(1u, VT_UI4)); });
    EXPECT_FALSE(Enabled(ui, CSetSlaveAddrCtrl::IDC_CHANGE_ADDRESS));
}

TEST_F(SlaveAddressDialog, ACloseClosesItAndAChannelOfNoNameOpensNothing) {
    CSetSlaveAddrCtrl* ui = OpenForDevice5();
    ASSERT_TRUE(ui);
    // Makes sure there is something to close, or the check after the click would prove nothing.
    ASSERT_TRUE(AnyOpen());
    Click(ui, CSetSlaveAddrCtrl::IDC_CLOSE);
    EXPECT_TRUE(AllClosed());
    // Only the channel differs from the opening that succeeded above, so the refusal comes from
    // its name.
    ASSERT_EQ(S_OK, Module().SetParameter(slotdtm::PAR_ID_SelectedChannel, CComVariant(u"NO CHANNEL")));
    EXPECT_FALSE(TryOpen<CSetSlaveAddrCtrl>(slotdtm::ActX_ID_SetSlaveAddr));
    EXPECT_TRUE(AllClosed());
}

}  // namespace
}  // namespace xt::test
