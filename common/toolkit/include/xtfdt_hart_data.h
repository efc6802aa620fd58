// The parts of the FDT HART communication documents as packable records, the kinds of HART
// transaction record, and the name of a communication error kind.
#pragma once

#include "platform/ccombstr.h"
#include "xtfdt_fdt_data.h"
#include "xtfdt_serialization.h"

// Kinds of the HART transaction records (their m_lReqType).
enum HARTRecordKind : LONG {
    HART_ctDataExchangeReq = 4100,
    HART_ctDataExchangeRsp = 4101,
    HART_ctSubscribeRsp = 4102,
    HART_ctUnsubscribeRsp = 4103,
    HART_ctSubscribeReq = 4104,
    HART_ctUnsubscribeReq = 4105,
    HART_ctCommunicationError = 4110,
};

// The communicationError text of a kind; the empty text for a number outside the kinds.
inline LPCOLESTR GetCommErrorKindName(DWORD dwKind) {
    return CommErrorKindName(static_cast<CommErrorKind>(static_cast<LONG>(dwKind)));
}

// A HART long address, in frame order.
struct SxtFDT_HART_LongAddress : CxtVAPacker {
    BYTE m_byManufacturerId = 0;
    BYTE m_byDeviceTypeId = 0;
    BYTE m_byAddress1 = 0;
    BYTE m_byAddress2 = 0;
    BYTE m_byAddress3 = 0;
    bool Serialize() override;
};

struct SxtFDT_HART_DataExchangeRequest : CxtVAPacker {
    BYTE m_byCommandNumber = 0;
    bool m_bValidCommunicationData = false;
    CComBSTR m_bsCommunicationData;  // the request data bytes as hex text
    bool Serialize() override;
};

// The two status bytes of a HART answer. The first is a communication status when its top bit
// is set, else the command's response code: exactly one of the two is given.
struct SxtFDT_HART_Status : CxtVAPacker {
    BYTE m_byDeviceStatus = 0;
    bool m_bValidCommunicationStatus = false;
    BYTE m_byCommunicationStatus = 0;
    bool m_bValidCommandResponse = false;
    BYTE m_byCommandResponse = 0;
    bool Serialize() override;
};

struct SxtFDT_HART_DataExchangeResponse : CxtVAPacker {
    BYTE m_byCommandNumber = 0;
    bool m_bValidBurstFrame = false;
    bool m_bBurstFrame = false;
    bool m_bValidCommunicationData = false;
    CComBSTR m_bsCommunicationData;  // the response data after the status bytes, as hex text
    SxtFDT_HART_Status m_sStatus;
    bool Serialize() override;
};

struct SxtFDT_HART_SubscribeResponse : CxtVAPacker {
    bool m_bBurstModeDetected = false;
    bool m_bValidCommunicationError = false;
    LONG m_lCommunicationError = ceUnknownError;
    bool Serialize() override;
};

struct SxtFDT_HART_UnsubscribeResponse : CxtVAPacker {
    bool m_bValidCommunicationError = false;
    LONG m_lCommunicationError = ceUnknownError;
    bool Serialize() override;
};
