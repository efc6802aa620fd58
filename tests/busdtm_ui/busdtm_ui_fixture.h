// The communication DTM from its library through a registry file of the test's own, placed and
// configured in the frame host, with its user interfaces hosted by the frame and driven as a
// person drives them: every window call on the frame's thread.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <string>

#include "controller_sim/controller_sim.h"
#include "framehost/frame_host.h"
#include "xtfdt_fdt_dtm.h"
#include "framehost/host_registry.h"
#include "framehost/module_scan.h"
#include "framehost/road.h"
#include "framehost/status_bar_stand_in.h"
#include "platform/apartment.h"
#include "wait_bound.h"
#include "platform/dialog.h"
#include "platform/com_creation.h"
#include "platform/ui_test.h"
#include "busdtm_interfaces.h"
#include "xtfdt_activexcontainer.h"
#include "xtfdt_activexinterfaces.h"
#include "xtfdt_displaycontrolinterfaces.h"
#include "xtfdt_parameterinterfaces.h"

namespace xt::test {

class BusDtmUiTest : public ::testing::Test {
protected:
    void SetUp() override {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        std::string why;
        registry_ = frame::HostRegistry::Own(
            {XT_BUSDTM_PATH, XT_SLOTDTM_PATH, XT_LINKAGENT_PATH},
            {{"Software\\Orvel\\ORVEL Kestro 7300\\HART BusDTM\\", XT_BUSDTM_TRANSLATIONS_DIR},
             {"Software\\Orvel\\ORVEL Kestro 7300\\HART SlotDtm\\", XT_SLOTDTM_TRANSLATIONS_DIR}},
            &why);
        ASSERT_TRUE(registry_) << why;
        host_ = std::make_unique<frame::FrameHost>(frame::Widen(XT_SCHEMA_DIR), Printer());
        ASSERT_TRUE(host_->Create({frame::kBusDtmProgId, frame::kBusDtmTag, frame::kBusDtmDeviceType, u"", u""}, &why))
            << why;
        ASSERT_TRUE(host_->Configure(frame::kBusDtmTag, &why)) << why;
    }
    void TearDown() override {
        if (host_) host_->ReleaseAll();
        host_.reset();
        if (controller_) controller_->Stop();
        registry_.reset();
        CoUninitialize();
    }

    // What the frame host prints, kept (lines come from the frame's and the DTMs' threads).
    frame::HostFrame::Printer Printer() {
        return [this](const std::string& line) {
            std::lock_guard<std::mutex> hold(saidLock_);
            said_ += line + "\n";
        };
    }
    std::string Said() {
        std::lock_guard<std::mutex> hold(saidLock_);
        return said_;
    }

    // The DTM set up for a simulated controller of that configuration, given communication and
    // online.
    void GoOnline(const sim::SimConfig& config) {
        controller_ = std::make_unique<sim::ControllerSim>(config);
        controller_->Start();
        SetParameter(frame::kParameterLocation, CComVariant(0x0100007Fu, VT_UI4));
        SetParameter(frame::kParameterPort, CComVariant(static_cast<USHORT>(controller_->Port())));
        SetParameter(frame::kParameterTimeout, CComVariant(kWaitBoundMs, VT_UI4));
        std::string why;
        ASSERT_TRUE(host_->SetCommunication(frame::kBusDtmTag, nullptr, &why)) << why;
        ASSERT_TRUE(frame::WaitForCommunicationDtmOnline(host_->Events(), kWaitBoundMs));
    }

    bool SetParameter(DWORD id, const CComVariant& value) {
        std::string why;
        const bool ok = host_->SetParameterValue(frame::kBusDtmTag, id, value, &why);
        EXPECT_TRUE(ok) << why;
        return ok;
    }
    // The value the DTM's parameter handler gives for the parameter.
    CComVariant Stored(DWORD id) {
        CComPtr<IxtFdtParameterHandler4> handler = host_->Ask<IxtFdtParameterHandler4>(frame::kBusDtmTag);
        CComVariant value;
        host_->GetFrame().Run([&] { return handler->GetParameterValue(CComVariant(id, VT_UI4), &value); });
        return value;
    }
    // The name of the DTM's gateway channel (empty, with a failure, when it has none).
    std::u16string GatewayChannelName() {
        std::string why;
        const std::vector<frame::DtmChannel> gateway = frame::ChannelsOf(*host_, frame::kBusDtmTag, &why);
        EXPECT_FALSE(gateway.empty()) << why;
        if (gateway.empty()) return {};
        CComPtr<busdtm::IOrvelNexChannel> channel;
        gateway[0].communication->QueryInterface(busdtm::IID_IOrvelNexChannel, reinterpret_cast<void**>(&channel));
        CComBSTR name;
        EXPECT_TRUE(channel && host_->GetFrame().Run([&] { return channel->GetChannelName(&name); }) == S_OK);
        return std::u16string(name.View());
    }
    // A module DTM of the type placed below the gateway channel as the frame places it, at the
    // address (unit * 100 + slot); whether it was. In the configured state the communication DTM
    // then asks the frame to open its set-address dialog.
    bool PlaceModule(const std::u16string& tag, LONG address, ULONG moduleType = frame::kModuleType73K1200G) {
        return CreateModule(tag, address, moduleType) && AddModule(tag);
    }
    // The steps of PlaceModule: the module DTM made, configured and given its address; then
    // added below the gateway channel, which reads the address from it.
    bool CreateModule(const std::u16string& tag, LONG address, ULONG moduleType = frame::kModuleType73K1200G) {
        std::string why;
        const std::vector<frame::DtmChannel> gateway = frame::ChannelsOf(*host_, frame::kBusDtmTag, &why);
        const bool made =
            !gateway.empty() &&
            host_->Create({frame::kModuleDtmProgId, tag, frame::ModuleDeviceType(moduleType), frame::kBusDtmTag,
                           gateway[0].path},
                          &why) &&
            host_->Configure(tag, &why) &&
            host_->SetParameters(tag, u"FDT", frame::ModuleParameterDocument(tag, address), &why);
        EXPECT_TRUE(made) << why;
        return made;
    }
    bool AddModule(const std::u16string& tag) {
        std::string why;
        const std::vector<frame::DtmChannel> gateway = frame::ChannelsOf(*host_, frame::kBusDtmTag, &why);
        const bool added = !gateway.empty() && frame::AddBelowChannel(*host_, tag, gateway[0].communication, &why);
        EXPECT_TRUE(added) << why;
        return added;
    }
    // The object behind an open user interface's dialog, for calls its DTM makes: the dialog's
    // user data is the composite part of the object that made it. Null when none is open.
    template <class Ui>
    Ui* UiObject(const std::u16string& invokeId) {
        HWND dialog = Dialog(invokeId);
        if (!dialog) return nullptr;
        return static_cast<Ui*>(reinterpret_cast<typename Ui::Composite*>(GetWindowLongPtrA(dialog, DWLP_USER)));
    }
    // Opens the function's user interface; its invoke id, empty (with a failure) when it did not.
    std::u16string Open(int functionId) {
        std::u16string id;
        std::string why;
        EXPECT_TRUE(host_->OpenFunction(frame::kBusDtmTag, functionId, &id, &why)) << why;
        return id;
    }
    // Whether the DTM's function list shows the function enabled (its Status element).
    bool ListedEnabled(int functionId) {
        CComPtr<IDtm> dtm = host_->Ask<IDtm>(frame::kBusDtmTag);
        CComBSTR list;
        host_->GetFrame().Run([&] {
            return dtm->GetFunctions(
                CComBSTR(u"<?xml version=\"1.0\" ?><FDT xmlns=\"x-schema:FDTOperationPhaseSchema.xml\""
                         u" operationPhase=\"notSupported\"/>"),
                &list);
        });
        const std::u16string text(list.View());
        const std::string number = std::to_string(functionId);
        const std::size_t at = text.find(u"functionId=\"" + std::u16string(number.begin(), number.end()) + u"\"");
        const std::size_t enabled = at == std::u16string::npos ? at : text.find(u"enabled=\"", at);
        EXPECT_NE(enabled, std::u16string::npos) << "function " << functionId << " has no status";
        return enabled != std::u16string::npos && text.substr(enabled + 9, 1) == u"1";
    }
    // Closes the user interface through the frame; whether it agreed.
    bool Close(const std::u16string& invokeId) {
        VARIANT_BOOL closed = VARIANT_FALSE;
        OnFrame([&] { host_->GetFrame().UserInterfaces().Close(CComBSTR(invokeId.c_str()), &closed); });
        return closed != VARIANT_FALSE;
    }
    // The dialog window of the open user interface.
    HWND Dialog(const std::u16string& invokeId) {
        for (const frame::OpenUserInterface& ui : host_->UserInterfaces())
            if (ui.invokeId == invokeId) return ui.controlWindow;
        return nullptr;
    }
    HWND Item(const std::u16string& invokeId, int id) {
        HWND item = nullptr;
        OnFrame([&] { item = GetDlgItem(Dialog(invokeId), id); });
        return item;
    }
    xt::ui::ControlState State(const std::u16string& invokeId, int id) {
        xt::ui::ControlState state;
        OnFrame([&] { state = xt::ui::ReadState(GetDlgItem(Dialog(invokeId), id)); });
        return state;
    }
    std::string Text(const std::u16string& invokeId, int id) {
        std::string text;
        OnFrame([&] { text = xt::ui::ReadText(GetDlgItem(Dialog(invokeId), id)); });
        return text;
    }
    // Runs the step on the frame's thread, then lets that thread handle what the step queued.
    template <class F>
    void OnFrame(F step) {
        host_->GetFrame().Run([&] {
            step();
            EXPECT_TRUE(xt::ui::PumpUntilIdle());
            return S_OK;
        });
    }

    // Waits up to timeoutMs, the frame thread handling what comes meanwhile, until done() holds:
    // the DTM answers on its own thread.
    template <class F>
    bool WaitFor(F done, DWORD timeoutMs = kWaitBoundMs) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!done()) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            OnFrame([] {});
            std::this_thread::yield();
        }
        return true;
    }

    // The dialog's line of the control in the dialog's description.
    std::string Line(const std::u16string& invokeId, int id) {
        std::string description;
        OnFrame([&] { description = xt::ui::DescribeDialog(Dialog(invokeId)); });
        const std::string head = std::to_string(id) + " ";
        for (std::size_t at = 0; at < description.size();) {
            const std::size_t end = description.find('\n', at);
            const std::string line = description.substr(at, end - at);
            if (line.starts_with(head)) return line;
            at = end == std::string::npos ? description.size() : end + 1;
        }
        return {};
    }

    std::mutex saidLock_;
    std::string said_;
    std::unique_ptr<sim::ControllerSim> controller_;
    std::unique_ptr<frame::HostRegistry> registry_;
    std::unique_ptr<frame::FrameHost> host_;
};

}  // namespace xt::test
