// The generic communication client: makes a DTM class T the FDT communication client of its
// parent channel. It does not talk to the parent itself: for every path to the parent it creates
// a connection object (LinkAgent's) and hands it the parent's IFdtCommunication; the connection
// object connects, transacts and disconnects, and calls back here when a connection opens,
// closes or is aborted. The client keeps its connection objects, chooses which one serves a
// request, chooses the protocol object that matches the parent's bus categories, and moves the
// DTM between communication set and online as its connections open and close.
//
// T is the DTM class (built on CxtFDT_BaseDTMImpl), pClsid its class id. T fills m_ProtocolList
// with the protocol objects it owns (in its FinalConstruct) and may override the hooks
// ConnectResponse, DisconnectResponse and Abort. Used of T: GetDTMState, SetDTMState,
// GetControllingUnknown, GetFdtFrameVersion, IsPreparedToRelease, GetSchemaPath.
//
// Threads: the frame's threads (communication, parameter documents), the DTM thread (online,
// offline, uploads) and the connection objects' answer threads (the callbacks) all call in. The
// parent's interface, the current protocol, the protocol list and the connection list are kept
// under one lock of the client's own, never held while another object is called: selections
// hand out referenced pointers, walks go over a copy of the list, and a removed connection
// object is released after the lock is left.
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "platform/ccombstr.h"
#include "platform/ccomvariant.h"
#include "platform/com_creation.h"
#include "platform/com_object.h"
#include "platform/com_ptr.h"
#include "platform/msxml.h"
#include "platform/safearray.h"
#include "platform/variant_convert.h"
#include "xtfdt_baseprotocolimpl.h"
#include "xtfdt_commclientinterfaces.h"
#include "xtfdt_dtminterfaces.h"
#include "xtfdt_fdt.h"
#include "xtfdt_fdt_channel.h"
#include "xtfdt_functions_guid.h"
#include "xtfdt_parameterinterfaces.h"
#include "xtfdt_tracelog.h"
#include "xtfdt_xmlfunctions.h"

namespace xt::commclient {
// Protocol ids are compared without regard to case, connection ids as they are.
inline bool SameProtocol(BSTR a, BSTR b) { return VarBstrCmp(a, b, LOCALE_USER_DEFAULT, NORM_IGNORECASE) == VARCMP_EQ; }
inline bool SameConnection(BSTR a, BSTR b) { return VarBstrCmp(a, b, LOCALE_USER_DEFAULT, 0) == VARCMP_EQ; }

template <class I>
CComPtr<I> Ask(IUnknown* pUnk) {
    CComPtr<I> sp;
    if (pUnk) pUnk->QueryInterface(I::iid, reinterpret_cast<void**>(&sp));
    return sp;
}

// The bus categories of a supported-protocols document.
inline constexpr OLECHAR kBusCategoriesPath[] = u"FDT/fdt:BusCategories/fdt:BusCategory";
inline constexpr OLECHAR kBusCategoryAttribute[] = u"@busCategory";

// The pieces of the bus information in a parameter document.
inline constexpr OLECHAR kBusInformation121Start[] = u"<BusInformation fdt:busCategory=\"";
inline constexpr OLECHAR kBusInformation121Middle[] = u"\">";
inline constexpr OLECHAR kBusInformationEnd[] = u"</BusInformation>";
inline constexpr OLECHAR kBusInformation120Start[] = u"<BusInformation>";

// The nodes a path selects in a document text; the load's failure, or E_POINTER when there is
// no document or no node list.
HRESULT SelectInText(BSTR bsXml, LPCOLESTR path, CComPtr<IXMLDOMNodeList>& spNodes);

// A contained-parameter list text (eight hex digits per id, most significant first) as a
// VT_ARRAY | VT_UI4 in *pvInfo; characters past the last whole group are not read.
HRESULT ContainedParamIdsToArray(BSTR bsParameters, VARIANT* pvInfo);
}  // namespace xt::commclient

// A connection-object class the client may create, with the protocol it serves.
struct SConnectionCLSIDEntry {
    CLSID clsid{};
    CComBSTR bsProtocolID;  // bus category GUID, 36 upper-case characters without braces
};

// A connection object the client created.
struct SConnectionEntry {
    CComPtr<IUnknown> spUnk;
    CComBSTR bsProtocolID;  // of the class entry it was created from
    CComBSTR bsID;          // the id the object gave itself
    bool bConnected = false;
};

template <class T, const CLSID* pClsid>
class CxtFDT_GenericCommClientImpl
    : public xt::DispatchImpl<IxtFdtCommunicationClient4>,
      public xt::ComClass<xt::Dual<IxtFdtSyncCommunicationClient>, xt::Dual<IxtFdtCommClientOnlineState>,
                          xt::Dual<IxtFdtCommClientParameterProtocol>, xt::Dual<IxtFdtCommClientInfo>,
                          xt::Dual<IxtFDTGenericCommService>, xt::Dual<IxtFdtConnectionManagement>,
                          xt::Dual<IxtFdtDirectParameterAccess>, xt::Dual<IxtFdtLinkAgentCallback>,
                          xt::Dual<IFdtCommunicationEvents>, xt::Dual<IFdtCommunicationEvents2>> {
public:
    // What the client contributes to a DTM class's interface map, in the module DTM's order.
    using InterfaceMap = xt::InterfaceList<
        xt::Inherited<IxtFdtCommunicationClient4>, xt::Inherited<IxtFdtSyncCommunicationClient>,
        xt::Inherited<IxtFdtCommClientOnlineState>, xt::Inherited<IxtFdtCommClientParameterProtocol>,
        xt::Inherited<IxtFdtCommClientInfo>, xt::Inherited<IxtFDTGenericCommService>,
        xt::Inherited<IxtFdtConnectionManagement>, xt::Inherited<IxtFdtLinkAgentCallback>,
        xt::Inherited<IxtFdtDirectParameterAccess>, xt::Inherited<IFdtCommunicationEvents>,
        xt::Inherited<IFdtCommunicationEvents2>>;

    // ---- IxtFdtCommunicationClient4 ----
    HRESULT SetExternalCommunication(IUnknown* pExternalCommunication) override;
    HRESULT SendReadRequest(VARIANT vParId, VARIANT_BOOL* pvbSuccess) override;
    HRESULT SendWriteRequest(VARIANT vParId, VARIANT vValue, VARIANT_BOOL* pvbSuccess) override;
    HRESULT SendConnectRequest(VARIANT, VARIANT_BOOL*) override {
        LogAssertion(__FILE__, __LINE__, "!\"SendConnectRequest is not implemented!\"");
        return E_NOTIMPL;
    }
    HRESULT SendDisconnectRequest(VARIANT, VARIANT_BOOL*) override {
        LogAssertion(__FILE__, __LINE__, "!\"SendDisconnectRequest is not implemented!\"");
        return E_NOTIMPL;
    }
    HRESULT SendTransactionRequest(VARIANT, VARIANT_BOOL*) override {
        LogAssertion(__FILE__, __LINE__, "!\"SendTransactionRequest is not implemented!\"");
        return E_NOTIMPL;
    }

    // ---- the template's own virtual operations, in this order after the interface's ----
    virtual ~CxtFDT_GenericCommClientImpl();
    // A subscribe or unsubscribe order as a generic service call over the protocol's connection.
    virtual HRESULT Subscribe(BSTR bsProtocolId, VARIANT vData);
    virtual HRESULT Unsubscribe(BSTR bsProtocolId, VARIANT vData);
    // Chooses m_pCurrentProtocol: the only one, the one a parameter document names, or the
    // first the parent supports.
    virtual HRESULT SelectProtocol(IUnknown* pDocUnk);
    // Hooks for the DTM class.
    virtual HRESULT ConnectResponse(VARIANT, VARIANT_BOOL, BSTR) { return S_OK; }
    virtual HRESULT DisconnectResponse(VARIANT, VARIANT_BOOL, BSTR) { return S_OK; }
    virtual HRESULT Abort() { return S_OK; }
    // The going-online step with the parent's supported-protocols document.
    virtual HRESULT ConnectToParent(BSTR bsSupportedProtocols, VARIANT_BOOL* pvbSuccess);
    // Selections: a new reference to the chosen connection object.
    virtual HRESULT FindConnection(BSTR bsProtocolId, IUnknown** ppUnk);
    virtual HRESULT GetConnectionForParameter(VARIANT vParId, IUnknown** ppUnk);
    virtual HRESULT GetConnectionForParameterList(VARIANT vListId, IUnknown** ppUnk);
    // Once the DTM accepted PrepareToRelease: no current protocol, every protocol terminated.
    virtual HRESULT TerminateProtocols();
    virtual HRESULT UpdateProtocolAddressLists();

    // ---- IxtFdtSyncCommunicationClient ----
    HRESULT SendBlockingReadRequest(VARIANT vParId, VARIANT_BOOL* pvbSuccess) override;
    HRESULT SendBlockingWriteRequest(VARIANT vParId, VARIANT vValue, VARIANT_BOOL* pvbSuccess) override;

    // ---- IxtFdtCommClientOnlineState ----
    HRESULT GoOnline(VARIANT_BOOL* pvbSuccess) override;
    HRESULT GoOffline(VARIANT_BOOL* pvbResult) override;

    // ---- IxtFdtCommClientParameterProtocol ----
    HRESULT GetProtocolParameters(BSTR* pbsProtocolInfo, VARIANT_BOOL* pvbSuccess) override;
    HRESULT SetProtocolParameters(IUnknown* pXmlDocUnk, VARIANT_BOOL* pvbSuccess) override;
    HRESULT GetSemanticInfo(VARIANT vParId, BSTR* pbsSemanticId) override;

    // ---- IxtFdtCommClientInfo ----
    HRESULT GetCommClientInfo(VARIANT vKind, VARIANT vArgument, VARIANT* pvInfo) override;
    HRESULT SetCommClientInfo(VARIANT vKind, VARIANT vArgument, VARIANT vInfo) override;

    // ---- IxtFDTGenericCommService ----
    HRESULT BlockingServiceCall(BSTR bsProtocolId, VARIANT vInput, VARIANT vArgument, VARIANT* pvOutput,
                                VARIANT_BOOL* pvbSuccess) override;
    HRESULT ServiceRequest(BSTR bsProtocolId, VARIANT vSinkId, BSTR bsService, VARIANT vInput, VARIANT vArgument,
                           VARIANT_BOOL* pvbSuccess) override;
    HRESULT AdviseEventSink(IUnknown* pUnkSink, VARIANT* pvSinkID, VARIANT_BOOL* pvbSuccess) override;
    HRESULT UnadviseEventSink(VARIANT vSinkId, VARIANT_BOOL* pvbSuccess) override;

    // ---- IxtFdtConnectionManagement ----
    HRESULT GetConnectionCount(LONG* plCount) override;
    HRESULT GetConnectionByIndex(LONG lIndex, IUnknown** ppUnkConnection) override;
    HRESULT GetConnectionById(BSTR bsId, IUnknown** ppUnkConnection) override;
    HRESULT GetConnectionsByProtocol(BSTR bsProtocolId, VARIANT* pvArray) override;
    HRESULT GetConnectedConnections(VARIANT* pvArray) override;
    HRESULT AddConnection(BSTR bsProtocolId, BSTR* pbsID) override;
    HRESULT RemoveConnection(BSTR bsId) override;

    // ---- IxtFdtDirectParameterAccess ----
    HRESULT DirectReadDeviceParameter(VARIANT vParId, VARIANT* pvValue) override;
    HRESULT DirectWriteDeviceParameter(VARIANT vParId, VARIANT vValue) override;

    // ---- IxtFdtLinkAgentCallback ----
    HRESULT COC_Abort(BSTR bsConnectionId) override;
    HRESULT COC_ConnectResponse(BSTR bsConnectionId, VARIANT_BOOL vbSuccess, VARIANT vData, BSTR bsErrorText) override;
    HRESULT COC_DisconnectResponse(BSTR bsConnectionId, VARIANT_BOOL vbSuccess, VARIANT vData,
                                   BSTR bsErrorText) override;

    // ---- IFdtCommunicationEvents, IFdtCommunicationEvents2: the parent answers the connection
    // objects, which report through IxtFdtLinkAgentCallback ----
    HRESULT OnAbort(BSTR) override { return EmptyFunction(__LINE__); }
    HRESULT OnConnectResponse(BSTR, BSTR) override { return EmptyFunction(__LINE__); }
    HRESULT OnDisconnectResponse(BSTR, BSTR) override { return EmptyFunction(__LINE__); }
    HRESULT OnTransactionResponse(BSTR, BSTR) override { return EmptyFunction(__LINE__); }
    HRESULT OnConnectResponse2(BSTR, BSTR, BSTR) override { return EmptyFunction(__LINE__); }

    // ---- helpers of the template ----

    // Marks a connection and lets the DTM state follow the connections.
    HRESULT SetConnected(BSTR bsConnectionId, bool bConnected);
    HRESULT DeleteConnection(BSTR bsConnectionId);
    // Creates, binds and lists a connection object of the class; *pNewEntry (when given)
    // receives a copy of the listed entry, with its own reference.
    HRESULT CreateConnectionEntry(const SConnectionCLSIDEntry& classEntry, SConnectionEntry* pNewEntry);
    // The contained-parameter kinds of GetCommClientInfo.
    HRESULT GetContainedParamsInformation(VARIANT vKind, VARIANT vArgument, VARIANT* pvInfo);
    HRESULT GetContainedParams(DWORD dwParID, bool bUpload, BSTR* pbsParameters);

protected:
    CxtFDT_GenericCommClientImpl() {
        SConnectionCLSIDEntry entry;
        entry.clsid = CLSID_OrvelNexConnection;
        XT_ASSERT(SUCCEEDED(UuidToBSTR(&BUSCAT_GatewayProtocol, &entry.bsProtocolID)));
        m_ConnectionCLSIDs.push_back(std::move(entry));
    }

    // Members, in this order. The lock guards all but the class list (fixed at construction)
    // and the abort flag.
    CComPtr<IFdtCommunication> m_spExternalCommunication;
    CxtFDT_BaseProtocolImpl* m_pCurrentProtocol = nullptr;
    std::vector<SConnectionCLSIDEntry> m_ConnectionCLSIDs;
    std::vector<SConnectionEntry> m_ConnectionList;
    std::vector<CxtFDT_BaseProtocolImpl*> m_ProtocolList;
    std::atomic<bool> m_bInAbort{false};
    mutable std::mutex m_clientLock;

    // Snapshots under the lock.
    CComPtr<IFdtCommunication> ExternalCommunication() const {
        std::lock_guard<std::mutex> hold(m_clientLock);
        return m_spExternalCommunication;
    }
    CxtFDT_BaseProtocolImpl* CurrentProtocol() const {
        std::lock_guard<std::mutex> hold(m_clientLock);
        return m_pCurrentProtocol;
    }
    std::vector<CxtFDT_BaseProtocolImpl*> Protocols() const {
        std::lock_guard<std::mutex> hold(m_clientLock);
        return m_ProtocolList;
    }
    std::vector<SConnectionEntry> Connections() const {
        std::lock_guard<std::mutex> hold(m_clientLock);
        return m_ConnectionList;
    }

private:
    T* Self() { return static_cast<T*>(this); }
    IUnknown* DtmUnknown() { return Self()->GetControllingUnknown(); }
    void MakeCurrent(CxtFDT_BaseProtocolImpl* pProtocol) {
        std::lock_guard<std::mutex> hold(m_clientLock);
        m_pCurrentProtocol = pProtocol;
    }
    static HRESULT EmptyFunction(int line) {
        LogAssertion(__FILE__, line, "!\"empty function please do not use!\"");
        return S_OK;
    }
    // Runs `call` with interface I of the connection serving the parameter, or of the protocol's
    // connection: E_POINTER without a connection object, E_NOINTERFACE (with the assertion text,
    // when given) without the interface, else what `call` returns.
    template <class I, class Call>
    HRESULT ForParameter(VARIANT vParId, Call call, const char* missingPart = nullptr);
    template <class I, class Call>
    HRESULT ForProtocol(BSTR bsProtocolId, Call call, const char* missingPart = nullptr);
    // The ids of the entries that `take` accepts, as the two array methods answer them.
    template <class Take>
    HRESULT ConnectionIds(VARIANT* pvArray, Take take);
    HRESULT SubscriptionOrder(BSTR bsProtocolId, LPCOLESTR order, VARIANT vData);
    // Asks a connection object to go online; true when it did.
    static bool TryGoOnline(IUnknown* pConnection, VARIANT_BOOL* pvbSuccess);
    // A new connection of the class asked to go online; S_OK with *pbOnline telling whether it went.
    HRESULT CreateAndGoOnline(const SConnectionCLSIDEntry& classEntry, VARIANT_BOOL* pvbSuccess, bool* pbOnline);
};

#include "xtfdt_genericcommclient_connections.h"
#include "xtfdt_genericcommclient_direct.h"
#include "xtfdt_genericcommclient_forwarders.h"
#include "xtfdt_genericcommclient_online.h"
#include "xtfdt_genericcommclient_protocols.h"
