/*
 * Fills a connect request record from its XML document and passes the record's fields through
 * SerializeField. InitializeRequest lets the base class read first, then takes required attributes
 * through ReadRequired, where the first failure ends the reading, and optional ones through
 * ReadOptional, which notes a failure in the value's valid flag. A failed call can leave earlier
 * fields already filled, so the record counts only after success.
 */
#include "hartfskrequestinfo.h"

#include <memory>
#include <utility>

#include "xtfdt_xmlfunctions.h"

namespace xt::slotdtm {

namespace {
constexpr OLECHAR kRequest[] = u"FDT/ConnectRequest/@";

// "shortAddress" becomes "FDT/ConnectRequest/@shortAddress".
CComBSTR PathOf(LPCOLESTR attribute) {
    CComBSTR path(kRequest);
    path.Append(attribute);
    return path;
}

// Required values: a missing or unreadable one fails the record.
template <class Value>
HRESULT ReadRequired(Value* pValue, IXMLDOMDocument* pDoc, LPCOLESTR attribute) {
    const HRESULT hRes = GetXMLValue(pValue, pDoc, PathOf(attribute));
    XT_CHECK(SUCCEEDED(hRes), "(((HRESULT)(GetXMLValue(...))) >= 0)");
    return hRes;
}

// Optional values: a failed read leaves the value unset.
template <class Value>
void ReadOptional(Value* pValue, bool* pbValid, IXMLDOMDocument* pDoc, LPCOLESTR attribute) {
    // Clearing the flag here makes it false after a failed read whatever the call left in it, and
    // the reading goes on.
    if (FAILED(GetOptXMLValue(pValue, pbValid, pDoc, PathOf(attribute)))) *pbValid = false;
}
}  // namespace

HRESULT HartFskConnectRequestInfo::InitializeRequest(BSTR bsInvokeId, baseConnReferenceInfo* pConnection,
                                                     IXMLDOMDocument* pDoc) {
    XT_TRACE_FUNCTION("HartFskConnectRequestInfo::InitializeRequest()");
    HRESULT hRes = baseConnectRequestInfo::InitializeRequest(bsInvokeId, pConnection, pDoc);
    if (FAILED(hRes)) return hRes;
    if (FAILED(hRes = ReadRequired(&m_byShortAddress, pDoc, u"shortAddress"))) return hRes;
    if (FAILED(hRes = ReadRequired(&m_bsLongTag, pDoc, u"longTag"))) return hRes;
    if (FAILED(hRes = ReadRequired(&m_bsShortTag, pDoc, u"shortTag"))) return hRes;
    // The table follows the byte order of the long address; the first byte that can't be read
    // stops the loop below.
    const std::pair<BYTE*, LPCOLESTR> addressBytes[] = {{&m_sLongAddress.m_byManufacturerId, u"longAddressByte1"},
                                                       {&m_sLongAddress.m_byDeviceTypeId, u"longAddressByte2"},
                                                       {&m_sLongAddress.m_byAddress1, u"longAddressByte3"},
                                                       {&m_sLongAddress.m_byAddress2, u"longAddressByte4"},
                                                       {&m_sLongAddress.m_byAddress3, u"longAddressByte5"}};
    for (const auto& [target, attribute] : addressBytes)
        if (FAILED(hRes = ReadRequired(target, pDoc, attribute))) return hRes;
    ReadOptional(&m_byPreambleCount, &m_bValidPreambleCount, pDoc, u"preambleCount");
    ReadOptional(&m_bPrimaryMaster, &m_bValidPrimaryMaster, pDoc, u"primaryMaster");
    ReadOptional(&m_bsIpAddress, &m_bValidIPAddress, pDoc, u"ipAddress");
    ReadOptional(&m_dwPort, &m_bValidPort, pDoc, u"port");
    // Read into a DWORD so that a number too large for the WORD member can be seen: 70000 marks
    // the id as not valid and stores 0, where a plain cast would store 4464.
    DWORD dwNetworkId = 0;
    ReadOptional(&dwNetworkId, &m_bValidNetworkID, pDoc, u"networkID");
    m_bValidNetworkID = m_bValidNetworkID && dwNetworkId <= 0xFFFF;
    m_wNetworkID = m_bValidNetworkID ? static_cast<WORD>(dwNetworkId) : 0;
    ReadOptional(&m_bsFskSystemTag, &m_bValidSystemTag, pDoc, u"systemTag");

    CComBSTR bsIpVersion;
    bool bValidIpVersion = false;
    ReadOptional(&bsIpVersion, &bValidIpVersion, pDoc, u"ipVersion");
    // An absent version gives an empty view, which matches neither name and ends as ipUnknown. An
    // unknown version is thus accepted, unlike an unknown addressing mode below.
    const std::u16string_view ipVersion = bValidIpVersion ? bsIpVersion.View() : std::u16string_view();
    m_byIpVersion = ipVersion == u"IPv4" ? ipV4 : ipVersion == u"IPv6" ? ipV6 : ipUnknown;

    CComBSTR bsMode;
    if (FAILED(hRes = ReadRequired(&bsMode, pDoc, u"addressingMode"))) return hRes;
    const std::u16string_view mode = bsMode.View();
    if (mode == u"shortAddress") m_byAddressingMode = shortAddress;
    else if (mode == u"longAddress") m_byAddressingMode = longAddress;
    else if (mode == u"shortTag") m_byAddressingMode = shortTag;
    else if (mode == u"longTag") m_byAddressingMode = longTag;
    else return E_FAIL;
    return S_OK;
}

// The fields go through SerializeField in a fixed order, so both ends of a transfer need the same
// one. The && chain stops at the first field that fails.
bool HartFskConnectRequestInfo::Serialize() {
    // The network id travels as VT_UI2.
    CComVariant vNetworkId(static_cast<USHORT>(m_wNetworkID));
    const bool bDone =
        SerializeField(m_bsShortTag) && SerializeField(m_bsLongTag) && SerializeField(m_bValidPreambleCount) &&
        SerializeField(m_byPreambleCount) && SerializeField(m_bValidPrimaryMaster) && SerializeField(m_bPrimaryMaster) &&
        SerializeField(m_bValidIPAddress) && SerializeField(m_bsIpAddress) && SerializeField(m_byIpVersion) &&
        SerializeField(m_bValidPort) && SerializeField(m_dwPort) && SerializeField(m_bValidNetworkID) &&
        SerializeField(vNetworkId) && SerializeField(m_byAddressingMode) && SerializeField(m_sLongAddress) &&
        SerializeField(m_byShortAddress) && SerializeField(m_bValidSystemTag) && SerializeField(m_bsFskSystemTag);
    // The type is checked before uiVal is read, since a variant of another type would give a
    // meaningless number. Copying the value back keeps the member right if SerializeField has
    // filled the variant; on failure m_wNetworkID stays as it was.
    if (!bDone || vNetworkId.vt != VT_UI2) return false;
    m_wNetworkID = vNetworkId.uiVal;
    return true;
}
}  // namespace xt::slotdtm
