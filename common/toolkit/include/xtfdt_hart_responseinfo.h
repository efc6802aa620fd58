// The HART channel's response records: filled when a request was carried out, written as the
// response document for the device DTM, packable into VARIANT arrays.
#pragma once

#include <memory>

#include "platform/ccombstr.h"
#include "platform/ccomvariant.h"
#include "xtfdt_hart_data.h"

struct HARTConnectResponseInfo : CxtVAPacker {
    CComBSTR m_bsCommReference;
    CComBSTR m_bsTag;
    BYTE m_byPreambleCount = 0;
    bool m_bPrimaryMaster = false;
    bool m_bValidLongAddress = false;
    SxtFDT_HART_LongAddress m_sLongAddress;
    BYTE m_byShortAddress = 0;

    bool Serialize() override;
    // The ConnectResponse document; the tag escaped for XML. *pbsReturn receives a new text.
    HRESULT ExportResponseDocument(BSTR* pbsReturn);
};

struct HARTDisconnectResponseInfo : CxtVAPacker {
    CComBSTR m_bsCommReference;
    bool Serialize() override;
};

// A DataExchangeResponse (4101), SubscribeResponse (4102), UnsubscribeResponse (4103) or a
// CommunicationError in place of a response (4110), each with its payload record.
struct HARTTransactResponseInfo : CxtVAPacker {
    CComBSTR m_bsCommReference;
    LONG m_lReqType = 0;
    // SxtFDT_HART_DataExchangeResponse, SxtFDT_HART_SubscribeResponse,
    // SxtFDT_HART_UnsubscribeResponse or FDT::SxtFDT_FDT_CommunicationError, by the kind.
    std::unique_ptr<CxtVAPacker> m_pRespStruct;
    CComVariant m_vReserved;

    // Reference, reserved value and kind, then the payload as one nested element for every kind
    // that has one (4110 included: its error record travels with it).
    bool Serialize() override;
    // The response document of the kind. *pbsReturn receives a new text.
    HRESULT ExportResponseDocument(BSTR* pbsReturn);
};
