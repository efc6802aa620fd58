// The request threads of a communication channel: a base of every channel class that carries out
// the requests of the channel's child DTMs on threads of its own, so that their FDT calls return
// at once and the answers come back later.
//
// Per channel there is one main request thread (started when the channel's communication is
// enabled or by the first connect or scan request), up to m_nMaxCommThreads comm threads started
// on demand, and one callback thread that hands the comm threads' answers to the child DTMs.
// With no comm threads (the module DTM's HART channel) every request runs on the main thread,
// which answers the child itself; otherwise connect, disconnect, transaction and abort requests
// run on comm threads and scans stay on the main thread. The threads talk only by posted thread
// messages; whatever a message carries belongs to the receiving thread.
//
// The channel class T supplies (called on the handler's threads):
//   HRESULT InitializeChannel();   HRESULT UnInitializeChannel();            main thread
//   HRESULT ProcessRequest(UINT id, baseRequestInfo*, IFdtCommunicationEvents*);  main thread
//   HRESULT ProcessRequest2(UINT id, baseRequestInfo*, BSTR* pbsResponse);    a comm thread
//   HRESULT ExecuteScan(UINT id, baseRequestInfo*, BSTR* pbsResult);         main thread
//   HRESULT ChannelMessage(VARIANT vId, VARIANT vData);                       main thread
//   FireRequestResponse / FireEventResponse (the FDT communication part), RemoveConnection (its
//   connection table), and the channel-base members m_spDtm, m_spContainer, m_eChannelState and
//   m_lFrameVersionMode.
//
// Stopping, in this order: the handler stops taking requests and drops those still queued (they
// never ran and are freed); each comm thread finishes the request it is running and ends; the
// callback thread delivers every answer the comm threads made and ends; the channel is
// uninitialised; the main thread ends. So every answer that was made reaches its child DTM.
//
// The channel must stop the handler while it is whole (its FinalRelease, through the FDT
// communication part), before any of its parts is destroyed: the threads call into all of them.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "platform/apartment.h"
#include "platform/ccombstr.h"
#include "platform/ccomvariant.h"
#include "platform/com_ptr.h"
#include "platform/message.h"
#include "platform/pumping_wait.h"
#include "platform/stream.h"
#include "platform/sync.h"
#include "platform/thread.h"
#include "platform/thread_slots.h"
#include "platform/variant.h"
#include "xtfdt_channelinterfaces.h"
#include "xtfdt_connectionmgr.h"
#include "xtfdt_defines.h"
#include "xtfdt_fdt.h"
#include "xtfdt_fdt_dtm.h"
#include "xtfdt_fdtcommunicationimpl.h"
#include "xtfdt_requestinfo.h"
#include "xtfdt_tracelog.h"

// The handler's thread messages.
inline constexpr UINT WM_TM_SEND_CONNECT_ERROR = WM_USER + 99;  // main thread; lParam: connect record
inline constexpr UINT WM_REQUEST = WM_USER + 100;               // main or comm thread; request id, record
inline constexpr UINT WM_SEND_CALLBACK = WM_USER + 100;         // callback thread; lParam: SCallbackInfo
inline constexpr UINT WM_STARTTHREAD = WM_USER + 101;           // main or comm thread
inline constexpr UINT WM_ENDTHREAD = WM_USER + 104;             // any of the handler's threads
// WM_XTFDT_MSG (WM_USER + 105, with the DTM's interfaces) carries an SChannelMessage (with the
// channel interfaces) to the main thread.

namespace xt::mrh {
// The answer document a channel sends when it refuses a connect for lack of room.
inline constexpr char16_t kTooManyConnectionsDocument[] =
    u"<FDT xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\">\n<fdt:CommunicationError "
    u"communicationError=\"noConnection\" tag=\"error\" descriptor=\"too many connections\" />\n</FDT>";

// The answers to a connect that the abort of every connection of the channel, or the end of the
// channel's communication, overtook before it was answered.
inline constexpr char16_t kConnectAbortedDocument[] =
    u"<FDT xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\">\n<fdt:CommunicationError "
    u"communicationError=\"noConnection\" tag=\"error\" descriptor=\"the channel aborted every connection\" />\n</FDT>";
inline constexpr char16_t kConnectStoppedDocument[] =
    u"<FDT xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\">\n<fdt:CommunicationError "
    u"communicationError=\"noConnection\" tag=\"error\" descriptor=\"the channel's communication ended\" />\n</FDT>";

// How long a sender waits for the main thread to be ready (SendMessage), and how long a second
// caller waits for another thread's start of the handler to end.
inline constexpr DWORD kReadyWaitMs = 60000;
// A pending count that marks a comm thread as full.
inline constexpr LONG kMaxPendingPerCommThread = 1000;

// The queue of one of the handler's threads as other threads post to it. The thread opens it
// once its message queue exists and closes it before it frees what is still queued and ends, so a
// post either reaches a thread that will take the message or fails: nothing is left in a queue
// nobody reads (what travels in lParam would be lost with it).
class ThreadInbox {
public:
    void Open(DWORD dwThreadId) {
        std::lock_guard<std::mutex> hold(m_lock);
        m_dwThreadId = dwThreadId;
        m_bOpen = true;
    }
    void Close() {
        std::lock_guard<std::mutex> hold(m_lock);
        m_bOpen = false;
    }
    bool Post(UINT msg, WPARAM wParam, LPARAM lParam) {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_bOpen && PostThreadMessage(m_dwThreadId, msg, wParam, lParam);
    }

private:
    std::mutex m_lock;
    DWORD m_dwThreadId = 0;
    bool m_bOpen = false;
};

// Waits, pumping, until the handle is signalled (true) or, when given, the thread has ended
// (false). For the handler's own threads, whose start and end run no outside code: the wait has
// no time limit of its own, because giving up would free what a thread that is still running
// uses. What a thread may still be running is a request, which the channel bounds by its own
// time limits; each minute of waiting writes a line to the trace, so a request that hangs shows.
inline bool WaitPumping(HANDLE hEvent, HANDLE hThread = nullptr) {
    const HANDLE handles[2] = {hEvent, hThread};
    const DWORD count = (hThread && hThread != hEvent) ? 2 : 1;
    for (;;) {
        const DWORD result = xt::PumpingWait(count, handles, FALSE, kReadyWaitMs);
        if (result == WAIT_OBJECT_0) return true;
        if (result != WAIT_TIMEOUT) return false;  // the thread ended, or the wait failed
        LogFormat(0, "CxtFDT_MultiRequestHandler: still waiting for a request thread after %u ms\r\n", kReadyWaitMs);
    }
}

// Whether a thread has ended (its handle is signalled).
inline bool ThreadEnded(HANDLE hThread) { return WaitForSingleObject(hThread, 0) == WAIT_OBJECT_0; }
}  // namespace xt::mrh

template <class T>
class CxtFDT_MultiRequestHandler {
public:
    // One comm thread, held by the comm-thread list (and by whoever is starting or ending it).
    // Its proxies and streams are touched by the comm thread itself and, before the thread has
    // started or after it has ended, by the thread that starts or ends it.
    struct SCommThreadData {
        SCommThreadData()
            : m_hStartEvent(CreateEvent(nullptr, TRUE, FALSE, nullptr)),
              m_hReadyEvent(CreateEvent(nullptr, TRUE, FALSE, nullptr)),
              m_hStartDone(CreateEvent(nullptr, TRUE, FALSE, nullptr)) {}
        ~SCommThreadData() {
            if (m_hStartEvent) CloseHandle(m_hStartEvent);
            if (m_hReadyEvent) CloseHandle(m_hReadyEvent);
            if (m_hStartDone) CloseHandle(m_hStartDone);
            if (m_hThread) CloseHandle(m_hThread);
        }
        SCommThreadData(const SCommThreadData&) = delete;
        SCommThreadData& operator=(const SCommThreadData&) = delete;

        // Requests handed to this thread and not yet carried out.
        std::atomic<LONG> m_lPending{0};
        // Set by the thread's creation, back to 0 when its loop has ended; read by other threads
        // looking for the thread they run on when the handler has no thread slot.
        std::atomic<DWORD> m_dwThreadID{0};
        CComPtr<IStream> m_spDtmStream;
        CComPtr<IStream> m_spContainerStream;
        CComPtr<IDtm> m_spThreadDtm;
        CComPtr<IFdtContainer> m_spThreadContainer;
        HANDLE m_hThread = nullptr;
        HANDLE m_hStartEvent;
        HANDLE m_hReadyEvent;
        // Set once the starter has made the record ready or dropped it.
        HANDLE m_hStartDone;
        // Listed while its thread starts; requests chosen for it meanwhile wait in m_held.
        std::atomic<bool> m_bReady{false};
        std::atomic<bool> m_bStartFailed{false};
        xt::mrh::ThreadInbox m_inbox;
        // Requests queued to the thread while it starts (counted in m_lPending), in their order;
        // under the comm-thread lock. Its starter posts them behind its own once it is ready.
        std::vector<std::pair<UINT, baseRequestInfo*>> m_held;
    };

    using CommThreadPtr = std::shared_ptr<SCommThreadData>;

    // One answer on its way from a comm thread to the callback thread.
    struct SCallbackInfo {
        CComPtr<IStream> m_spCallbackStream;
        CComPtr<IFdtCommunicationEvents> m_spCallback;
        CComPtr<baseConnReferenceInfo> m_pConnection;
        CComBSTR m_bsInvokeID;
        CComBSTR m_bsResponse;
        LONG m_bEvents2 = 0;
        USHORT m_uRequestID = 0;
    };

    CxtFDT_MultiRequestHandler()
        : m_hStartEvent(CreateEvent(nullptr, TRUE, FALSE, nullptr)),
          m_hThreadEvent(CreateEvent(nullptr, TRUE, TRUE, nullptr)),
          m_hTransitionDone(CreateEvent(nullptr, TRUE, TRUE, nullptr)),
          m_dwCommThreadSlot(TlsAlloc()) {
        InitializeCriticalSection(&m_csStart);
        InitializeCriticalSection(&m_csCommThreads);
    }

    CxtFDT_MultiRequestHandler(const CxtFDT_MultiRequestHandler&) = delete;
    CxtFDT_MultiRequestHandler& operator=(const CxtFDT_MultiRequestHandler&) = delete;

    // ---- virtual operations, in slot order ----

    // Queues one request; the record belongs to the handler once S_OK is returned. Any failure
    // leaves the record, and its connection as it was, with the caller.
    virtual HRESULT ExecuteRequest(UINT requestId, baseRequestInfo* pRequestInfo) {
        XT_TRACE_FUNCTION("CxtFDT_MultiRequestHandler::ExecuteRequest()");
        if (!XT_ASSERT(0 != m_hThread)) return E_UNEXPECTED;
        if (!XT_CHECK(pRequestInfo, "pRequestInfo")) return E_INVALIDARG;
        // A handler that is starting or stopping takes no request: it would run before the
        // channel is ready, or never.
        if (!XT_CHECK(m_eState.load() == kRunning, "the request handler is running")) return E_UNEXPECTED;
        const bool bMainOnly = m_nMaxCommThreads <= 0;
        baseConnReferenceInfo* pConnection = pRequestInfo->m_pConnection;
        if (!pConnection) return Dispatch(requestId, pRequestInfo);

        // What the connection holds now; marshalling runs without the lock (it calls the client).
        CComPtr<IFdtCommunicationEvents> spCallback;
        bool bHasConnectionStream = false;
        bool bHasThreadCallback = false;
        {
            std::lock_guard<std::mutex> hold(m_callbackLock);
            spCallback = pConnection->m_spCallback;
            bHasConnectionStream = pConnection->m_pCallbackStream != nullptr;
            bHasThreadCallback = pConnection->m_spThreadCallback != nullptr;
        }
        // The connection keeps a stream of its callback for the abort of all connections.
        CComPtr<IStream> spConnectionStream;
        if (!bHasConnectionStream) {
            const HRESULT hRes = MarshalInterface(spCallback, &spConnectionStream);
            if (!XT_CHECK(SUCCEEDED(hRes), xt::fdt::kSucceededText)) return hRes;
        }
        // The stream the answering thread takes the callback from: not needed when the main thread
        // answers and already has it.
        CComPtr<IStream> spRecordStream;
        if (spCallback && !pRequestInfo->m_spUnk && !(bHasThreadCallback && bMainOnly)) {
            const HRESULT hRes = MarshalInterface(spCallback, &spRecordStream);
            if (!XT_CHECK(SUCCEEDED(hRes), xt::fdt::kSucceededText)) return hRes;
        }

        CComPtr<IFdtCommunicationEvents> spReleased;  // let go of after the lock
        std::unique_lock<std::mutex> hold(m_callbackLock);
        if (spConnectionStream && !pConnection->m_pCallbackStream)
            pConnection->m_pCallbackStream = spConnectionStream.Detach();
        const bool bHandsOverCallback = pConnection->m_spCallback != nullptr;
        if (!bHandsOverCallback) {
            // The callback already went to the answering thread with an earlier request; until
            // that request has run there is none to answer this one with.
            if (!XT_CHECK(pConnection->m_spThreadCallback.p != 0,
                          "pRequestInfo->m_pConnection-> m_spThreadCallback.p != 0"))
                return E_FAIL;
        } else if (spRecordStream && !pRequestInfo->m_spUnk) {
            pRequestInfo->m_spUnk.Attach(spRecordStream.Detach());
        }
        if (!bMainOnly || !bHandsOverCallback) {
            hold.unlock();
            return Dispatch(requestId, pRequestInfo);
        }
        // From here on the main thread's m_spThreadCallback serves this connection. The callback
        // is let go of only once the request is queued, so a refused post leaves the connection
        // as it was.
        if (!m_mainInbox.Post(WM_REQUEST, requestId, reinterpret_cast<LPARAM>(pRequestInfo))) {
            XT_CHECK(false, "bRet");
            return E_FAIL;
        }
        spReleased.Attach(pConnection->m_spCallback.Detach());
        return S_OK;
    }

    virtual HRESULT StartRequestHandler() {
        XT_TRACE_FUNCTION("CxtFDT_MultiRequestHandler::StartRequestHandler()");
        const bool bThreadStarted = StartThread();
        if (!XT_ASSERT(bThreadStarted == 1)) return E_FAIL;
        return S_OK;
    }

    // E_FAIL only when called on one of the handler's own threads, which would wait for itself.
    virtual HRESULT StopRequestHandler() {
        XT_TRACE_FUNCTION("CxtFDT_MultiRequestHandler::StopRequestHandler()");
        return EndThread() ? S_OK : E_FAIL;
    }

    virtual ~CxtFDT_MultiRequestHandler() {
        // The channel stops the handler before its parts go; this is the last place that can.
        if (m_hThread.load()) {
            XT_CHECK(false, "!\"the request handler is destroyed while its threads run\"");
            EndThread();
        }
        // Comm threads outlive a main thread only when it ended without WM_ENDTHREAD.
        for (const auto& spCTMD : m_CommThreads) TakeApart(spCTMD);
        m_CommThreads.clear();
        if (m_hStartEvent) CloseHandle(m_hStartEvent);
        if (m_hThreadEvent) CloseHandle(m_hThreadEvent);
        if (m_hTransitionDone) CloseHandle(m_hTransitionDone);
        if (m_dwCommThreadSlot != TLS_OUT_OF_INDEXES) TlsFree(m_dwCommThreadSlot);
        DeleteCriticalSection(&m_csStart);
        DeleteCriticalSection(&m_csCommThreads);
        m_spThreadContainer.Release();
        m_spThreadDtm.Release();
    }

    // ---- operations for the channel ----

    // Posts to the main thread once it is ready (the channel base's channel messages).
    bool SendMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
        LogFormat(0, "CxtFDT_MultiRequestHandler::SendMessage 0x%08X\r\n", msg);
        if (!XT_CHECK(WAIT_OBJECT_0 == xt::PumpingWait(m_hThreadEvent, xt::mrh::kReadyWaitMs),
                      "((((DWORD )0x00000000L) ) + 0 ) == WaitForSingleObject(m_hThreadEvent, 60000)"))
            return false;
        if (!XT_CHECK(0 != m_hThread.load(), "0 != m_hThread")) return false;
        const bool bRet = m_mainInbox.Post(msg, wParam, lParam);
        if (!XT_ASSERT(bRet)) return false;
        return true;
    }

    // Posts to the main thread and waits, pumping, for hWait (none: returns after the post).
    bool SendAndWait(UINT Msg, WPARAM wParam, LPARAM lParam, HANDLE hWait) {
        const HANDLE hThread = m_hThread.load();
        if (!XT_CHECK((hThread != 0) || (WM_ENDTHREAD == Msg), "(m_hThread != 0) || (WM_ENDTHREAD == Msg)"))
            return false;
        if (!hThread) return true;
        if (!XT_CHECK(GetCurrentThreadId() != m_uThreadId.load(), "GetCurrentThreadId() != m_uThreadId")) return false;
        const bool bRet = m_mainInbox.Post(Msg, wParam, lParam);
        if (!XT_ASSERT(bRet)) return false;
        if (!hWait) return true;
        return xt::mrh::WaitPumping(hWait, hThread);
    }

    // The DTM and the container as the calling thread may use them.
    HRESULT GetDtmByCurrentThread(IDtm** ppDtm) {
        if (!XT_ASSERT(ppDtm)) return E_POINTER;
        if (!XT_ASSERT(0 == *ppDtm)) {
            (*ppDtm)->Release();
            *ppDtm = nullptr;
        }
        CComPtr<IDtm> spFound;
        const HRESULT hRes = FindForCurrentThread(spFound, &SCommThreadData::m_spThreadDtm, m_spThreadDtm,
                                                  Self()->m_spDtm, "(*i)->m_spThreadDtm", "pT->m_spDtm");
        if (FAILED(hRes)) return hRes;
        return spFound->QueryInterface(IID_IDtm, reinterpret_cast<void**>(ppDtm));
    }
    HRESULT GetContainerForCurrentThread(IFdtContainer** ppContainer) {
        if (!XT_ASSERT(ppContainer)) return E_POINTER;
        if (!XT_ASSERT(0 == *ppContainer)) {
            (*ppContainer)->Release();
            *ppContainer = nullptr;
        }
        CComPtr<IFdtContainer> spFound;
        const HRESULT hRes =
            FindForCurrentThread(spFound, &SCommThreadData::m_spThreadContainer, m_spThreadContainer,
                                 Self()->m_spContainer, "(*i)->m_spThreadContainer", "pT->m_spContainer");
        if (FAILED(hRes)) return hRes;
        return spFound->QueryInterface(IID_IFdtContainer, reinterpret_cast<void**>(ppContainer));
    }

    // Takes the marshalled callback out of a connection, which keeps none afterwards (the channel's
    // abort of all its connections); null when it has none. Under the lock that guards the
    // connections' callbacks against the answering threads.
    IStream* TakeCallbackStream(baseConnReferenceInfo& connection) {
        std::lock_guard<std::mutex> hold(m_callbackLock);
        return std::exchange(connection.m_pCallbackStream, nullptr);
    }

    // An interface as a stream another thread takes it from.
    HRESULT MarshalInterface(IUnknown* pUnk, IStream** ppStream) {
        if (!XT_ASSERT(0 != pUnk)) return E_POINTER;
        if (!XT_ASSERT(0 != ppStream)) return E_POINTER;
        if (!XT_ASSERT(0 == *ppStream)) return E_POINTER;
        CComPtr<IUnknown> spUnk;
        HRESULT hRes = pUnk->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&spUnk));
        if (FAILED(hRes)) return hRes;
        if (!XT_ASSERT(spUnk)) return E_UNEXPECTED;
        hRes = CoMarshalInterThreadInterfaceInStream(IID_IUnknown, spUnk, ppStream);
        if (FAILED(hRes)) return hRes;
        if (!XT_ASSERT(0 != *ppStream)) return E_ABORT;
        return S_OK;
    }

    // Takes the interface out of a stream; the stream is consumed, whatever the outcome.
    template <class I>
    HRESULT UnMarshalInterface(IStream* pStream, I** ppComObj) {
        if (!XT_ASSERT(0 != pStream)) return E_INVALIDARG;
        if (!XT_ASSERT(0 != ppComObj)) {
            pStream->Release();
            return E_INVALIDARG;
        }
        if (!XT_ASSERT(0 == *ppComObj)) {
            (*ppComObj)->Release();
            *ppComObj = nullptr;
        }
        LogFormat(0, "UMI: before CoGetInterfaceAndReleaseStream\r\n");
        CComPtr<IUnknown> spUnk;
        HRESULT hRes = CoGetInterfaceAndReleaseStream(pStream, IID_IUnknown, reinterpret_cast<void**>(&spUnk));
        LogFormat(0, "UMI: after CoGetInterfaceAndReleaseStream\r\n");
        if (FAILED(hRes)) return hRes;
        LogFormat(0, "UMI: before QueryInterface\r\n");
        hRes = spUnk->QueryInterface(I::iid, reinterpret_cast<void**>(ppComObj));
        LogFormat(0, "UMI: after QueryInterface\r\n");
        if (FAILED(hRes)) return hRes;
        if (!XT_ASSERT(0 != *ppComObj)) return E_UNEXPECTED;
        return S_OK;
    }

protected:
    // The most comm threads the handler may run; 0: every request runs on the main thread.
    // Set by the channel class when it is built.
    LONG m_nMaxCommThreads = 0;

    // Guards the callback members of every connection (m_spCallback, m_pCallbackStream,
    // m_spThreadCallback), which the caller's thread and the answering threads share; the channel
    // takes it too where it reads them (its abort of all connections). Held for reads and swaps
    // only: nothing is called and nothing released under it.
    std::mutex m_callbackLock;

    DWORD MainThreadId() const { return m_uThreadId.load(); }
    DWORD CallbackThreadId() const { return m_dwCallbackThreadId.load(); }
    // Whether a stop has begun: a request still running has nobody left to answer, so one that
    // waits on something of its own may give up.
    bool IsStopping() const { return m_eState.load() == kStopping; }

private:
    enum EHandlerState : int { kStopped, kStarting, kRunning, kStopping };

    struct SCommThreadArg {
        SCommThreadData* pCTMD;
        void* pVOID;
    };

    T* Self() { return static_cast<T*>(this); }

    // ---- start and stop ----

    bool StartThread() {
        const DWORD dwMe = GetCurrentThreadId();
        bool bWaitForOther = false;
        {
            xt::CriticalSectionLock hold(&m_csStart);
            switch (m_eState.load()) {
                case kRunning: return true;
                case kStopping: return false;  // requests are refused until the stop has ended
                case kStarting:
                    // A call served while this thread's own start waits must not wait for it.
                    if (m_dwTransitionThread == dwMe) return false;
                    bWaitForOther = true;
                    break;
                default:
                    m_eState = kStarting;
                    m_dwTransitionThread = dwMe;
                    ResetEvent(m_hTransitionDone);
                    break;
            }
        }
        if (bWaitForOther) {
            xt::PumpingWait(m_hTransitionDone, xt::mrh::kReadyWaitMs);
            return m_eState.load() == kRunning;
        }
        const bool bStarted = StartMainThread();
        {
            xt::CriticalSectionLock hold(&m_csStart);
            m_eState = bStarted ? kRunning : kStopped;
            m_dwTransitionThread = 0;
        }
        SetEvent(m_hTransitionDone);
        return bStarted;
    }

    // The start proper: the main thread, its proxies, the channel's start, the callback thread.
    bool StartMainThread() {
        ResetEvent(m_hStartEvent);
        ResetEvent(m_hThreadEvent);
        m_bMainStartFailed = false;
        m_bMainEnded = false;
        m_bStarted = false;
        unsigned uThreadId = 0;
        const HANDLE hThread =
            reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, &CxtFDT_MultiRequestHandler::Start, Self(), 0, &uThreadId));
        if (!XT_CHECK(hThread, "m_hThread")) {
            SetEvent(m_hThreadEvent);
            return false;
        }
        m_uThreadId = uThreadId;
        m_hThread = hThread;
        const bool bRet = xt::mrh::WaitPumping(m_hStartEvent, hThread) && !m_bMainStartFailed.load();
        if (!XT_ASSERT(bRet)) {
            QuitThread();
            return false;
        }
        // The proxies go to the main thread as streams; a missing DTM or container fails the start
        // there (the channel is not initialised without both).
        m_spDtmStream.Release();
        m_spContainerStream.Release();
        if (Self()->m_spDtm) {
            CComPtr<IUnknown> spUnk;
            Self()->m_spDtm->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&spUnk));
            XT_CHECK(SUCCEEDED(CoMarshalInterThreadInterfaceInStream(IID_IUnknown, spUnk, &m_spDtmStream)),
                     xt::fdt::kSucceededText);
        }
        if (Self()->m_spContainer) {
            const HRESULT hRes =
                CoMarshalInterThreadInterfaceInStream(IID_IUnknown, Self()->m_spContainer, &m_spContainerStream);
            if (!XT_CHECK(SUCCEEDED(hRes), xt::fdt::kSucceededText)) {
                QuitThread();
                return false;
            }
        }
        if (!XT_CHECK(SendAndWait(WM_STARTTHREAD, 0, 0, m_hThreadEvent), "bRet")) {
            QuitThread();
            return false;
        }
        if (!m_bStarted.load()) {
            QuitThread();
            return false;
        }
        // Without the callback thread the comm threads' answers would have nowhere to go: the
        // start fails, and the channel that was initialised is uninitialised again.
        if (!XT_CHECK(StartCallbackThread(), "StartCallbackThread()")) {
            SendAndWait(WM_ENDTHREAD, 0, 0, hThread);
            ForgetMainThread();
            return false;
        }
        return true;
    }

    bool EndThread() {
        const DWORD dwMe = GetCurrentThreadId();
        if (!XT_CHECK(!OnOwnThread(dwMe), "!\"the request handler cannot be stopped from its own threads\""))
            return false;
        for (;;) {
            {
                xt::CriticalSectionLock hold(&m_csStart);
                const int eState = m_eState.load();
                if (eState == kStopped) return true;
                if (eState == kRunning) {
                    m_eState = kStopping;
                    m_dwTransitionThread = dwMe;
                    ResetEvent(m_hTransitionDone);
                    break;
                }
                // A start or stop of this thread's own that a served call interrupted: it goes on
                // when the call returns.
                if (!XT_CHECK(m_dwTransitionThread != dwMe, "!\"stop requested inside the handler's own start\""))
                    return true;
            }
            xt::mrh::WaitPumping(m_hTransitionDone);
        }
        // The main thread ends the comm threads, the callback thread and the channel, then itself.
        const HANDLE hThread = m_hThread.load();
        // A main thread that has gone already ended the rest as it went: its end is waited for.
        if (!SendAndWait(WM_ENDTHREAD, 0, 0, hThread)) xt::mrh::WaitPumping(hThread);
        ForgetMainThread();
        {
            xt::CriticalSectionLock hold(&m_csStart);
            m_eState = kStopped;
            m_dwTransitionThread = 0;
        }
        SetEvent(m_hTransitionDone);
        return true;
    }

    // A main thread whose start failed ends without running the channel's end.
    void QuitThread() {
        const HANDLE hThread = m_hThread.load();
        if (hThread) {
            const bool bRet = SendAndWait(WM_QUIT, 0, 0, hThread);
            XT_ASSERT(bRet);
            // A thread that could not take the quit has ended or is ending on its own.
            if (!bRet) xt::mrh::WaitPumping(hThread);
        }
        ForgetMainThread();
    }

    void ForgetMainThread() {
        if (const HANDLE hThread = m_hThread.exchange(nullptr)) CloseHandle(hThread);
        m_spDtmStream.Release();
        m_spContainerStream.Release();
    }

    bool OnOwnThread(DWORD dwThreadId) {
        if (m_hThread.load() && dwThreadId == m_uThreadId.load()) return true;
        if (dwThreadId == m_dwCallbackThreadId.load()) return true;
        xt::CriticalSectionLock hold(&m_csCommThreads);
        for (const auto& spCTMD : m_CommThreads)
            if (spCTMD->m_dwThreadID.load() == dwThreadId) return true;
        return false;
    }

    // ---- the main thread ----

    static unsigned Start(void* pv) { return Handler(pv)->MainThreadProc(); }
    static CxtFDT_MultiRequestHandler* Handler(void* pChannel) { return static_cast<T*>(pChannel); }

    unsigned MainThreadProc() {
        if (!XT_CHECK(SUCCEEDED(CoInitialize(nullptr)), xt::fdt::kSucceededText)) {
            m_bMainStartFailed = true;
            SetEvent(m_hStartEvent);
            SetEvent(m_hThreadEvent);
            return 1;
        }
        MSG msg;
        PeekMessage(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
        m_mainInbox.Open(GetCurrentThreadId());
        SetEvent(m_hStartEvent);
        bool bEndThread = false;
        while (GetMessage(&msg, nullptr, 0, 0)) {
            if (msg.message == WM_ENDTHREAD) {
                bEndThread = true;
                break;
            }
            OnMainMessage(msg);
        }
        // From here on nothing more is queued here, and no comm thread starts.
        m_mainInbox.Close();
        m_bMainEnded = true;
        // A main thread told to quit while it ran the channel ends it as a stop does.
        if (bEndThread || m_bStarted.load()) OnMainEndThread();
        // Whatever was posted before the queue closed is still handled as it must be: requests
        // that never ran are dropped and freed, channel messages a sender was told were queued run.
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_REQUEST)
                delete reinterpret_cast<baseRequestInfo*>(msg.lParam);
            else if (msg.message == WM_TM_SEND_CONNECT_ERROR || msg.message == WM_XTFDT_MSG)
                OnMainMessage(msg);
        }
        m_spThreadDtm.Release();
        m_spThreadContainer.Release();
        SetEvent(m_hThreadEvent);
        CoUninitialize();
        return 0;
    }

    void OnMainMessage(const MSG& msg) {
        switch (msg.message) {
            case WM_STARTTHREAD: OnMainStartThread(); break;
            case WM_REQUEST: OnMainRequest(static_cast<UINT>(msg.wParam), reinterpret_cast<baseRequestInfo*>(msg.lParam)); break;
            case WM_TM_SEND_CONNECT_ERROR: OnSendConnectError(reinterpret_cast<baseRequestInfo*>(msg.lParam)); break;
            case WM_XTFDT_MSG: OnChannelMessage(reinterpret_cast<SChannelMessage*>(msg.lParam)); break;
            default: DispatchMessage(&msg); break;
        }
    }

    void OnMainStartThread() {
        m_bStarted = false;
        HRESULT hRes = E_POINTER;
        if (m_spDtmStream) {
            LogFormat(0, "UnMarshalInterface in MainThreadProc (WM_STARTTHREAD)\r\n");
            hRes = UnMarshalInterface(m_spDtmStream.Detach(), &m_spThreadDtm);
        }
        XT_CHECK(SUCCEEDED(hRes) && m_spThreadDtm, "(((HRESULT)(hRes)) >= 0) && m_spThreadDtm");
        hRes = E_POINTER;
        if (m_spContainerStream) {
            LogFormat(0, "UnMarshalInterface in MainThreadProc (WM_STARTTHREAD 2)\r\n");
            hRes = UnMarshalInterface(m_spContainerStream.Detach(), &m_spThreadContainer);
        }
        XT_CHECK(SUCCEEDED(hRes) && m_spThreadContainer, "(((HRESULT)(hRes)) >= 0) && m_spThreadContainer");
        if (m_spThreadDtm && m_spThreadContainer) {
            Self()->m_eChannelState = chsSTARTING;
            hRes = Self()->InitializeChannel();
            if (FAILED(hRes)) {
                Self()->m_eChannelState = chsSTOPPED;
                m_spThreadDtm.Release();
                m_spThreadContainer.Release();
            } else if (hRes == S_OK) {
                Self()->m_eChannelState = chsRUNNING;
                m_bStarted = true;
            }
        }
        SetEvent(m_hThreadEvent);
    }

    void OnMainRequest(UINT requestId, baseRequestInfo* pRequest) {
        if (!XT_ASSERT(0 != pRequest)) return;
        std::unique_ptr<baseRequestInfo> spRecord(pRequest);
        if (m_eState.load() == kStopping) return;  // never run: dropped with the stop
        CComPtr<IFdtCommunicationEvents> spCallback;
        if (baseConnReferenceInfo* pConnection = spRecord->m_pConnection) {
            if (!ThreadCallbackOf(*pConnection, spRecord->m_spUnk, "UnMarshalInterface in MainThreadProc (WM_REQUEST)\r\n",
                                  spCallback))
                return;  // the callback could not be had: the request cannot be answered
        }
        if (requestId == reqSCAN) {
            CComPtr<IDtmEvents> spEvents;
            if (m_spThreadContainer)
                m_spThreadContainer->QueryInterface(IID_IDtmEvents, reinterpret_cast<void**>(&spEvents));
            CComBSTR bsResult;
            if (Self()->ExecuteScan(reqSCAN, spRecord.get(), &bsResult) == S_OK)
                Self()->FireEventResponse(reqSCAN, spEvents, spRecord->m_bsInvokeID, bsResult);
        } else {
            Self()->ProcessRequest(requestId, spRecord.get(), spCallback);
        }
    }

    // The callback the main thread answers a connection with, taken from the record's stream the
    // first time. False when the stream cannot be unmarshalled.
    bool ThreadCallbackOf(baseConnReferenceInfo& connection, CComPtr<IUnknown>& spRecordStream, const char* trace,
                          CComPtr<IFdtCommunicationEvents>& spCallback) {
        CComPtr<IUnknown> spStreamUnk(std::move(spRecordStream));
        {
            std::lock_guard<std::mutex> hold(m_callbackLock);
            spCallback = connection.m_spThreadCallback;
        }
        if (spCallback || !spStreamUnk) return true;  // an unused stream goes with the record
        CComPtr<IStream> spStream;
        spStreamUnk->QueryInterface(IID_IStream, reinterpret_cast<void**>(&spStream));
        spStreamUnk.Release();
        if (!XT_ASSERT(spStream)) return false;
        LogFormat(0, "%s", trace);
        const HRESULT hRes = UnMarshalInterface(spStream.Detach(), &spCallback);
        if (!XT_CHECK(SUCCEEDED(hRes), xt::fdt::kSucceededText)) return false;
        std::lock_guard<std::mutex> hold(m_callbackLock);
        if (connection.m_spThreadCallback)
            spCallback = connection.m_spThreadCallback;  // another request's answer came first
        else
            connection.m_spThreadCallback = spCallback;
        return true;
    }

    void OnSendConnectError(baseRequestInfo* pReq) {
        std::unique_ptr<baseRequestInfo> spRecord(pReq);
        if (!XT_ASSERT(0 != pReq)) return;
        if (!XT_ASSERT(0 != pReq->m_pConnection)) return;
        CComPtr<IFdtCommunicationEvents> spCallback;
        if (CComPtr<IUnknown> spStreamUnk = std::move(spRecord->m_spUnk)) {
            CComPtr<IStream> spStream;
            spStreamUnk->QueryInterface(IID_IStream, reinterpret_cast<void**>(&spStream));
            if (spStream) {
                LogFormat(0, "UnMarshalInterface in MainThreadProc (WM_TM_SEND_CONNECT_ERROR)\r\n");
                UnMarshalInterface(spStream.Detach(), &spCallback);
            }
        }
        baseConnReferenceInfo& connection = *spRecord->m_pConnection;
        const LONG bEvents2 = connection.m_bEvents2;
        if (connection.m_bsConnRefUUID.Length()) Self()->RemoveConnection(connection.m_bsConnRefUUID);
        if (!XT_ASSERT(spCallback)) return;
        CComBSTR bsResponse(xt::mrh::kTooManyConnectionsDocument);
        CComPtr<IFdtCommunicationEvents2> spEvents2;
        if (Self()->m_lFrameVersionMode == vsFDT_1_2_1 && bEvents2 == 1)
            spCallback->QueryInterface(IID_IFdtCommunicationEvents2, reinterpret_cast<void**>(&spEvents2));
        if (spEvents2) {
            CComBSTR bsParentVersion;
            if (SUCCEEDED(xt::fdtcomm::ParentVersionDocument(&bsParentVersion)))
                spEvents2->OnConnectResponse2(spRecord->m_bsInvokeID, bsParentVersion, bsResponse);
        } else {
            spCallback->OnConnectResponse(spRecord->m_bsInvokeID, bsResponse);
        }
    }

    void OnChannelMessage(SChannelMessage* sData) {
        std::unique_ptr<SChannelMessage> spBlock(sData);
        LogFormat(0, "received WM_XTFDT_MSG in MultiRequestHandler!\r\n");
        if (!XT_ASSERT(sData)) return;
        LogFormat(0, "received WM_XTFDT_MSG in MultiRequestHandler forwarding inner message 0x%08X!\r\n",
                  sData->dwMessageId);
        const HRESULT hRes = Self()->ChannelMessage(CComVariant(sData->dwMessageId, VT_UI4), sData->vData);
        XT_CHECK(SUCCEEDED(hRes), xt::fdt::kSucceededText);
    }

    void OnMainEndThread() {
        EndAllCommThreads();
        EndCallbackThread();
        XT_CHECK(SUCCEEDED(Self()->UnInitializeChannel()), xt::fdt::kSucceededText);
        Self()->m_eChannelState = chsSTOPPED;
        m_spThreadDtm.Release();
        m_spThreadContainer.Release();
    }

    // ---- queueing ----

    // Hands a record to the thread that runs it.
    HRESULT Dispatch(UINT requestId, baseRequestInfo* pRequestInfo) {
        if (m_nMaxCommThreads > 0) return PostToCommThread(requestId, pRequestInfo);
        const bool bRet = m_mainInbox.Post(WM_REQUEST, requestId, reinterpret_cast<LPARAM>(pRequestInfo));
        return XT_ASSERT(bRet) ? S_OK : E_FAIL;
    }

    // Choosing, starting and listing a comm thread are one step under the comm-thread lock: the
    // least busy thread takes the request, a new one starts while fewer than the most run and all
    // are busy. A thread still starting counts its own first request and takes the ones queued to
    // it meanwhile behind that one, so a request never overtakes a starting thread to the main
    // thread; the main thread takes a request only when a thread could not be started. A request
    // for a running thread is counted under the lock and posted after it, so the woken thread
    // never waits for a lock its waker still holds.
    HRESULT PostToCommThread(UINT requestId, baseRequestInfo* pRequestInfo) {
        const auto postToMain = [&] {
            const bool bRet = m_mainInbox.Post(WM_REQUEST, requestId, reinterpret_cast<LPARAM>(pRequestInfo));
            return XT_ASSERT(bRet) ? S_OK : E_FAIL;
        };
        if (requestId == reqSCAN) return postToMain();
        CommThreadPtr spNew;
        CommThreadPtr spChosen;
        {
            xt::CriticalSectionLock hold(&m_csCommThreads);
            if (m_eState.load() != kRunning) return E_UNEXPECTED;  // no thread starts during a stop
            if (!XT_CHECK(!m_bMainEnded.load(), "bRet")) return E_FAIL;  // nor once the main thread has gone
            const CommThreadPtr* pChosen = nullptr;
            LONG lChosenPending = 0;
            for (const auto& spCTMD : m_CommThreads) {
                const LONG lPending = PendingOf(*spCTMD);
                if (lPending < xt::mrh::kMaxPendingPerCommThread && (!pChosen || lPending < lChosenPending)) {
                    pChosen = &spCTMD;
                    lChosenPending = lPending;
                }
            }
            if (pChosen && !(lChosenPending > 0 && static_cast<LONG>(m_CommThreads.size()) < m_nMaxCommThreads)) {
                if (!(*pChosen)->m_bReady.load()) return HoldForStart(**pChosen, requestId, pRequestInfo);
                spChosen = *pChosen;
                spChosen->m_lPending.fetch_add(1);
            } else {
                // A new thread is listed at once, so no other caller starts one beyond the limit;
                // the requests that meet it while it starts are queued to it.
                spNew = ReserveCommThread();
                if (!XT_CHECK(spNew, "0 != pCTMD")) return postToMain();
            }
        }
        if (spChosen) return PostCounted(*spChosen, requestId, pRequestInfo);
        const bool bStarted = StartNewCommThread(*spNew);
        bool bKept = false;
        HRESULT hRes = E_UNEXPECTED;
        std::vector<std::pair<UINT, baseRequestInfo*>> held;
        {
            xt::CriticalSectionLock hold(&m_csCommThreads);
            if (bStarted && m_eState.load() == kRunning && !m_bMainEnded.load()) {
                // Posted under the lock: a request chosen for the thread once it is ready comes
                // behind these.
                spNew->m_bReady = true;
                bKept = true;
                spNew->m_lPending.fetch_add(1);
                hRes = PostCounted(*spNew, requestId, pRequestInfo);
                for (const auto& [uHeldId, pHeld] : spNew->m_held)
                    if (FAILED(PostCounted(*spNew, uHeldId, pHeld))) delete pHeld;  // never runs
                spNew->m_held.clear();
            } else {
                std::erase(m_CommThreads, spNew);
                held.swap(spNew->m_held);
                spNew->m_lPending.fetch_sub(static_cast<LONG>(held.size()));
            }
        }
        SetEvent(spNew->m_hStartDone);
        if (bKept) return hRes;
        TakeApart(spNew);
        if (!bStarted) {
            XT_CHECK(false, "0 != pCTMD");
            // The requests queued to the thread were accepted: the main thread carries them out.
            for (const auto& [uHeldId, pHeld] : held)
                if (!m_mainInbox.Post(WM_REQUEST, uHeldId, reinterpret_cast<LPARAM>(pHeld))) delete pHeld;
            return postToMain();
        }
        for (const auto& heldRequest : held) delete heldRequest.second;  // dropped with the stop
        return E_UNEXPECTED;  // the handler began to stop, or its main thread went, meanwhile
    }

    // Under the comm-thread lock: the requests a thread has or will have to carry out, its first
    // one included while it starts.
    static LONG PendingOf(const SCommThreadData& sCTMD) {
        return sCTMD.m_lPending.load() + (sCTMD.m_bReady.load() ? 0 : 1);
    }

    // Under the comm-thread lock: queued to a thread that is still starting.
    static HRESULT HoldForStart(SCommThreadData& sCTMD, UINT requestId, baseRequestInfo* pRequestInfo) {
        try {
            sCTMD.m_held.emplace_back(requestId, pRequestInfo);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        sCTMD.m_lPending.fetch_add(1);
        return S_OK;
    }

    // A request already counted in the thread's pending count, to the thread; one that cannot be
    // posted is counted off again and stays with the caller.
    static HRESULT PostCounted(SCommThreadData& sCTMD, UINT requestId, baseRequestInfo* pRequestInfo) {
        if (!sCTMD.m_inbox.Post(WM_REQUEST, requestId, reinterpret_cast<LPARAM>(pRequestInfo))) {
            sCTMD.m_lPending.fetch_sub(1);
            XT_CHECK(false, "bRet");
            return E_FAIL;
        }
        return S_OK;
    }

    // Under the comm-thread lock: a new record in the list, while fewer than the most run.
    CommThreadPtr ReserveCommThread() {
        if (static_cast<LONG>(m_CommThreads.size()) >= m_nMaxCommThreads) return nullptr;
        CommThreadPtr spCTMD;
        try {
            spCTMD = std::make_shared<SCommThreadData>();
            if (!XT_CHECK(spCTMD->m_hStartEvent && spCTMD->m_hReadyEvent && spCTMD->m_hStartDone,
                          "0 != sThreadArg.pCTMD"))
                return nullptr;
            m_CommThreads.push_back(spCTMD);
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
        return spCTMD;
    }

    // Starts the thread of a reserved record and hands it its proxies; no lock is held.
    bool StartNewCommThread(SCommThreadData& sCTMD) {
        // The thread copies the block before it signals, so it may live on this stack.
        SCommThreadArg sThreadArg{&sCTMD, Self()};
        unsigned uThreadId = 0;
        sCTMD.m_hThread = reinterpret_cast<HANDLE>(
            _beginthreadex(nullptr, 0, &CxtFDT_MultiRequestHandler::StartCommThread, &sThreadArg, 0, &uThreadId));
        if (!XT_CHECK(sCTMD.m_hThread, "spCTMD->m_hThread")) return false;
        sCTMD.m_dwThreadID = uThreadId;
        bool bRet = xt::mrh::WaitPumping(sCTMD.m_hStartEvent, sCTMD.m_hThread) && !sCTMD.m_bStartFailed.load();
        if (!XT_ASSERT(bRet)) return false;
        if (Self()->m_spDtm) {
            CComPtr<IUnknown> spUnk;
            Self()->m_spDtm->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&spUnk));
            XT_CHECK(SUCCEEDED(CoMarshalInterThreadInterfaceInStream(IID_IUnknown, spUnk, &sCTMD.m_spDtmStream)),
                     xt::fdt::kSucceededText);
        }
        if (Self()->m_spContainer)
            XT_CHECK(SUCCEEDED(CoMarshalInterThreadInterfaceInStream(IID_IUnknown, Self()->m_spContainer,
                                                                     &sCTMD.m_spContainerStream)),
                     xt::fdt::kSucceededText);
        ResetEvent(sCTMD.m_hReadyEvent);
        bRet = sCTMD.m_inbox.Post(WM_STARTTHREAD, 0, 0);
        if (!XT_ASSERT(bRet)) return false;
        bRet = xt::mrh::WaitPumping(sCTMD.m_hReadyEvent, sCTMD.m_hThread);
        return XT_ASSERT(bRet);
    }

    // Ends a record's thread, when it has one, and waits until it is gone; the record itself goes
    // with its last holder.
    static void TakeApart(const CommThreadPtr& spCTMD) {
        if (!spCTMD || !spCTMD->m_hThread) return;
        spCTMD->m_inbox.Post(WM_ENDTHREAD, 0, 0);
        xt::mrh::WaitPumping(spCTMD->m_hThread);
    }

    // On the main thread, as it ends: each comm thread finishes what it runs and ends. A record
    // stays listed until its thread is gone, so the thread still finds itself meanwhile; a record
    // still starting is first made ready or dropped by its starter.
    void EndAllCommThreads() {
        for (;;) {
            CommThreadPtr spCTMD;
            {
                xt::CriticalSectionLock hold(&m_csCommThreads);
                if (m_CommThreads.empty()) return;
                spCTMD = m_CommThreads.front();
            }
            if (!spCTMD->m_bReady.load()) {
                xt::mrh::WaitPumping(spCTMD->m_hStartDone);
                if (!spCTMD->m_bReady.load()) continue;  // its starter dropped it
            }
            TakeApart(spCTMD);
            xt::CriticalSectionLock hold(&m_csCommThreads);
            std::erase(m_CommThreads, spCTMD);
        }
    }

    // ---- a comm thread ----

    static unsigned StartCommThread(void* pv) {
        const SCommThreadArg sArg = *static_cast<SCommThreadArg*>(pv);
        return Handler(sArg.pVOID)->MainCommThreadProc(sArg.pCTMD);
    }

    unsigned MainCommThreadProc(SCommThreadData* pCTMD) {
        LogFormat(xt::trace::kStateAndActivity, "starting comm thread\r\n");
        if (!XT_CHECK(SUCCEEDED(CoInitialize(nullptr)), xt::fdt::kSucceededText)) {
            pCTMD->m_bStartFailed = true;
            SetEvent(pCTMD->m_hStartEvent);
            return 1;
        }
        // The thread finds its own record through the slot, without the comm-thread lock that the
        // thread posting its requests may hold.
        if (m_dwCommThreadSlot != TLS_OUT_OF_INDEXES) TlsSetValue(m_dwCommThreadSlot, pCTMD);
        MSG msg;
        PeekMessage(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
        pCTMD->m_inbox.Open(GetCurrentThreadId());
        SetEvent(pCTMD->m_hStartEvent);
        while (GetMessage(&msg, nullptr, 0, 0)) {
            if (msg.message == WM_ENDTHREAD) break;
            if (msg.message == WM_STARTTHREAD)
                OnCommStartThread(*pCTMD);
            else if (msg.message == WM_REQUEST)
                OnCommRequest(*pCTMD, static_cast<UINT>(msg.wParam), reinterpret_cast<baseRequestInfo*>(msg.lParam));
            else
                DispatchMessage(&msg);
        }
        pCTMD->m_inbox.Close();
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_REQUEST) {
                delete reinterpret_cast<baseRequestInfo*>(msg.lParam);  // never ran
                pCTMD->m_lPending.fetch_sub(1);
            }
        }
        pCTMD->m_spThreadDtm.Release();
        pCTMD->m_spThreadContainer.Release();
        if (m_dwCommThreadSlot != TLS_OUT_OF_INDEXES) TlsSetValue(m_dwCommThreadSlot, nullptr);
        pCTMD->m_dwThreadID = 0;
        CoUninitialize();
        LogFormat(xt::trace::kStateAndActivity, "ending comm thread\r\n");
        return 0;
    }

    void OnCommStartThread(SCommThreadData& sCTMD) {
        HRESULT hRes = E_POINTER;
        if (sCTMD.m_spDtmStream) {
            LogFormat(0, "UnMarshalInterface in MainCommThreadProc (WM_STARTTHREAD)\r\n");
            hRes = UnMarshalInterface(sCTMD.m_spDtmStream.Detach(), &sCTMD.m_spThreadDtm);
        }
        XT_CHECK(SUCCEEDED(hRes) && sCTMD.m_spThreadDtm, "(((HRESULT)(hRes)) >= 0) && pCTMD->m_spThreadDtm");
        hRes = E_POINTER;
        if (sCTMD.m_spContainerStream) {
            LogFormat(0, "UnMarshalInterface in MainCommThreadProc (WM_STARTTHREAD 2)\r\n");
            hRes = UnMarshalInterface(sCTMD.m_spContainerStream.Detach(), &sCTMD.m_spThreadContainer);
        }
        XT_CHECK(SUCCEEDED(hRes) && sCTMD.m_spThreadContainer,
                 "(((HRESULT)(hRes)) >= 0) && pCTMD->m_spThreadContainer");
        SetEvent(sCTMD.m_hReadyEvent);
    }

    void OnCommRequest(SCommThreadData& sCTMD, UINT requestId, baseRequestInfo* pRequest) {
        std::unique_ptr<baseRequestInfo> spRecord(pRequest);
        // A request the stop finds queued never runs: it is dropped, a connect answered (below).
        const bool bStopping = m_eState.load() == kStopping;
        if (!XT_ASSERT(0 != pRequest) || (bStopping && requestId != reqCONNECT)) {
            sCTMD.m_lPending.fetch_sub(1);
            return;
        }
        std::unique_ptr<SCallbackInfo> spCI(new (std::nothrow) SCallbackInfo);
        baseConnReferenceInfo* pConnection = spRecord->m_pConnection;
        if (spCI) {
            if (CComPtr<IUnknown> spStreamUnk = std::move(spRecord->m_spUnk))
                spStreamUnk->QueryInterface(IID_IStream, reinterpret_cast<void**>(&spCI->m_spCallbackStream));
            if (pConnection) {
                std::lock_guard<std::mutex> hold(m_callbackLock);
                spCI->m_spCallback = pConnection->m_spThreadCallback;
                spCI->m_bEvents2 = pConnection->m_bEvents2;
            }
            spCI->m_bsInvokeID = spRecord->m_bsInvokeID;
            spCI->m_uRequestID = static_cast<USHORT>(requestId);
        }
        CComBSTR bsResponse;
        HRESULT hRes = S_FALSE;
        if (!bStopping) {
            LogFormat(0, "before ProcessRequest2 (type = 0x%08X)\r\n", requestId);
            hRes = Self()->ProcessRequest2(requestId, spRecord.get(), &bsResponse);
            LogFormat(0, "after ProcessRequest2\r\n");
        }
        // The request is carried out: the thread is free for the next one.
        sCTMD.m_lPending.fetch_sub(1);
        const bool bConnect = requestId == reqCONNECT;
        // A stop that began while the connect ran overtook it as well.
        if (bConnect && pConnection)
            hRes = EndConnectOvertaken(*pConnection, bStopping || m_eState.load() == kStopping, hRes, bsResponse);
        if (SUCCEEDED(hRes) && pConnection && pConnection->m_uRequestState.load() != reqABORT &&
            (bConnect || Self()->m_eChannelState != chsABORTED) && XT_ASSERT(spCI)) {
            LogFormat(0, "posting into callback thread\r\n");
            spCI->m_pConnection = pConnection;
            spCI->m_bsResponse.Attach(bsResponse.Detach());
            if (m_callbackInbox.Post(WM_SEND_CALLBACK, 0, reinterpret_cast<LPARAM>(spCI.get())))
                spCI.release();
            else
                XT_CHECK(false, "!\"the callback thread has gone: the answer is lost\"");
        }
    }

    // A connect on a comm thread (where the channels carry connects out) is always answered: its
    // client holds no reference yet that an abort of every connection could name, so the answer is
    // all it hears. One that the stop or that abort overtook before it was answered fails with
    // noConnection, and a connection it made meanwhile leaves the table, its removal told to the
    // main thread as the abort's own are (the abort's senders wait for the table to empty); its
    // client never hears it was made. A connect the channel answered with a failure of its own
    // keeps that answer. Returns the result to go on with.
    HRESULT EndConnectOvertaken(baseConnReferenceInfo& connection, bool bStopping, HRESULT hRes, CComBSTR& bsResponse) {
        const LONG eChannel = Self()->m_eChannelState.load();
        const bool bAborted = eChannel == chsABORTING || eChannel == chsABORTED;
        if (!bStopping && !bAborted) return hRes;
        const CComBSTR bsCommRef(connection.m_bsConnRefUUID);
        const bool bMade = bsCommRef.Length() != 0 && Self()->FindConnection(bsCommRef) >= 0;
        if (bMade) {
            Self()->RemoveConnection(bsCommRef);
            std::unique_ptr<SChannelMessage> spRemoved(
                new (std::nothrow) SChannelMessage(XTFDT_MSG_REMOVE_CONNECTION, CComVariant(bsCommRef)));
            if (spRemoved && SUCCEEDED(spRemoved->hrCopy) &&
                m_mainInbox.Post(WM_XTFDT_MSG, 0, reinterpret_cast<LPARAM>(spRemoved.get())))
                spRemoved.release();  // the main thread frees it
        } else if (hRes == S_OK && bsResponse.Length() != 0) {
            return hRes;
        }
        LogFormat(0, "a connect overtaken by the %s is answered noConnection\r\n", bStopping ? "stop" : "abort");
        bsResponse = bStopping ? xt::mrh::kConnectStoppedDocument : xt::mrh::kConnectAbortedDocument;
        return bsResponse.Length() != 0 ? S_OK : E_OUTOFMEMORY;
    }

    // ---- the callback thread ----

    bool StartCallbackThread() {
        if (m_hCallbackThread) return true;
        m_bCallbackStartFailed = false;
        m_hCallbackStartEvent = CreateEvent(nullptr, TRUE, FALSE, nullptr);
        if (!XT_CHECK(m_hCallbackStartEvent, "hEvent")) return false;
        unsigned uThreadId = 0;
        m_hCallbackThread = reinterpret_cast<HANDLE>(
            _beginthreadex(nullptr, 0, &CxtFDT_MultiRequestHandler::CallbackThreadStarter, Self(), 0, &uThreadId));
        if (!XT_ASSERT(m_hCallbackThread)) {
            CloseHandle(m_hCallbackStartEvent);
            m_hCallbackStartEvent = nullptr;
            return false;
        }
        m_dwCallbackThreadId = uThreadId;
        const bool bRet =
            xt::mrh::WaitPumping(m_hCallbackStartEvent, m_hCallbackThread) && !m_bCallbackStartFailed.load();
        XT_ASSERT(bRet);
        CloseHandle(m_hCallbackStartEvent);
        m_hCallbackStartEvent = nullptr;
        if (!bRet) {
            xt::mrh::WaitPumping(m_hCallbackThread);
            CloseHandle(m_hCallbackThread);
            m_hCallbackThread = nullptr;
            m_dwCallbackThreadId = 0;
        }
        return bRet;
    }

    // On the main thread, once every comm thread has ended: the answers they made are queued
    // ahead of the end, so each is delivered.
    bool EndCallbackThread() {
        if (!m_hCallbackThread) return true;
        const bool bRet = m_callbackInbox.Post(WM_ENDTHREAD, 0, 0);
        xt::mrh::WaitPumping(m_hCallbackThread);
        CloseHandle(m_hCallbackThread);
        m_hCallbackThread = nullptr;
        m_dwCallbackThreadId = 0;
        return bRet;
    }

    static unsigned CallbackThreadStarter(void* pv) { return Handler(pv)->MainCallbackThreadProc(); }

    unsigned MainCallbackThreadProc() {
        LogFormat(0, "callback thread starting up\r\n");
        const HRESULT hr = CoInitialize(nullptr);
        if (FAILED(hr)) {
            LogFormat(0, "callback thread failed to coinitialize hr = 0x%08X\r\n", static_cast<unsigned>(hr));
            m_bCallbackStartFailed = true;
            SetEvent(m_hCallbackStartEvent);
            LogFormat(0, "callback thread quitting\r\n");
            return 1;
        }
        MSG msg;
        PeekMessage(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
        m_callbackInbox.Open(GetCurrentThreadId());
        SetEvent(m_hCallbackStartEvent);
        while (GetMessage(&msg, nullptr, 0, 0)) {
            if (msg.message == WM_ENDTHREAD) {
                LogFormat(0, "callback thread got WM_ENDTHREAD message\r\n");
                break;
            }
            if (msg.message == WM_SEND_CALLBACK) {
                OnSendCallback(reinterpret_cast<SCallbackInfo*>(msg.lParam));
            } else {
                LogFormat(0, "callback thread defaulting\r\n");
                DispatchMessage(&msg);
            }
        }
        // The end is posted only once every comm thread, the only sender of answers, has ended:
        // each answer they made came before it and has gone out. Closing the queue makes a post
        // that would still come fail instead of leaving it with nobody to read it.
        m_callbackInbox.Close();
        LogFormat(0, "callback thread couninitializing\r\n");
        CoUninitialize();
        LogFormat(0, "callback thread done\r\n");
        return 0;
    }

    void OnSendCallback(SCallbackInfo* pInfo) {
        LogFormat(0, "in callback thread at WM_SEND_CALLBACK\r\n");
        std::unique_ptr<SCallbackInfo> spCI(pInfo);
        if (!XT_ASSERT(0 != spCI.get())) return;
        if (!spCI->m_spCallback && spCI->m_spCallbackStream) {
            LogFormat(0, "UnMarshalInterface in MainCallbackThreadProc (WM_SEND_CALLBACK)\r\n");
            UnMarshalInterface(spCI->m_spCallbackStream.Detach(), &spCI->m_spCallback);
            if (spCI->m_spCallback && spCI->m_pConnection) {
                CComPtr<IFdtCommunicationEvents> spOld;  // let go of after the lock
                std::lock_guard<std::mutex> hold(m_callbackLock);
                spOld.Attach(spCI->m_pConnection->m_spThreadCallback.Detach());
                spCI->m_pConnection->m_spThreadCallback = spCI->m_spCallback;
            }
        }
        Self()->FireRequestResponse(spCI->m_uRequestID, spCI->m_spCallback, spCI->m_bsInvokeID, spCI->m_bsResponse,
                                    spCI->m_bEvents2);
    }

    // ---- the proxies of the calling thread ----

    template <class I>
    HRESULT FindForCurrentThread(CComPtr<I>& spFound, CComPtr<I> SCommThreadData::*pCommMember,
                                 const CComPtr<I>& spMain, const CComPtr<I>& spChannel, const char* commText,
                                 const char* channelText) {
        const DWORD dwMe = GetCurrentThreadId();
        if (m_hThread.load() && dwMe == m_uThreadId.load()) {
            spFound = spMain;
            return spFound ? S_OK : E_FAIL;
        }
        // Only the comm thread itself touches its proxies.
        if (SCommThreadData* pCTMD = CallingCommThread(dwMe)) {
            spFound = pCTMD->*pCommMember;
            return XT_CHECK(spFound, commText) ? S_OK : E_FAIL;
        }
        spFound = spChannel;
        return XT_CHECK(spFound, channelText) ? S_OK : E_FAIL;
    }

    // The record of the comm thread dwMe (the calling thread), null on any other thread. A record
    // stays listed until its thread has ended, so its own thread uses it without a lock.
    SCommThreadData* CallingCommThread(DWORD dwMe) {
        if (m_dwCommThreadSlot != TLS_OUT_OF_INDEXES)
            return static_cast<SCommThreadData*>(TlsGetValue(m_dwCommThreadSlot));
        // A process out of slots: the list is searched, under the lock that keeps it whole.
        xt::CriticalSectionLock hold(&m_csCommThreads);
        for (const auto& spCTMD : m_CommThreads)
            if (spCTMD->m_dwThreadID.load() == dwMe) return spCTMD.get();
        return nullptr;
    }

    // The main thread's proxies; touched by the main thread only.
    CComPtr<IStream> m_spDtmStream;
    CComPtr<IDtm> m_spThreadDtm;
    HANDLE m_hStartEvent;
    // Reset while a start runs; set once the main thread has handled WM_STARTTHREAD and when it ends.
    HANDLE m_hThreadEvent;
    CComPtr<IStream> m_spContainerStream;
    CComPtr<IFdtContainer> m_spThreadContainer;
    std::atomic<HANDLE> m_hThread{nullptr};
    std::atomic<DWORD> m_uThreadId{0};
    // Guards the handler's state: who starts or stops it, and whether it takes requests. Never held
    // across a wait; a second caller waits, pumping, for m_hTransitionDone.
    CRITICAL_SECTION m_csStart;
    std::atomic<int> m_eState{kStopped};
    DWORD m_dwTransitionThread = 0;
    HANDLE m_hTransitionDone;
    std::atomic<bool> m_bStarted{false};
    std::atomic<bool> m_bMainStartFailed{false};
    // Set as the main thread's loop ends, whatever ended it.
    std::atomic<bool> m_bMainEnded{false};
    xt::mrh::ThreadInbox m_mainInbox;
    HANDLE m_hCallbackThread = nullptr;
    std::atomic<DWORD> m_dwCallbackThreadId{0};
    HANDLE m_hCallbackStartEvent = nullptr;
    std::atomic<bool> m_bCallbackStartFailed{false};
    xt::mrh::ThreadInbox m_callbackInbox;
    // Held while a comm thread is chosen for a request, created and added, and while the list is
    // searched; the main thread empties the list as it ends.
    CRITICAL_SECTION m_csCommThreads;
    std::vector<CommThreadPtr> m_CommThreads;
    // Each comm thread's own record, set by the thread while it runs its loop; allocated with
    // the handler and freed with it. TLS_OUT_OF_INDEXES: none was left, the list is searched.
    const DWORD m_dwCommThreadSlot;
};
