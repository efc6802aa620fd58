// The gateway-module DTM as a frame drives it: its classes served in-process with the
// deliverable's resources, a registry of the test's own (its translation folder), the test frame
// on a thread of its own, and the DTM made by class id. ModuleOnBusTest adds the parent as it
// runs in a plant: the communication DTM and the connection object loaded from their libraries
// through the registry (dtmreg register), and a simulated controller on loopback.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "controller_sim/controller_sim.h"
#include "customdtmthread.h"
#include "deliverable_fixture.h"
#include "dtmobj73k1200g.h"
#include "dtmreg.h"
#include "hartcommchannel.h"
#include "platform/com_creation.h"
#include "platform/pumping_wait.h"
#include "slotdtm_resources.h"
#include "small_controller.h"
#include "temp_registry.h"
#include "wait_bound.h"
#include "test_frame.h"
#include "xtfdt_module.h"
#include "xtfdt_workers.h"

namespace xt::test {

// The module DTM's own classes and ids, as its tests name them.
using slotdtm::CCustomDtmThread;
using slotdtm::CDtmObj73K1200G;
using slotdtm::CHartCommChannel;
using slotdtm::CLSID_CustomDtmThread;
using slotdtm::CLSID_HartCommChannel;
using slotdtm::CLSID_HartGateway73K1200G;
using slotdtm::IHartCommChannel;
using slotdtm::IHartGateway;
using slotdtm::IID_IHartCommChannel;
using slotdtm::IID_IHartGateway;
using slotdtm::kSlotDtmResources;

inline constexpr const char16_t* kModuleTag = u"MODULE_DTM";
inline constexpr const char16_t* kBusTag = u"BUS_DTM";
inline constexpr const char16_t* kModuleDeviceType =
    u"<?xml version=\"1.0\"?><FDT xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\"><fdt:DtmDeviceType>"
    u"<fdt:VersionInformation name=\"HART 73K-1200G\"/></fdt:DtmDeviceType></FDT>";
inline constexpr const char16_t* kBusDeviceType =
    u"<?xml version=\"1.0\"?><FDT xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\"><fdt:DtmDeviceType>"
    u"<fdt:VersionInformation name=\"ORVEL Kestro 7300 BusDTM\"/></fdt:DtmDeviceType></FDT>";
inline constexpr const char16_t* kPlanningEngineer =
    u"<?xml version=\"1.0\"?><FDT><FDTUserInformation userLevel=\"planningEngineer\"/></FDT>";
inline constexpr const char16_t* kObserver =
    u"<?xml version=\"1.0\"?><FDT><FDTUserInformation userLevel=\"observer\"/></FDT>";

// The communication DTM of its library, and its parameters the tests set.
inline constexpr CLSID kBusDtmClsid = MakeGuid("A63F9D27-8227-43E8-8680-00477172A617");
inline constexpr DWORD kBusLocation = 1001;
inline constexpr DWORD kBusTimeout = 1002;
inline constexpr DWORD kBusPort = 1004;
inline constexpr DWORD kLoopbackAddress = 0x0100007F;  // 127.0.0.1, first octet in the low byte

// Serves the module DTM's three classes by class id, with the deliverable's resources, for the
// life of the object.
class SlotDtmClasses : public ServedDeliverable<CDtmObj73K1200G, CHartCommChannel, CCustomDtmThread> {
public:
    SlotDtmClasses()
        : ServedDeliverable(CLSID_HartGateway73K1200G, CLSID_HartCommChannel, CLSID_CustomDtmThread,
                            &kSlotDtmResources) {}
};

// An object's interface, or null.
template <class I>
CComPtr<I> AskFor(IUnknown* object) {
    CComPtr<I> sp;
    if (object) object->QueryInterface(I::iid, reinterpret_cast<void**>(&sp));
    return sp;
}

// Channel n (from 1) of a DTM.
inline CComPtr<IUnknown> ChannelOf(IUnknown* dtm, int n) {
    CComPtr<IUnknown> channels;
    CComPtr<IDtmChannel> idtm = AskFor<IDtmChannel>(dtm);
    if (!idtm || FAILED(idtm->GetChannels(&channels))) return nullptr;
    CComPtr<IChannelCollection> collection = AskFor<IChannelCollection>(channels);
    CComVariant index(n);
    CComPtr<IUnknown> item;
    if (collection) collection->Item(&index, &item);
    return item;
}

// One DTM as the frame drives it: every IDtm call on the frame's thread, which pumps.
class FramedDtm {
public:
    FramedDtm(TestFrame& frame, CComPtr<IxtFdtBaseDTM> dtm, const char16_t* tag) : frame_(frame), dtm_(dtm), tag_(tag) {}
    IxtFdtBaseDTM* Get() const { return dtm_; }
    template <class I>
    CComPtr<I> Ask() const {
        return AskFor<I>(dtm_);
    }
    std::pair<HRESULT, VARIANT_BOOL> Call(std::function<HRESULT(IDtm*, VARIANT_BOOL*)> call) {
        CComPtr<IDtm> idtm = Ask<IDtm>();
        VARIANT_BOOL vb = VARIANT_FALSE;
        const HRESULT hr = xt::RunOnThread(frame_.ThreadId(), [&] { return call(idtm, &vb); });
        return {hr, vb};
    }
    // A new data set in the frame's topology, its device type set: running.
    void Running(const char16_t* deviceType) {
        ASSERT_EQ(S_OK, Ask<IPersistStreamInit>()->InitNew());
        IFdtContainer* container = frame_.Container();
        const std::u16string tag = tag_;
        ASSERT_EQ(std::make_pair(S_OK, VARIANT_TRUE), Call([&](IDtm* d, VARIANT_BOOL* vb) {
                      return d->Environment(CComBSTR(tag.c_str()), container, vb);
                  }));
        ASSERT_EQ(std::make_pair(S_OK, VARIANT_TRUE),
                  Call([&](IDtm* d, VARIANT_BOOL* vb) { return d->InitNew(CComBSTR(deviceType), vb); }));
    }
    void Configured(const char16_t* deviceType, const char16_t* user = kPlanningEngineer) {
        Running(deviceType);
        ASSERT_EQ(std::make_pair(S_OK, VARIANT_TRUE),
                  Call([&](IDtm* d, VARIANT_BOOL* vb) { return d->Config(CComBSTR(user), vb); }));
    }
    std::pair<HRESULT, VARIANT_BOOL> SetCommunication(IFdtCommunication* parent) {
        return Call([parent](IDtm* d, VARIANT_BOOL* vb) { return d->SetCommunication(parent, vb); });
    }
    EDtmState State() {
        EDtmState s = dsNOTHING;
        dtm_->GetDTMState(&s);
        return s;
    }
    // Waits (bounded) until the DTM is in the state.
    bool WaitForState(EDtmState state, DWORD timeoutMs = kWaitBoundMs) {
        const ULONGLONG deadline = GetTickCount64() + timeoutMs;
        while (State() != state) {
            if (GetTickCount64() >= deadline) return false;
            frame_.WaitForCalls(frame_.Calls().size() + 1, 20);
        }
        return true;
    }
    HRESULT SetParameter(DWORD id, const CComVariant& value) {
        return Ask<IxtFdtParameterHandler4>()->SetParameterValue(CComVariant(id, VT_UI4), value);
    }
    CComVariant Parameter(DWORD id) {
        CComVariant value;
        Ask<IxtFdtParameterHandler4>()->GetParameterValue(CComVariant(id, VT_UI4), &value);
        return value;
    }
    // The frame's way down: communication released, then the DTM. Once it has its environment a
    // DTM is let go only from configured (or before its data set): one still running is
    // configured first, or its thread and its frame's event thread would outlive the test, each
    // holding the DTM.
    void Release() {
        if (!dtm_) return;
        const EDtmState state = State();
        if (state >= dsCOMMUNICATIONSET && state <= dsONLINE) {
            Call([](IDtm* d, VARIANT_BOOL* vb) { return d->PrepareToReleaseCommunication(vb); });
            WaitForState(dsCOMMUNICATIONSET);
            Call([](IDtm* d, VARIANT_BOOL* vb) { return d->ReleaseCommunication(vb); });
        }
        if (State() == dsRUNNING)
            Call([](IDtm* d, VARIANT_BOOL* vb) { return d->Config(CComBSTR(kPlanningEngineer), vb); });
        const EDtmState before = State();
        const auto released = Call([](IDtm* d, VARIANT_BOOL* vb) { return d->PrepareToRelease(vb); });
        if (before >= dsNEWENABLED || before == dsDESTROYED) {
            EXPECT_EQ(std::make_pair(S_OK, VARIANT_TRUE), released) << "state " << before;
        }
        dtm_.Release();
    }

private:
    TestFrame& frame_;
    CComPtr<IxtFdtBaseDTM> dtm_;
    std::u16string tag_;
};

class ModuleDtmTest : public ::testing::Test {
protected:
    void SetUp() override {
        MSG msg;
        PeekMessage(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);  // the waits pump this thread's queue
        SetTranslationFolder(g_szMainTranslationKey, XT_SLOTDTM_TRANSLATIONS_DIR);
        frame_ = std::make_unique<TestFrame>(false);
        CComPtr<IxtFdtBaseDTM> dtm;
        CoCreateInstance(CLSID_HartGateway73K1200G, nullptr, CLSCTX_INPROC_SERVER, IID_IxtFdtBaseDTM,
                         reinterpret_cast<void**>(&dtm));
        ASSERT_TRUE(dtm);
        module_ = std::make_unique<FramedDtm>(*frame_, dtm, kModuleTag);
    }
    void TearDown() override {
        if (module_) module_->Release();
        module_.reset();
        // A worker thread may still hold the DTM: it ends before the test's objects go.
        EXPECT_TRUE(xt::dtm::WaitForWorkerThreads(kWaitBoundMs));
        frame_.reset();
    }

    CDtmObj73K1200G& Dtm() { return *static_cast<CDtmObj73K1200G*>(module_->Get()); }
    FramedDtm& Module() { return *module_; }
    TestFrame& Frame() { return *frame_; }

    TempRegistry registry_;
    SlotDtmClasses classes_;
    std::unique_ptr<TestFrame> frame_;
    std::unique_ptr<FramedDtm> module_;
};

// The communication DTM's translation key, which its library reads.
inline constexpr const char* kBusDtmTranslationKey = "Software\\Orvel\\ORVEL Kestro 7300\\HART BusDTM\\";

class ModuleOnBusTest : public ModuleDtmTest {
protected:
    explicit ModuleOnBusTest(sim::SimConfig config = SmallController()) : sim(std::move(config)) {}

    void SetUp() override {
        std::ostringstream out, err;
        ASSERT_EQ(0, dtmreg::Run({"register", XT_BUSDTM_PATH}, out, err)) << err.str();
        ASSERT_EQ(0, dtmreg::Run({"register", XT_LINKAGENT_PATH}, out, err)) << err.str();
        SetTranslationFolder(kBusDtmTranslationKey, XT_BUSDTM_TRANSLATIONS_DIR);
        sim.Start();
        ModuleDtmTest::SetUp();
        CComPtr<IxtFdtBaseDTM> bus;
        CoCreateInstance(kBusDtmClsid, nullptr, CLSCTX_ALL, IID_IxtFdtBaseDTM, reinterpret_cast<void**>(&bus));
        ASSERT_TRUE(bus);
        bus_ = std::make_unique<FramedDtm>(Frame(), bus, kBusTag);
    }
    void TearDown() override {
        if (module_) module_->Release();
        if (bus_) bus_->Release();
        bus_.reset();
        ModuleDtmTest::TearDown();
    }

    // The communication DTM's time-out for each answer. The controller answers every request of
    // most tests: the time-out is then a bound on what will come, far above any load. A test whose
    // controller leaves a request unanswered waits it out, so it takes a shorter one.
    DWORD busTimeoutMs_ = kWaitBoundMs;

    // The communication DTM online with the simulator.
    void BusOnline() {
        bus_->Configured(kBusDeviceType);
        ASSERT_EQ(S_OK, bus_->SetParameter(kBusLocation, CComVariant(kLoopbackAddress, VT_UI4)));
        ASSERT_EQ(S_OK, bus_->SetParameter(kBusPort, CComVariant(static_cast<USHORT>(sim.Port()))));
        ASSERT_EQ(S_OK, bus_->SetParameter(kBusTimeout, CComVariant(busTimeoutMs_, VT_UI4)));
        ASSERT_EQ(std::make_pair(S_OK, VARIANT_TRUE), bus_->SetCommunication(nullptr));
        ASSERT_TRUE(bus_->WaitForState(dsONLINE));
    }
    // The communication DTM's gateway channel, as the frame hands it to the module DTM.
    CComPtr<IFdtCommunication> BusChannel() { return AskFor<IFdtCommunication>(ChannelOf(bus_->Get(), 1)); }
    // A configured module DTM at a unit and slot.
    void ModuleConfigured(BYTE unit, BYTE slot, const char16_t* user = kPlanningEngineer) {
        Module().Configured(kModuleDeviceType, user);
        ASSERT_EQ(S_OK, Module().SetParameter(xt::slotdtm::PAR_ID_Expansion, CComVariant(unit)));
        ASSERT_EQ(S_OK, Module().SetParameter(xt::slotdtm::PAR_ID_Slot, CComVariant(slot)));
    }
    // The communication DTM online and the module DTM online below it (unit 0, slot 3: card 1).
    void ModuleOnline(const char16_t* user = kPlanningEngineer) {
        BusOnline();
        ModuleConfigured(0, 3, user);
        ASSERT_EQ(std::make_pair(S_OK, VARIANT_TRUE), Module().SetCommunication(BusChannel()));
        ASSERT_EQ(dsONLINE, Module().State());
    }

    sim::ControllerSim sim;
    std::unique_ptr<FramedDtm> bus_;
};

}  // namespace xt::test
