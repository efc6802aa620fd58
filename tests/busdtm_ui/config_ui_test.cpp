// The controller configuration as the frame opens it from the communication DTM's function 1.
#include "busdtm_ui_fixture.h"
#include "configctrl.h"
#include "framehost/show_ui.h"
#include "platform/commctrl.h"
#include "small_controller.h"
#include "xtfdt_parameterinterfaces.h"

namespace xt::test {
namespace {}  // namespace

// Control ids of the configuration dialog, used by the later blocks of this file too. constexpr
// gives them internal linkage although they stand outside the unnamed namespace.
constexpr int kOk = 108, kApply = 107, kCancel = 105, kAddress = 6101, kDeviceList = 6109;

namespace {

using ConfigUi = BusDtmUiTest;

// The function list is the evidence here: the entry for function 1 must go from enabled to
// disabled while the dialog exists, and back once Close has released it.
TEST_F(ConfigUi, OnlyOneIsOpenAtATimeAndTheFunctionComesBackWhenItIsReleased) {
    ASSERT_TRUE(ListedEnabled(1));
    const std::u16string id = Open(1);
    ASSERT_FALSE(id.empty());
    ASSERT_NE(Dialog(id), nullptr);
    EXPECT_FALSE(ListedEnabled(1)) << "function 1 is listed disabled while the configuration is open";
    ASSERT_TRUE(Close(id));
    EXPECT_TRUE(ListedEnabled(1));
}

// GoOnline is not called, so the DTM is still offline. Nothing has been edited either, which is
// why Apply is disabled while OK is already enabled.
TEST_F(ConfigUi, OfflineTheUserMayStoreAndApplyWaitsForAChange) {
    const std::u16string id = Open(1);
    ASSERT_FALSE(id.empty());
    EXPECT_TRUE(State(id, kOk).enabled);
    EXPECT_TRUE(State(id, kAddress).enabled);
    EXPECT_FALSE(State(id, kApply).enabled);
    EXPECT_TRUE(State(id, kCancel).enabled);
    EXPECT_TRUE(State(id, kDeviceList).enabled);
    EXPECT_EQ(Text(id, kDeviceList), "Device List");
}

}  // namespace
}  // namespace xt::test

namespace xt::test {
namespace {

constexpr int kUseDefaultPort = 6104, kPort = 6103;

// The starting state of the check box is not assumed. One or two clicks bring it to checked, and a
// last click clears it, after which the port text must be unchanged.
TEST_F(ConfigUi, CheckingUseDefaultPortPutsTheDefaultPortIntoThePortFieldAndClearingItKeepsIt) {
    const std::u16string id = Open(1);
    ASSERT_FALSE(id.empty());
    // 6000 differs from the default 5094, so the 5094 read below cannot be a value that was
    // already in the field.
    OnFrame([&] { SetDlgItemTextA(Dialog(id), kPort, "6000"); });
    const bool wasChecked = State(id, kUseDefaultPort).checked;
    OnFrame([&] { xt::ui::Click(GetDlgItem(Dialog(id), kUseDefaultPort)); });
    ASSERT_NE(State(id, kUseDefaultPort).checked, wasChecked);
    // A box that started checked was cleared by the first click and needs a second one; a box that
    // started clear is checked already. Both ways meet here with the box checked.
    if (wasChecked) OnFrame([&] { xt::ui::Click(GetDlgItem(Dialog(id), kUseDefaultPort)); });
    EXPECT_TRUE(State(id, kUseDefaultPort).checked);
    EXPECT_EQ(Text(id, kPort), "5094");
    OnFrame([&] { xt::ui::Click(GetDlgItem(Dialog(id), kUseDefaultPort)); });
    EXPECT_FALSE(State(id, kUseDefaultPort).checked);
    EXPECT_EQ(Text(id, kPort), "5094");
}

TEST_F(ConfigUi, CancelClosesItThroughTheFrameAndGivesTheFunctionBack) {
    const std::u16string id = Open(1);
    ASSERT_FALSE(id.empty());
    OnFrame([&] { xt::ui::Click(GetDlgItem(Dialog(id), kCancel)); });
    EXPECT_TRUE(frame::WaitUntilClosed(*host_, id, 10000));
    EXPECT_TRUE(ListedEnabled(1));
}

}  // namespace
}  // namespace xt::test

namespace xt::test {
namespace {

constexpr int kTimeout = 6108, kPrimary = 6105, kSecondary = 6106;

// The address is packed with its first octet in the lowest byte: 0x0302010A holds 0x0A, 0x01,
// 0x02, 0x03 from low to high, which reads 10.1.2.3. The same number must come back when that text
// is typed and stored.
TEST_F(ConfigUi, TheAddressShowsFirstOctetFirstAndOkStoresWhatWasTyped) {
    SetParameter(1001, CComVariant(0x0302010Au, VT_UI4));
    SetParameter(1005, CComVariant(false));
    const std::u16string id = Open(1);
    ASSERT_FALSE(id.empty());
    EXPECT_NE(Line(id, kAddress).find("address 10.1.2.3"), std::string::npos) << Line(id, kAddress);
    EXPECT_TRUE(State(id, kSecondary).checked);
    EXPECT_FALSE(State(id, kPrimary).checked);
    // Overwrites the stored address while the dialog is open, so that the value read at the end
    // can only come from OK and not from the setup above.
    SetParameter(1001, CComVariant(0u, VT_UI4));
    OnFrame([&] {
        HWND address = GetDlgItem(Dialog(id), kAddress);
        // Empties all four octet fields first, so that the typed digits do not mix with the
        // address on display.
        SendMessageA(address, IPM_CLEARADDRESS, 0, 0);
        SetFocus(address);
        xt::ui::TypeText(address, "10.1.2.3");
    });
    OnFrame([&] { xt::ui::Click(GetDlgItem(Dialog(id), kOk)); });
    EXPECT_TRUE(frame::WaitUntilClosed(*host_, id, 10000));
    const CComVariant stored = Stored(1001);
    EXPECT_EQ(stored.vt, VT_UI4);
    EXPECT_EQ(stored.ulVal, 0x0302010Au);
}

// Compares the stored value with the one read before the dialog opened, so the test does not
// depend on what the default time-out is.
TEST_F(ConfigUi, ATimeOutOutOfRangeKeepsTheDialogOpenAndStoresNothing) {
    const CComVariant before = Stored(1002);
    const std::u16string id = Open(1);
    ASSERT_FALSE(id.empty());
    OnFrame([&] {
        HWND timeout = GetDlgItem(Dialog(id), kTimeout);
        SetFocus(timeout);
        // Selects the whole text, so that typing replaces the old number instead of adding digits
        // to it.
        SendMessageA(timeout, EM_SETSEL, 0, -1);
        xt::ui::TypeText(timeout, "999");
    });
    OnFrame([&] { xt::ui::Click(GetDlgItem(Dialog(id), kOk)); });
    // The wait is expected to run out, so it is much shorter than the 10000 used where the dialog
    // should close.
    EXPECT_FALSE(frame::WaitUntilClosed(*host_, id, 300)) << "OK closed the dialog";
    EXPECT_TRUE(State(id, kTimeout).focused);
    EXPECT_EQ(Stored(1002).ulVal, before.ulVal);
}

}  // namespace
}  // namespace xt::test

namespace xt::test {
namespace {

// Starts from a clear box and port 6000, so both stored parameters have to change: 1004 to 5094
// and 1003 to true.
TEST_F(ConfigUi, OkWithTheDefaultPortStoresIt) {
    SetParameter(1003, CComVariant(false));
    SetParameter(1004, CComVariant(static_cast<USHORT>(6000)));
    const std::u16string id = Open(1);
    ASSERT_FALSE(id.empty());
    ASSERT_FALSE(State(id, kUseDefaultPort).checked);
    OnFrame([&] { xt::ui::Click(GetDlgItem(Dialog(id), kUseDefaultPort)); });
    EXPECT_TRUE(State(id, kPort).readOnly);
    OnFrame([&] { xt::ui::Click(GetDlgItem(Dialog(id), kOk)); });
    EXPECT_TRUE(frame::WaitUntilClosed(*host_, id, 10000));
    EXPECT_EQ(Stored(1004).uiVal, 5094);
    // Compared with VARIANT_FALSE because a true VARIANT_BOOL is -1, not 1.
    EXPECT_NE(Stored(1003).boolVal, VARIANT_FALSE);
}

TEST_F(ConfigUi, OnlineOkApplyAndTheAddressAreDisabledWhileDeviceListAndCancelWork) {
    GoOnline(SmallController());
    // Lets the frame host the user interface that the dialog itself asks for; the device list
    // further down depends on it.
    host_->Events().HostUserInterfaces(true);
    const std::u16string id = Open(1);
    ASSERT_FALSE(id.empty());
    EXPECT_FALSE(State(id, kOk).enabled);
    EXPECT_FALSE(State(id, kApply).enabled);
    EXPECT_FALSE(State(id, kAddress).enabled);
    EXPECT_TRUE(State(id, kDeviceList).enabled);
    EXPECT_TRUE(State(id, kCancel).enabled);
    // "Device List" has the frame open function 2 beside it.
    OnFrame([&] { xt::ui::Click(GetDlgItem(Dialog(id), kDeviceList)); });
    // The second dialog need not exist when the click returns, so its arrival is awaited before
    // back() is taken as the newest one.
    ASSERT_TRUE(WaitFor([&] { return host_->UserInterfaces().size() == 2; }));
    EXPECT_NE(Line(host_->UserInterfaces().back().invokeId, 6501).find("HART 73K-1200G"), std::string::npos);
    OnFrame([&] { xt::ui::Click(GetDlgItem(Dialog(id), kCancel)); });
    EXPECT_TRUE(frame::WaitUntilClosed(*host_, id, 10000));
}

}  // namespace
}  // namespace xt::test

namespace xt::test {
namespace {

// These repeat the ids of kPrimary, kSecondary and kTimeout under other names, since the unnamed
// namespace blocks of one source file are the same namespace and a second definition would not
// compile.
constexpr int kPrimaryRadio = 6105, kSecondaryRadio = 6106, kTimeoutField = 6108;

// The refused value is a VT_UI4 of 0. Read as a boolean it would mean false and select the
// secondary master, so an unchanged choice shows that the type was checked before the value was
// used.
TEST_F(ConfigUi, TheMasterChoiceShowsOnlyABoolean) {
    SetParameter(1005, CComVariant(true));
    const std::u16string id = Open(1);
    ASSERT_FALSE(id.empty());
    auto* ui = UiObject<busdtm::COrvelNexConfigCtrl>(id);
    ASSERT_NE(ui, nullptr);
    ASSERT_TRUE(State(id, kPrimaryRadio).checked);
    // The DTM's calls as they reach the dialog on its own thread.
    HRESULT answer = S_OK;
    OnFrame([&] { answer = ui->DisplayParameterByID(1005, CComVariant(0u, VT_UI4)); });
    EXPECT_EQ(answer, E_INVALIDARG);
    EXPECT_TRUE(State(id, kPrimaryRadio).checked) << "a refused value changed the choice";
    EXPECT_FALSE(State(id, kSecondaryRadio).checked);
    OnFrame([&] { answer = ui->DisplayParameterByID(1005, CComVariant(false)); });
    EXPECT_EQ(answer, S_OK);
    EXPECT_TRUE(State(id, kSecondaryRadio).checked);
    EXPECT_FALSE(State(id, kPrimaryRadio).checked);
}

// Two states are sent in turn. At dsCOMMUNICATIONSET the time-out field is already held but OK is
// still enabled; only dsGOINGONLINE disables OK and Apply.
TEST_F(ConfigUi, OnTheWayToCommunicationOkKeepsItsStateUntilTheNextEnablingPass) {
    const std::u16string id = Open(1);
    ASSERT_FALSE(id.empty());
    ASSERT_TRUE(State(id, kOk).enabled);
    CComPtr<IxtFdtActiveXContainer> container = host_->Ask<IxtFdtActiveXContainer>(frame::kBusDtmTag);
    ASSERT_TRUE(container);
    // The DTM tells its user interfaces each state it reaches.
    const auto reach = [&](EDtmState state) { OnFrame([&] { container->FireSetDTMState(state); }); };
    reach(dsCOMMUNICATIONSET);
    const xt::ui::ControlState timeout = State(id, kTimeoutField);
    // Read-only and disabled both count as held, so the test does not fix which of the two the
    // dialog uses.
    EXPECT_TRUE(timeout.readOnly || !timeout.enabled) << "the parameter fields are held";
    EXPECT_TRUE(State(id, kOk).enabled) << "OK followed the displays before the next pass";
    reach(dsGOINGONLINE);
    EXPECT_FALSE(State(id, kOk).enabled);
    EXPECT_FALSE(State(id, kApply).enabled);
}

}  // namespace
}  // namespace xt::test
