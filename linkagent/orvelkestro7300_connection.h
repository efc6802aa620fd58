// The connection object of LinkAgent: the toolkit's connection base with the gateway protocol. A
// gateway-module DTM's communication client creates one for its path to the communication DTM's
// channel; the module's HART commands travel through its blocking generic service call.
#pragma once

#include "orvelkestro7300_protocol.h"
#include "xtfdt_baseconnectionimpl.h"
#include "xtfdt_module.h"
#include "xtfdt_commclientinterfaces.h"  // CLSID_OrvelNexConnection

// The class's own dual interface; it adds nothing to IDispatch.
struct IOrvelNexConnection : IDispatch {
    static constexpr IID iid = MakeGuid("2ED65B8F-A7AD-450D-BB9E-A2A78CBAA777");

protected:
    ~IOrvelNexConnection() = default;
};
inline constexpr const IID& IID_IOrvelNexConnection = IOrvelNexConnection::iid;

class COrvelNexConnection : public CxtFDT_BaseConnectionImpl<COrvelNexConnection, &CLSID_OrvelNexConnection>,
                            public xt::DispatchImpl<IOrvelNexConnection> {
public:
    using Base = CxtFDT_BaseConnectionImpl<COrvelNexConnection, &CLSID_OrvelNexConnection>;
    // Its own interface first (it also answers IUnknown), then the base's; no IDispatch entry.
    using InterfaceMap = xt::InterfaceList<xt::Inherited<IOrvelNexConnection>, xt::Chain<Base>>;

    COrvelNexConnection();
    ~COrvelNexConnection() override;

    HRESULT GetConnectRequestDocFromVariant(VARIANT vRequest, BSTR* pbsDoc) override;
    HRESULT InitProtocol(BSTR bsProtocolId, IUnknown* pUnk) override;
    HRESULT ProcessConnectionSpecificResponse(VARIANT vRequest, IXMLDOMDocument* pDoc, VARIANT* pvResultData) override;

    // The road of every HART command: the hex text of a packed gateway request goes to the
    // parent as a TransactRequest; the hex text of the answer comes back. The service name is not
    // used. A context of VT_UI4 is the handle of the caller's event that says it no longer waits:
    // set, it ends the call as the time-out does; any other context is not used.
    HRESULT BlockingServiceCall(BSTR bsServiceName, VARIANT vInput, VARIANT vContext, VARIANT* pvOutputData,
                                VARIANT_BOOL* pvbSuccess) override;

private:
    COrvelNexProtocol* m_pNexProtocol = nullptr;  // also m_pProtocol, which owns it
};

// The class table's creator is compiled once, beside the class (orvelkestro7300_connection.cpp): the object's
// interface tables name every member of the toolkit's bases.
extern template HRESULT xt::CreateModuleObject<COrvelNexConnection>(IUnknown*, REFIID, void**);
