// The module DTM's HART settings (function 1), opened through the frame: what may be changed in
// which DTM state, data-set lock and user level, the information line, and function 1 listed
// disabled for as long as the user interface stays open.
#include <gtest/gtest.h>

#include "dtmobjectbase_parameters.h"
#include "module_ui_fixture.h"
#include "ui/hartsettingsctrl.h"

namespace xt::test {
namespace {

using namespace xt::slotdtm;
using Ui = CHartSettingsCtrl;

class HartSettingsUi : public ModuleUiTest {
protected:
    void SetUp() override {
        ModuleUiTest::SetUp();
        Serve<Ui>(CLSID_HartSettings, "OrvelKestro7300.OrvelHartDTM_HartSettings", "HartSettingsCtrl Class");
    }
    // Opens the settings of the module at 205 (expansion unit 2, slot 5).
    Ui* Open(const char16_t* user = kPlanningEngineer) {
        Module().Configured(kModuleDeviceType, user);
        EXPECT_EQ(S_OK, Module().SetParameter(PAR_ID_Expansion, CComVariant(BYTE{2})));
        EXPECT_EQ(S_OK, Module().SetParameter(PAR_ID_Slot, CComVariant(BYTE{5})));
        if (!OpenByDtm(Ui::kFunctionId)) return nullptr;
        return LastOpen<Ui>(&dialog_);
    }
    std::string Text(int id) { return xt::ui::ReadText(GetDlgItem(dialog_, id)); }
    bool Invalid(Ui& ui) {
        bool invalid = false;
        OnFrame([&] {
            invalid = ui.m_pParInfo[ui.GetParamIndex(PAR_ID_HighestScanAddress)].m_dwStatus & PARSTAT_INVALID;
        });
        return invalid;
    }
    // Enabled, and shown (its own style: the frame's window stays hidden on this platform), in
    // the order: scan address, OK, Apply, information icon and line.
    struct Face {
        bool highest, ok, apply, icon, line;
        bool operator==(const Face&) const = default;
    };
    Face Seen() {
        auto enabled = [&](int id) { return xt::ui::ReadState(GetDlgItem(dialog_, id)).enabled; };
        auto shown = [&](int id) { return (GetWindowLongPtrA(GetDlgItem(dialog_, id), GWL_STYLE) & WS_VISIBLE) != 0; };
        return {enabled(Ui::kHighest), enabled(Ui::kOk), enabled(Ui::kApply), shown(Ui::kInfoIcon),
                shown(Ui::kInfoLine)};
    }
    void Message(Ui& ui, DWORD id, const CComVariant& data) {
        OnFrame([&] { ui.ActiveXMessage(CComVariant(id, VT_UI4), data); });
    }

    HWND dialog_ = nullptr;
};

TEST_F(HartSettingsUi, ConfiguredTheScanAddressAndOkAreEnabledAndApplyOnlyAfterAChange) {
    Ui* ui = Open();
    ASSERT_TRUE(ui);
    EXPECT_TRUE(SendDlgItemMessageA(dialog_, Ui::kInfoIcon, STM_GETIMAGE, IMAGE_ICON, 0));  // icon 231
    EXPECT_EQ((Face{true, true, false, true, true}), Seen());
    Type(dialog_, Ui::kHighest, "17");
    EXPECT_EQ((Face{true, true, true, true, true}), Seen());
    Message(*ui, AXMSG_DATASET_LOCK, CComVariant(true));
    EXPECT_EQ((Face{true, true, true, true, true}), Seen());
    // A locked data set takes everything away but the information line.
    Message(*ui, AXMSG_DATASET_LOCK, CComVariant(false));
    EXPECT_EQ((Face{false, false, false, true, true}), Seen());
}

// Unit and slot are shown as the module's position and are set elsewhere: they take no input.
TEST_F(HartSettingsUi, UnitAndSlotShowTheModulesPositionAndTakeNoInput) {
    ASSERT_TRUE(Open());
    EXPECT_EQ("Expansion Unit 2", Text(Ui::kUnit));
    EXPECT_EQ("5", Text(Ui::kSlot));
    for (int id : {Ui::kUnit, Ui::kSlot}) {
        SCOPED_TRACE(id);
        EXPECT_TRUE(xt::ui::ReadState(GetDlgItem(dialog_, id)).readOnly);
        xt::ui::TypeText(GetDlgItem(dialog_, id), "3");
        OnFrame(nullptr);
    }
    EXPECT_EQ("Expansion Unit 2", Text(Ui::kUnit));
    EXPECT_EQ("5", Text(Ui::kSlot));
    EXPECT_EQ(CComVariant(BYTE{2}), Module().Parameter(PAR_ID_Expansion));
    EXPECT_EQ(CComVariant(BYTE{5}), Module().Parameter(PAR_ID_Slot));
}

// What is typed as the highest scan address: 64 is marked invalid and neither Apply nor OK
// stores it; 17 applied becomes the DTM's value.
TEST_F(HartSettingsUi, ATypedScanAddressIsStoredOnlyWhenValid) {
    Ui* ui = Open();
    ASSERT_TRUE(ui);
    const CComVariant before = Module().Parameter(PAR_ID_HighestScanAddress);
    Type(dialog_, Ui::kHighest, "64");
    EXPECT_TRUE(Invalid(*ui));
    Press(dialog_, Ui::kApply);
    Press(dialog_, Ui::kOk);
    EXPECT_EQ(before, Module().Parameter(PAR_ID_HighestScanAddress));
    EXPECT_EQ(1u, Frame().UserInterfaces().size());
    Type(dialog_, Ui::kHighest, "17");
    EXPECT_FALSE(Invalid(*ui));
    Press(dialog_, Ui::kApply);
    EXPECT_EQ(CComVariant(BYTE{17}), Module().Parameter(PAR_ID_HighestScanAddress));
    EXPECT_FALSE(xt::ui::ReadState(GetDlgItem(dialog_, Ui::kApply)).enabled);
}

TEST_F(HartSettingsUi, WithCommunicationSetNothingCanBeChangedAndTheLineIsHidden) {
    Ui* ui = Open();
    ASSERT_TRUE(ui);
    for (EDtmState state : {dsCOMMUNICATIONSET, dsGOINGONLINE, dsGOINGOFFLINE, dsONLINE, dsCONFIGURED}) {
        SCOPED_TRACE(state);
        OnFrame([&] { ui->SetDTMState(state); });
        const bool configured = state == dsCONFIGURED;
        EXPECT_EQ((Face{configured, configured, false, configured, configured}), Seen());
    }
}

TEST_F(HartSettingsUi, ItFollowsItsDtmsLanguage) {
    ASSERT_TRUE(Open());
    ASSERT_EQ(std::make_pair(S_OK, VARIANT_TRUE),
              Module().Call([](IDtm* d, VARIANT_BOOL* vb) { return d->SetLanguage(1031, vb); }));
    OnFrame(nullptr);
    EXPECT_EQ("H\xF6" "chste Suchadresse:", xt::ui::ReadText(GetDlgItem(dialog_, Ui::kHighestLabel)));
    EXPECT_EQ("\xDC" "bernehmen", xt::ui::ReadText(GetDlgItem(dialog_, Ui::kApply)));
}

TEST_F(HartSettingsUi, AnObserverSeesEverythingDisabledWithTheLineShown) {
    ASSERT_TRUE(Open(kObserver));
    EXPECT_EQ((Face{false, false, false, true, true}), Seen());
}

// Function 1 stays disabled while the settings are open, also after a close the user cancelled,
// and is enabled again once they have gone.
TEST_F(HartSettingsUi, FunctionOneIsListedDisabledUntilTheSettingsHaveGone) {
    EXPECT_TRUE(Dtm().IsFunctionEnabled(Ui::kFunctionId));
    Ui* ui = Open();
    ASSERT_TRUE(ui);
    ExpectFunctionHeldWhileOpen(*ui, Ui::kFunctionId);
}

}  // namespace
}  // namespace xt::test
