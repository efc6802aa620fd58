// The module DTM's new-address user interface (function 6), opened through the frame after its
// opener left the device DTM's tag in parameter 1031: the address typed and OK, Cancel, and a
// close through the frame, each as the opener reads the answer back from 1030 and 1032.
#include <gtest/gtest.h>

#include "dtmobjectbase_parameters.h"
#include "module_ui_fixture.h"
#include "ui/getnewaddressfordtmctrl.h"

namespace xt::test {
namespace {

using namespace xt::slotdtm;
using Ui = CGetNewAddressForDtmCtrl;

class NewAddressUi : public ModuleUiTest {
protected:
    void SetUp() override {
        ModuleUiTest::SetUp();
        Serve<Ui>(CLSID_GetNewAddressForDtmCtrl, "OrvelKestro7300.Hart73K1200G_GetAddrForDtm", "GetNewAddressForDtmCtrl Class");
        Module().Configured(kModuleDeviceType);
        // What the opener left: an old answer, and the tag of the device DTM asked about.
        ASSERT_EQ(S_OK, Module().SetParameter(PAR_ID_NewAddressForDtm, CComVariant(LONG{7})));
        ASSERT_EQ(S_OK, Module().SetParameter(PAR_ID_NewAddressCancelled, CComVariant(LONG{0})));
        ASSERT_EQ(S_OK, Module().SetParameter(PAR_ID_DtmTagForNewAddress, CComVariant(u"PT-101")));
    }
    // Opens function 6; its object and dialog.
    Ui* Open() {
        if (!OpenByDtm(6)) return nullptr;
        return LastOpen<Ui>(&dialog_);
    }
    // The answer the opener reads back: 1030 and 1032.
    std::pair<CComVariant, CComVariant> Answer() {
        return {Module().Parameter(PAR_ID_NewAddressForDtm), Module().Parameter(PAR_ID_NewAddressCancelled)};
    }
    // Waits (bounded) until the user interface asked to close and the frame took it down.
    bool ClosedByItself() {
        if (Frame().WaitForEndsOf("CloseActiveXControlRequest", 1) == 0) return false;
        return Frame().UserInterfaces().empty();
    }

    HWND dialog_ = nullptr;
};

TEST_F(NewAddressUi, ItShowsTheTagAndOkWithAnAddressAnswersItAndCloses) {
    Ui* ui = Open();
    ASSERT_TRUE(ui);
    EXPECT_EQ("PT-101", xt::ui::ReadText(GetDlgItem(dialog_, Ui::kTag)));
    EXPECT_TRUE(xt::ui::ReadState(GetDlgItem(dialog_, Ui::kTag)).readOnly);
    // The address edit opens with the hand-over's current address and takes what is typed.
    EXPECT_EQ("7", xt::ui::ReadText(GetDlgItem(dialog_, Ui::kAddress)));
    EXPECT_FALSE(xt::ui::ReadState(GetDlgItem(dialog_, Ui::kAddress)).readOnly);
    Type(dialog_, Ui::kAddress, "12");
    Press(dialog_, Ui::kOk);
    ASSERT_TRUE(ClosedByItself());
    EXPECT_EQ(std::make_pair(CComVariant(LONG{12}), CComVariant(LONG{0})), Answer());
}

TEST_F(NewAddressUi, ItFollowsItsDtmsLanguage) {
    ASSERT_TRUE(Open());
    ASSERT_EQ(std::make_pair(S_OK, VARIANT_TRUE),
              Module().Call([](IDtm* d, VARIANT_BOOL* vb) { return d->SetLanguage(1031, vb); }));
    OnFrame(nullptr);
    EXPECT_EQ("Neue Adresse:", xt::ui::ReadText(GetDlgItem(dialog_, Ui::kAddressLabel)));
    EXPECT_EQ("Abbrechen", xt::ui::ReadText(GetDlgItem(dialog_, Ui::kCancel)));
}

TEST_F(NewAddressUi, CancelAnswersThatNoneWasChosenAndKeepsTheAddress) {
    Ui* ui = Open();
    ASSERT_TRUE(ui);
    Type(dialog_, Ui::kAddress, "12");
    Press(dialog_, Ui::kCancel);
    ASSERT_TRUE(ClosedByItself());
    EXPECT_EQ(std::make_pair(CComVariant(LONG{7}), CComVariant(LONG{1})), Answer());
}

// OK with what is no address writes nothing and keeps the dialog; a close through the frame then,
// or before any button, answers that none was chosen.
TEST_F(NewAddressUi, WithoutAnAcceptedAddressAFramesCloseAnswersThatNoneWasChosen) {
    for (const char* typed : std::initializer_list<const char*>{"64", "", nullptr}) {
        SCOPED_TRACE(typed ? typed : "no button");
        ASSERT_EQ(S_OK, Module().SetParameter(PAR_ID_NewAddressCancelled, CComVariant(LONG{0})));
        Ui* ui = Open();
        ASSERT_TRUE(ui);
        if (typed) {
            Type(dialog_, Ui::kAddress, typed);
            Press(dialog_, Ui::kOk);
            EXPECT_EQ(1u, Frame().UserInterfaces().size());
            EXPECT_EQ(std::make_pair(CComVariant(LONG{7}), CComVariant(LONG{0})), Answer());
            EXPECT_EQ(typed, xt::ui::ReadText(GetDlgItem(dialog_, Ui::kAddress)));
        }
        const auto open = Frame().UserInterfaces();
        ASSERT_EQ(1u, open.size());
        EXPECT_TRUE(CloseThroughFrame(open[0].invokeId));
        EXPECT_TRUE(Frame().UserInterfaces().empty());
        EXPECT_EQ(std::make_pair(CComVariant(LONG{7}), CComVariant(LONG{1})), Answer());
    }
}

}  // namespace
}  // namespace xt::test
