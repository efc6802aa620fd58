// The toolkit's connection base: a connection object is the FDT communication client of a DTM's
// parent channel on behalf of the DTM's generic communication client (its owner). The owner
// creates it, binds it to itself and to the parent (InitConnection), and from then on connects,
// disconnects, exchanges transactions and calls the generic service through it; the object calls
// the parent's IFdtCommunication, receives the answers on its own IFdtCommunicationEvents (on
// the parent's callback thread), matches each answer to the request waiting for it, and reports
// connects, disconnects and aborts to the owner (IxtFdtLinkAgentCallback).
//
// T is the connection class, pClsid its class id. T supplies the protocol object (m_pProtocol,
// which the base deletes) and the blocking generic service call, and overrides the hooks
// InitProtocol, GetConnectRequestDocFromVariant and ProcessConnectionSpecificResponse (the base
// refuses each with E_NOTIMPL).
//
// Threads: the class is free-threaded. The owner's threads (going online and offline, the HART
// requests' comm threads for the generic service) and the parent's callback thread (the answers)
// call in at once. The binding, the communication reference and the offline wait are kept under
// m_stateLock, the pending requests under m_csPending, the answers under m_csResults, the
// service queue and the advised sinks under their own locks; no lock is held while the parent,
// the owner or a sink is called, or while a caller waits. Every wait on a caller's thread keeps
// its messages and calls flowing, and is bounded.
#pragma once

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/ccombstr.h"
#include "platform/ccomvariant.h"
#include "platform/com_object.h"
#include "platform/com_ptr.h"
#include "platform/msxml.h"
#include "platform/sync.h"
#include "xtfdt_baseconnection_records.h"
#include "xtfdt_baseprotocolimpl.h"
#include "xtfdt_commclientinterfaces.h"
#include "xtfdt_connectionbounds.h"
#include "xtfdt_defines.h"
#include "xtfdt_dtminterfaces.h"
#include "xtfdt_fdt.h"
#include "xtfdt_fdt_channel.h"
#include "xtfdt_fdt_dtm.h"
#include "xtfdt_parameterinterfaces.h"
#include "xtfdt_tracelog.h"
#include "xtfdt_xmlhandlerimpl.h"

namespace xt::connection {
template <class I>
CComPtr<I> Ask(IUnknown* pUnk) {
    CComPtr<I> sp;
    if (pUnk) pUnk->QueryInterface(I::iid, reinterpret_cast<void**>(&sp));
    return sp;
}
}  // namespace xt::connection

template <class T, const CLSID* pClsid>
class CxtFDT_BaseConnectionImpl
    : public CxtFDTXMLHandlerImpl<T>,
      public xt::ComClass<xt::Dual<IxtFdtCommunicationClient4>, xt::Dual<IxtFdtSyncCommunicationClient>,
                          xt::Dual<IxtFDTGenericCommService>, xt::Dual<IxtFdtCommClientOnlineState>,
                          xt::Dual<IFdtCommunicationEvents>, xt::Dual<IFdtCommunicationEvents2>,
                          xt::Dual<IxtFDTLinkAgent>, xt::Dual<IxtFdtDirectParameterAccess>> {
public:
    // The base's part of the class's interface map; IFdtCommunicationEvents2 only while the owner
    // is an FDT 1.2.1 DTM (answers IDtm2), so a parent sees the 1.2.1 callback exactly then.
    using InterfaceMap =
        xt::InterfaceList<xt::Inherited<IxtFdtCommunicationClient4>, xt::Inherited<IxtFdtSyncCommunicationClient>,
                          xt::Inherited<IxtFDTGenericCommService>, xt::Inherited<IxtFdtCommClientOnlineState>,
                          xt::Inherited<IFdtCommunicationEvents>, xt::OfferedIf<IFdtCommunicationEvents2>,
                          xt::Inherited<IxtFDTLinkAgent>, xt::Inherited<IxtFdtDirectParameterAccess>>;

    CxtFDT_BaseConnectionImpl();
    CxtFDT_BaseConnectionImpl(const CxtFDT_BaseConnectionImpl&) = delete;
    CxtFDT_BaseConnectionImpl& operator=(const CxtFDT_BaseConnectionImpl&) = delete;

    // ---- virtual operations, in this order after the destructor ----
    ~CxtFDT_BaseConnectionImpl() override;
    // The three hooks of a connection class. Only the class knows its protocol's records, so
    // where it provides no hook the base refuses the step: binding (InitConnection), connecting
    // (SendConnectRequest) or reading a connection-specific answer then fails with E_NOTIMPL.
    // The connect request document of a packed connect request record.
    virtual HRESULT GetConnectRequestDocFromVariant(VARIANT, BSTR*) {
        LogAssertion(__FILE__, __LINE__, "0 && \"GetConnectRequestDocFromVariant is not implemented!\"");
        return E_NOTIMPL;
    }
    // Binds the protocol object to the owner and checks that it serves the protocol id.
    virtual HRESULT InitProtocol(BSTR, IUnknown*) {
        LogAssertion(__FILE__, __LINE__, "0 && \"InitProtocol is not implemented!\"");
        return E_NOTIMPL;
    }
    // The result of a connection-specific transaction's answer.
    virtual HRESULT ProcessConnectionSpecificResponse(VARIANT, IXMLDOMDocument*, VARIANT*) {
        LogAssertion(__FILE__, __LINE__, "0 && \"ProcessConnectionSpecificResponse is not implemented!\"");
        return E_NOTIMPL;
    }
    virtual HRESULT BlockingConnect(BSTR bsConnectDoc, BSTR bsProtocolId);
    virtual HRESULT BlockingDisconnect(BSTR bsDisconnectDoc);
    virtual HRESULT ConnectionSpecificTransactionResponse(BSTR bsInvokeId, BSTR bsResponse, VARIANT vData,
                                                          HANDLE hInformEvent);
    virtual HRESULT DirectTransactionResponse(BSTR bsInvokeId, BSTR bsResponse, VARIANT vData, HANDLE hInformEvent);
    virtual HRESULT PackConnectionSpecificRequestData(VARIANT* pvPacked, VARIANT vRequest);
    virtual HRESULT PackDirectRequestData(VARIANT* pvPacked, VARIANT vRequest);
    virtual HRESULT PerformBlockingConnectionSpecificTransaction(VARIANT vRequest, VARIANT* pvResponse);
    virtual HRESULT PerformBlockingDirectTransaction(VARIANT vRequest, VARIANT* pvResponse);
    virtual HRESULT PerformTransactions(VARIANT vTransDocs, VARIANT vTransData, VARIANT* pvResponses,
                                        VARIANT* pvResults);
    virtual HRESULT SendParConnectRequest(VARIANT_BOOL* pvbSuccess);
    virtual HRESULT SendParDisconnectRequest(VARIANT_BOOL* pvbSuccess);
    virtual HRESULT StartBlockingTransactionRequest(VARIANT vData, BSTR bsTransactionDoc, VARIANT_BOOL* pvbSuccess);
    virtual HRESULT StartConnectRequest(VARIANT vData, BSTR bsConnectDoc, BSTR bsProtocolId, HANDLE hEvent,
                                        VARIANT_BOOL* pvbSuccess);
    virtual HRESULT StartDisconnectRequest(VARIANT vData, BSTR bsDisconnectDoc, HANDLE hEvent,
                                           VARIANT_BOOL* pvbSuccess);
    virtual HRESULT StartTransactionRequest(VARIANT vData, BSTR bsTransactionDoc, VARIANT_BOOL* pvbSuccess);
    virtual HRESULT UnpackConnectionSpecificRequestData(VARIANT vData, VARIANT* pvRequestData);
    virtual HRESULT UnpackDirectRequestData(VARIANT vData, VARIANT* pvRequestData);

    // ---- IxtFdtCommunicationClient4 ----
    HRESULT SetExternalCommunication(IUnknown* pExternalCommunication) override;
    HRESULT SendReadRequest(VARIANT vParId, VARIANT_BOOL* pvbSuccess) override;
    HRESULT SendWriteRequest(VARIANT vParId, VARIANT vValue, VARIANT_BOOL* pvbSuccess) override;
    HRESULT SendConnectRequest(VARIANT vRequest, VARIANT_BOOL* pvbSuccess) override;
    // Disconnects go through GoOffline, transactions through the generic service.
    HRESULT SendDisconnectRequest(VARIANT, VARIANT_BOOL*) override {
        LogAssertion(__FILE__, __LINE__, "0 && \"SendDisconnectRequest is not implemented!\"");
        return E_NOTIMPL;
    }
    HRESULT SendTransactionRequest(VARIANT, VARIANT_BOOL*) override {
        LogAssertion(__FILE__, __LINE__, "0 && \"SendTransactionRequest is not implemented!\"");
        return E_NOTIMPL;
    }

    // ---- IxtFdtSyncCommunicationClient ----
    HRESULT SendBlockingReadRequest(VARIANT vParId, VARIANT_BOOL* pvbSuccess) override;
    HRESULT SendBlockingWriteRequest(VARIANT vParId, VARIANT vValue, VARIANT_BOOL* pvbSuccess) override;

    // ---- IxtFDTGenericCommService (BlockingServiceCall is T's) ----
    HRESULT ServiceRequest(BSTR bsServiceName, VARIANT vSinkId, BSTR bsRequestId, VARIANT vInput, VARIANT vContext,
                           VARIANT_BOOL* pvbSuccess) override;
    HRESULT AdviseEventSink(IUnknown* pUnkSink, VARIANT* pvSinkID, VARIANT_BOOL* pvbSuccess) override;
    HRESULT UnadviseEventSink(VARIANT vSinkId, VARIANT_BOOL* pvbSuccess) override;

    // ---- IxtFdtCommClientOnlineState ----
    HRESULT GoOnline(VARIANT_BOOL* pvbSuccess) override;
    HRESULT GoOffline(VARIANT_BOOL* pvbResult) override;

    // ---- IFdtCommunicationEvents, IFdtCommunicationEvents2: the parent's answers ----
    HRESULT OnAbort(BSTR communicationReference) override;
    HRESULT OnConnectResponse(BSTR bsInvokeId, BSTR bsResponse) override;
    HRESULT OnDisconnectResponse(BSTR bsInvokeId, BSTR bsResponse) override;
    HRESULT OnTransactionResponse(BSTR bsInvokeId, BSTR bsResponse) override;
    HRESULT OnConnectResponse2(BSTR bsInvokeId, BSTR bsParentVersion, BSTR bsResponse) override;

    // ---- IxtFDTLinkAgent ----
    HRESULT InitConnection(BSTR bsProtocolId, IUnknown* pUnkOwner, IUnknown* pUnkExtComm, BSTR bsSchemaFolder,
                           BSTR* pbsID) override;
    HRESULT GetConnectionInformation(BSTR* pbsID, BSTR* pbsProtocolID, VARIANT_BOOL* pvbOnline) override;

    // ---- IxtFdtDirectParameterAccess ----
    HRESULT DirectReadDeviceParameter(VARIANT vParId, VARIANT* pvValue) override;
    HRESULT DirectWriteDeviceParameter(VARIANT vParId, VARIANT vValue) override;

    // ---- the rest of the toolkit's operations ----

    // The owner hears of XML errors (schema cache, documents that do not parse) as DTM error
    // messages; without an owner that takes them the text is dropped.
    void OnError(const char* format, ...);
    // The schemas of the documents the object reads (the parent's version document and the
    // communication errors).
    static const char* const* XMLSchemaList();

    bool Offers(std::type_identity<IFdtCommunicationEvents2>);

    // Pending requests (7.103).
    HRESULT GetAndDeleteInvokeData(BSTR bsInvokeId, VARIANT* pvData, HANDLE* phInformEvent);
    HRESULT DeleteInvokeItem(BSTR bsInvokeId);
    HRESULT GetAndDeleteTransactResult(BSTR bsInvokeId, VARIANT* pvResponse);
    static bool IsGenericResponse(const VARIANT& vData);
    static bool IsConnectionSpecificResponse(const VARIANT& vData);
    static bool IsDirectReadWriteResponse(const VARIANT& vData);
    HRESULT SendTransactionAndWait(BSTR bsInvokeId, BSTR bsTransactionDoc, HANDLE hInformEvent,
                                   VARIANT_BOOL* pvbSuccess);
    HRESULT ExtractFdtCommunicationError(BSTR bsDocument, bool* pbIsError, BSTR* pbsErrorStr);
    // The answer to a generic service call, blocking or queued (7.104).
    HRESULT GenericTransactionResponse(BSTR bsInvokeId, BSTR bsResponse, VARIANT vData, HANDLE hInformEvent);
    bool SendNextServiceRequest();

    // ---- what the object is in, for its owner's and tests' inspection ----
    CComBSTR CommReference();
    CComBSTR ConnectionId();
    std::vector<CComBSTR> PendingInvokeIds();
    std::size_t ResultCount();
    bool Aborted() const { return m_bAborted.load(); }

protected:
    // ---- helpers for the class and its parts ----

    // Referenced copies of the binding.
    CComPtr<IxtFdtBaseDTM> Dtm();
    CComPtr<IxtFdtLinkAgentCallback> Callback();
    CComPtr<IFdtCommunication> Parent();

    // Appends a pending request. Refused (false) when asked for a blocking service call on an
    // object the parent has aborted meanwhile: that call's answer will never come.
    bool AppendInvokeItem(BSTR bsInvokeId, const VARIANT& vData, HANDLE hInformEvent, bool bRefuseAborted = false);
    // Hands a blocked caller its answer (appended and signalled under m_csResults), or drops it
    // when the caller has given up waiting. S_OK, or E_OUTOFMEMORY without a record.
    HRESULT DeliverResult(BSTR bsInvokeId, HANDLE hInformEvent, VARIANT* pvResult, HRESULT hrResult);
    // After a caller's wait ended without its event: true when the answer arrived after all (its
    // record is there to collect); otherwise the request is gone for good (its pending item is
    // removed, or the answer being read now is dropped when it comes) and false.
    bool AnswerArrivedAfterAll(BSTR bsInvokeId);
    // Removes the pending item of a blocking connect or disconnect (known by its event).
    void DeleteInvokeItemByEvent(HANDLE hInformEvent);
    // A GoOffline whose answer did not come, or whose disconnect the parent refused to take: the
    // connection is closed here and the owner told; `why` goes to the trace.
    void CloseConnectionLocally(const char* why);
    // The parent has let the connection go (its reference already cleared): waiting callers are
    // released and the owner hears the abort.
    void TellAbort(const CComBSTR& bsID);
    // Whether a response is a noConnection communication error.
    bool AnswersNoConnection(BSTR bsResponse);
    // The request registered under its invoke id and handed to the parent by send(). A parent
    // that refuses (a failed call, or accepted() false afterwards) has the request taken back,
    // with the assertion line refusedText. Whether the parent took it; *phRes its result.
    template <class Send, class Accepted>
    bool SendRegistered(BSTR bsInvokeId, const VARIANT& vData, HANDLE hInformEvent, Send send, Accepted accepted,
                        const char* refusedText, HRESULT* phRes);
    // A blocking connect or disconnect: one at a time (else busyText and E_ACCESSDENIED), its
    // request started by start(event, success), its outcome awaited at most the transaction bound.
    template <class Start>
    HRESULT BlockingRequest(std::atomic<bool>& inProgress, const char* busyText, std::atomic<bool>& outcome,
                            Start start);
    // The read (pvValue null) or write of a parameter as the protocol builds it.
    HRESULT ProtocolParameterRequest(VARIANT vParId, const VARIANT* pvValue, bool bBlocking, VARIANT_BOOL* pvbSuccess);

    // ---- members, in this order ----
    CComPtr<IxtFdtBaseDTM> m_spDTM;
    std::atomic<bool> m_bConnectInProgress{false};
    std::atomic<bool> m_bConnected{false};
    std::atomic<bool> m_bDisconnectInProgress{false};
    std::atomic<bool> m_bDisconnected{false};
    std::atomic<bool> m_bAborted{false};
    CComBSTR m_bsCommRef;
    CComBSTR m_bsID;
    CComPtr<IFdtCommunication> m_spExternalCommunication;
    CComPtr<IxtFdtLinkAgentCallback> m_spCallback;
    CComPtr<IxtFdtParameterHandler4> m_spPH;
    CxtFDT_BaseProtocolImpl* m_pProtocol = nullptr;  // set by T, deleted here
    CRITICAL_SECTION m_csResults;
    CRITICAL_SECTION m_csPending;
    DWORD m_dwTransactionTimeout = xt::connection::kTransactionTimeout;
    DWORD m_dwOfflineTimeout = xt::connection::kOfflineTimeout;
    HANDLE m_hOfflineEvent = nullptr;
    // The result of the last blocking protocol transaction; each caller reads its own record.
    std::atomic<HRESULT> m_hrTransaction{S_OK};
    std::vector<std::unique_ptr<SAdviseEntry>> m_AdviseList;
    std::vector<SInvokeItem> m_PendingList;
    std::vector<std::unique_ptr<STransactionResult>> m_ResultList;
    struct SServiceQueue {
        CRITICAL_SECTION m_cs;
        std::deque<std::unique_ptr<STransactionInfo>> m_Items;
        bool m_bIsWorking = false;
    } m_ServiceQueue;

    // Guards m_spDTM, m_spCallback, m_spPH, m_spExternalCommunication, m_bsID, m_bsCommRef,
    // m_hOfflineEvent, m_bsOfflineInvokeId, m_bsGivenUpInvokeId, m_bsRefusedDisconnectRef and
    // m_bsAbortedBeforeAnswer.
    std::mutex m_stateLock;
    // The disconnect a running GoOffline waits for, and the last one a GoOffline gave up on.
    CComBSTR m_bsOfflineInvokeId;
    CComBSTR m_bsGivenUpInvokeId;
    // The connection the parent refused to disconnect: the owner still counts it open, so an
    // abort of it must still reach the owner.
    CComBSTR m_bsRefusedDisconnectRef;
    // A connection the parent aborted while this object held none: the parent's answer to the
    // connect that made it may still be on its way (answers and aborts come on different
    // threads), and a connect answered with it has ended already.
    CComBSTR m_bsAbortedBeforeAnswer;
    // Invoke ids whose callers gave up waiting while their answer was being read (m_csResults).
    std::vector<CComBSTR> m_AbandonedResults;
    // Guards m_AdviseList: sinks are advised and answered on different threads.
    std::mutex m_adviseLock;

private:
    T* Self() { return static_cast<T*>(this); }
    // The sink advised under an id (a copy with its own reference); none: false.
    bool GetAdviseEntry(const VARIANT& vSinkId, SAdviseEntry* pEntry);
};

#include "xtfdt_baseconnection_binding.h"
#include "xtfdt_baseconnection_online.h"
#include "xtfdt_baseconnection_transactions.h"
#include "xtfdt_baseconnection_services.h"
