// Pack orders of the FDT HART data records: one element per member, in declaration order.
#include "xtfdt_hart_data.h"

#include "xtfdt_functions_text.h"
#include "xtfdt_hart_text.h"

// The order of these calls is the packed layout, so a change breaks data packed with the old
// order. The chain stops at the first field that fails.
bool SxtFDT_HART_LongAddress::Serialize() {
    return SerializeField(m_byManufacturerId) && SerializeField(m_byDeviceTypeId) && SerializeField(m_byAddress1) &&
           SerializeField(m_byAddress2) && SerializeField(m_byAddress3);
}

// The flag goes ahead of the text it describes, and the text is packed even when the flag is
// false.
bool SxtFDT_HART_DataExchangeRequest::Serialize() {
    return SerializeField(m_byCommandNumber) && SerializeField(m_bValidCommunicationData) &&
           SerializeField(m_bsCommunicationData);
}

bool SxtFDT_HART_Status::Serialize() {
    return SerializeField(m_byDeviceStatus) && SerializeField(m_bValidCommunicationStatus) &&
           SerializeField(m_byCommunicationStatus) && SerializeField(m_bValidCommandResponse) &&
           SerializeField(m_byCommandResponse);
}

// The status is a nested record and is packed last through its own Serialize order.
bool SxtFDT_HART_DataExchangeResponse::Serialize() {
    return SerializeField(m_byCommandNumber) && SerializeField(m_bValidBurstFrame) && SerializeField(m_bBurstFrame) &&
           SerializeField(m_bValidCommunicationData) && SerializeField(m_bsCommunicationData) &&
           SerializeField(m_sStatus);
}

bool SxtFDT_HART_SubscribeResponse::Serialize() {
    return SerializeField(m_bBurstModeDetected) && SerializeField(m_bValidCommunicationError) &&
           SerializeField(m_lCommunicationError);
}

bool SxtFDT_HART_UnsubscribeResponse::Serialize() {
    return SerializeField(m_bValidCommunicationError) && SerializeField(m_lCommunicationError);
}

namespace xt::fdt {
// Writes the five bytes as decimal attributes, so 0x26 appears as 38. The casts match the %u
// placeholders, and an earlier BSTR in *pbsOut is freed by FormatFdtBSTR.
HRESULT FormatLongAddress(const SxtFDT_HART_LongAddress& address, BSTR* pbsOut) {
    return FormatFdtBSTR(pbsOut,
                         u"<LongAddress manufacturerId=\"%u\" deviceTypeId=\"%u\" address1=\"%u\" address2=\"%u\" "
                         u"address3=\"%u\" />",
                         static_cast<unsigned>(address.m_byManufacturerId),
                         static_cast<unsigned>(address.m_byDeviceTypeId), static_cast<unsigned>(address.m_byAddress1),
                         static_cast<unsigned>(address.m_byAddress2), static_cast<unsigned>(address.m_byAddress3));
}
}  // namespace xt::fdt
