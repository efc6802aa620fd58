// Until the toolkit's channel base exists: the members of it that the FDT communication part and
// the request handler read, in one place, so the real base takes them over from here. Also the
// owning DTM as a channel sees it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <mutex>
#include <vector>

#include "platform/ccombstr.h"
#include "platform/ccomvariant.h"
#include "platform/com_object.h"
#include "platform/com_ptr.h"
#include "platform/variant_convert.h"
#include "xtfdt_channelinterfaces.h"
#include "xtfdt_dtminterfaces.h"
#include "xtfdt_fdt.h"
#include "xtfdt_fdt_dtm.h"
#include "xtfdt_functions_text.h"
#include "xtfdt_multirequesthandler.h"
#include "xtfdt_tracelog.h"

namespace xt::test {

// The DTM that owns a channel: an IDtm identity and its state through IxtFdtBaseDTM.
class CTestOwnerDtm : public xt::ComClass<xt::Dual<IDtm>, xt::Dual<IxtFdtBaseDTM>> {
public:
    std::atomic<EDtmState> m_eState{dsONLINE};

    // IDtm: nothing a channel calls.
    HRESULT Environment(BSTR, IFdtContainer*, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT InitNew(BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT Config(BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT SetCommunication(IFdtCommunication*, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT PrepareToRelease(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT PrepareToReleaseCommunication(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT ReleaseCommunication(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT PrepareToDelete(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT SetLanguage(LONG, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT GetFunctions(BSTR, BSTR*) override { return E_NOTIMPL; }
    HRESULT InvokeFunctionRequest(BSTR, BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT PrivateDialogEnabled(VARIANT_BOOL, VARIANT_BOOL*) override { return E_NOTIMPL; }

    // IxtFdtBaseDTM: the state; nothing else.
    HRESULT SetDTMState(EDtmState eNewState) override {
        m_eState = eNewState;
        return S_OK;
    }
    HRESULT GetDTMState(EDtmState* pState) override {
        if (!pState) return E_POINTER;
        *pState = m_eState.load();
        return S_OK;
    }
    HRESULT Broadcast(VARIANT, VARIANT) override { return E_NOTIMPL; }
    HRESULT GetCurLanguageId(LONG*) override { return E_NOTIMPL; }
    HRESULT GetSystemTag(BSTR*) override { return E_NOTIMPL; }
    HRESULT OnDevParResponse(VARIANT_BOOL, DWORD, VARIANT, BSTR) override { return E_NOTIMPL; }
};

// One toolkit channel message as the channel received it.
struct ReceivedChannelMessage {
    DWORD messageId;
    VARTYPE idType;
    CComVariant data;
    DWORD threadId;
};

// The channel-base members, for a channel class T. Members others write on other threads are
// atomic here; the real base decides how it guards them.
template <class T>
class CTestChannelBase {
public:
    std::atomic<BOOL> m_bCommunicationEnabled{FALSE};
    CComPtr<IDtm> m_spDtm;
    CComPtr<IFdtContainer> m_spContainer;
    CComBSTR m_bsDtmSystemTag;
    std::atomic<LONG> m_eChannelState{chsSTOPPED};
    std::atomic<LONG> m_lFrameVersionMode{vsFDT_1_2};
    CComBSTR m_bsChannelId;

    // The owning DTM's system tag, "/", the channel id.
    HRESULT _GetChannelPath(BSTR* pbsChannelPath) {
        if (!pbsChannelPath) return E_POINTER;
        CComBSTR bsPath(m_bsDtmSystemTag);
        bsPath.Append(u"/");
        bsPath.Append(m_bsChannelId);
        *pbsChannelPath = bsPath.Detach();
        return S_OK;
    }

    // The toolkit channel messages; the child tags are read on XTFDT_MSG_INIT_CHILD_TAGS.
    HRESULT ChannelMessage(VARIANT vMessageId, VARIANT vData) {
        CComVariant vId;
        const HRESULT hr = VariantChangeType(&vId, &vMessageId, 0, VT_UI4);
        if (FAILED(hr)) return hr;
        {
            std::lock_guard<std::mutex> hold(m_messageLock);
            m_messages.push_back({vId.ulVal, vMessageId.vt, CComVariant(vData), GetCurrentThreadId()});
        }
        m_messageArrived.notify_all();
        if (vId.ulVal == XTFDT_MSG_INIT_CHILD_TAGS) return static_cast<T*>(this)->InitChildTags();
        return S_OK;
    }
    std::vector<ReceivedChannelMessage> ChannelMessages() {
        std::lock_guard<std::mutex> hold(m_messageLock);
        return m_messages;
    }
    // Waits (real time, bounded) until n messages have come.
    bool WaitForChannelMessages(std::size_t n, DWORD timeoutMs = 10000) {
        std::unique_lock<std::mutex> hold(m_messageLock);
        return m_messageArrived.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] { return m_messages.size() >= n; });
    }

    // The XML handler's error report: to the trace.
    void OnError(const char* format, ...) {
        va_list args;
        va_start(args, format);
        const std::string text = FormatStringV(format, args);
        va_end(args);
        LogFormat(0, "%s\r\n", text.c_str());
    }

private:
    std::mutex m_messageLock;
    std::condition_variable m_messageArrived;
    std::vector<ReceivedChannelMessage> m_messages;
};

}  // namespace xt::test
