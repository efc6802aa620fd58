// The toolkit's interfaces of a DTM's communication towards its parent channel: those of the
// DTM's generic communication client, most of which the connection objects it creates answer as
// well, and the connection object's own. Dual interfaces, called through their vtables.
#pragma once

#include "platform/dispatch.h"
#include "platform/guid.h"
#include "platform/variant.h"

// The connection object of LinkAgent: the one class a DTM's communication client creates for its
// paths to the parent channel.
inline constexpr CLSID CLSID_OrvelNexConnection = MakeGuid("1D19FCC9-40CF-48B4-B06D-09273689BB38");
// The gateway protocol's id, the bus category a channel names when it offers the protocol, and
// the protocol the client's connection objects serve.
inline constexpr GUID BUSCAT_GatewayProtocol = MakeGuid("5198A23F-54CA-48FC-B33C-BA50AF7837C8");
inline constexpr OLECHAR BUSCAT_GatewayProtocolText[] = u"5198A23F-54CA-48FC-B33C-BA50AF7837C8";

struct IxtFdtCommunicationClient4 : IDispatch {
    static constexpr IID iid = MakeGuid("8189128D-655C-439E-B888-88389F213DE8");
    // The parent's IFdtCommunication (null: communication released).
    virtual HRESULT SetExternalCommunication(IUnknown* pExternalCommunication) = 0;
    virtual HRESULT SendReadRequest(VARIANT vParId, VARIANT_BOOL* pvbSuccess) = 0;
    virtual HRESULT SendWriteRequest(VARIANT vParId, VARIANT vValue, VARIANT_BOOL* pvbSuccess) = 0;
    virtual HRESULT SendConnectRequest(VARIANT vRequest, VARIANT_BOOL* pvbSuccess) = 0;
    virtual HRESULT SendDisconnectRequest(VARIANT vRequest, VARIANT_BOOL* pvbSuccess) = 0;
    virtual HRESULT SendTransactionRequest(VARIANT vRequest, VARIANT_BOOL* pvbSuccess) = 0;

protected:
    ~IxtFdtCommunicationClient4() = default;
};
inline constexpr const IID& IID_IxtFdtCommunicationClient4 = IxtFdtCommunicationClient4::iid;

struct IxtFdtSyncCommunicationClient : IDispatch {
    static constexpr IID iid = MakeGuid("5BB187FF-E852-452E-B82D-2A98B6549F78");
    virtual HRESULT SendBlockingReadRequest(VARIANT vParId, VARIANT_BOOL* pvbSuccess) = 0;
    virtual HRESULT SendBlockingWriteRequest(VARIANT vParId, VARIANT vValue, VARIANT_BOOL* pvbSuccess) = 0;

protected:
    ~IxtFdtSyncCommunicationClient() = default;
};
inline constexpr const IID& IID_IxtFdtSyncCommunicationClient = IxtFdtSyncCommunicationClient::iid;

// Going online and offline, run by the DTM thread's jobs.
struct IxtFdtCommClientOnlineState : IDispatch {
    static constexpr IID iid = MakeGuid("5BB187FC-E852-452E-B82D-2A98B6549F78");
    virtual HRESULT GoOnline(VARIANT_BOOL* pvbSuccess) = 0;
    virtual HRESULT GoOffline(VARIANT_BOOL* pvbResult) = 0;

protected:
    ~IxtFdtCommClientOnlineState() = default;
};
inline constexpr const IID& IID_IxtFdtCommClientOnlineState = IxtFdtCommClientOnlineState::iid;

// The bus information of the DTM's parameter document, in both directions.
struct IxtFdtCommClientParameterProtocol : IDispatch {
    static constexpr IID iid = MakeGuid("5BB187FD-E852-452E-B82D-2A98B6549F78");
    virtual HRESULT GetProtocolParameters(BSTR* pbsProtocolInfo, VARIANT_BOOL* pvbSuccess) = 0;
    // pDocument: the DTM's parameter document (an XML DOM document).
    virtual HRESULT SetProtocolParameters(IUnknown* pDocument, VARIANT_BOOL* pvbSuccess) = 0;
    // The semantic-id elements of one parameter.
    virtual HRESULT GetSemanticInfo(VARIANT vParId, BSTR* pbsSemanticInfo) = 0;

protected:
    ~IxtFdtCommClientParameterProtocol() = default;
};
inline constexpr const IID& IID_IxtFdtCommClientParameterProtocol = IxtFdtCommClientParameterProtocol::iid;

struct IxtFdtCommClientInfo : IDispatch {
    static constexpr IID iid = MakeGuid("D632F79B-E638-4039-BAF9-B45E2BD8E891");
    virtual HRESULT GetCommClientInfo(VARIANT vKind, VARIANT vArgument, VARIANT* pvInfo) = 0;
    virtual HRESULT SetCommClientInfo(VARIANT vKind, VARIANT vArgument, VARIANT vInfo) = 0;

protected:
    ~IxtFdtCommClientInfo() = default;
};
inline constexpr const IID& IID_IxtFdtCommClientInfo = IxtFdtCommClientInfo::iid;

// Generic service calls through a connection object.
struct IxtFDTGenericCommService : IDispatch {
    static constexpr IID iid = MakeGuid("F83A4FA4-FDA1-45C6-A061-2BE2C9584A71");
    virtual HRESULT BlockingServiceCall(BSTR bsProtocolId, VARIANT vInput, VARIANT vArgument, VARIANT* pvOutput,
                                        VARIANT_BOOL* pvbSuccess) = 0;
    virtual HRESULT ServiceRequest(BSTR bsProtocolId, VARIANT vSinkId, BSTR bsService, VARIANT vInput,
                                   VARIANT vArgument, VARIANT_BOOL* pvbSuccess) = 0;
    virtual HRESULT AdviseEventSink(IUnknown* pSink, VARIANT* pvSinkId, VARIANT_BOOL* pvbSuccess) = 0;
    virtual HRESULT UnadviseEventSink(VARIANT vSinkId, VARIANT_BOOL* pvbSuccess) = 0;

protected:
    ~IxtFDTGenericCommService() = default;
};
inline constexpr const IID& IID_IxtFDTGenericCommService = IxtFDTGenericCommService::iid;

// The sink a generic-service caller advises on a connection object: the answer to each of its
// asynchronous service requests. Implemented outside the system; its first method is the one
// a connection object calls.
struct IxtFDTGenericCommServiceEvents : IDispatch {
    static constexpr IID iid = MakeGuid("F83A4FA5-FDA1-45C6-A061-2BE2C9584A71");
    virtual HRESULT OnServiceResponse(BSTR bsRequestId, VARIANT vContext, VARIANT vResult) = 0;

protected:
    ~IxtFDTGenericCommServiceEvents() = default;
};
inline constexpr const IID& IID_IxtFDTGenericCommServiceEvents = IxtFDTGenericCommServiceEvents::iid;

// The client's connection objects, in creation order.
struct IxtFdtConnectionManagement : IDispatch {
    static constexpr IID iid = MakeGuid("9A40905D-61C0-47E8-B5DF-B1A4A199A122");
    virtual HRESULT GetConnectionCount(LONG* plCount) = 0;
    virtual HRESULT GetConnectionByIndex(LONG lIndex, IUnknown** ppConnection) = 0;
    virtual HRESULT GetConnectionById(BSTR bsId, IUnknown** ppConnection) = 0;
    // VT_ARRAY|VT_VARIANT of connection ids; VT_EMPTY and S_FALSE when none matches.
    virtual HRESULT GetConnectionsByProtocol(BSTR bsProtocolId, VARIANT* pvIds) = 0;
    virtual HRESULT GetConnectedConnections(VARIANT* pvIds) = 0;
    virtual HRESULT AddConnection(BSTR bsProtocolId, BSTR* pbsId) = 0;
    virtual HRESULT RemoveConnection(BSTR bsId) = 0;

protected:
    ~IxtFdtConnectionManagement() = default;
};
inline constexpr const IID& IID_IxtFdtConnectionManagement = IxtFdtConnectionManagement::iid;

// Device access through the protocol object, bypassing the parameter handler's requests.
struct IxtFdtDirectParameterAccess : IDispatch {
    static constexpr IID iid = MakeGuid("5C9064AE-C854-4FD0-9BBE-4FC5E1CCD653");
    virtual HRESULT DirectReadDeviceParameter(VARIANT vParId, VARIANT* pvValue) = 0;
    virtual HRESULT DirectWriteDeviceParameter(VARIANT vParId, VARIANT vValue) = 0;

protected:
    ~IxtFdtDirectParameterAccess() = default;
};
inline constexpr const IID& IID_IxtFdtDirectParameterAccess = IxtFdtDirectParameterAccess::iid;

// What a connection object calls on the client that created it.
struct IxtFdtLinkAgentCallback : IDispatch {
    static constexpr IID iid = MakeGuid("B3448FF2-0C88-4552-9F77-11CC038F16FE");
    virtual HRESULT COC_Abort(BSTR bsConnectionId) = 0;
    // vData: what the connection object kept with its connect request.
    virtual HRESULT COC_ConnectResponse(BSTR bsConnectionId, VARIANT_BOOL vbSuccess, VARIANT vData,
                                        BSTR bsErrorText) = 0;
    virtual HRESULT COC_DisconnectResponse(BSTR bsConnectionId, VARIANT_BOOL vbSuccess, VARIANT vData,
                                           BSTR bsErrorText) = 0;

protected:
    ~IxtFdtLinkAgentCallback() = default;
};
inline constexpr const IID& IID_IxtFdtLinkAgentCallback = IxtFdtLinkAgentCallback::iid;

// The connection object's binding to its owner and the parent's communication.
struct IxtFDTLinkAgent : IDispatch {
    static constexpr IID iid = MakeGuid("F0534082-DC1A-4C42-8159-B2FBC3299D92");
    virtual HRESULT InitConnection(BSTR bsProtocolId, IUnknown* pUnkOwner, IUnknown* pUnkExtComm,
                                   BSTR bsSchemaFolder, BSTR* pbsId) = 0;
    virtual HRESULT GetConnectionInformation(BSTR* pbsId, BSTR* pbsProtocolId, VARIANT_BOOL* pvbOnline) = 0;

protected:
    ~IxtFDTLinkAgent() = default;
};
inline constexpr const IID& IID_IxtFDTLinkAgent = IxtFDTLinkAgent::iid;
