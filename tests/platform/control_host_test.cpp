// Controls hosted by class id in a dialog: the host creates the object in process, activates it
// at its whole client area, answers the control-host query, passes the ambient back colour,
// describes what the control shows, and deactivates and releases it when the dialog goes.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/com_creation.h"
#include "platform/com_object.h"
#include "platform/com_ptr.h"
#include "platform/dialog.h"
#include "platform/inplace.h"
#include "platform/ui_test.h"
#include "platform/variant.h"

namespace {

// The class id as registered. kHostedText below must spell the same id in braces, because the
// dialog item names its class by text; changing only one of them would leave the host empty.
constexpr CLSID kHostedClsid = MakeGuid("9A4E7C1B-2D3F-4B5A-8C6D-7E8F9A0B1C2D");
constexpr const char* kHostedText = "{9A4E7C1B-2D3F-4B5A-8C6D-7E8F9A0B1C2D}";
constexpr const char* kNobodysText = "{1B2C3D4E-5F60-4718-9A2B-3C4D5E6F7081}";

// A hosted control of the test: it records what its host did, reading the ambient back colour
// through the site when told it changed.
class Hosted : public xt::ComClass<IXtInPlaceControl, xt::ui::IXtDescribeSelf> {
public:
    // The log is static because the host creates the control itself and the test holds no pointer
    // to it. Instances share it, so SetUp clears it.
    static std::vector<std::string>& Calls() {
        static std::vector<std::string> calls;
        return calls;
    }
    // Constructions minus destructions. A reference that is not given back keeps this above zero
    // after the dialog has gone.
    static int& Alive() {
        static int alive = 0;
        return alive;
    }
    Hosted() { ++Alive(); }
    ~Hosted() override { --Alive(); }

    HRESULT GetNaturalExtent(LONG* w, LONG* h) override {
        *w = *h = 0;
        return S_OK;
    }
    // Logs the size as right minus left by bottom minus top, then keeps the site, which
    // OnAmbientPropertyChange needs later.
    HRESULT Activate(IXtInPlaceSite* site, HWND parent, const RECT* r) override {
        Calls().push_back("Activate " + std::to_string(r->right - r->left) + "x" + std::to_string(r->bottom - r->top) +
                          (parent ? " in host" : ""));
        site_ = site;
        return S_OK;
    }
    HRESULT SetObjectRect(const RECT* r) override {
        Calls().push_back("SetObjectRect " + std::to_string(r->right - r->left) + "x" + std::to_string(r->bottom - r->top));
        return S_OK;
    }
    HRESULT GetControlWindow(HWND* w) override {
        *w = nullptr;
        return E_UNEXPECTED;
    }
    HRESULT TranslateAccelerator(MSG*) override { return S_FALSE; }
    // Passes the id straight back to the site to fetch the value. With no site, or when the query
    // fails, the logged colour is 0, so the log line has the same form either way.
    HRESULT OnAmbientPropertyChange(DISPID id) override {
        VARIANT colour;
        VariantInit(&colour);
        const HRESULT hr = site_ ? site_->GetAmbientProperty(id, &colour) : E_UNEXPECTED;
        char text[48];
        std::snprintf(text, sizeof text, "Ambient %d 0x%08X", static_cast<int>(id),
                      SUCCEEDED(hr) ? static_cast<unsigned>(colour.lVal) : 0u);
        Calls().push_back(text);
        return S_OK;
    }
    // The site reference is dropped here rather than in the destructor, so that host and control
    // cannot keep each other alive through it.
    HRESULT Deactivate() override {
        Calls().push_back("Deactivate");
        site_.Release();
        return S_OK;
    }
    // Appends, so text already in the caller's string is kept.
    HRESULT DescribeSelf(std::string* text) override {
        *text += " shows: panes 1 2";
        return S_OK;
    }

private:
    CComPtr<IXtInPlaceSite> site_;
};

class ControlHost : public ::testing::Test {
protected:
    void SetUp() override {
        Hosted::Calls().clear();
        xt::ui::RegisterControlHostClass();
        // The class must be registered before Make runs, since the host looks it up while the
        // dialog is being created. The cookie is what TearDown revokes.
        cookie_ = xt::RegisterProcessClass(kHostedClsid, [](IUnknown* outer, REFIID riid, void** out) {
            return xt::ComObject<Hosted>::CreateInstance(outer, riid, out);
        });
    }
    // Each test must have destroyed its dialog by now, or the count is still above zero.
    void TearDown() override {
        xt::RevokeProcessClass(cookie_);
        EXPECT_EQ(0, Hosted::Alive());
    }
    static INT_PTR Proc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }
    // The dialog's single item has id 7 and measures 40 by 16 dialog units, not pixels.
    HWND Make(const char* classText) {
        items_ = {xt::ui::DialogItem{7, classText, "", WS_VISIBLE, 0, 0, 0, 40, 16}};
        const xt::ui::DialogTemplate dialog{WS_VISIBLE, 0, 100, 50, "MS Shell Dlg", 8, "Host", items_};
        return xt::ui::CreateDialogFromTemplate(nullptr, dialog, nullptr, &Proc, 0);
    }
    DWORD cookie_ = 0;
    std::vector<xt::ui::DialogItem> items_;
};

TEST_F(ControlHost, HostsTheClassAndLetsItGoWithTheDialog) {
    HWND dialog = Make(kHostedText);
    ASSERT_TRUE(dialog);
    HWND host = GetDlgItem(dialog, 7);
    const int width = xt::ui::DialogUnitsToPixelsX(40), height = xt::ui::DialogUnitsToPixelsY(16);
    ASSERT_FALSE(Hosted::Calls().empty());
    // Only the first call is compared, so further calls while the dialog opens do not matter.
    EXPECT_EQ("Activate " + std::to_string(width) + "x" + std::to_string(height) + " in host", Hosted::Calls().front());
    EXPECT_EQ(1, Hosted::Alive());

    IUnknown* control = nullptr;
    ASSERT_EQ(S_OK, xt::ui::GetHostedControl(host, &control));
    CComPtr<IXtInPlaceControl> inPlace;
    // GetHostedControl and QueryInterface each hand out a reference. Both are released below;
    // otherwise the control would outlive DestroyWindow and the count would not reach 0.
    EXPECT_EQ(S_OK, control->QueryInterface(IID_IXtInPlaceControl, reinterpret_cast<void**>(&inPlace)));
    control->Release();
    inPlace.Release();
    // The dialog window is not a control host, hence E_FAIL, while a null result pointer is an
    // argument error.
    EXPECT_EQ(E_FAIL, xt::ui::GetHostedControl(dialog, &control));
    EXPECT_EQ(E_INVALIDARG, xt::ui::GetHostedControl(host, nullptr));

    // The ambient back colour: the button face until the dialog sets one.
    Hosted::Calls().clear();
    EXPECT_TRUE(xt::ui::SetHostAmbientBackColor(host, 0x00FF8040));
    EXPECT_FALSE(xt::ui::SetHostAmbientBackColor(dialog, 0));
    // Comparing the whole list also shows that the refused call on the dialog notified no control.
    EXPECT_EQ((std::vector<std::string>{"Ambient -701 0x00FF8040"}), Hosted::Calls());

    MoveWindow(host, 0, 0, 30, 20, FALSE);
    EXPECT_EQ("SetObjectRect 30x20", Hosted::Calls().back());

    const std::string description = xt::ui::DescribeDialog(dialog);
    EXPECT_NE(std::string::npos, description.find(" shows: panes 1 2")) << description;

    Hosted::Calls().clear();
    DestroyWindow(dialog);
    // Exactly one call is expected: the control is deactivated once, with no resize or ambient
    // change on the way out.
    EXPECT_EQ((std::vector<std::string>{"Deactivate"}), Hosted::Calls());
    EXPECT_EQ(0, Hosted::Alive());
}

// A class nobody serves leaves the host empty; the dialog still opens and says so.
TEST_F(ControlHost, AClassNobodyServesLeavesAnEmptyHost) {
    HWND dialog = Make(kNobodysText);
    ASSERT_TRUE(dialog);
    IUnknown* control = nullptr;
    EXPECT_EQ(E_FAIL, xt::ui::GetHostedControl(GetDlgItem(dialog, 7), &control));
    EXPECT_NE(std::string::npos, xt::ui::DescribeDialog(dialog).find("nothing hosted")) << xt::ui::DescribeDialog(dialog);
    DestroyWindow(dialog);
}

}  // namespace
