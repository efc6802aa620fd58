// The gateway protocol's request records: read from the ConnectRequest, DisconnectRequest and
// TransactRequest documents a gateway-module DTM sends, written back as those documents, and
// packable into VARIANT arrays (their own members only).
#pragma once

#include "platform/ccombstr.h"
#include "xtfdt_requestinfo.h"

// A connect to the gateway module in an expansion unit (0 the control unit, 1 to 6 an
// expansion unit) and slot (1 to 36).
class OrvelNexConnectRequestInfo : public baseConnectRequestInfo {
public:
    HRESULT InitializeRequest(BSTR bsInvokeId, baseConnReferenceInfo* pConnection, IXMLDOMDocument* pDoc) override;
    HRESULT ExportRequestDocument(BSTR* pbsReturn) override;
    bool Serialize() override;

    BYTE m_byExpansion = 0;
    BYTE m_bySlot = 0;
};

class OrvelNexDisconnectRequestInfo : public baseDisconnectRequestInfo {
public:
    using baseDisconnectRequestInfo::InitializeRequest;
    // An empty reference is accepted.
    HRESULT InitializeRequest(BSTR bsInvokeId, IXMLDOMDocument* pDoc, BSTR* pbsCommRef) override;
    // The DisconnectRequest document of a reference (a null reference is the empty text).
    HRESULT ExportRequestDocument(BSTR bsCommReference, BSTR* pbsReturn);
    bool Serialize() override;

    CComBSTR m_bsCommReference;
};

class OrvelNexTransactRequestInfo : public baseTransactRequestInfo {
public:
    using baseTransactRequestInfo::InitializeRequest;
    // The reference must not be empty; empty request data is accepted.
    HRESULT InitializeRequest(BSTR bsInvokeId, IXMLDOMDocument* pDoc, BSTR* pbsCommRef) override;
    // Null request data is written as an empty attribute.
    HRESULT ExportRequestDocument(BSTR* pbsReturn);
    bool Serialize() override;

    CComBSTR m_bsCommReference;
    CComBSTR m_bsRequestData;  // hex image of a packed COrvelNexRequest
};
