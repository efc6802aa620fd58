// The HART channel's request records: read from the request documents of HART device DTMs
// (FDT HART communication schema, written with it as the default namespace), packable into
// VARIANT arrays.
#pragma once

#include <memory>

#include "platform/ccombstr.h"
#include "platform/ccomvariant.h"
#include "xtfdt_hart_data.h"
#include "xtfdt_requestinfo.h"

namespace xt::fdt {
// The prefixes the HART request readers' paths use: a for the HART schema, fdt for the data
// types, whatever prefixes (or none) the writer of the document chose.
inline constexpr OLECHAR kHartSelectionNamespaces[] =
    u"xmlns:a=\"x-schema:FDTHARTCommunicationSchema.xml\" xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\"";
// Sets kHartSelectionNamespaces on a document.
HRESULT SetHartSelectionNamespaces(IXMLDOMDocument* pDoc);
}  // namespace xt::fdt

class HARTConnectRequestInfo : public baseConnectRequestInfo {
public:
    HRESULT InitializeRequest(BSTR bsInvokeId, baseConnReferenceInfo* pConnection, IXMLDOMDocument* pDoc) override;
    // The request as a HART ConnectRequest document; tag and system tag escaped for XML.
    HRESULT ExportRequestDocument(BSTR* pbsReturn) override;
    bool Serialize() override;

    CComBSTR m_bsTag;
    bool m_bValidPreambleCount = false;
    BYTE m_byPreambleCount = 0;
    bool m_bValidPrimaryMaster = false;
    bool m_bPrimaryMaster = false;
    bool m_bValidLongFrameRequired = false;
    bool m_bLongFrameRequired = false;
    bool m_bValidLongAddress = false;
    SxtFDT_HART_LongAddress m_sLongAddress;
    BYTE m_byShortAddress = 0;
    // Read from the same attribute as the base's m_bsSystemTag, with its validity.
    bool m_bValidSystemTag = false;
    CComBSTR m_bsSystemTag;
};

class HARTDisconnectRequestInfo : public baseDisconnectRequestInfo {
public:
    using baseDisconnectRequestInfo::InitializeRequest;
    HRESULT InitializeRequest(BSTR bsInvokeId, IXMLDOMDocument* pDoc, BSTR* pbsCommRef) override;
    bool Serialize() override;

    CComBSTR m_bsCommReference;
};

// A DataExchangeRequest (kind 4100, with its payload), SubscribeRequest (4104) or
// UnsubscribeRequest (4105).
class HARTTransactRequestInfo : public baseTransactRequestInfo {
public:
    using baseTransactRequestInfo::InitializeRequest;
    HRESULT InitializeRequest(BSTR bsInvokeId, IXMLDOMDocument* pDoc, BSTR* pbsCommRef) override;
    // Packs reference, the two reserved values, the kind, then the payload of a data exchange.
    bool Serialize() override;

    CComBSTR m_bsCommReference;
    LONG m_lReqType = 0;
    std::unique_ptr<SxtFDT_HART_DataExchangeRequest> m_pReqStruct;  // kind 4100 only
    CComVariant m_vReserved1;
    CComVariant m_vReserved2;
};

class HARTScanRequestInfo : public baseScanRequestInfo {};
