// One-shot workers: a delivery to the frame or to the DTM's open user interfaces that runs on a
// thread of its own, so that the caller (often the frame's own thread inside a call into the
// DTM) never waits for it. A worker gets the frame container and the DTM handed over as
// marshalled interfaces, makes its one call and is deleted; its thread ends with it.
//
// Progress messages go one at a time: the DTM's progress event is set while none is on its way.
// A "show" that finds one on its way is dropped; a "hide" waits a little for it (200 ms) and is
// dropped after that.
//
// Included at the end of xtfdt_basedtmimpl.h: the DTM base's ExecuteWorkerThread, ThreadFunc and
// SendProgress are defined here.
#pragma once

#include "platform/apartment.h"
#include "platform/clock.h"
#include "platform/pumping_wait.h"
#include "platform/thread.h"
#include "xtfdt_activexinterfaces.h"
#include "xtfdt_basedtmimpl.h"

class CWorker {
public:
    // The worker's one call; both pointers are the worker thread's own.
    virtual HRESULT Execute(IFdtContainer* pContainer, IxtFdtBaseDTM* pDtm) = 0;
    virtual ~CWorker();
};

// IDtmEvents::OnProgress to the frame; the progress event is set again when the worker is gone,
// however its call went.
class CProgressMessageWorker : public CWorker {
public:
    CProgressMessageWorker(LPCOLESTR title, SHORT nPercent, VARIANT_BOOL vbShow, HANDLE hProgressEvent);
    ~CProgressMessageWorker() override;
    CProgressMessageWorker(const CProgressMessageWorker&) = delete;
    CProgressMessageWorker& operator=(const CProgressMessageWorker&) = delete;
    HRESULT Execute(IFdtContainer* pContainer, IxtFdtBaseDTM* pDtm) override;

private:
    BSTR m_bsTitle;
    SHORT m_nPercent;
    VARIANT_BOOL m_vbShow;
    HANDLE m_hProgressEvent;  // the DTM's; not owned
};

// AXMSG_RELOAD_ALL with the worker's value to the DTM's open user interfaces.
class CActiveXMessageWorker : public CWorker {
public:
    explicit CActiveXMessageWorker(DWORD dwValue) : m_dwValue(dwValue) {}
    HRESULT Execute(IFdtContainer* pContainer, IxtFdtBaseDTM* pDtm) override;

private:
    DWORD m_dwValue;
};

namespace xt::dtm {
// What a worker thread starts with; the thread owns it once it runs.
struct WorkerStartRecord {
    IStream* pContainerStream = nullptr;  // IFdtContainer
    IStream* pDtmStream = nullptr;        // IxtFdtBaseDTM
    CWorker* pWorker = nullptr;
};
// Releases what a record holds that never reached its thread; the worker stays with the caller.
void ReleaseStartRecord(WorkerStartRecord* pRecord);
// The worker thread: unmarshal, run, delete the worker, release, leave the apartment.
DWORD RunWorkerThread(WorkerStartRecord* pRecord);

// Worker threads of this module that have not ended yet. Nobody waits for a single worker, but
// whoever ends the module's use (a test, a frame closing) can wait until all are gone.
void WorkerThreadStarting();
void WorkerThreadEnded();
bool WaitForWorkerThreads(DWORD dwTimeoutMs);

// How long a hide request waits for the progress message on its way.
inline constexpr DWORD kProgressHideWaitMs = 200;
}  // namespace xt::dtm

template <class T, const CLSID* pClsid, const CLSID* pThreadClsid>
HRESULT CxtFDT_BaseDTMImpl<T, pClsid, pThreadClsid>::ExecuteWorkerThread(CWorker* pWorker) {
    XT_TRACE_FUNCTION("CxtFDT_BaseDTMImpl::ExecuteWorkerThread()");
    if (!XT_CHECK(0 != pWorker, "pWorker")) return E_INVALIDARG;
    CComPtr<IFdtContainer> spFdtContainer;
    if (CComPtr<IDtmEvents> spEventSink = CurrentFrameSinks().spEventSink)
        spEventSink->QueryInterface(IID_IFdtContainer, reinterpret_cast<void**>(&spFdtContainer));
    if (!XT_CHECK(spFdtContainer, "spFdtContainer")) return E_FAIL;
    CComPtr<IxtFdtBaseDTM> spBaseDtm = OwnPart<IxtFdtBaseDTM>();
    if (!XT_CHECK(spBaseDtm, "spBaseDtm")) return E_FAIL;
    auto* pRecord = new xt::dtm::WorkerStartRecord;
    if (FAILED(CoMarshalInterThreadInterfaceInStream(IID_IFdtContainer, spFdtContainer, &pRecord->pContainerStream)) ||
        FAILED(CoMarshalInterThreadInterfaceInStream(IID_IxtFdtBaseDTM, spBaseDtm, &pRecord->pDtmStream))) {
        xt::dtm::ReleaseStartRecord(pRecord);
        return E_FAIL;
    }
    pRecord->pWorker = pWorker;
    xt::dtm::WorkerThreadStarting();
    HANDLE hThread = CreateThread(nullptr, 0, &ThreadFunc, pRecord, 0, nullptr);
    if (!XT_CHECK(0 != hThread, "0 != hThread")) {
        xt::dtm::WorkerThreadEnded();
        xt::dtm::ReleaseStartRecord(pRecord);
        return E_FAIL;
    }
    // Nobody waits for a worker.
    CloseHandle(hThread);
    return S_OK;
}

template <class T, const CLSID* pClsid, const CLSID* pThreadClsid>
DWORD CxtFDT_BaseDTMImpl<T, pClsid, pThreadClsid>::ThreadFunc(LPVOID pStartRecord) {
    return xt::dtm::RunWorkerThread(static_cast<xt::dtm::WorkerStartRecord*>(pStartRecord));
}

template <class T, const CLSID* pClsid, const CLSID* pThreadClsid>
HRESULT CxtFDT_BaseDTMImpl<T, pClsid, pThreadClsid>::SendProgress(LPCOLESTR title, SHORT nPercent,
                                                                 VARIANT_BOOL vbShow) {
    XT_TRACE_FUNCTION("CxtFDT_BaseDTMImpl::SendProgress()");
    if (!XT_CHECK(CurrentFrameSinks().spEventSink, "m_spEventSink")) return E_FAIL;
    if (vbShow) {
        // A show while one is on its way would only be overtaken by the next one.
        if (!ClaimProgressEvent()) return S_OK;
    } else {
        const ULONGLONG deadline = GetTickCount64() + xt::dtm::kProgressHideWaitMs;
        while (!ClaimProgressEvent()) {
            const ULONGLONG now = GetTickCount64();
            if (now >= deadline) return S_FALSE;
            xt::PumpingWait(m_hProgressEvent, static_cast<DWORD>(deadline - now));
        }
    }
    auto* pWorker = new CProgressMessageWorker(title, nPercent, vbShow, m_hProgressEvent);
    const HRESULT hRes = ExecuteWorkerThread(pWorker);
    // A worker that never ran sets the event again as it goes, so the next message can go.
    if (FAILED(hRes)) delete pWorker;
    return hRes;
}

template <class T, const CLSID* pClsid, const CLSID* pThreadClsid>
bool CxtFDT_BaseDTMImpl<T, pClsid, pThreadClsid>::ClaimProgressEvent() {
    std::lock_guard<std::mutex> hold(m_progressLock);
    if (WaitForSingleObject(m_hProgressEvent, 0) != WAIT_OBJECT_0) return false;
    ResetEvent(m_hProgressEvent);
    return true;
}
