// The module DTM's address dialogs as a frame opens them: the module DTM online on the simulated
// controller with device DTMs below its first HART channel, the dialogs' classes served in
// process, and the frame hosting what the DTM opens. A test reads and changes the dialog's
// controls and gives it the commands a person gives, all on the frame's thread, where the
// dialog lives.
#pragma once

#include <string>

#include "hart_children_fixture.h"
#include "platform/com_creation.h"
#include "platform/dialog.h"
#include "prog_id.h"
#include "setslaveaddrctrl.h"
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
        slaveAddr_ = xt::RegisterProcessClass(slotdtm::CLSID_SetSlaveAddrCtrl, &RecordingCreator<slotdtm::CSetSlaveAddrCtrl>);
        // The frame finds a function's class by the ProgID the DTM's function table names.
        RegisterProgId("OrvelKestro7300.Hart73K1200G_SetSlaveAddrCtrl", slotdtm::CLSID_SetSlaveAddrCtrl);
        Frame().AddDtm(kModuleTag, Module().Get());
        Frame().OpenUserInterfaces(true);
    }
    void TearDown() override {
        HartChildrenOnBus::TearDown();
        xt::RevokeProcessClass(slaveAddr_);
        LatestOf<slotdtm::CSetSlaveAddrCtrl>() = nullptr;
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
    // The channel's name, as the device list names it to the dialogs.
    CComBSTR ChannelName() {
        CComBSTR name;
        EXPECT_EQ(S_OK, Hart()->GetChannelName(&name.m_str));
        return name;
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
    template <class T>
    bool Visible(T* ui, int id) {
        bool visible = false;
        OnFrame([&] { visible = IsWindowVisible(GetDlgItem(ui->DialogWindow(), id)) != FALSE; });
        return visible;
    }
    template <class T>
    void Type(T* ui, int id, const char* text) {
        OnFrame([&] { SetDlgItemTextA(ui->DialogWindow(), id, text); });
    }
    // The command a click on the button gives the dialog.
    template <class T>
    void Click(T* ui, int id) {
        OnFrame([&] { ui->OnCommand(BN_CLICKED, static_cast<WORD>(id), GetDlgItem(ui->DialogWindow(), id)); });
    }
    // The poll address the simulator's device of that id answers at; -1 when none.
    int SimulatedAddressOf(std::uint32_t deviceId) {
        for (const sim::FieldDevice& d : sim.Devices())
            if (d.deviceId == deviceId) return d.pollAddress;
        return -1;
    }

    DWORD slaveAddr_ = 0;
};

}  // namespace xt::test
