// The communication DTM as a frame drives it, against the controller simulator: its classes served
// in-process, a registry of the test's own (its translation folder, its trace log), the test
// frame on a thread of its own, a simulated controller on loopback, and the DTM made by class id
// and brought to configured with the simulator's address. The frame's IDtm calls run on the
// frame's thread, which pumps.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "busdtm_resources.h"
#include "channelobject.h"
#include "controller_sim/controller_sim.h"
#include "customdtmthread.h"
#include "deliverable_fixture.h"
#include "dtmobject.h"
#include "link_fixture.h"
#include "orvelkestro7300_commandrecords.h"
#include "platform/com_creation.h"
#include "platform/pumping_wait.h"
#include "temp_registry.h"
#include "test_child_dtm.h"
#include "test_frame.h"
#include "wait_bound.h"
#include "xtfdt_module.h"
#include "xtfdt_workers.h"

namespace xt::test {

// The communication DTM's own classes and ids, as its tests name them.
using busdtm::CCustomDtmThread;
using busdtm::CLSID_CustomDtmThread;
using busdtm::CLSID_OrvelNexBusDTM;
using busdtm::CLSID_OrvelNexChannel;
using busdtm::COrvelNexBusDTM;
using busdtm::COrvelNexChannel;
using busdtm::IID_ICustomDtmThread;
using busdtm::IID_IOrvelNexBusDTM;
using busdtm::IID_IOrvelNexChannel;
using busdtm::IOrvelNexBusDTM;
using busdtm::IOrvelNexChannel;
using busdtm::kBusDTMResources;

inline constexpr const char16_t* kBusDtmTag = u"BUS_DTM";
inline constexpr const char16_t* kBusDeviceType =
    u"<?xml version=\"1.0\"?><FDT xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\"><fdt:DtmDeviceType>"
    u"<fdt:VersionInformation name=\"ORVEL Kestro 7300 BusDTM\"/></fdt:DtmDeviceType></FDT>";
inline constexpr const char16_t* kPlanningEngineer =
    u"<?xml version=\"1.0\"?><FDT><FDTUserInformation userLevel=\"planningEngineer\"/></FDT>";

// Serves the communication DTM's three classes by class id, with the deliverable's resources,
// for the life of the object.
class BusDtmClasses : public ServedDeliverable<COrvelNexBusDTM, COrvelNexChannel, CCustomDtmThread> {
public:
    BusDtmClasses()
        : ServedDeliverable(CLSID_OrvelNexBusDTM, CLSID_OrvelNexChannel, CLSID_CustomDtmThread, &kBusDTMResources) {}
};

// The translation folder the registry names for BusDTM, as the installation writes it.
inline void SetBusDtmTranslationFolder(const std::string& folder) {
    SetTranslationFolder(g_szMainTranslationKey, folder);
}

// A HART command to the simulated field device (manufacturer 0x26, type 0x05, id 0A1B2C) as a
// module's HART channel fills the record.
inline COrvelNexRequest HartCommandRecord(DWORD command, bool longFrame, const char16_t* data = nullptr,
                                          BYTE channel = 0) {
    COrvelNexRequest request(OrvelNex_ctHartCmdReq);
    request.m_pReq->m_byChannel = channel;
    request.m_pReq->m_dwCommand = command;
    request.m_pReq->m_byPreambleCount = 5;
    request.m_pReq->m_bLongFrame = longFrame;
    request.m_pReq->m_byManufacturerId = 0x26;
    request.m_pReq->m_byDeviceTypeId = 0x05;
    request.m_pReq->m_byAddress1 = 0x0A;
    request.m_pReq->m_byAddress2 = 0x1B;
    request.m_pReq->m_byAddress3 = 0x2C;
    if (data) request.m_pReq->m_bsData = data;
    return request;
}

class BusDtmTest : public ::testing::Test {
protected:
    explicit BusDtmTest(sim::SimConfig config = LinkController()) : sim(std::move(config)) {}

    void SetUp() override {
        SetBusDtmTranslationFolder(XT_BUSDTM_TRANSLATIONS_DIR);
        sim.Start();
        frame_ = std::make_unique<TestFrame>(false);
        ownersBefore_ = TraceLog::InstanceCount();
        CoCreateInstance(CLSID_OrvelNexBusDTM, nullptr, CLSCTX_INPROC_SERVER, IID_IxtFdtBaseDTM,
                         reinterpret_cast<void**>(&dtm_));
        ASSERT_TRUE(dtm_);
        Dtm().HartServer().SetTiming(FastTiming());
    }
    void TearDown() override {
        if (dtm_) Release();
        dtm_.Release();
        // A worker thread may still hold the DTM: it ends before the test's objects go.
        EXPECT_TRUE(xt::dtm::WaitForWorkerThreads(10000));
        // The frame lets go of what its topology held (a partner DTM a test placed there).
        frame_.reset();
        // Every DTM (and connection object) the test made is gone: one left would keep the
        // process's trace log open for the tests after it.
        EXPECT_EQ(ownersBefore_, TraceLog::InstanceCount()) << "an object outlived its release";
    }

    COrvelNexBusDTM& Dtm() { return *static_cast<COrvelNexBusDTM*>(dtm_.p); }
    TestFrame& Frame() { return *frame_; }
    template <class I>
    CComPtr<I> Ask() {
        CComPtr<I> sp;
        dtm_->QueryInterface(I::iid, reinterpret_cast<void**>(&sp));
        return sp;
    }

    // An IDtm call as the frame makes it, on the frame's thread.
    std::pair<HRESULT, VARIANT_BOOL> Call(std::function<HRESULT(IDtm*, VARIANT_BOOL*)> call) {
        CComPtr<IDtm> idtm = Ask<IDtm>();
        VARIANT_BOOL vb = VARIANT_FALSE;
        const HRESULT hr = xt::RunOnThread(Frame().ThreadId(), [&] { return call(idtm, &vb); });
        return {hr, vb};
    }

    // A new data set in the frame's topology, its device type set: running. An FDT 1.2.1 frame
    // gives its environment with its version.
    void Running(LONG frameVersion = vsFDT_1_2) {
        ASSERT_EQ(S_OK, Ask<IPersistStreamInit>()->InitNew());
        if (frameVersion == vsFDT_1_2_1) frame_ = std::make_unique<TestFrame>(true);
        IFdtContainer* container = Frame().Container();
        if (frameVersion == vsFDT_1_2_1) {
            const CComBSTR frameInfo(u"<FDT xmlns:fdtvers=\"x-schema:DTMInformationSchema.xml\"><FrameVersion>"
                                     u"<fdtvers:FDTVersion major=\"1\" minor=\"2\" release=\"1\"/></FrameVersion></FDT>");
            CComPtr<IDtm2> idtm2 = Ask<IDtm2>();
            VARIANT_BOOL vb = VARIANT_FALSE;
            ASSERT_EQ(S_OK, xt::RunOnThread(Frame().ThreadId(), [&] {
                return idtm2->Environment2(CComBSTR(kBusDtmTag), container, frameInfo, &vb);
            }));
            ASSERT_EQ(VARIANT_TRUE, vb);
        } else {
            ASSERT_EQ(std::make_pair(S_OK, VARIANT_TRUE), Call([&](IDtm* d, VARIANT_BOOL* vb) {
                          return d->Environment(CComBSTR(kBusDtmTag), container, vb);
                      }));
        }
        ASSERT_EQ(std::make_pair(S_OK, VARIANT_TRUE),
                  Call([](IDtm* d, VARIANT_BOOL* vb) { return d->InitNew(CComBSTR(kBusDeviceType), vb); }));
    }
    // A new data set, set up for the simulator, configured by a planning engineer.
    void Configure() {
        if (Dtm().State() != dsRUNNING) Running();
        ASSERT_EQ(std::make_pair(S_OK, VARIANT_TRUE),
                  Call([](IDtm* d, VARIANT_BOOL* vb) { return d->Config(CComBSTR(kPlanningEngineer), vb); }));
        SetParameter(xt::busdtm::PAR_ID_Location, CComVariant(kLoopback, VT_UI4));
        SetParameter(xt::busdtm::PAR_ID_Port, CComVariant(static_cast<USHORT>(sim.Port())));
        // An answer may take as long as a loaded machine needs; a test of one that never comes
        // sets a time-out of its own.
        SetParameter(xt::busdtm::PAR_ID_Timeout, CComVariant(kWaitBoundMs, VT_UI4));
    }
    std::pair<HRESULT, VARIANT_BOOL> SetCommunication() {
        return Call([](IDtm* d, VARIANT_BOOL* vb) { return d->SetCommunication(nullptr, vb); });
    }
    // Configured and online, with the simulator's log cleared.
    void Online() {
        Configure();
        ASSERT_EQ(std::make_pair(S_OK, VARIANT_TRUE), SetCommunication());
        ASSERT_TRUE(WaitForState(dsONLINE));
    }
    // The frame's way down: communication released, then the DTM. A frame configures a DTM it
    // has made before it lets it go: a running DTM refuses its release, and its DTM thread would
    // hold it for ever.
    void Release() {
        if (Dtm().State() == dsRUNNING)
            Call([](IDtm* d, VARIANT_BOOL* vb) { return d->Config(CComBSTR(kPlanningEngineer), vb); });
        const EDtmState state = Dtm().State();
        if (state >= dsCOMMUNICATIONSET && state <= dsONLINE) {
            Call([](IDtm* d, VARIANT_BOOL* vb) { return d->PrepareToReleaseCommunication(vb); });
            Call([](IDtm* d, VARIANT_BOOL* vb) { return d->ReleaseCommunication(vb); });
        }
        Call([](IDtm* d, VARIANT_BOOL* vb) { return d->PrepareToRelease(vb); });
    }

    HRESULT SetParameter(DWORD id, const CComVariant& value) {
        return Ask<IxtFdtParameterHandler4>()->SetParameterValue(CComVariant(id, VT_UI4), value);
    }
    CComVariant Parameter(DWORD id) {
        CComVariant value;
        Ask<IxtFdtParameterHandler4>()->GetParameterValue(CComVariant(id, VT_UI4), &value);
        return value;
    }
    // Waits (bounded) until the DTM is in the state: every change into or out of online is told
    // to the frame, so each wait ends on the frame's next call.
    bool WaitForState(EDtmState state, DWORD timeoutMs = kWaitBoundMs) {
        const ULONGLONG deadline = GetTickCount64() + timeoutMs;
        while (Dtm().State() != state) {
            const ULONGLONG now = GetTickCount64();
            if (now >= deadline) return false;
            Frame().WaitForCalls(Frame().Calls().size() + 1, static_cast<DWORD>(std::min<ULONGLONG>(deadline - now, 100)));
        }
        return true;
    }
    // The texts the frame was given as error messages.
    std::vector<std::string> FrameErrors() {
        std::vector<std::string> texts;
        for (const FrameCall& c : Frame().CallsOf("OnErrorMessage")) texts.push_back(Narrow(c.args.back()));
        return texts;
    }
    // The gateway commands the simulator received, in order (0 session, 77, 87, 128 ...).
    std::vector<BYTE> GatewayCommands() {
        std::vector<BYTE> commands;
        for (const auto& m : sim.Received()) {
            if (m.messageId != 3) continue;
            const auto frame = m.frame();
            const std::size_t at = !frame.empty() && frame[0] == 0x82 ? 6 : 2;  // long or short frame
            if (frame.size() > at) commands.push_back(frame[at]);
        }
        return commands;
    }
    // The HART-IP message ids the simulator received, in order.
    std::vector<int> MessageIds() {
        std::vector<int> ids;
        for (const auto& m : sim.Received()) ids.push_back(m.messageId);
        return ids;
    }

    TempRegistry registry_;
    BusDtmClasses classes_;
    sim::ControllerSim sim;
    std::unique_ptr<TestFrame> frame_;
    CComPtr<IxtFdtBaseDTM> dtm_;
    LONG ownersBefore_ = 0;
};

}  // namespace xt::test
