// Pack orders of the gateway command records.
#include "orvelkestro7300_commandrecords.h"

#include <new>

#include "xtfdt_tracelog.h"

bool COrvelNexHartCmdRequest::Serialize() {
    return SerializeField(m_byChannel) && SerializeField(m_dwCommand) && SerializeField(m_byPollingAddress) &&
           SerializeField(m_byPreambleCount) && SerializeField(m_bLongFrame) && SerializeField(m_byManufacturerId) &&
           SerializeField(m_byDeviceTypeId) && SerializeField(m_byAddress1) && SerializeField(m_byAddress2) &&
           SerializeField(m_byAddress3) && SerializeField(m_bsData);
}

bool COrvelNexHartCmdResponse::Serialize() {
    return SerializeField(m_byReserved1) && SerializeField(m_byReserved2) && SerializeField(m_bsResultData);
}

COrvelNexRequest::COrvelNexRequest(LONG lReqType) {
    if (lReqType != OrvelNex_ctHartCmdReq) return;
    m_lReqType = OrvelNex_ctHartCmdReq;
    m_pReq.reset(new (std::nothrow) COrvelNexHartCmdRequest);
}

// The envelopes: the type, then, for the envelope's one known type, the typed record as one
// nested element. Unpacking first drops the record held and makes a fresh one only for the known
// type, so a record never outlives the type it came with.
bool COrvelNexRequest::Serialize() {
    if (!SerializeField(m_lReqType)) return false;
    if (IsUnpacking()) {
        m_pReq.reset();
        if (m_lReqType == OrvelNex_ctHartCmdReq) m_pReq.reset(new (std::nothrow) COrvelNexHartCmdRequest);
    }
    if (m_lReqType != OrvelNex_ctHartCmdReq) return true;
    return XT_ASSERT(m_pReq) && SerializeField(*m_pReq);
}

bool COrvelNexResponse::Serialize() {
    if (!SerializeField(m_lReqType)) return false;
    if (IsUnpacking()) {
        m_pRsp.reset();
        if (m_lReqType == OrvelNex_ctHartCmdRsp) m_pRsp.reset(new (std::nothrow) COrvelNexHartCmdResponse);
    }
    if (m_lReqType != OrvelNex_ctHartCmdRsp) return true;
    return XT_ASSERT(m_pRsp) && SerializeField(*m_pRsp);
}
