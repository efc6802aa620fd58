// The controller configuration's release as the frame asks for it: function 1 of the DTM is
// listed enabled again only when the release was agreed. A user who answers Cancel to the
// question about the stored changes keeps the configuration open, and no second one may open
// beside it.
#include "busdtm_fixture.h"
#include "configctrl.h"
#include "platform/ui_test.h"
#include "xtfdt_activexcontainer.h"

namespace xt::test {
namespace {

std::u16string Answer(const char16_t* button) {
    return std::u16string(
               u"<?xml version=\"1.0\"?><FDT xmlns=\"x-schema:FDTUserMessageSchema.xml\">"
               u"<FDTUserMessageResult resultMessage=\"") +
           button + u"\"/></FDT>";
}

class ConfigUiRelease : public BusDtmTest {
protected:
    void SetUp() override {
        BusDtmTest::SetUp();
        served_ =
            xt::RegisterProcessClass(busdtm::CLSID_ConfigCtrl, &xt::CreateModuleObject<busdtm::COrvelNexConfigCtrl>);
        // The DTM names its user interface by ProgID, as the registration writes it.
        HKEY key = nullptr;
        RegCreateKeyExA(HKEY_CLASSES_ROOT, "OrvelKestro7300.BusDTM_ConfigCtrl\\CLSID", 0, nullptr, 0, KEY_ALL_ACCESS,
                        nullptr, &key, nullptr);
        const char kClsid[] = "{C5CE35AD-5AB6-4B9F-862A-5525DD65DD5A}";
        RegSetValueExA(key, "", 0, REG_SZ, reinterpret_cast<const BYTE*>(kClsid), sizeof kClsid);
        RegCloseKey(key);
        Frame().AddDtm(kBusDtmTag, dtm_);
        Frame().OpenUserInterfaces(true);
    }
    void TearDown() override {
        BusDtmTest::TearDown();
        xt::RevokeProcessClass(served_);
    }
    bool FunctionEnabled(int functionId) {
        CComPtr<IDtm> idtm = Ask<IDtm>();
        CComBSTR list;
        Frame().RunOnFrame([&] {
            return idtm->GetFunctions(
                CComBSTR(u"<?xml version=\"1.0\" ?><FDT xmlns=\"x-schema:FDTOperationPhaseSchema.xml\""
                         u" operationPhase=\"notSupported\"/>"),
                &list);
        });
        const std::u16string text(list.View());
        const std::string n = std::to_string(functionId);
        const std::size_t at = text.find(u"functionId=\"" + std::u16string(n.begin(), n.end()) + u"\"");
        const std::size_t enabled = at == std::u16string::npos ? at : text.find(u"enabled=\"", at);
        return enabled != std::u16string::npos && text.substr(enabled + 9, 1) == u"1";
    }
    // Has the DTM ask the frame to close the user interface; whether it went.
    bool AskToClose(const std::u16string& invokeId) {
        CComPtr<IxtFdtActiveXContainer> container = Ask<IxtFdtActiveXContainer>();
        VARIANT_BOOL closed = VARIANT_FALSE;
        container->SendCloseActiveX(CComBSTR(invokeId.c_str()), &closed);
        Frame().RunOnFrame([] {
            xt::ui::PumpUntilIdle();
            return S_OK;
        });
        return closed != VARIANT_FALSE;
    }
    DWORD served_ = 0;
};

TEST_F(ConfigUiRelease, AReleaseTheUserCancelledKeepsFunctionOneDisabled) {
    Configure();
    CComPtr<IxtFdtActiveXContainer> container = Ask<IxtFdtActiveXContainer>();
    VARIANT_BOOL opened = VARIANT_FALSE;
    ASSERT_EQ(container->SendOpenActiveX(1, &opened), S_OK);
    ASSERT_TRUE(opened);
    ASSERT_EQ(Frame().UserInterfaces().size(), 1u);
    const xt::frame::OpenUserInterface ui = Frame().UserInterfaces().front();
    EXPECT_FALSE(FunctionEnabled(1));
    // A changed time-out applied in the configured state: the data set holds a change.
    Frame().RunOnFrame([&] {
        HWND timeout = GetDlgItem(ui.controlWindow, busdtm::IDC_EDIT_Timeout);
        SetFocus(timeout);
        SendMessageA(timeout, EM_SETSEL, 0, -1);
        xt::ui::TypeText(timeout, "6000");
        xt::ui::PumpUntilIdle();
        xt::ui::Click(GetDlgItem(ui.controlWindow, busdtm::IDC_BtnApply));
        xt::ui::PumpUntilIdle();
        return S_OK;
    });
    CComVariant timeout;
    Ask<IxtFdtParameterHandler4>()->GetParameterValue(CComVariant(busdtm::PAR_ID_Timeout, VT_UI4), &timeout);
    ASSERT_EQ(timeout.ulVal, 6000u);
    ASSERT_EQ(std::make_pair(S_OK, VARIANT_TRUE), SetCommunication());
    // The DTM given its communication goes on to online: past the configured state either way.
    ASSERT_TRUE(WaitForState(dsONLINE));
    Frame().SetUserMessageAnswer(Answer(u"buttonCancel"));
    EXPECT_FALSE(AskToClose(ui.invokeId));
    EXPECT_EQ(Frame().UserInterfaces().size(), 1u);
    EXPECT_FALSE(FunctionEnabled(1)) << "function 1 is enabled beside the configuration still open";
    Frame().SetUserMessageAnswer(Answer(u"buttonNo"));
    EXPECT_TRUE(AskToClose(ui.invokeId));
    EXPECT_TRUE(FunctionEnabled(1));
}

}  // namespace
}  // namespace xt::test
