// A DTM class built on the toolkit's DTM base the way the gateway-module DTM is: the module's
// parameter table and channel table, the base's and the channel container's interfaces chained
// into its map, its own thread class, and overrides that record what the DTM core hands it
// (state-reached messages) for tests to read.
// The real module DTM is built with its deliverable.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

#include "module_dtm_parameters.h"
#include "platform/com_object.h"
#include "test_channel.h"
#include "xtfdt_basedtmimpl.h"
#include "xtfdt_channelcontainerimpl.h"
#include "platform/com_creation.h"
#include "xtfdt_dtmthreadimpl.h"
#include "xtfdt_module.h"

namespace xt::test {

inline constexpr CLSID CLSID_TestModuleDtm = MakeGuid("3C9A51D2-6E04-4B7F-8D13-A2F6B0C4E971");
inline constexpr CLSID CLSID_TestDtmThread = MakeGuid("8E27B4F0-1D6C-4A95-B3E8-5C0F9A2D7B16");

class CTestModuleDtm;

// Tells the DTM of each thread event as it arrives on the DTM thread, before it is handled.
class CTestDtmThread : public xt::ComClass<xt::Chain<CxtFDT_DtmThreadImpl<CTestDtmThread>>> {
public:
    HRESULT HandleUserEvent(const VARIANT& vEvent, const VARIANT&, VARIANT*, bool*);
};

// One state-reached message as the DTM received it.
struct StateReached {
    DWORD messageId;
    LONG previousState;
    DWORD threadId;
};

class CTestModuleDtm
    : public xt::ComClass<xt::Chain<CxtFDT_BaseDTMImpl<CTestModuleDtm, &CLSID_TestModuleDtm, &CLSID_TestDtmThread>>,
                          xt::Chain<CxtFDT_ChannelContainerImpl<CTestModuleDtm, &CLSID_TestModuleDtm>>> {
public:
    using Base = CxtFDT_BaseDTMImpl<CTestModuleDtm, &CLSID_TestModuleDtm, &CLSID_TestDtmThread>;
    using ChannelContainer = CxtFDT_ChannelContainerImpl<CTestModuleDtm, &CLSID_TestModuleDtm>;

    static std::span<const ChannelTableRecord> GetChannelTable() { return kHartChannelTable; }

    HRESULT FinalConstruct() { return Base::FinalConstruct(); }

    HRESULT DefineParameters(CParamCollection* pColl, LONG* pCount, DWORD) {
        DefineModuleDtmParameters(*this, pColl);
        if (pCount) pColl->GetCount(pCount);
        return S_OK;
    }

    HRESULT HandleStateReachedEvent(DWORD id, const VARIANT& vData) {
        CComVariant previous;
        VariantChangeType(&previous, &vData, 0, VT_I4);
        std::function<void(DWORD)> onReached;
        {
            std::lock_guard<std::mutex> hold(m_recordLock);
            if (++m_inFlight > 1) m_overlapped = true;
            m_reached.push_back({id, previous.lVal, GetCurrentThreadId()});
            --m_inFlight;
            onReached = m_onReached;
        }
        m_recorded.notify_all();
        if (onReached) onReached(id);
        return S_OK;
    }

    // ---- for tests ----

    // The frame as the environment step hands it over.
    void UseFrame(const char16_t* systemTag, IFdtContainer* frame, LONG frameVersion) {
        SetFrameInterfaces(CComBSTR(systemTag), frame, frameVersion);
    }
    // Puts the DTM in a state without any side effect of a change.
    void PlaceInState(EDtmState s) { m_eDtmState.store(s); }
    CChannelList& Channels() { return m_ChannelList; }
    bool ChannelsTransient() const { return m_bChannelsTransient.load() != FALSE; }
    EDtmState State() const { return m_eDtmState.load(); }
    LONG LanguageId() const { return m_CurLanguageId.load(); }
    DWORD UserLevel() const { return m_dwUserLevel; }
    DWORD OperationPhase() const { return m_dwOperationPhase; }
    HANDLE OnlineReadyEvent() const { return m_hOnlineReadyEvent; }
    CParamCollection& Collection() { return m_ParamCollection; }

    // Runs on the DTM thread as each thread event arrives there.
    void OnThreadEvent(std::function<void(DWORD)> action) {
        std::lock_guard<std::mutex> hold(m_recordLock);
        m_onThreadEvent = std::move(action);
    }
    void ThreadEventArrived(DWORD id) {
        std::function<void(DWORD)> action;
        {
            std::lock_guard<std::mutex> hold(m_recordLock);
            action = m_onThreadEvent;
        }
        if (action) action(id);
    }
    // Runs on the DTM thread after each state-reached message has been recorded.
    void OnStateReached(std::function<void(DWORD)> action) {
        std::lock_guard<std::mutex> hold(m_recordLock);
        m_onReached = std::move(action);
    }
    // Waits (bounded) until n state-reached messages have arrived; returns them all.
    std::vector<StateReached> WaitForStateReached(std::size_t n, DWORD timeoutMs = 5000) {
        std::unique_lock<std::mutex> hold(m_recordLock);
        m_recorded.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] { return m_reached.size() >= n; });
        return m_reached;
    }
    bool Overlapped() {
        std::lock_guard<std::mutex> hold(m_recordLock);
        return m_overlapped;
    }

private:
    std::mutex m_recordLock;
    std::condition_variable m_recorded;
    std::vector<StateReached> m_reached;
    std::function<void(DWORD)> m_onReached;
    std::function<void(DWORD)> m_onThreadEvent;
    int m_inFlight = 0;
    bool m_overlapped = false;
};

inline HRESULT CTestDtmThread::HandleUserEvent(const VARIANT& vEvent, const VARIANT&, VARIANT*, bool*) {
    CComVariant id;
    if (m_spDtm && SUCCEEDED(VariantChangeType(&id, &vEvent, 0, VT_UI4)))
        static_cast<CTestModuleDtm*>(m_spDtm.p)->ThreadEventArrived(id.ulVal);
    return S_OK;
}

// Serves the two classes by class id for the life of the object.
class TestDtmClasses {
public:
    TestDtmClasses()
        : dtm_(xt::RegisterProcessClass(CLSID_TestModuleDtm, &xt::CreateModuleObject<CTestModuleDtm>)),
          thread_(xt::RegisterProcessClass(CLSID_TestDtmThread, &xt::CreateModuleObject<CTestDtmThread>)) {}
    ~TestDtmClasses() {
        xt::RevokeProcessClass(dtm_);
        xt::RevokeProcessClass(thread_);
    }
    TestDtmClasses(const TestDtmClasses&) = delete;
    TestDtmClasses& operator=(const TestDtmClasses&) = delete;

    // A DTM made by its class id, as the frame makes it; the class behind its primary interface.
    static CComPtr<IxtFdtBaseDTM> CreateDtm() {
        CComPtr<IxtFdtBaseDTM> dtm;
        CoCreateInstance(CLSID_TestModuleDtm, nullptr, CLSCTX_INPROC_SERVER, IID_IxtFdtBaseDTM,
                         reinterpret_cast<void**>(&dtm));
        return dtm;
    }
    static CTestModuleDtm* ClassOf(IxtFdtBaseDTM* dtm) { return static_cast<CTestModuleDtm*>(dtm); }

private:
    DWORD dtm_;
    DWORD thread_;
};

}  // namespace xt::test
