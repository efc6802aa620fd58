// The frame's stand-in of the toolkit's status bar: served by class id while a frame runs, hosted
// by a dialog item of that class id, it keeps what the user interface hands it and shows it in
// the dialog's description.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framehost/frame_host.h"
#include "platform/ccombstr.h"
#include "platform/com_object.h"
#include "platform/dialog.h"
#include "platform/inplace.h"
#include "platform/ui_test.h"
#include "xtfdt_displaycontrolinterfaces.h"

namespace {

constexpr int kBarId = 30;

// The translation the user interface hands its status bar; the stand-in only keeps it.
class Translation : public xt::ComClass<xt::Dual<IxtFdtTranslation>> {
public:
    HRESULT TranslateString(BSTR, BSTR*, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT GetSupportedLanguageCount(LONG*) override { return E_NOTIMPL; }
    HRESULT GetSupportedLanguageByIndex(LONG, DWORD*) override { return E_NOTIMPL; }
    HRESULT SelectLanguage(DWORD, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT SetLanguageDocument(BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT ValidatePath(BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }
};

class StatusBarStandIn : public ::testing::Test {
protected:
    static INT_PTR Proc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }
    // A dialog of the test with a label and a status bar hosted by class id.
    HWND MakeDialog() {
        xt::ui::RegisterControlHostClass();
        items_ = {xt::ui::DialogItem{10, "Static", "Device", WS_VISIBLE, 0, 4, 4, 60, 10},
                  xt::ui::DialogItem{kBarId, "{0B53A1FA-A4F0-41E2-87CA-D310C439F236}", "", WS_VISIBLE, 0, 0, 80, 200, 12}};
        const xt::ui::DialogTemplate dialog{WS_VISIBLE, 0, 200, 92, "MS Shell Dlg", 8, "Status", items_};
        return xt::ui::CreateDialogFromTemplate(nullptr, dialog, nullptr, &Proc, 0);
    }
    static CComPtr<DisplayControlInterface> Bar(HWND dialog) {
        CComPtr<IUnknown> hosted;
        CComPtr<DisplayControlInterface> bar;
        if (SUCCEEDED(xt::ui::GetHostedControl(GetDlgItem(dialog, kBarId), &hosted)))
            hosted->QueryInterface(DisplayControlInterface::iid, reinterpret_cast<void**>(&bar));
        return bar;
    }
    // The status bar's line of the dialog's description.
    static std::string BarLine(HWND dialog) {
        const std::string all = xt::ui::DescribeDialog(dialog);
        const size_t at = all.find(" status bar [");
        if (at == std::string::npos) return all;
        return all.substr(at, all.find('\n', at) - at);
    }
    std::vector<xt::ui::DialogItem> items_;
};

TEST_F(StatusBarStandIn, KeepsPanesStatesSwitchesAndTranslationAndDescribesThem) {
    xt::frame::FrameHost host(u"", [](const std::string&) {});
    HWND dialog = MakeDialog();
    ASSERT_TRUE(dialog);
    CComPtr<DisplayControlInterface> bar = Bar(dialog);
    ASSERT_TRUE(bar);
    EXPECT_EQ(" status bar []", BarLine(dialog));

    // It lives in the host window, as a control activated in place does.
    CComPtr<IXtInPlaceControl> inPlace;
    ASSERT_EQ(S_OK, bar->QueryInterface(IID_IXtInPlaceControl, reinterpret_cast<void**>(&inPlace)));
    HWND window = nullptr;
    ASSERT_EQ(S_OK, inPlace->GetControlWindow(&window));
    EXPECT_EQ(GetDlgItem(dialog, kBarId), GetParent(window));

    // A pane shows the name of the state its user interface defined for its value.
    EXPECT_EQ(S_OK, bar->CreatePane(1024, 0x10));
    EXPECT_EQ(S_OK, bar->DefineState(1024, 12345, 5, 6, CComBSTR(u"scanning"), CComBSTR(u"scan active")));
    EXPECT_EQ(S_OK, bar->DefineState(1024, 0, 3, 4, CComBSTR(u""), CComBSTR(u"")));
    EXPECT_EQ(S_OK, bar->SetPaneValue(1024, 12345));
    EXPECT_EQ(S_OK, bar->SetPaneLayout(1024, 40, 20, 80));
    EXPECT_EQ(E_INVALIDARG, bar->SetPaneLayout(1024, 40, 81, 80));
    // A value the user interface sets before (or without) creating its pane is kept as well; the
    // value and user-level panes show only while they are switched on.
    EXPECT_EQ(S_OK, bar->SetPaneValue(0x200, 4));
    EXPECT_EQ(S_OK, bar->SetPaneValue(0x100, 9));
    EXPECT_EQ(S_OK, bar->EnableValuePane(0x100));
    EXPECT_EQ(S_OK, bar->EnableThirdFeature(0x400));
    xt::ComObject<Translation>* translation = nullptr;
    ASSERT_EQ(S_OK, xt::ComObject<Translation>::CreateInstance(&translation));
    EXPECT_EQ(S_OK, bar->SetTranslation(translation));
    EXPECT_EQ(" status bar [value 9 | scanning (tip: scan active)]", BarLine(dialog));

    // A state defined again replaces its texts; a state with an empty name shows nothing; the
    // switches go off and on again.
    EXPECT_EQ(S_OK, bar->DefineState(1024, 12345, 5, 6, CComBSTR(u"busy"), CComBSTR(u"tip")));
    EXPECT_EQ(S_OK, bar->EnableValuePane(0));
    EXPECT_EQ(S_OK, bar->EnableUserLevelPane(0x200));
    EXPECT_EQ(S_OK, bar->SetTranslation(nullptr));
    EXPECT_EQ(" status bar [maintenance | busy (tip: tip)]", BarLine(dialog));
    EXPECT_EQ(S_OK, bar->SetPaneValue(1024, 0));
    EXPECT_EQ(" status bar [maintenance]", BarLine(dialog));
    translation->Release();

    bar.Release();
    inPlace.Release();
    DestroyWindow(dialog);
    EXPECT_FALSE(IsWindow(window));
}

// The panes the user-interface framework sets show the bar's own texts (none for the usual case
// of a pane); a value of another pane without a state of its user interface shows as its number.
TEST_F(StatusBarStandIn, ShowsTheFrameworkPanesAsAPersonReadsThem) {
    xt::frame::FrameHost host(u"", [](const std::string&) {});
    HWND dialog = MakeDialog();
    ASSERT_TRUE(dialog);
    CComPtr<DisplayControlInterface> bar = Bar(dialog);
    ASSERT_TRUE(bar);
    EXPECT_EQ(S_OK, bar->EnableUserLevelPane(0x200));
    EXPECT_EQ(S_OK, bar->EnableValuePane(0x100));
    const struct {
        LONG pane, value;
        const char* shown;
    } cases[] = {
        {1, 1, "going online"},
        {1, 2, "online"},
        {1, 3, "going offline"},
        {1, 4, "offline"},
        {2, 1, "values read cyclically"},
        {2, 2, ""},
        {3, 1, "offline dialog"},
        {3, 2, "offline dialog, read only"},
        {3, 4, "online dialog"},
        {3, 8, "online dialog, read only"},
        {3, 5, "mixed dialog"},
        {3, 10, "mixed dialog, read only"},
        {3, 11, "dialog of no kind"},
        {4, 0, "data set default"},
        {4, 1, "data set changed"},
        {4, 2, "data set changed, invalid"},
        {4, 3, "all data loaded"},
        {5, 1, "yes"},
        {5, 2, "no"},
        {6, 1, "stored on leaving a field"},
        {6, 2, ""},
        {0x100, 17, "value 17"},
        {0x200, 1, "observer"},
        {0x200, 2, "operator"},
        {0x200, 8, "planning engineer"},
        {0x200, 16, "user level 16"},
        {1, 9, "9"},
        {77, 3, "3"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(S_OK, bar->SetPaneValue(c.pane, c.value));
        EXPECT_EQ(std::string(" status bar [") + c.shown + "]", BarLine(dialog)) << c.pane << " = " << c.value;
        EXPECT_EQ(S_OK, bar->DefineState(c.pane, c.value, 0, 0, CComBSTR(u""), CComBSTR(u"")));  // shows nothing
    }
    EXPECT_EQ(" status bar []", BarLine(dialog));
    bar.Release();
    DestroyWindow(dialog);
}

TEST_F(StatusBarStandIn, IsServedOnlyWhileAFrameRuns) {
    {
        xt::frame::FrameHost host(u"", [](const std::string&) {});
        HWND dialog = MakeDialog();
        ASSERT_TRUE(dialog);
        EXPECT_TRUE(Bar(dialog));
        DestroyWindow(dialog);
    }
    HWND dialog = MakeDialog();
    ASSERT_TRUE(dialog);
    EXPECT_FALSE(Bar(dialog));
    EXPECT_EQ(std::string::npos, xt::ui::DescribeDialog(dialog).find("status bar")) << xt::ui::DescribeDialog(dialog);
    DestroyWindow(dialog);
}

}  // namespace
