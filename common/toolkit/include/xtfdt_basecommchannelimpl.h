// The channel as a communication channel: the second half of the toolkit's channel base, on the
// prime channel. It starts and ends the channel's request handler for the DTM, takes the toolkit
// channel messages of a communication channel (its index, communication enabled, abort of all
// connections, removal of one, the child tags) and passes the rest down to the prime channel,
// queues messages for the request handler's main thread, aborts every open connection, and
// answers the function-block interface of a channel without function blocks.
//
// Channel messages run down a chain: the channel class takes its own ids first and passes the
// rest to CxtFDT_CommChannel121Impl, which passes them here, and from here to the prime channel.
//
// T is the channel class (built on CxtFDT_CommChannel121Impl), which supplies through its parts:
// the connection table (GetConnectionCount, GetConnection, RemoveConnection), the request handler
// (StartRequestHandler, StopRequestHandler, SendMessage, TakeCallbackStream, UnMarshalInterface)
// and the FDT communication part's InitChildTags.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "platform/handle.h"
#include "platform/sync.h"
#include "xtfdt_primechannelimpl.h"

template <class T, const CLSID* pClsid>
class CxtFDT_BaseCommChannelImpl : public xt::DispatchImpl<IFdtFunctionBlockData>,
                                   public xt::DispatchImpl<IFdtChannelScan>,
                                   public CxtFDT_PrimeChannelImpl<T, pClsid> {
public:
    using PrimeChannel = CxtFDT_PrimeChannelImpl<T, pClsid>;
    // The base comm channel's map, in its order; IDispatch is answered by IFdtChannelScan.
    using InterfaceMap = xt::InterfaceList<xt::Chain<PrimeChannel>, xt::Inherited<IFdtChannelScan>,
                                           xt::DispatchVia<IFdtChannelScan>, xt::Inherited<IFdtFunctionBlockData>>;

    // ---- IFdtFunctionBlockData: a channel without function blocks ----

    HRESULT SelectFBInstance(BSTR, VARIANT_BOOL* pbResult) override {
        if (!XT_CHECK(0 != pbResult, "0 != pbResult")) return E_INVALIDARG;
        *pbResult = VARIANT_FALSE;
        return S_OK;
    }
    HRESULT GetFBInstanceData(BSTR, BSTR* pbsResult) override {
        if (!XT_CHECK(0 != pbsResult, "0 != pbsResult")) return E_INVALIDARG;
        *pbsResult = SysAllocString(xt::channel::kFailSafeDataDocument);
        return *pbsResult ? S_OK : E_OUTOFMEMORY;
    }

    // ---- IxtFdtBaseChannel (the communication channel's part) ----

    // The number of open connections as VT_UI4.
    HRESULT GetChannelState(VARIANT* pvState) override {
        if (!XT_CHECK(0 != pvState, "pvState")) return E_POINTER;
        VariantInit(pvState);
        pvState->vt = VT_UI4;
        pvState->ulVal = static_cast<ULONG>(Self()->GetConnectionCount());
        return S_OK;
    }

    // Ends the request handler even with connections open (the DTM is going): the clients were
    // told of the abort before.
    HRESULT EndCommunication(VARIANT_BOOL* pvbSuccess) override {
        XT_TRACE_FUNCTION("CxtFDT_BaseCommChannelImpl::EndCommunication()");
        if (!XT_CHECK(0 != pvbSuccess, "0 != pvbSuccess")) return E_INVALIDARG;
        *pvbSuccess = VARIANT_FALSE;
        XT_CHECK(0 == Self()->GetConnectionCount(), "!\"EndCommunication: Connections open!\"");
        this->m_bCommunicationEnabled = FALSE;
        const HRESULT hRes = Self()->StopRequestHandler();
        if (!XT_CHECK(SUCCEEDED(hRes), xt::fdt::kSucceededText)) return hRes;
        *pvbSuccess = VARIANT_TRUE;
        return S_OK;
    }

    HRESULT EnableCommunication() override {
        XT_TRACE_FUNCTION("CxtFDT_BaseCommChannelImpl::EnableCommunication()");
        const HRESULT hRes = Self()->StartRequestHandler();
        this->m_bCommunicationEnabled = hRes == S_OK ? TRUE : FALSE;
        // A handler that kept running through the abort of every connection (its DTM went offline
        // without ending the channel's communication) takes connects again: the DTM goes online anew.
        LONG eAborted = chsABORTED;
        if (hRes == S_OK) this->m_eChannelState.compare_exchange_strong(eAborted, chsRUNNING);
        return hRes;
    }

    HRESULT ChannelMessage(VARIANT vMessage, VARIANT vData) override;

    // Queues the message for the request handler's main thread, which runs it through
    // ChannelMessage. S_FALSE when it could not be queued.
    HRESULT PostChannelMessage(VARIANT vMessage, VARIANT vData) override {
        XT_TRACE_FUNCTION("CxtFDT_BaseCommChannelImpl::PostChannelMessage()");
        CComVariant vTempMsg;
        const HRESULT hRes = VariantChangeType(&vTempMsg, &vMessage, 0, VT_UI4);
        if (!XT_CHECK(SUCCEEDED(hRes), "vTempMsg.ChangeType(VT_UI4, &vMessage)")) return hRes;
        if (!XT_CHECK(VT_UI4 == vTempMsg.vt, "VT_UI4 == ((&vTempMsg)->vt)")) return E_FAIL;
        std::unique_ptr<SChannelMessage> spData(new (std::nothrow) SChannelMessage(vTempMsg.ulVal, vData));
        if (!XT_CHECK(spData, "0 != psData")) return E_OUTOFMEMORY;
        if (FAILED(spData->hrCopy)) return spData->hrCopy;
        if (!XT_CHECK(Self()->SendMessage(WM_XTFDT_MSG, 0, reinterpret_cast<LPARAM>(spData.get())), "bRet"))
            return S_FALSE;
        spData.release();  // the main thread frees it
        return S_OK;
    }

    // ---- for the channel class ----

    // Tells every client that its connection is aborted and has each record removed after this
    // (message 9990, behind this one on the main thread). Runs on the request handler's main
    // thread (message 9989).
    HRESULT AbortConnections();

    // How many senders of message 9989 still wait for the last connection to go.
    std::size_t AbortDoneEventsPending() const {
        std::lock_guard<std::mutex> hold(m_abortDoneLock);
        return m_abortDoneEvents.size();
    }
    // The channel's index within its DTM (message 15), for the channel class's gateway requests.
    std::atomic<BYTE> m_byChannelIndex{255};

protected:
    CxtFDT_BaseCommChannelImpl() = default;
    ~CxtFDT_BaseCommChannelImpl() override = default;

private:
    T* Self() { return static_cast<T*>(this); }
    // Sets the aborts' events when no connection is left; each event is set once.
    void SignalAbortDoneWhenEmpty() {
        if (Self()->GetConnectionCount() != 0) return;
        std::vector<HANDLE> events;
        {
            std::lock_guard<std::mutex> hold(m_abortDoneLock);
            events.swap(m_abortDoneEvents);
        }
        for (const HANDLE hEvent : events) SetEvent(hEvent);
    }

    // The events of the aborts whose connections are not all gone yet. Two aborts may wait at
    // once (the DTM's own on a lost controller and the frame's release, say): each sender waits
    // for its own event, and one left unset would hold it for its whole bound.
    mutable std::mutex m_abortDoneLock;
    std::vector<HANDLE> m_abortDoneEvents;
};

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseCommChannelImpl<T, pClsid>::ChannelMessage(VARIANT vMessage, VARIANT vData) {
    XT_TRACE_FUNCTION("CxtFDT_BaseCommChannelImpl::ChannelMessage()");
    CComVariant vTempMsg;
    HRESULT hRes = VariantChangeType(&vTempMsg, &vMessage, 0, VT_UI4);
    if (!XT_CHECK(SUCCEEDED(hRes), "vTempMsg.ChangeType(VT_UI4, &vMessage)")) return hRes;
    if (!XT_CHECK(VT_UI4 == vTempMsg.vt, "VT_UI4 == ((&vTempMsg)->vt)")) return E_FAIL;
    switch (vTempMsg.ulVal) {
        case XTFDT_MSG_SET_CHANNEL_INDEX: {
            // The index is the value's low byte (the DTM counts in a VT_I4).
            CComVariant vIndex;
            if (XT_CHECK(SUCCEEDED(VariantChangeType(&vIndex, &vData, 0, VT_I8)), "vIndex.ChangeType(VT_I8, &vData)")) {
                m_byChannelIndex = static_cast<BYTE>(vIndex.llVal & 0xFF);
                LogFormat(0, "setting channel index to %u\r\n", static_cast<unsigned>(m_byChannelIndex.load()));
            }
            this->ForwardToUserInterfaces(vMessage, vData);
            return S_OK;
        }
        case XTFDT_MSG_COMMUNICATION_ENABLED: {
            CComPtr<IDtm> spDtm;
            if (!XT_CHECK(this->GetDtm(&spDtm), "pT->GetDtm(&spDtm)")) return E_NOINTERFACE;
            CComPtr<IxtFdtBaseDTM> spBaseDtm;
            spDtm->QueryInterface(IID_IxtFdtBaseDTM, reinterpret_cast<void**>(&spBaseDtm));
            if (!XT_CHECK(spBaseDtm, "spBaseDtm")) return E_FAIL;
            XT_CHECK(SUCCEEDED(spBaseDtm->SetDTMState(dsONLINE)), "spBaseDtm->SetDTMState(dsONLINE)");
            this->ForwardToUserInterfaces(vMessage, vData);
            return S_OK;
        }
        case XTFDT_MSG_ABORT_CONNECTIONS:
            // The event is the platform's handle id, which fits the VT_UI4 whole.
            if (!XT_CHECK(VT_UI4 == vData.vt, "VT_UI4 == ((&vData)->vt)")) return E_INVALIDARG;
            if (const HANDLE hEvent = xt::HandleFromId(vData.ulVal)) {
                std::lock_guard<std::mutex> hold(m_abortDoneLock);
                m_abortDoneEvents.push_back(hEvent);
            }
            hRes = AbortConnections();
            XT_CHECK(SUCCEEDED(hRes), "AbortConnections()");
            // After the abort, also without a connection to wait for: its sender, told, finds the
            // channel aborted (taking no connect) when it takes its DTM offline.
            SignalAbortDoneWhenEmpty();
            return S_OK;
        case XTFDT_MSG_REMOVE_CONNECTION:
            if (!XT_CHECK(VT_BSTR == vData.vt, "VT_BSTR == ((&vData)->vt)")) return E_INVALIDARG;
            Self()->RemoveConnection(vData.bstrVal);
            SignalAbortDoneWhenEmpty();
            return S_OK;
        case XTFDT_MSG_INIT_CHILD_TAGS:
            hRes = Self()->InitChildTags();
            XT_CHECK(SUCCEEDED(hRes), "InitChildTags()");
            return S_OK;
        default: return PrimeChannel::ChannelMessage(vMessage, vData);
    }
}

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseCommChannelImpl<T, pClsid>::AbortConnections() {
    XT_TRACE_FUNCTION("CxtFDT_BaseCommChannelImpl::AbortConnections()");
    this->m_eChannelState = chsABORTING;
    const int nCount = Self()->GetConnectionCount();
    for (int i = 0; i < nCount; ++i) {
        // Records are removed only by the 9990 messages behind this one, or by a disconnect that
        // ran meanwhile: a position beyond the table is passed over.
        CComPtr<typename T::ConnectionRecord> spConnection;
        if (!XT_CHECK(SUCCEEDED(Self()->GetConnection(i, &spConnection)), "i < GetConnectionCount()")) continue;
        const CComBSTR bsCommRef(spConnection->m_bsConnRefUUID);
        IStream* pStream = Self()->TakeCallbackStream(*spConnection);
        if (!pStream) continue;  // no client to tell (or told already)
        CComPtr<IUnknown> spUnk;
        const HRESULT hRes = Self()->UnMarshalInterface(pStream, &spUnk);
        if (!XT_CHECK(SUCCEEDED(hRes), xt::fdt::kSucceededText)) return hRes;
        CComPtr<IFdtCommunicationEvents> spCallback;
        spUnk->QueryInterface(IID_IFdtCommunicationEvents, reinterpret_cast<void**>(&spCallback));
        if (!XT_CHECK(spCallback, "spCallback")) continue;
        XT_CHECK(SUCCEEDED(spCallback->OnAbort(bsCommRef)), "spCallback->OnAbort(bsCommRef)");
        XT_CHECK(SUCCEEDED(Self()->PostChannelMessage(CComVariant(XTFDT_MSG_REMOVE_CONNECTION, VT_UI4),
                                                      CComVariant(bsCommRef))),
                 "PostChannelMessage(XTFDT_MSG_REMOVE_CONNECTION, bsCommRef)");
    }
    this->m_eChannelState = chsABORTED;
    return S_OK;
}
