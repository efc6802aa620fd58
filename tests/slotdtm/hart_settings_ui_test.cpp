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
    Ui* Open(const char16_t* user = kPlanningEngineer) { return OpenConfigured<Ui>(Ui::kFunctionId, &dialog_, user); }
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
    // Marks the scan address changed and not applied, as an edit of the user does.
    void ChangeHighest(Ui& ui) {
        OnFrame([&] { ui.m_pParInfo[ui.GetParamIndex(PAR_ID_HighestScanAddress)].m_dwStatus |= PARSTAT_MODIFIED; });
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
    ChangeHighest(*ui);
    Message(*ui, AXMSG_DATASET_LOCK, CComVariant(true));
    EXPECT_EQ((Face{true, true, true, true, true}), Seen());
    // A locked data set takes everything away but the information line.
    Message(*ui, AXMSG_DATASET_LOCK, CComVariant(false));
    EXPECT_EQ((Face{false, false, false, true, true}), Seen());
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
