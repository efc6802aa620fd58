// The module DTM's user interfaces as the frame opens them: the test frame hosts what the DTM asks
// it to open (its function container's SendOpenActiveX), the user-interface classes are served by
// class id, and a test reaches an open user interface's object, its dialog and its items, and runs
// a step on the frame's thread (the user interfaces' home) with what was queued there handled.
#pragma once

#include <cstring>
#include <functional>
#include <string>

#include "platform/controls.h"
#include "platform/dialog.h"
#include "platform/ui_test.h"
#include "prog_id.h"
#include "slotdtm_fixture.h"
#include "xtfdt_activexcontainer.h"

namespace xt::test {

// The frame's user message answers Cancel and No.
inline constexpr const char16_t* kAnswerCancel =
    u"<?xml version=\"1.0\"?><FDT xmlns=\"x-schema:FDTUserMessageSchema.xml\">"
    u"<FDTUserMessageResult resultMessage=\"buttonCancel\"/></FDT>";
inline constexpr const char16_t* kAnswerNo = u"<?xml version=\"1.0\"?><FDT xmlns=\"x-schema:FDTUserMessageSchema.xml\">"
                                             u"<FDTUserMessageResult resultMessage=\"buttonNo\"/></FDT>";

// The class's user type name (the default value of its class id key), as its registration
// writes it: the translation document finds the class's texts by it.
inline void RegisterUserType(const CLSID& clsid, const char* name) {
    LPOLESTR text = nullptr;
    StringFromCLSID(clsid, &text);
    const std::string path = "CLSID\\" + xt::Utf16ToUtf8(std::u16string_view(text));
    CoTaskMemFree(text);
    HKEY key = nullptr;
    RegCreateKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(name), static_cast<DWORD>(std::strlen(name) + 1));
    RegCloseKey(key);
}

// Runs the step on the frame's thread (the user interfaces' home) after what is queued there,
// then what it queued.
inline void OnFramePumped(TestFrame& frame, const std::function<void()>& step) {
    frame.RunOnFrame([&]() -> HRESULT {
        xt::ui::PumpUntilIdle();
        if (step) step();
        xt::ui::PumpUntilIdle();
        return S_OK;
    });
}

class ModuleUiTest : public ModuleDtmTest {
protected:
    void SetUp() override {
        ModuleDtmTest::SetUp();
        Frame().OpenUserInterfaces(true);
        Frame().AddDtm(kModuleTag, Module().Get());
    }
    void TearDown() override {
        // Open user interfaces go before the DTM, as a frame closes them.
        for (const auto& ui : Frame().UserInterfaces()) CloseThroughFrame(ui.invokeId);
        ModuleDtmTest::TearDown();
    }
    // Serves a user-interface class by class id for the rest of the test, and by the ProgID the
    // DTM's function table names for it and with its user type name, as its registration does.
    template <class Ui>
    void Serve(REFCLSID clsid, const char* progId, const char* userType) {
        cookies_.push_back(xt::RegisterProcessClass(clsid, &xt::CreateModuleObject<Ui>));
        RegisterProgId(progId, clsid);
        RegisterUserType(clsid, userType);
    }
    void OnFrame(const std::function<void()>& step) { OnFramePumped(Frame(), step); }
    // Asks the module DTM to have the frame open the function; true when it opened.
    bool OpenByDtm(LONG functionId) {
        VARIANT_BOOL opened = VARIANT_FALSE;
        const HRESULT hr = Module().Ask<IxtFdtActiveXContainer>()->SendOpenActiveX(functionId, &opened);
        return SUCCEEDED(hr) && opened == VARIANT_TRUE;
    }
    // The user interface opened last, its object and dialog; null when none is open.
    template <class Ui>
    Ui* LastOpen(HWND* dialog = nullptr) {
        const auto open = Frame().UserInterfaces();
        if (open.empty() || !open.back().controlWindow) return nullptr;
        if (dialog) *dialog = open.back().controlWindow;
        // The dialog's user data is the composite part of the object that made it.
        auto* composite = reinterpret_cast<typename Ui::Composite*>(
            GetWindowLongPtrA(open.back().controlWindow, DWLP_USER));
        return static_cast<Ui*>(composite);
    }
    // The module DTM configured for the user, then the function opened by it; the user
    // interface's object and dialog, null when it did not open.
    template <class Ui>
    Ui* OpenConfigured(LONG functionId, HWND* dialog, const char16_t* user = kPlanningEngineer) {
        Module().Configured(kModuleDeviceType, user);
        if (!OpenByDtm(functionId)) return nullptr;
        return LastOpen<Ui>(dialog);
    }
    // A single-instance user interface just opened (the only one): its function stays listed
    // disabled while it is open, also after a close the user cancelled (a change stored while
    // communication is set makes the close ask), and is listed enabled again once it has gone.
    template <class Ui>
    void ExpectFunctionHeldWhileOpen(Ui& ui, LONG functionId) {
        EXPECT_FALSE(Dtm().IsFunctionEnabled(functionId));
        const std::u16string invokeId = Frame().UserInterfaces().at(0).invokeId;
        OnFrame([&] {
            ui.SetDTMState(dsCOMMUNICATIONSET);
            ui.m_bStoredToDataSet = true;
        });
        Frame().SetUserMessageAnswer(kAnswerCancel);
        EXPECT_FALSE(CloseThroughFrame(invokeId));
        EXPECT_EQ(1u, Frame().CallsOf("UserDialog").size());
        EXPECT_FALSE(Dtm().IsFunctionEnabled(functionId));
        Frame().SetUserMessageAnswer(kAnswerNo);
        EXPECT_TRUE(CloseThroughFrame(invokeId));
        EXPECT_TRUE(Frame().UserInterfaces().empty());
        EXPECT_TRUE(Dtm().IsFunctionEnabled(functionId));
    }
    // The frame's close of a user interface; true when it agreed.
    bool CloseThroughFrame(const std::u16string& invokeId) {
        VARIANT_BOOL closed = VARIANT_FALSE;
        Frame().RunOnFrame([&] {
            return Frame().Container() ? CloseRequest(invokeId, &closed) : E_FAIL;
        });
        OnFrame(nullptr);
        return closed == VARIANT_TRUE;
    }
    // A click on the dialog's button, and what it caused on the frame's thread.
    void Press(HWND dialog, int id) {
        xt::ui::Click(GetDlgItem(dialog, id));
        OnFrame(nullptr);
    }
    // Types the text into the dialog's item (its old text erased first).
    void Type(HWND dialog, int id, const std::string& text) {
        HWND item = GetDlgItem(dialog, id);
        OnFrame([&] { SetWindowTextA(item, ""); });
        xt::ui::TypeText(item, text);
        OnFrame(nullptr);
    }

    ~ModuleUiTest() override {
        for (DWORD cookie : cookies_) xt::RevokeProcessClass(cookie);
    }

private:
    HRESULT CloseRequest(const std::u16string& invokeId, VARIANT_BOOL* closed) {
        CComPtr<FrameActiveXInterface> frame;
        Frame().Container()->QueryInterface(FrameActiveXInterface::iid, reinterpret_cast<void**>(&frame));
        if (!frame) return E_NOINTERFACE;
        return frame->CloseActiveXControlRequest(CComBSTR(invokeId.c_str()), closed);
    }
    std::vector<DWORD> cookies_;
};

}  // namespace xt::test
