// The module DTM's address dialogs as a frame opens them: the module DTM online on the simulated
// controller with device DTMs below its first HART channel, the dialogs' classes served in
// process, and the frame hosting what the DTM opens. A test reads and changes the dialog's
// controls and gives it the commands a person gives, all on the frame's thread, where the
// dialog lives.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "hart_children_fixture.h"
#include "platform/com_creation.h"
#include "platform/dialog.h"
#include "platform/guid_text.h"
#include "prog_id.h"
#include "ui/setdevanddtmaddrctrl.h"
#include "ui/setdevdtmaddrctrl.h"
#include "ui/setslaveaddrctrl.h"
#include "xtfdt_activexcontainer.h"

namespace xt::test {

// The object a user-interface class made last (the frame holds it; the test only looks).
template <class T>
T*& LatestOf() {
    static T* latest = nullptr;
    return latest;
}
template <class T>
HRESULT RecordingCreator(IUnknown* outer, REFIID riid, void** object) {
    const HRESULT hr = xt::CreateModuleObject<T>(outer, riid, object);
    if (FAILED(hr)) return hr;
    CComPtr<slotdtm::INoSpecialInterface> own;
    static_cast<IUnknown*>(*object)->QueryInterface(slotdtm::INoSpecialInterface::iid, reinterpret_cast<void**>(&own));
    LatestOf<T>() = static_cast<T*>(own.p);
    return hr;
}

class AddressDialogTest : public HartChildrenOnBus {
protected:
    void SetUp() override {
        HartChildrenOnBus::SetUp();
        Serve<slotdtm::CSetSlaveAddrCtrl>(slotdtm::CLSID_SetSlaveAddrCtrl,
                                          "OrvelKestro7300.Hart73K1200G_SetSlaveAddrCtrl",
                                          "SetSlaveAddrCtrl Class");
        Serve<slotdtm::CSetDevDtmAddrCtrl>(slotdtm::CLSID_SetDevDtmAddrCtrl,
                                           "OrvelKestro7300.Hart73K1200G_SetDevDtmAddrCtrl",
                                           "SetDevDtmAddrCtrl Class");
        Serve<slotdtm::CSetDevAndDtmAddrCtrl>(slotdtm::CLSID_SetDevAndDtmAddrCtrl,
                                              "OrvelKestro7300.Hart73K1200G_SetDevAndDtmAddr",
                                              "SetDevAndDtmAddrCtrl Class");
        Frame().AddDtm(kModuleTag, Module().Get());
        Frame().OpenUserInterfaces(true);
    }
    void TearDown() override {
        HartChildrenOnBus::TearDown();
        for (DWORD cookie : served_) xt::RevokeProcessClass(cookie);
        LatestOf<slotdtm::CSetSlaveAddrCtrl>() = nullptr;
        LatestOf<slotdtm::CSetDevDtmAddrCtrl>() = nullptr;
        LatestOf<slotdtm::CSetDevAndDtmAddrCtrl>() = nullptr;
    }
    // Serves the class in process; the frame finds it by the ProgID the DTM's function table
    // names.
    template <class T>
    void Serve(const CLSID& clsid, const char* progId, const char* userType) {
        served_.push_back(xt::RegisterProcessClass(clsid, &RecordingCreator<T>));
        RegisterProgId(progId, clsid);
        // The translation finds the class's texts by its registered user type name.
        HKEY key = nullptr;
        ASSERT_EQ(ERROR_SUCCESS,
                  RegCreateKeyA(HKEY_CLASSES_ROOT, ("CLSID\\{" + xt::FormatGuid(clsid) + "}").c_str(), &key));
        RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(userType),
                       static_cast<DWORD>(std::strlen(userType) + 1));
        RegCloseKey(key);
    }

    // Opens the module DTM's function as its own user interfaces do; the object it opened.
    template <class T>
    T* Open(LONG functionId) {
        EXPECT_TRUE(TryOpen<T>(functionId));
        return LatestOf<T>();
    }
    template <class T>
    bool TryOpen(LONG functionId) {
        LatestOf<T>() = nullptr;
        CComPtr<IxtFdtActiveXContainer> container = Module().Ask<IxtFdtActiveXContainer>();
        VARIANT_BOOL opened = VARIANT_FALSE;
        EXPECT_EQ(S_OK, Frame().RunOnFrame([&] { return container->SendOpenActiveX(functionId, &opened); }));
        return opened != VARIANT_FALSE;
    }
    // Whether the frame still holds a user interface open, once what was posted to it has run.
    bool AnyOpen() {
        Frame().RunPosted();
        return !Frame().UserInterfaces().empty();
    }
    // Whether the frame let every user interface go within a bound: a close travels from the
    // dialog through its DTM to the frame.
    bool AllClosed() {
        const ULONGLONG deadline = GetTickCount64() + kWaitBoundMs;
        while (AnyOpen()) {
            if (GetTickCount64() >= deadline) return false;
            Frame().WaitForCalls(Frame().Calls().size() + 1, 20);
        }
        return true;
    }
    // The channel's name, as the device list names it to the dialogs.
    CComBSTR ChannelName() {
        CComBSTR name;
        EXPECT_EQ(S_OK, Hart()->GetChannelName(&name.m_str));
        return name;
    }
    // Tag and address of the device DTM "DEV_A" as its channel keeps them.
    std::pair<std::u16string, int> ChildInfo() {
        CComBSTR tag;
        BYTE address = 0xFF;
        EXPECT_EQ(S_OK, Hart()->GetChildDtmInfoBySysTag(CComBSTR(u"DEV_A"), &tag.m_str, &address));
        return {Text(tag), address};
    }
    // Runs the step on the frame thread.
    void OnFrame(const std::function<void()>& step) {
        Frame().RunOnFrame([&] {
            step();
            return S_OK;
        });
    }
    // A dialog item's text and states.
    template <class T>
    std::string ItemText(T* ui, int id) {
        std::string text;
        OnFrame([&] {
            char buffer[256] = {};
            GetDlgItemTextA(ui->DialogWindow(), id, buffer, sizeof buffer);
            text = buffer;
        });
        return text;
    }
    template <class T>
    bool Enabled(T* ui, int id) {
        bool enabled = false;
        OnFrame([&] { enabled = IsWindowEnabled(GetDlgItem(ui->DialogWindow(), id)) != FALSE; });
        return enabled;
    }
    // Whether the item itself is shown (the frame's headless window around it never is).
    template <class T>
    bool Visible(T* ui, int id) {
        bool visible = false;
        OnFrame(
            [&] { visible = (GetWindowLongPtrA(GetDlgItem(ui->DialogWindow(), id), GWL_STYLE) & WS_VISIBLE) != 0; });
        return visible;
    }
    template <class T>
    bool Checked(T* ui, int id) {
        bool checked = false;
        OnFrame([&] { checked = IsDlgButtonChecked(ui->DialogWindow(), id) == BST_CHECKED; });
        return checked;
    }
    // Puts the text into an edit (the dialog hears of the change).
    template <class T>
    void Type(T* ui, int id, const char* text) {
        OnFrame([&] { SetDlgItemTextA(ui->DialogWindow(), id, text); });
    }
    // Clicks the button (a check box toggles).
    template <class T>
    void Click(T* ui, int id) {
        OnFrame([&] { SendMessageA(GetDlgItem(ui->DialogWindow(), id), BM_CLICK, 0, 0); });
    }
    // The poll address the simulator's device of that id answers at; -1 when none.
    int SimulatedAddressOf(std::uint32_t deviceId) {
        for (const sim::FieldDevice& d : sim.Devices())
            if (d.deviceId == deviceId) return d.pollAddress;
        return -1;
    }

    std::vector<DWORD> served_;
};

}  // namespace xt::test
