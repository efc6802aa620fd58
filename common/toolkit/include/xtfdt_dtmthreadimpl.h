// The DTM thread object: the only COM object of a DTM's own thread. The DTM hands it numbered
// thread events; for each it decides, from the event and the DTM's state, whether to act at
// once, to queue a job for its own thread (run later by its message loop, one at a time, in
// posting order), or to pass a notification to the frame-event thread, which delivers it to the
// frame.
//
// The object is apartment-bound: every method others call runs on the DTM thread (see
// CxtFDT_ApartmentBound), so its members are touched by that thread only.
//
// T is the deliverable's thread class; it may hide these hooks:
//   HRESULT HandleUserEvent(const VARIANT& vEvent, const VARIANT& vData, VARIANT* pvResult, bool* pbHandled);
//   HRESULT HandleUserThreadMessage(const VARIANT& vMessageId, const VARIANT& vData, bool* pbHandled);
// and the online jobs GoOnline, GoOffline, Upload, Download (xtfdt_dtmonlinejobs.h).
#pragma once

#include <map>
#include <mutex>

#include "platform/ccombstr.h"
#include "platform/ccomvariant.h"
#include "platform/com_object.h"
#include "platform/com_ptr.h"
#include "platform/safearray.h"
#include "platform/sync.h"
#include "platform/variant_convert.h"
#include "xtfdt_apartmentbound.h"
#include "xtfdt_dtminterfaces.h"
#include "xtfdt_dtmthreadrecords.h"
#include "xtfdt_fdt.h"
#include "xtfdt_frameeventthread.h"
#include "xtfdt_parameterinterfaces.h"
#include "xtfdt_threadmessages.h"
#include "xtfdt_timerimpl.h"
#include "xtfdt_tracelog.h"

namespace xt::dtm {
// Whether a notification for the frame is due in the DTM's state.
inline bool FrameEventAccepted(DWORD id, EDtmState s) {
    auto within = [s](EDtmState lo, EDtmState hi) { return s >= lo && s <= hi; };
    switch (id) {
        case 12: case 16: case 18: case 19: case 22: return within(dsRUNNING, dsONLINE);
        case 13: case 20: return within(dsCONFIGURED, dsONLINE);
        case 14: return s == dsZOMBIE;
        case 15: case 21: return within(dsCOMMUNICATIONSET, dsONLINE);
        case 17: return within(dsEXISTINGCREATED, dsONLINE);
        case 33: return true;
        default: return false;
    }
}
inline bool IsFrameEvent(DWORD id) { return (id >= 12 && id <= 22) || id == ETM_FRAMEEVENT_ONSTATECHANGED; }
}  // namespace xt::dtm

template <class T>
class CxtFDT_DtmThreadImpl : public xt::ComClass<xt::Dual<IxtFdtDtmThread>>,
                             public CxtFDT_ApartmentBound,
                             public CTimerImpl<T> {
public:
    // ---- IxtFdtDtmThread ----
    HRESULT HandleEvent(VARIANT vEvent, VARIANT vData, VARIANT* pvResult) override {
        // A data-access job of this thread that sends an event is the one sender the thread's
        // queue cannot serve while the job runs.
        const bool bFromOwnJob = OnHomeThread() && m_nDataAccessJobs > 0;
        return RunAtHome([&] { return Self()->HandleEventAtHome(vEvent, vData, pvResult, bFromOwnJob); });
    }
    HRESULT RunMessageLoop() override {
        if (!XT_ASSERT(OnHomeThread())) return E_UNEXPECTED;
        return RunLoop();
    }
    HRESULT SetUpdateTimer(VARIANT vInterval) override {
        return RunAtHome([&] {
            CComVariant interval;
            const HRESULT hr = VariantChangeType(&interval, &vInterval, 0, VT_UI4);
            if (FAILED(hr)) return hr;
            return this->SetTimer(interval.ulVal) ? S_OK : E_FAIL;
        });
    }

    // ---- hooks of the deliverable's class ----
    HRESULT HandleUserEvent(const VARIANT&, const VARIANT&, VARIANT*, bool*) { return S_OK; }
    HRESULT HandleUserThreadMessage(const VARIANT&, const VARIANT&, bool*) { return S_OK; }
    // The online jobs: going online and offline, and the transfer of the pending request.
    HRESULT GoOnline();
    HRESULT GoOffline();
    HRESULT Upload(BSTR bsInvokeId, BSTR bsParamPath);
    HRESULT Download(BSTR bsInvokeId, BSTR bsParamPath);
    // A toolkit message in the DTM's language; *pbsMessage unchanged when it has none.
    HRESULT GetErrorMessage(DWORD dwMessageId, BSTR* pbsMessage);

    // ---- operations on the DTM thread ----

    // Queues a job for the DTM thread.
    HRESULT PostMessage(const VARIANT& vMessageId, const VARIANT& vData) {
        if (m_bLoopEnded) return E_FAIL;
        return xt::dtm::PostXtFdtMessage(m_dwThreadId, vMessageId, vData);
    }
    // Queues a notification for the frame-event thread.
    HRESULT PostFrameThreadMessage(const VARIANT& vMessageId, const VARIANT& vData) {
        if (!m_hFrameThread) return E_FAIL;
        return xt::dtm::PostXtFdtMessage(m_dwFrameThreadId, vMessageId, vData);
    }
    // A private message to the DTM.
    HRESULT SendDtmMessage(DWORD dwMessageId, const VARIANT& vData) {
        if (!XT_ASSERT(m_spDtm)) return E_FAIL;
        CComPtr<IxtFdtDtmEvents> spEvents;
        m_spDtm->QueryInterface(IID_IxtFdtDtmEvents, reinterpret_cast<void**>(&spEvents));
        if (!XT_ASSERT(spEvents)) return E_FAIL;
        const HRESULT hr = spEvents->DtmMessage(CComVariant(dwMessageId, VT_UI4), vData);
        return FAILED(hr) ? hr : S_OK;
    }
    // Runs one job.
    HRESULT HandleThreadMessage(const VARIANT& vMessageId, const VARIANT& vData) {
        CComVariant vId;
        HRESULT hr = VariantChangeType(&vId, &vMessageId, 0, VT_UI4);
        if (FAILED(hr)) return hr;
        bool bHandled = false;
        hr = Self()->HandleUserThreadMessage(vMessageId, vData, &bHandled);
        if (FAILED(hr)) return hr;
        const DWORD id = vId.ulVal;
        switch (id) {
            case ETM_SET_DTM:
            case ETM_SET_FRAME: return SetPointerJob(id, vData);
            case ETM_UPLOAD:
            case ETM_DOWNLOAD: return PendingRequestJob(id == ETM_UPLOAD);
            case ETM_GO_ONLINE: return GoOnlineAndSignal(vData);
            case ETM_GO_OFFLINE: return Self()->GoOffline();
            case ETM_DEVDATA_LIST:
            case ETM_DEVDATA_READ:
            case ETM_DEVDATA_WRITE: return DataAccessJob(id, vData);
            default: break;
        }
        if (id >= ETM_STATEREACHED_RUNNING && id <= ETM_STATEREACHED_DESTROYED) {
            XT_ASSERT(SUCCEEDED(SendDtmMessage(id + kStateReachedMessageOffset, vData)));
            return S_OK;
        }
        XT_ASSERT(!"unhandled message in HandleThreadMessage!");
        return S_FALSE;
    }

    DWORD ThreadId() const { return m_dwThreadId; }

    // ---- the table of cyclically read parameters (on the DTM thread) ----

    // One parameter read again and again while the DTM is online.
    struct SParamUpdateEntry {
        DWORD m_dwParId = 0;
        DWORD m_dwInterval = 0;   // ms: the smallest any user asked for
        DWORD m_dwRemaining = 0;  // ms until the next read is due
        bool m_bPending = false;  // a read is outstanding
        DWORD m_dwUsers = 0;      // adds not yet matched by removes
    };
    HRESULT AddParamUpdateEntry(DWORD dwParId, DWORD dwInterval);
    HRESULT RemoveParamUpdateEntry(DWORD dwParId);
    HRESULT ChangeParamUpdateInterval(DWORD dwParId, DWORD dwInterval);
    // A finished read: the entry may be read again when next due.
    void ParamUpdateDone(DWORD dwParId);
    // One tick: counts the elapsed time down per entry and reads those that are due.
    bool OnTimer(DWORD dwElapsed);
    const std::map<DWORD, SParamUpdateEntry>& ParamUpdateTable() const { return m_ParamUpdateTable; }
    // What a tick of the timer holds while it runs.
    IUnknown* TimerOwner() { return static_cast<IxtFdtDtmThread*>(this); }

protected:
    CxtFDT_DtmThreadImpl() : m_dwThreadId(HomeThreadId()) {}
    ~CxtFDT_DtmThreadImpl() override = default;

    // The upload or download of the pending request, and its report to the frame.
    HRESULT Transfer(bool bUpload, BSTR bsInvokeId, BSTR bsParamPath);
    // Stops the pending upload or download when the invoke id names it.
    HRESULT CancelRequest(const VARIANT& vData);

    // The DTM's state as the thread object sees it; dsNOTHING without a DTM.
    HRESULT ReadDtmState(EDtmState* pState) {
        *pState = dsNOTHING;
        return m_spDtm ? m_spDtm->GetDTMState(pState) : S_OK;
    }

    CComPtr<IxtFdtBaseDTM> m_spDtm;
    CComPtr<IFdtContainer> m_spFrame;
    SOnlineParamData m_sPendingRequest;
    std::mutex m_requestLock;

private:
    T* Self() { return static_cast<T*>(this); }

    HRESULT HandleEventAtHome(const VARIANT& vEvent, const VARIANT& vData, VARIANT* pvResult, bool bFromOwnJob) {
        LogFormat(xt::trace::kFunctionEntry, "CxtFdtDtmThread::HandleEvent()\r\n");
        CComVariant vId;
        HRESULT hr = VariantChangeType(&vId, &vEvent, 0, VT_UI4);
        if (FAILED(hr)) return hr;
        if (m_bLoopEnded) return E_FAIL;
        bool bHandled = false;
        hr = Self()->HandleUserEvent(vEvent, vData, pvResult, &bHandled);
        if (FAILED(hr)) return hr;
        EDtmState eDtmState = dsNOTHING;
        hr = ReadDtmState(&eDtmState);
        if (FAILED(hr)) return hr;
        const DWORD id = vId.ulVal;
        if (id == 0 || id > ETM_LAST || id == 23) return S_FALSE;
        if (xt::dtm::IsFrameEvent(id)) {
            if (!xt::dtm::FrameEventAccepted(id, eDtmState)) return S_FALSE;
            // A notification that cannot be posted (no frame-event thread) is dropped.
            XT_ASSERT(SUCCEEDED(PostFrameThreadMessage(vId, vData)));
            return S_OK;
        }
        switch (id) {
            case ETM_SET_DTM:
            case ETM_SET_FRAME: return PostMessage(vId, vData);
            case ETM_UPLOAD:
            case ETM_DOWNLOAD: return AcceptRequest(vId, vData);
            case ETM_CANCELUPDOWNLOAD: return CancelRequest(vData);
            case ETM_PARAMUPDATE_ADD:
            case ETM_PARAMUPDATE_REMOVE:
            case ETM_PARAMUPDATE_CHANGE: {
                SParamUpdateInfo info;
                if (!XT_ASSERT(info.FromVariant(vData))) return E_FAIL;
                if (id == ETM_PARAMUPDATE_ADD) return AddParamUpdateEntry(info.m_dwParID, info.m_dwInterval);
                if (id == ETM_PARAMUPDATE_REMOVE) return RemoveParamUpdateEntry(info.m_dwParID);
                return ChangeParamUpdateInterval(info.m_dwParID, info.m_dwInterval);
            }
            case ETM_PARAMUPDATE_DONE: {
                CComVariant vParId;
                hr = VariantChangeType(&vParId, &vData, 0, VT_UI4);
                if (FAILED(hr)) return hr;
                ParamUpdateDone(vParId.ulVal);
                return S_OK;
            }
            case ETM_GO_ONLINE:
                // A data-access job that needs the DTM online waits for going online to end;
                // queued behind that job, going online would only start once the job's wait had
                // run out, so it runs in place.
                if (bFromOwnJob) return GoOnlineInPlace(vData, eDtmState);
                return StartStep(vId, vData, eDtmState, dsCOMMUNICATIONSET, dsGOINGONLINE);
            case ETM_GO_OFFLINE: return StartStep(vId, vData, eDtmState, dsONLINE, dsGOINGOFFLINE);
            case ETM_DEVDATA_LIST:
            case ETM_DEVDATA_READ:
            case ETM_DEVDATA_WRITE:
                // The sender waits for the answer this job sends: a job that cannot be queued is
                // answered as failed at once.
                return PostMessage(vId, vData);
            case ETM_DEVDATA_CANCEL: {
                // Not queued: a cancel must not wait behind the requests it may concern.
                CComPtr<IxtSdaHandler> spHandler = DataAccessHandler();
                if (!spHandler) return S_FALSE;
                CComVariant vInvokeId;
                if (FAILED(hr = VariantChangeType(&vInvokeId, &vData, 0, VT_BSTR))) return hr;
                return spHandler->HandleCancelRequest(vInvokeId.bstrVal);
            }
            default:  // the state-reached events
                XT_ASSERT(SUCCEEDED(PostMessage(vId, vData)));
                return S_OK;
        }
    }

    HRESULT AcceptRequest(const VARIANT& vId, const VARIANT& vData) {
        {
            std::lock_guard<std::mutex> hold(m_requestLock);
            if (!XT_ASSERT(m_sPendingRequest.m_bsInvokeId.Length() == 0)) return E_FAIL;
            SOnlineParamData request;
            // An empty invoke id is what marks that nothing is pending: a request under it would
            // let a second transfer start while the first runs, so it is refused.
            if (!XT_ASSERT(request.FromVariant(vData)) || !XT_ASSERT(request.m_bsInvokeId.Length() != 0))
                return E_FAIL;
            m_sPendingRequest.m_bsInvokeId = request.m_bsInvokeId;
            m_sPendingRequest.m_bsParamPath = request.m_bsParamPath;
        }
        SendDtmMessage(DTMEVENT_SET_CANCEL, CComVariant(false));
        if (FAILED(PostMessage(vId, CComVariant()))) {
            std::lock_guard<std::mutex> hold(m_requestLock);
            m_sPendingRequest.m_bsInvokeId.Empty();
            return E_FAIL;
        }
        return S_OK;
    }

    // Going online or offline: the state changes at once, the step runs as a job; a job that
    // cannot be queued puts the state back.
    HRESULT StartStep(const VARIANT& vId, const VARIANT& vData, EDtmState eDtmState, EDtmState eRequired,
                      EDtmState eStep) {
        if (!XT_ASSERT(m_spDtm)) return E_FAIL;
        if (eRequired == dsONLINE) {
            std::lock_guard<std::mutex> hold(m_requestLock);
            if (!XT_ASSERT(m_sPendingRequest.m_bsInvokeId.Length() == 0)) return E_FAIL;
        }
        if (eRequired == dsCOMMUNICATIONSET && !XT_ASSERT(dsCOMMUNICATIONSET == eDtmState)) return E_FAIL;
        if (eRequired == dsONLINE && !XT_ASSERT(dsONLINE == eDtmState)) return E_FAIL;
        HRESULT hr = m_spDtm->SetDTMState(eStep);
        if (FAILED(hr)) return hr;
        hr = PostMessage(vId, vData);
        if (FAILED(hr)) m_spDtm->SetDTMState(eDtmState);
        return hr;
    }

    HRESULT GoOnlineInPlace(const VARIANT& vData, EDtmState eDtmState) {
        if (!XT_ASSERT(m_spDtm)) return E_FAIL;
        if (!XT_ASSERT(dsCOMMUNICATIONSET == eDtmState)) return E_FAIL;
        const HRESULT hr = m_spDtm->SetDTMState(dsGOINGONLINE);
        if (FAILED(hr)) return hr;
        return GoOnlineAndSignal(vData);
    }

    // The DTM's handlers of the frame's single-item requests; null when it has none.
    CComPtr<IxtSdaHandler> DataAccessHandler() {
        CComPtr<IxtSdaHandler> spHandler;
        if (m_spDtm) m_spDtm->QueryInterface(IID_IxtSdaHandler, reinterpret_cast<void**>(&spHandler));
        return spHandler;
    }
    // Runs one single-item request of the frame; a DTM without handlers drops it.
    HRESULT DataAccessJob(DWORD id, const VARIANT& vData) {
        CComPtr<IxtSdaHandler> spHandler = DataAccessHandler();
        if (!spHandler) return S_OK;
        ++m_nDataAccessJobs;
        HRESULT hr = S_OK;
        if (id == ETM_DEVDATA_READ) {
            hr = spHandler->HandleReadRequest(vData);
        } else if (id == ETM_DEVDATA_WRITE) {
            hr = spHandler->HandleWriteRequest(vData);
        } else {
            CComVariant vInvokeId;
            hr = VariantChangeType(&vInvokeId, &vData, 0, VT_BSTR);
            if (SUCCEEDED(hr)) hr = spHandler->HandleItemListRequest(vInvokeId.bstrVal);
        }
        --m_nDataAccessJobs;
        return hr;
    }

    HRESULT GoOnlineAndSignal(const VARIANT& vData) {
        CComVariant vEvent;
        HRESULT hr = VariantChangeType(&vEvent, &vData, 0, VT_UI4);
        if (FAILED(hr)) return hr;
        hr = Self()->GoOnline();
        if (vEvent.ulVal) SetEvent(xt::HandleFromId(vEvent.ulVal));
        return hr;
    }

    // Stores or clears the DTM or the frame container, starts the frame-event thread once both
    // are known, and always signals the sender's event.
    HRESULT SetPointerJob(DWORD id, const VARIANT& vData) {
        if (!XT_ASSERT((VT_ARRAY | VT_VARIANT) == ((&vData)->vt))) return E_FAIL;
        if (!XT_ASSERT(0 != ((&vData)->parray))) return E_POINTER;
        CComVariant vEvent;
        CComVariant vPointer;
        LONG index = 0;
        HRESULT hr = SafeArrayGetElement(vData.parray, &index, &vEvent);
        if (FAILED(hr)) return hr;
        index = 1;
        hr = SafeArrayGetElement(vData.parray, &index, &vPointer);
        if (SUCCEEDED(hr) && vPointer.vt != VT_UNKNOWN) hr = VariantChangeType(&vPointer, &vPointer, 0, VT_UNKNOWN);
        if (SUCCEEDED(hr)) {
            IUnknown* pUnk = vPointer.punkVal;
            if (id == ETM_SET_DTM)
                Replace(m_spDtm, pUnk);
            else
                Replace(m_spFrame, pUnk);
            if (m_spDtm && m_spFrame && !m_bFrameThreadStarted) {
                m_bFrameThreadStarted = true;  // once, whatever the outcome
                hr = xt::dtm::StartFrameEventThread(m_spDtm, m_spFrame, &m_hFrameThread, &m_dwFrameThreadId);
            }
        }
        CComVariant vHandle;
        if (SUCCEEDED(VariantChangeType(&vHandle, &vEvent, 0, VT_UI4)) && vHandle.ulVal)
            SetEvent(xt::HandleFromId(vHandle.ulVal));
        return hr;
    }

    HRESULT PendingRequestJob(bool bUpload) {
        CComBSTR bsInvokeId, bsParamPath;
        {
            std::lock_guard<std::mutex> hold(m_requestLock);
            bsInvokeId = m_sPendingRequest.m_bsInvokeId;
            bsParamPath = m_sPendingRequest.m_bsParamPath;
        }
        return bUpload ? Self()->Upload(bsInvokeId, bsParamPath) : Self()->Download(bsInvokeId, bsParamPath);
    }

    template <class I>
    static void Replace(CComPtr<I>& stored, IUnknown* pUnk) {
        CComPtr<I> fresh;
        if (pUnk) pUnk->QueryInterface(I::iid, reinterpret_cast<void**>(&fresh));
        if (fresh.p != stored.p) stored = fresh;
    }

    HRESULT RunLoop() {
        m_dwThreadId = GetCurrentThreadId();
        const auto runJob = [this](DWORD id, const VARIANT& vData) {
            XT_ASSERT(SUCCEEDED(HandleThreadMessage(CComVariant(id, VT_UI4), vData)));
        };
        // A block message without a block is only logged: no failure stops the loop.
        while (!xt::dtm::RunXtFdtMessageLoop(runJob)) {
        }
        m_bLoopEnded = true;
        // No tick may reach the object once its loop is over.
        this->StopTimer();
        // An event accepted after the stop's WM_QUIT was queued (another thread's call served just
        // before the quit was taken) has its job behind the quit. Its sender was answered S_OK and
        // may be waiting for the job to signal it, so it runs too; from here on events are refused,
        // so this ends.
        xt::dtm::RunQueuedXtFdtMessages(runJob);
        // The frame-event thread delivers what it was handed and ends before this thread does,
        // so nothing of the DTM runs after the thread manager's stop has returned.
        xt::dtm::EndFrameEventThread(&m_hFrameThread, &m_dwFrameThreadId);
        return S_OK;
    }

    std::map<DWORD, SParamUpdateEntry> m_ParamUpdateTable;
    bool m_bInTick = false;
    HANDLE m_hFrameThread = nullptr;
    DWORD m_dwThreadId;
    DWORD m_dwFrameThreadId = 0;
    bool m_bFrameThreadStarted = false;
    bool m_bLoopEnded = false;
    int m_nDataAccessJobs = 0;  // data-access jobs running (only this thread reads or writes it)
};

#include "xtfdt_dtmonlinejobs.h"
#include "xtfdt_dtmcyclicread.h"
