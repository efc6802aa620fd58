// The frame's stand-in of the toolkit's header display control: served by class id while a frame
// runs, hosted by a dialog item of that class id, it takes the parameter handler, the owner and
// the language, keeps the parameters added to it with their values and statuses, and shows them
// in the dialog's description.
#include <gtest/gtest.h>

#include <string>

#include "framehost/frame_host.h"
#include "param_test_owner.h"
#include "platform/ccombstr.h"
#include "platform/ccomvariant.h"
#include "platform/dialog.h"
#include "platform/inplace.h"
#include "platform/ui_test.h"
#include "xtfdt_displaycontrolinterfaces.h"
#include "xtfdt_translationinterfaces.h"

namespace {

constexpr int kHeaderId = 40;

class HeaderStandIn : public ::testing::Test {
protected:
    // Returning FALSE leaves the messages to the dialog's default handling.
    static INT_PTR Proc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }
    // The control host class is registered before the dialog is created, because the item names a
    // class id instead of an ordinary window class. The item list is a member, so it lasts as long
    // as the fixture.
    HWND MakeDialog() {
        xt::ui::RegisterControlHostClass();
        items_ = {xt::ui::DialogItem{kHeaderId, "{793DE791-E17D-47C1-8D08-88CA6F8E168D}", "", WS_VISIBLE, 0, 0, 0, 200, 24}};
        const xt::ui::DialogTemplate dialog{WS_VISIBLE, 0, 200, 92, "MS Shell Dlg", 8, "Header", items_};
        return xt::ui::CreateDialogFromTemplate(nullptr, dialog, nullptr, &Proc, 0);
    }
    // Gives an empty pointer when the item hosts no control or the control lacks the interface, so
    // a test can use the result as a condition. The result holds its own reference; the one in
    // hosted ends with the function.
    static CComPtr<ParamGroupDisplayInterface> Header(HWND dialog) {
        CComPtr<IUnknown> hosted;
        CComPtr<ParamGroupDisplayInterface> header;
        if (SUCCEEDED(xt::ui::GetHostedControl(GetDlgItem(dialog, kHeaderId), &hosted)))
            hosted->QueryInterface(ParamGroupDisplayInterface::iid, reinterpret_cast<void**>(&header));
        return header;
    }
    // Cuts the text from " header" to the end of its line; if no newline follows, substr limits
    // the length to what is left. Without a header the whole description comes back, so a failed
    // comparison shows what the dialog held.
    static std::string HeaderLine(HWND dialog) {
        const std::string all = xt::ui::DescribeDialog(dialog);
        const size_t at = all.find(" header");
        if (at == std::string::npos) return all;
        return all.substr(at, all.find('\n', at) - at);
    }
    std::vector<xt::ui::DialogItem> items_;
};

TEST_F(HeaderStandIn, ShowsAndDescribesTheParametersAddedToIt) {
    xt::frame::FrameHost host(u"", [](const std::string&) {});
    HWND dialog = MakeDialog();
    ASSERT_TRUE(dialog);
    CComPtr<ParamGroupDisplayInterface> header = Header(dialog);
    ASSERT_TRUE(header);
    EXPECT_EQ(" header, not attached", HeaderLine(dialog));

    auto owner = xt::test::TestParamOwner::Create();
    CComPtr<IxtFdtParameterHandler4> handler;
    ASSERT_EQ(S_OK, owner->QueryInterface(IxtFdtParameterHandler4::iid, reinterpret_cast<void**>(&handler)));
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(S_OK, header->AttachParameterHandler(nullptr, &ok));
    // A null handler is refused through the out parameter while the HRESULT stays S_OK, so a
    // caller has to check both.
    EXPECT_EQ(VARIANT_FALSE, ok);
    ASSERT_EQ(S_OK, header->AttachParameterHandler(handler, &ok));
    EXPECT_EQ(VARIANT_TRUE, ok);
    ASSERT_EQ(S_OK, header->SetOwner(6091, owner->InnerUnknown(), &ok));
    EXPECT_EQ(VARIANT_TRUE, ok);
    ASSERT_EQ(S_OK, header->AddParameter(1000, CComBSTR(u"DeviceName"), CComBSTR(u"%s"), &ok));
    ASSERT_EQ(S_OK, header->AddParameter(1001, CComBSTR(u"DeviceType"), CComBSTR(u"Type %s"), &ok));
    ASSERT_EQ(S_OK, header->AddParameter(1002, CComBSTR(u"Slot"), CComBSTR(u"%s"), &ok));
    CComPtr<IxtFdtTranslationEvent> translation;
    ASSERT_EQ(S_OK, header->QueryInterface(IxtFdtTranslationEvent::iid, reinterpret_cast<void**>(&translation)));
    EXPECT_EQ(S_OK, translation->OnLanguageChanged(1031));

    EXPECT_EQ(S_OK, header->ShowValue(1000, CComVariant(u"Kestro 7300")));
    EXPECT_EQ(S_OK, header->ShowValue(1001, CComVariant(u"HART 73K-1200G")));
    EXPECT_EQ(S_OK, header->ShowValue(1002, CComVariant(12u, VT_UI4)));  // a format that does not fit: its own text
    // Id 1003 was never added, so there is no parameter to take the value.
    EXPECT_EQ(E_INVALIDARG, header->ShowValue(1003, CComVariant(1)));
    EXPECT_EQ(S_OK, header->ShowStatus(1001, 0x71));
    ASSERT_EQ(S_OK, header->SelectParameter(1, CComVariant(1000u, VT_UI4), &ok));
    EXPECT_EQ(VARIANT_TRUE, ok);
    // Parameters appear in the order they were added, each value put through its format: "HART
    // 73K-1200G" with "Type %s" reads "Type HART 73K-1200G".
    EXPECT_EQ(" header of 6091, language 1031: DeviceName = \"Kestro 7300\" [selected]; "
              "DeviceType = \"Type HART 73K-1200G\" (status 0x71); Slot = \"12\"",
              HeaderLine(dialog));
    CComVariant value;
    ASSERT_EQ(S_OK, header->ReadValue(1001, &value));
    // The value comes back as it was given to ShowValue, without the "Type " that the format adds
    // for display.
    EXPECT_EQ(u"HART 73K-1200G", std::u16string(value.bstrVal));

    // Released, it lets the handler go and shows nothing.
    ASSERT_EQ(S_OK, header->ReleaseResources(&ok));
    EXPECT_EQ(VARIANT_TRUE, ok);
    // The language outlasts the release, while the owner and the parameters are gone from the
    // line.
    EXPECT_EQ(" header, not attached, language 1031", HeaderLine(dialog));
    header.Release();
    translation.Release();
    DestroyWindow(dialog);
}

TEST_F(HeaderStandIn, IsServedOnlyWhileAFrameRuns) {
    {
        xt::frame::FrameHost host(u"", [](const std::string&) {});
        HWND dialog = MakeDialog();
        ASSERT_TRUE(dialog);
        EXPECT_TRUE(Header(dialog));
        DestroyWindow(dialog);
    }
    HWND dialog = MakeDialog();
    ASSERT_TRUE(dialog);
    // The dialog itself is still created once the host's scope has ended; what is missing is the
    // control behind the class id.
    EXPECT_FALSE(Header(dialog));
    DestroyWindow(dialog);
}

}  // namespace
