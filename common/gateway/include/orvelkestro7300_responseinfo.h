// The gateway protocol's response records, read from the ConnectResponse, DisconnectResponse and
// TransactResponse documents of the communication DTM's channel, and the texts of those
// documents. Texts go into the documents escaped for XML, so connection ids and hex text are
// written as they are.
#pragma once

#include "platform/ccombstr.h"
#include "platform/msxml.h"
#include "xtfdt_serialization.h"

// The channel's answer to a connect, with the new connection id as communication reference.
inline constexpr OLECHAR kOrvelNexConnectResponseFormat[] =
    u"<FDT>\n<ConnectResponse communicationReference=\"%s\" />\n</FDT>";
// The channel's answer to a disconnect, with the id of the closed connection.
inline constexpr OLECHAR kOrvelNexDisconnectResponseFormat[] =
    u"<FDT>\n<DisconnectResponse communicationReference=\"%s\" /></FDT>";

struct OrvelNexConnectResponseInfo : CxtVAPacker {
    CComBSTR m_bsCommReference;
    HRESULT InitializeResponse(IXMLDOMDocument* pDoc);
    bool Serialize() override;
};

struct OrvelNexDisconnectResponseInfo : CxtVAPacker {
    CComBSTR m_bsCommReference;
    HRESULT InitializeResponse(IXMLDOMDocument* pDoc);
    bool Serialize() override;
};

struct OrvelNexTransactResponseInfo : CxtVAPacker {
    CComBSTR m_bsCommReference;
    CComBSTR m_bsResultData;  // hex image of a packed COrvelNexResponse
    // The reference must not be empty.
    HRESULT InitializeResponse(IXMLDOMDocument* pDoc);
    // Null result data is written as an empty attribute.
    HRESULT ExportResponseDocument(BSTR* pbsReturn);
    bool Serialize() override;
};
