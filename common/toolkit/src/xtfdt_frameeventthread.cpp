/*
 * Runs a helper thread that passes queued notifications on to a frame's event interfaces. The
 * starter marshals the frame and the DTM into two streams, hands them over in a record on its own
 * stack and waits until the thread sets an event. The thread unmarshals both pointers in its own
 * apartment, asks the DTM once for its system tag and then serves messages until the loop ends. To
 * stop it, the closing function posts WM_QUIT and waits for the thread to finish.
 */
#include "xtfdt_frameeventthread.h"

#include "platform/apartment.h"
#include "platform/ccombstr.h"
#include "platform/ccomvariant.h"
#include "platform/com_ptr.h"
#include "platform/message.h"
#include "platform/pumping_wait.h"
#include "platform/stream.h"
#include "platform/sync.h"
#include "platform/thread.h"
#include "platform/variant_convert.h"
#include "xtfdt_dtminterfaces.h"
#include "xtfdt_fdt.h"
#include "xtfdt_threadmessages.h"
#include "xtfdt_tracelog.h"

namespace xt::dtm {
namespace {
// Lives on the starter's stack until the new thread signals its readiness.
struct FrameThreadStart {
    HANDLE hReady = nullptr;
    IStream* m_pDtmStream = nullptr;
    IStream* m_pFrameStream = nullptr;
};

// What the message loop needs for its whole life. ServeFrame keeps it as a local, so its interface
// pointers are released before FrameThreadProc calls CoUninitialize.
struct FrameSinks {
    CComPtr<IDtmEvents> spDtmEvents;
    CComPtr<IDtmEvents2> spDtmEvents2;
    CComBSTR bsSystemTag;
};

// Converts into a separate variant, so the queued data item stays as it was. On false, out is not
// touched.
bool AsText(const VARIANT& v, CComBSTR& out) {
    CComVariant text;
    if (FAILED(VariantChangeType(&text, &v, 0, VT_BSTR))) return false;
    out = text.bstrVal;
    return true;
}

// One notification to the frame; a data item that does not convert skips the call.
void Deliver(FrameSinks& s, DWORD id, const VARIANT& vData) {
    // Starts as success, so a skipped call passes the assertion at the end and only a failing
    // frame call trips it.
    HRESULT hRes = S_OK;
    CComBSTR text;
    switch (id) {
        case ETM_FRAMEEVENT_ONFUNCTIONCHANGED:
            hRes = s.spDtmEvents->OnFunctionChanged(s.bsSystemTag);
            break;
        case ETM_FRAMEEVENT_ONPRINT:
            hRes = s.spDtmEvents->OnPrint(s.bsSystemTag);
            break;
        case ETM_FRAMEEVENT_ONPREPAREDTORELEASE:
            hRes = s.spDtmEvents->OnPreparedToRelease(s.bsSystemTag);
            break;
        case ETM_FRAMEEVENT_ONPREPAREDTORELEASECOMMUNICATION:
            hRes = s.spDtmEvents->OnPreparedToReleaseCommunication(s.bsSystemTag);
            break;
        case ETM_FRAMEEVENT_ONPARAMETERCHANGED:
            if (AsText(vData, text)) hRes = s.spDtmEvents->OnParameterChanged(s.bsSystemTag, text);
            break;
        case ETM_FRAMEEVENT_ONERRORMESSAGE:
            if (AsText(vData, text)) hRes = s.spDtmEvents->OnErrorMessage(s.bsSystemTag, text);
            break;
        case ETM_FRAMEEVENT_CHANNEL:
            if (AsText(vData, text)) hRes = s.spDtmEvents->OnChannelFunctionChanged(s.bsSystemTag, text);
            break;
        case ETM_FRAMEEVENT_ONNAVIGATION:
            if (AsText(vData, text)) hRes = s.spDtmEvents->OnNavigation(s.bsSystemTag, text);
            break;
        case ETM_FRAMEEVENT_ONONLINESTATECHANGED: {
            CComVariant online;
            // Any nonzero number counts as online: 5 gives VARIANT_TRUE, 0 gives VARIANT_FALSE.
            // The mapping matters because VARIANT_TRUE is -1, not 1.
            if (SUCCEEDED(VariantChangeType(&online, &vData, 0, VT_UI4)))
                hRes = s.spDtmEvents->OnOnlineStateChanged(s.bsSystemTag,
                                                           online.ulVal != 0 ? VARIANT_TRUE : VARIANT_FALSE);
            break;
        }
        case ETM_FRAMEEVENT_ONAPPLICATIONCLOSED:
            // Unlike its neighbours, this call passes just the text from the message and no system
            // tag.
            if (AsText(vData, text)) hRes = s.spDtmEvents->OnApplicationClosed(text);
            break;
        case ETM_FRAMEEVENT_ONSTATECHANGED: {
            IDtmEvents2* spDtmEvents2 = s.spDtmEvents2;  // the assertion names the missing interface
            if (!XT_ASSERT(spDtmEvents2)) break;
            if (AsText(vData, text)) hRes = spDtmEvents2->OnStateChanged(s.bsSystemTag, text);
            break;
        }
        default:
            // 20 has no notification of its own.
            XT_ASSERT(!"unhandled message in _FrameThreadProc!");
            break;
    }
    XT_ASSERT((((HRESULT)(hRes)) >= 0));
}

// The thread body once its apartment and queue exist and the starter has been released.
DWORD ServeFrame(CComPtr<IUnknown>& spFrameUnk, CComPtr<IUnknown>& spDtmUnk) {
    FrameSinks s;
    CComPtr<IDtmEvents> spDtmEvents;
    // The results of the queries are not kept; a null pointer shows that an interface is missing.
    // IDtmEvents is required below, while IDtmEvents2 is needed for state changes alone and is
    // tested when one arrives.
    spFrameUnk->QueryInterface(IID_IDtmEvents, reinterpret_cast<void**>(&spDtmEvents));
    spFrameUnk->QueryInterface(IID_IDtmEvents2, reinterpret_cast<void**>(&s.spDtmEvents2));
    CComPtr<IxtFdtBaseDTM> spDtm;
    spDtmUnk->QueryInterface(IID_IxtFdtBaseDTM, reinterpret_cast<void**>(&spDtm));
    // The typed pointers carry the references from here on, so the two IUnknown pointers need not
    // be held while the loop runs.
    spFrameUnk.Release();
    spDtmUnk.Release();
    if (!XT_ASSERT(spDtmEvents)) return kFrameExitNoDtmEvents;
    s.spDtmEvents = spDtmEvents;
    if (!XT_ASSERT(spDtm)) return kFrameExitNoBaseDtm;
    if (!XT_ASSERT(SUCCEEDED(spDtm->GetSystemTag(&s.bsSystemTag)))) return kFrameExitNoSystemTag;
    const bool bQuit = RunXtFdtMessageLoop([&s](DWORD id, const VARIANT& vData) { Deliver(s, id, vData); });
    return bQuit ? 0 : kFrameExitNoBlock;
}

DWORD FrameThreadProc(LPVOID pv) {
    auto* psp = static_cast<FrameThreadStart*>(pv);
    if (!XT_ASSERT(0 != psp)) return kFrameExitNoStartRecord;
    // Copied out of the record, because the starter may return and its stack frame vanish as soon
    // as the event is set.
    const HANDLE hReady = psp->hReady;
    if (!XT_ASSERT(psp->m_pDtmStream) || !XT_ASSERT(psp->m_pFrameStream)) {
        const DWORD code = psp->m_pDtmStream ? kFrameExitNoFrameStream : kFrameExitNoDtmStream;
        // The starter waits on this event, so the early exits must set it too, or the starter
        // would never wake.
        SetEvent(hReady);
        return code;
    }
    HRESULT hr = CoInitialize(0);
    if (!XT_ASSERT(SUCCEEDED(hr))) {
        SetEvent(hReady);
        return static_cast<DWORD>(hr);
    }
    CComPtr<IUnknown> spFrameUnk;
    CComPtr<IUnknown> spDtmUnk;
    hr = ::CoGetInterfaceAndReleaseStream(psp->m_pFrameStream, IID_IUnknown, reinterpret_cast<void**>(&spFrameUnk));
    XT_ASSERT(SUCCEEDED(hr));
    if (SUCCEEDED(hr)) {
        hr = ::CoGetInterfaceAndReleaseStream(psp->m_pDtmStream, IID_IUnknown, reinterpret_cast<void**>(&spDtmUnk));
        XT_ASSERT(SUCCEEDED(hr));
    } else {
        // CoGetInterfaceAndReleaseStream releases the stream it is given. When the frame's stream
        // fails, the DTM's stream has not been through that call and has to be released by hand.
        psp->m_pDtmStream->Release();
    }
    MSG msg;
    // Peeking makes Windows create the message queue of this thread. It must happen before the
    // event is set, since PostThreadMessage fails for a thread without a queue.
    PeekMessage(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
    SetEvent(hReady);  // the start record is gone from here on
    // The starter gets S_OK once the event is set, even if unmarshalling failed; the failure code
    // appears as the exit code of the thread.
    DWORD code = static_cast<DWORD>(hr);
    if (SUCCEEDED(hr)) code = ServeFrame(spFrameUnk, spDtmUnk);
    // Interface pointers must be gone before CoUninitialize. After ServeFrame both are already
    // null; these calls matter when just one of them was unmarshalled.
    spFrameUnk.Release();
    spDtmUnk.Release();
    DiscardQueuedXtFdtMessages();
    CoUninitialize();
    return code;
}
}  // namespace

// The outputs are written on success alone. The caller then owns the handle and gives both values
// back to EndFrameEventThread.
HRESULT StartFrameEventThread(IUnknown* dtm, IUnknown* frame, HANDLE* thread, DWORD* threadId) {
    if (!dtm || !frame || !thread || !threadId) return E_POINTER;
    FrameThreadStart sp;
    sp.hReady = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    if (!XT_ASSERT(sp.hReady)) return E_FAIL;
    HRESULT hr = ::CoMarshalInterThreadInterfaceInStream(IID_IUnknown, frame, &(sp.m_pFrameStream));
    if (XT_ASSERT(SUCCEEDED(hr))) {
        hr = ::CoMarshalInterThreadInterfaceInStream(IID_IUnknown, dtm, &(sp.m_pDtmStream));
        XT_ASSERT(SUCCEEDED(hr));
    }
    HANDLE hThread = nullptr;
    DWORD id = 0;
    if (SUCCEEDED(hr)) {
        hThread = CreateThread(nullptr, 0, FrameThreadProc, &sp, 0, &id);
        if (!XT_ASSERT(hThread)) hr = E_FAIL;
    }
    // Without a running thread nobody else consumes the streams, so they are released here. Once
    // CreateThread succeeds they belong to the new thread.
    if (FAILED(hr)) {
        if (sp.m_pFrameStream) sp.m_pFrameStream->Release();
        if (sp.m_pDtmStream) sp.m_pDtmStream->Release();
        CloseHandle(sp.hReady);
        return hr;
    }
    // Messages are pumped during the wait so that COM calls from the new thread into this
    // apartment can be served; a plain wait could block both threads. The record sp has to stay
    // alive until the wait ends.
    xt::WaitWithMessageLoop(sp.hReady);
    CloseHandle(sp.hReady);
    *thread = hThread;
    *threadId = id;
    return S_OK;
}

void EndFrameEventThread(HANDLE* thread, DWORD* threadId) {
    // A null handle means there is nothing to end, so a second call after a successful one does
    // nothing.
    if (!thread || !*thread) return;
    PostThreadMessage(*threadId, WM_QUIT, 0, 0);
    xt::WaitWithMessageLoop(*thread);
    CloseHandle(*thread);
    *thread = nullptr;
    *threadId = 0;
}
}  // namespace xt::dtm
