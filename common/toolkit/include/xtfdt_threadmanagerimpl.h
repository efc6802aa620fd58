// The DTM's handle on its DTM thread: starts the thread, receives the thread object from it,
// hands it the DTM and the frame container, forwards every thread event the DTM sends, switches
// the cyclic parameter update and stops the thread.
//
// TOwner is the DTM class; it supplies GetControllingUnknown(). The manager is called on the
// DTM's calling threads; the proxy it holds is guarded, so a thread event sent while another
// thread stops the DTM thread either reaches the thread or fails, never a released object.
#pragma once

#include <mutex>

#include "platform/apartment.h"
#include "platform/ccomvariant.h"
#include "platform/com_creation.h"
#include "platform/com_ptr.h"
#include "platform/pumping_wait.h"
#include "platform/safearray.h"
#include "platform/stream.h"
#include "platform/sync.h"
#include "platform/thread.h"
#include "xtfdt_dtminterfaces.h"
#include "xtfdt_module.h"
#include "xtfdt_threadmessages.h"
#include "xtfdt_tracelog.h"

template <class TOwner, const CLSID* pThreadClsid>
class CxtFDT_ThreadManagerImpl {
public:
    explicit CxtFDT_ThreadManagerImpl(TOwner* owner) : m_pOwner(owner) {}
    ~CxtFDT_ThreadManagerImpl() = default;
    CxtFDT_ThreadManagerImpl(const CxtFDT_ThreadManagerImpl&) = delete;
    CxtFDT_ThreadManagerImpl& operator=(const CxtFDT_ThreadManagerImpl&) = delete;

    // Starts the DTM thread if none runs.
    bool ThreadMgr_StartThread() {
        if (m_hThread) return true;
        HANDLE hThreadInitialized = CreateEvent(nullptr, TRUE, FALSE, nullptr);
        if (!XT_ASSERT(hThreadInitialized)) return false;
        StartRecord record{this, hThreadInitialized};
        xt::ModuleLock();  // given back by the thread's last step
        m_hThread = CreateThread(nullptr, 0, &_ThreadProc, &record, 0, &m_dwThreadId);
        bool bRet = XT_ASSERT(0 != m_hThread);
        if (!bRet) xt::ModuleUnlock();
        if (bRet) bRet = XT_ASSERT(xt::WaitWithMessageLoop(hThreadInitialized));
        if (bRet && !XT_ASSERT(m_pStream)) {
            CloseHandle(m_hThread);
            m_hThread = nullptr;
            bRet = false;
        }
        if (bRet) {
            IxtFdtDtmThread* pThread = nullptr;
            const HRESULT hr =
                ::CoGetInterfaceAndReleaseStream(m_pStream, IID_IxtFdtDtmThread, reinterpret_cast<void**>(&pThread));
            m_pStream = nullptr;
            bRet = XT_ASSERT(SUCCEEDED(hr));
            if (bRet) {
                std::lock_guard<std::mutex> hold(m_proxyLock);
                m_spDtmThread.Attach(pThread);
            }
        }
        if (bRet) SetInterfacePointer(ETM_SET_DTM, m_pOwner->GetControllingUnknown());
        CloseHandle(hThreadInitialized);
        return bRet;
    }

    // Hands a pointer to the thread object and, for a non-null one, waits until the DTM thread
    // has taken it.
    HRESULT SetInterfacePointer(DWORD dwEvent, IUnknown* pUnk) {
        HANDLE hEvent = CreateEvent(nullptr, TRUE, FALSE, nullptr);
        if (!hEvent) return E_UNEXPECTED;
        HRESULT hr = S_OK;
        CComVariant vData;
        SAFEARRAY* psa = SafeArrayCreateVector(VT_VARIANT, 0, 2);
        if (!XT_ASSERT(0 != psa)) hr = E_OUTOFMEMORY;
        if (SUCCEEDED(hr)) {
            vData.vt = VT_ARRAY | VT_VARIANT;
            vData.parray = psa;
            CComVariant vHandle(xt::HandleId(hEvent), VT_UI4);
            CComVariant vPointer(pUnk);
            LONG index = 0;
            hr = SafeArrayPutElement(psa, &index, &vHandle);
            index = 1;
            if (SUCCEEDED(hr)) hr = SafeArrayPutElement(psa, &index, &vPointer);
        }
        if (SUCCEEDED(hr)) hr = SendThreadEvent(dwEvent, vData);
        if (SUCCEEDED(hr) && pUnk) xt::WaitWithMessageLoop(hEvent);
        CloseHandle(hEvent);
        return hr;
    }

    // Delivers one thread event to the thread object, on the DTM thread.
    HRESULT SendThreadEvent(DWORD dwEvent, const VARIANT& vData) {
        LogFormat(xt::trace::kStateAndActivity, "CxtFDT_ThreadManagerImpl::SendThreadEvent() - dwEvent=%08X\r\n",
                  dwEvent);
        CComPtr<IxtFdtDtmThread> spThread = Proxy();
        if (!spThread) return NoThreadObject();
        CComVariant vResult;
        return spThread->HandleEvent(CComVariant(dwEvent, VT_UI4), vData, &vResult);
    }

    // Posts a thread message to the DTM thread and, with hWait, waits pumping for it.
    bool SendAndWait(UINT message, WPARAM wParam, LPARAM lParam, HANDLE hWait) {
        if (!m_hThread) return false;
        if (!PostThreadMessage(m_dwThreadId, message, wParam, lParam)) return false;
        if (hWait && !xt::WaitWithMessageLoop(hWait)) return false;
        return true;
    }

    // The DTM thread's object (null while no DTM thread runs).
    CComPtr<IxtFdtDtmThread> ThreadMgr_ThreadObject() { return Proxy(); }
    HRESULT StartParameterUpdate() { return SetUpdateTimer(100); }
    HRESULT StopParameterUpdate() { return SetUpdateTimer(0); }

    // Stops the DTM thread and returns once it has ended: the jobs queued before still run, and
    // its frame-event thread delivers what it was handed and ends first.
    bool ThreadMgr_StopThread() {
        if (!m_hThread) return true;
        // While this waits, the frame hears the notifications handed over before (among them
        // that the DTM was prepared to release) and may let go of the DTM; the references the
        // DTM thread and the frame-event thread held end with them. The DTM stays alive until
        // its stop is done.
        CComPtr<IUnknown> spKeepOwner(m_pOwner->GetControllingUnknown());
        if (Proxy()) SetUpdateTimer(0);
        SetInterfacePointer(ETM_SET_DTM, nullptr);
        {
            std::lock_guard<std::mutex> hold(m_proxyLock);
            m_spDtmThread.Release();
        }
        SendAndWait(WM_QUIT, 0, 0, m_hThread);
        CloseHandle(m_hThread);
        m_hThread = nullptr;
        m_dwThreadId = 0;
        return true;
    }

    // The DTM thread's id; 0 while none runs.
    DWORD ThreadId() const { return m_dwThreadId; }

private:
    struct StartRecord {
        CxtFDT_ThreadManagerImpl* pManager;
        HANDLE hThreadInitialized;
    };

    static DWORD _ThreadProc(LPVOID pv) {
        auto* record = static_cast<StartRecord*>(pv);
        return static_cast<DWORD>(record->pManager->MainThreadProc(record->hThreadInitialized));
    }

    // The DTM thread's body. The starter is released on every path; from then on the body
    // touches nothing of the manager.
    HRESULT MainThreadProc(HANDLE hThreadInitialized) {
        HRESULT hr = CoInitialize(0);
        if (FAILED(hr)) {
            LogAssertion(__FILE__, __LINE__, "CoInitialize(0)");
            SetEvent(hThreadInitialized);
            xt::ModuleUnlock();  // taken by the start, on this path too
            return hr;
        }
        MSG msg;
        PeekMessage(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
        CComPtr<IxtFdtDtmThread> spDtmThread;
        hr = ::CoCreateInstance(*pThreadClsid, 0, CLSCTX_INPROC_SERVER, IID_IxtFdtDtmThread,
                                reinterpret_cast<void**>(&spDtmThread));
        if (FAILED(hr)) {
            LogAssertion(__FILE__, __LINE__,
                         "::CoCreateInstance(*pThreadClsid, 0, CLSCTX_INPROC_SERVER, IID_IxtFdtDtmThread, "
                         "(void**)&spDtmThread)");
        } else {
            hr = ::CoMarshalInterThreadInterfaceInStream(IID_IxtFdtDtmThread, spDtmThread, &m_pStream);
            if (FAILED(hr))
                LogAssertion(__FILE__, __LINE__,
                             "::CoMarshalInterThreadInterfaceInStream(IID_IxtFdtDtmThread, spDtmThread, &m_pStream)");
        }
        SetEvent(hThreadInitialized);
        if (SUCCEEDED(hr)) {
            spDtmThread->RunMessageLoop();
            hr = S_OK;
        }
        spDtmThread.Release();
        xt::dtm::DiscardQueuedXtFdtMessages();
        CoUninitialize();
        xt::ModuleUnlock();  // taken by the start: the library stays while this thread runs
        return hr;
    }

    // A call that needs the thread object while none is held: named in the trace, refused.
    static HRESULT NoThreadObject() {
        LogAssertion(__FILE__, __LINE__, "m_spDtmThread");
        return E_FAIL;
    }

    CComPtr<IxtFdtDtmThread> Proxy() {
        std::lock_guard<std::mutex> hold(m_proxyLock);
        return m_spDtmThread;
    }

    HRESULT SetUpdateTimer(LONG interval) {
        CComPtr<IxtFdtDtmThread> spThread = Proxy();
        if (!spThread) return NoThreadObject();
        return spThread->SetUpdateTimer(CComVariant(static_cast<int>(interval)));
    }

    TOwner* m_pOwner;
    HANDLE m_hThread = nullptr;
    DWORD m_dwThreadId = 0;
    IStream* m_pStream = nullptr;
    std::mutex m_proxyLock;
    CComPtr<IxtFdtDtmThread> m_spDtmThread;
};
