// A user interface's device reads and writes through its DTM's parameter handler: the blocking
// pair and its checks, the firing pair and the texts its failures give the output hook.
#include "ui_edit_fixture.h"

namespace xt::test {
namespace {

// The blocking read fails when the handler tells it did not read.
TEST_F(UiEditTest, ABlockingReadTheHandlerCouldNotMakeFails) {
    OpenOnFake(DLGTYPE_ONLINE);
    EXPECT_EQ(S_OK, ui_->ReadParamFromDevice(kParScanAddress));
    fake_->blockingSuccess = VARIANT_FALSE;
    EXPECT_EQ(E_FAIL, ui_->ReadParamFromDevice(kParScanAddress));
    EXPECT_EQ((std::vector<std::string>{"blocking read 1035", "blocking read 1035"}), fake_->requests);
}

// An offline dialog stores the row into the data set and never addresses the device.
TEST_F(UiEditTest, AnOfflineDialogWritesIntoTheDataSet) {
    OpenOnFake(DLGTYPE_OFFLINE);
    Type(kRowScanAddress, "12");
    EXPECT_EQ(S_OK, ui_->WriteParamToDevice(kParScanAddress));
    EXPECT_EQ("ui1:12", Describe(fake_->params[kParScanAddress].value));
    EXPECT_TRUE(fake_->requests.empty());
}

// A hidden, not editable or invalid row of an online dialog is not written; a valid changed
// one is, with the shown value.
TEST_F(UiEditTest, OnlyAVisibleEditableValidRowIsWritten) {
    ui_->SetAxStatus(AXSTATUS_ONLINE);
    OpenOnFake(DLGTYPE_ONLINE);
    Type(kRowScanAddress, "99");
    EXPECT_EQ(S_FALSE, ui_->WriteParamToDevice(kParScanAddress));  // invalid
    EXPECT_EQ(S_FALSE, ui_->WriteParamToDevice(kParScanStart));    // not editable
    Type(kRowTag, "other");
    ASSERT_EQ(S_OK, ui_->SetParameterStatusByIndex(kRowTag, Status(kRowTag) | PARSTAT_HIDDEN));
    EXPECT_EQ(S_FALSE, ui_->WriteParamToDevice(kParTag));
    EXPECT_TRUE(fake_->requests.empty());

    Type(kRowScanAddress, "12");
    EXPECT_EQ(S_OK, ui_->WriteParamToDevice(kParScanAddress));
    fake_->blockingSuccess = VARIANT_FALSE;
    EXPECT_EQ(S_FALSE, ui_->WriteParamToDevice(kParScanAddress));
    EXPECT_EQ((std::vector<std::string>{"blocking write 1035 ui1:12", "blocking write 1035 ui1:12"}), fake_->requests);
    EXPECT_EQ(E_INVALIDARG, ui_->WriteParamToDevice(4711));
}

// The firing pair: a request for the row's parameter, the failures told to the output hook,
// no request for a row outside the map.
TEST_F(UiEditTest, TheFiringPairTellsItsFailures) {
    VARIANT_BOOL released = VARIANT_FALSE;
    EXPECT_EQ(S_OK, ui_->FireReadDeviceParameter(0));  // not initialised: no handler
    OpenOnFake(DLGTYPE_ONLINE);
    Paste(kRowTag, "fired");
    EXPECT_EQ(S_OK, ui_->FireReadDeviceParameter(kRowScanAddress));
    EXPECT_EQ(S_OK, ui_->FireWriteDeviceParameter(kRowTag));
    EXPECT_EQ(E_INVALIDARG, ui_->FireReadDeviceParameter(kRowCount));
    EXPECT_EQ(E_INVALIDARG, ui_->FireWriteDeviceParameter(kRowCount));
    fake_->firedAnswer = S_FALSE;
    EXPECT_EQ(S_FALSE, ui_->FireReadDeviceParameter(kRowScanAddress));
    EXPECT_EQ(S_FALSE, ui_->FireWriteDeviceParameter(kRowTag));
    fake_->firedAnswer = E_ACCESSDENIED;
    EXPECT_EQ(E_ACCESSDENIED, ui_->FireReadDeviceParameter(kRowScanAddress));
    Paste(kRowBytes, "0G");
    EXPECT_EQ(E_INVALIDARG, ui_->FireWriteDeviceParameter(kRowBytes));
    EXPECT_EQ((std::vector<std::string>{"read 1035", "write 1 bstr:fired", "read 1035", "write 1 bstr:fired",
                                        "read 1035"}),
              fake_->requests);
    EXPECT_EQ((std::vector<std::string>{" Could not retrieve private interface of dtm!",
                                        "Parameter Index not in valid range (0..11)!",
                                        "Parameter Index not in valid range (0..11)!",
                                        "ReadDeviceParameter failed (hRes = 00000001)!",
                                        "WriteDeviceParameter failed (hRes = 00000001)!",
                                        "ReadDeviceParameter failed (hRes = 80070005)!",
                                        "ReadParameterDisplayByID failed (hRes = 80070057)!"}),
              ui_->outputs);
    (void)released;
}

// A fired write sends only a value its row shows: a text that is no value of the row, or a row
// without a control, makes no request; the user is told and the write fails.
TEST_F(UiEditTest, AFiredWriteSendsOnlyAValueItsRowShows) {
    OpenOnFake(DLGTYPE_ONLINE);
    Paste(kRowEnumEdit, "Nothing");
    EXPECT_EQ(E_FAIL, ui_->FireWriteDeviceParameter(kRowEnumEdit));
    ui_->m_pParInfo[kRowFloat].m_nCtrlID = 0;
    ui_->m_pParInfo[kRowFloat].m_hWndCtrl = nullptr;
    EXPECT_EQ(E_FAIL, ui_->FireWriteDeviceParameter(kRowFloat));
    EXPECT_TRUE(fake_->requests.empty());
    EXPECT_EQ((std::vector<std::string>{"ReadParameterDisplayByID failed (hRes = 00000001)!",
                                        "ReadParameterDisplayByID failed (hRes = 00000001)!"}),
              ui_->outputs);
}

// A map without rows makes no request and says so, in each direction's own words.
TEST_F(UiEditTest, AnEmptyMapMakesNoRequest) {
    OpenOnFake(DLGTYPE_ONLINE);
    const DWORD count = std::exchange(ui_->m_dwParamCount, 0);
    EXPECT_EQ(S_FALSE, ui_->FireReadDeviceParameter(0));
    EXPECT_EQ(S_FALSE, ui_->FireWriteDeviceParameter(0));
    ui_->m_dwParamCount = count;
    EXPECT_TRUE(fake_->requests.empty());
    EXPECT_EQ((std::vector<std::string>{"No Parameter in Paramter Map!", "No Parameter Map in Parameter Map!"}),
              ui_->outputs);
}

// Addresses are equal by the first one's type.
TEST_F(UiEditTest, AddressesCompareByValue) {
    EXPECT_EQ(S_OK, ui_->IsAddressEqual(CComVariant(7u, VT_UI4), CComVariant(7u, VT_UI4)));
    EXPECT_EQ(S_FALSE, ui_->IsAddressEqual(CComVariant(7u, VT_UI4), CComVariant(8u, VT_UI4)));
    EXPECT_EQ(S_OK, ui_->IsAddressEqual(CComVariant(u"a"), CComVariant(u"a")));
}

}  // namespace
}  // namespace xt::test
