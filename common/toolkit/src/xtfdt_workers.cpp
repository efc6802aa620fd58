// The one-shot workers' bodies and their thread.
#include <condition_variable>
#include <mutex>

#include "xtfdt_workers.h"

// Runs a one-shot worker against a container and a DTM on a thread of its own and keeps count of
// such threads. RunWorkerThread takes over the start record, unpacks both interfaces from their
// streams, calls the worker's Execute and deletes the worker, whose destructor may signal an
// event. WorkerThreadStarting must be called once for each thread whose RunWorkerThread will call
// WorkerThreadEnded. WaitForWorkerThreads watches the shared count under the same lock until it
// reaches zero.
CWorker::~CWorker() = default;

// The title is copied, so the caller may free its own; the event handle is only stored and is
// signalled, not closed, by the destructor.
CProgressMessageWorker::CProgressMessageWorker(LPCOLESTR title, SHORT nPercent, VARIANT_BOOL vbShow,
                                               HANDLE hProgressEvent)
    : m_bsTitle(SysAllocString(title)), m_nPercent(nPercent), m_vbShow(vbShow), m_hProgressEvent(hProgressEvent) {}

CProgressMessageWorker::~CProgressMessageWorker() {
    SysFreeString(m_bsTitle);
    // Whatever became of the message, the next one may go now.
    SetEvent(m_hProgressEvent);
}

HRESULT CProgressMessageWorker::Execute(IFdtContainer* pContainer, IxtFdtBaseDTM* pDtm) {
    XT_TRACE_FUNCTION("CProgressMessageWorker::Execute()");
    if (!XT_CHECK(pContainer && pDtm, "pContainer && pDtm")) return E_FAIL;
    CComBSTR bsDtmSystemTag;
    HRESULT hRes = pDtm->GetSystemTag(&bsDtmSystemTag);
    if (!XT_CHECK(SUCCEEDED(hRes), "pDtm->GetSystemTag(&bsDtmSystemTag)")) return hRes;
    CComPtr<IDtmEvents> spDtmEvents;
    pContainer->QueryInterface(IID_IDtmEvents, reinterpret_cast<void**>(&spDtmEvents));
    if (!XT_CHECK(spDtmEvents, "spDtmEvents")) return E_FAIL;
    hRes = spDtmEvents->OnProgress(bsDtmSystemTag, m_bsTitle, m_nPercent, m_vbShow);
    XT_CHECK(SUCCEEDED(hRes), "spDtmEvents->OnProgress(bsDtmSystemTag, m_bsTitle, m_nPercent, m_vbShow)");
    return hRes;
}

// A DTM that doesn't offer the ActiveX container interface is no error: nothing is fired and the
// result is still S_OK.
HRESULT CActiveXMessageWorker::Execute(IFdtContainer* pContainer, IxtFdtBaseDTM* pDtm) {
    XT_TRACE_FUNCTION("CActiveXMessageWorker::Execute()");
    if (!XT_CHECK(pContainer && pDtm, "pContainer && pDtm")) return E_FAIL;
    CComPtr<IxtFdtActiveXContainer> spActiveXContainer;
    pDtm->QueryInterface(IID_IxtFdtActiveXContainer, reinterpret_cast<void**>(&spActiveXContainer));
    if (spActiveXContainer)
        spActiveXContainer->FireActiveXMessage(CComVariant(AXMSG_RELOAD_ALL, VT_UI4), CComVariant(m_dwValue, VT_UI4));
    return S_OK;
}

namespace xt::dtm {
namespace {
// The count of running workers and its signal outlive the program's static objects: a worker
// thread still finishing while the program exits must not use them destroyed.
struct WorkerCount {
    std::mutex lock;
    std::condition_variable gone;
    unsigned workers = 0;
};
WorkerCount& Workers() {
    static WorkerCount* const count = new WorkerCount;
    return *count;
}
}  // namespace

// Releases only the streams the record still holds; RunWorkerThread nulls each field as it
// consumes the stream. The worker isn't deleted here, so that has to happen first.
void ReleaseStartRecord(WorkerStartRecord* pRecord) {
    if (!pRecord) return;
    if (pRecord->pContainerStream) pRecord->pContainerStream->Release();
    if (pRecord->pDtmStream) pRecord->pDtmStream->Release();
    delete pRecord;
}

DWORD RunWorkerThread(WorkerStartRecord* pRecord) {
    HRESULT hRes = CoInitialize(nullptr);
    if (!XT_CHECK(SUCCEEDED(hRes), "CoInitialize(0)")) {
        // The worker is still deleted, so a progress message sets the event again.
        delete pRecord->pWorker;
        ReleaseStartRecord(pRecord);
        WorkerThreadEnded();
        return static_cast<DWORD>(hRes);
    }
    CComPtr<IFdtContainer> spFdtContainer;
    CComPtr<IxtFdtBaseDTM> spBaseDtm;
    // CoGetInterfaceAndReleaseStream releases the stream even when it fails, so the field is
    // nulled beforehand to keep ReleaseStartRecord from releasing it twice.
    hRes = CoGetInterfaceAndReleaseStream(std::exchange(pRecord->pContainerStream, nullptr), IID_IFdtContainer,
                                          reinterpret_cast<void**>(&spFdtContainer));
    XT_CHECK(SUCCEEDED(hRes) && spFdtContainer, "(((HRESULT)(hRes)) >= 0) && spFdtContainer");
    hRes = CoGetInterfaceAndReleaseStream(std::exchange(pRecord->pDtmStream, nullptr), IID_IxtFdtBaseDTM,
                                          reinterpret_cast<void**>(&spBaseDtm));
    XT_CHECK(SUCCEEDED(hRes) && spBaseDtm, "(((HRESULT)(hRes)) >= 0) && spBaseDtm");
    if (spFdtContainer && spBaseDtm) pRecord->pWorker->Execute(spFdtContainer, spBaseDtm);
    delete pRecord->pWorker;
    ReleaseStartRecord(pRecord);
    // Both proxies must go before CoUninitialize; left to their destructors they would be released
    // after COM has shut down on this thread.
    spFdtContainer.Release();
    spBaseDtm.Release();
    CoUninitialize();
    WorkerThreadEnded();
    return S_OK;
}

void WorkerThreadStarting() {
    WorkerCount& w = Workers();
    std::lock_guard<std::mutex> hold(w.lock);
    ++w.workers;
}

void WorkerThreadEnded() {
    WorkerCount& w = Workers();
    std::lock_guard<std::mutex> hold(w.lock);
    if (--w.workers == 0) w.gone.notify_all();
}

// True once the count is zero, at once if it already is; false on timeout. INFINITE has no special
// meaning here: it counts as 4294967295 ms, about 49.7 days.
bool WaitForWorkerThreads(DWORD dwTimeoutMs) {
    WorkerCount& w = Workers();
    std::unique_lock<std::mutex> hold(w.lock);
    return w.gone.wait_for(hold, std::chrono::milliseconds(dwTimeoutMs), [&w] { return w.workers == 0; });
}

}  // namespace xt::dtm
