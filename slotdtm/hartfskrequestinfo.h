// The connect request of a HART FSK device DTM: the device named by short address, long address
// or tag, with the optional settings of the master and of an IP-connected device.
#pragma once

#include "platform/ccombstr.h"
#include "xtfdt_hart_data.h"
#include "xtfdt_requestinfo.h"

namespace xt::slotdtm {

class HartFskConnectRequestInfo : public baseConnectRequestInfo {
public:
    enum AddressingMode : BYTE { shortAddress = 0, longAddress = 1, shortTag = 2, longTag = 3 };
    enum IpVersion : BYTE { ipUnknown = 0, ipV4 = 1, ipV6 = 2 };

    // The base's reading, then the attributes of FDT/ConnectRequest (no namespace prefixes). A
    // missing required attribute or an unknown addressing mode fails the record.
    HRESULT InitializeRequest(BSTR bsInvokeId, baseConnReferenceInfo* pConnection, IXMLDOMDocument* pDoc) override;
    bool Serialize() override;

    BYTE m_byShortAddress = 0;
    CComBSTR m_bsLongTag;
    CComBSTR m_bsShortTag;
    SxtFDT_HART_LongAddress m_sLongAddress;
    bool m_bValidPreambleCount = false;
    BYTE m_byPreambleCount = 0;
    bool m_bValidPrimaryMaster = false;
    bool m_bPrimaryMaster = false;
    bool m_bValidIPAddress = false;
    CComBSTR m_bsIpAddress;
    BYTE m_byIpVersion = ipUnknown;
    bool m_bValidPort = false;
    DWORD m_dwPort = 0;
    bool m_bValidNetworkID = false;
    WORD m_wNetworkID = 0;
    BYTE m_byAddressingMode = shortAddress;
    bool m_bValidSystemTag = false;
    CComBSTR m_bsFskSystemTag;
};
}  // namespace xt::slotdtm
