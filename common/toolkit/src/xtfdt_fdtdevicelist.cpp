// Reading and writing of the DTM device list document.
#include "xtfdt_fdtdevicelist.h"

#include <iterator>
#include <memory>
#include <new>

#include "xtfdt_functions_text.h"
#include "xtfdt_xmlcommon.h"
#include "xtfdt_xmlfunctions.h"

namespace {
// The errorInfo texts, indexed by value.
constexpr LPCOLESTR kErrorInfoNames[] = {u"ok", u"failedToSet", u"failedDuplicateAddress", u"cancelled",
                                         u"dtmSpecificError"};
// The showUserInterface texts, indexed by mode.
constexpr LPCOLESTR kShowUINames[] = {u"noUserInterface", u"openUserInterface", u"setNextValidAddress"};

// The value of a name (exact, case-sensitive), or -1.
template <std::size_t N>
LONG ValueOfName(const LPCOLESTR (&names)[N], const CComBSTR& text) {
    // The position found is the stored value, so the order of a name table is part of its meaning:
    // "cancelled" in kErrorInfoNames gives 3.
    for (std::size_t i = 0; i < N; ++i)
        if (text == names[i]) return static_cast<LONG>(i);
    return -1;
}

// An optional errorInfo attribute: a text that is none of the names reads as "ok".
HRESULT ReadErrorInfo(IXMLDOMNode* pNode, LPCOLESTR path, bool* pbValid, LONG* plErrorInfo) {
    CComBSTR bsErrorInfo;
    const HRESULT hRes = GetOptXMLValue(&bsErrorInfo, pbValid, pNode, CComBSTR(path));
    if (!XT_ASSERT_SUCCEEDED(hRes)) return hRes;
    // Without the attribute *plErrorInfo is not written, so the value from the caller's preceding
    // reset stays.
    if (*pbValid) {
        const LONG value = ValueOfName(kErrorInfoNames, bsErrorInfo);
        *plErrorInfo = value < 0 ? eDeviceListOk : value;
    }
    return S_OK;
}

// errorInfo="..." of a valid value, else a single blank; E_FAIL for a value outside the names.
HRESULT ErrorInfoAttribute(bool bValid, LONG lErrorInfo, CComBSTR& bsOut) {
    // The blank fills the attribute's place in the caller's format; extra white space between
    // attributes does not change the XML.
    if (!bValid) return FormatFdtBSTR(&bsOut, u" ");
    // The value becomes an array index below, so anything but 0 to 4 must be refused first.
    if (lErrorInfo < 0 || lErrorInfo >= static_cast<LONG>(std::size(kErrorInfoNames))) {
        LogAssertion(__FILE__, __LINE__, "!\"invalid errorinfo!\"");
        return E_FAIL;
    }
    return FormatFdtBSTR(&bsOut, u"errorInfo=\"%s\"", kErrorInfoNames[lErrorInfo]);
}

// errorDescription="..." of a given, non-empty description (escaped), else a single blank.
HRESULT ErrorDescriptionAttribute(bool bValid, const CComBSTR& bsDescription, CComBSTR& bsOut) {
    if (!bValid || !bsDescription.Length()) return FormatFdtBSTR(&bsOut, u" ");
    CComBSTR bsEscaped;
    // A quote or ampersand in the description would otherwise break the attribute it is placed in.
    const HRESULT hRes = Text2XML(bsDescription, &bsEscaped);
    if (FAILED(hRes)) return hRes;
    return FormatFdtBSTR(&bsOut, u"errorDescription=\"%s\"", bsEscaped.m_str);
}

// The nodes a path selects below a node; E_POINTER when the selection gives no list.
HRESULT SelectList(IXMLDOMNode* pNode, LPCOLESTR path, CComPtr<IXMLDOMNodeList>& spList, LONG& lCount) {
    HRESULT hRes = pNode->selectNodes(CComBSTR(path), &spList);
    if (!XT_ASSERT_SUCCEEDED(hRes)) return hRes;
    if (!XT_ASSERT(spList)) return E_POINTER;
    hRes = spList->get_length(&lCount);
    if (!XT_CHECK(SUCCEEDED(hRes), "spList->get_length(&lCount)")) return hRes;
    return S_OK;
}
}  // namespace

// ---- device ---------------------------------------------------------------------------------

HRESULT SxtFdtDevice::Init(IXMLDOMNode* pDevice) {
    // The null test comes before the reset, so a refused call leaves the record as it was. A later
    // failure leaves it partly filled, so its content counts only after S_OK.
    if (!XT_CHECK(0 != pDevice, "0 != pDoc")) return E_INVALIDARG;
    *this = SxtFdtDevice();  // a record read again holds only what the element says
    HRESULT hRes = ReadErrorInfo(pDevice, u"@errorInfo", &m_bValidErrorInfo, &m_lErrorInfo);
    if (FAILED(hRes)) return hRes;
    hRes = GetOptXMLValue(std::addressof(m_bsErrorDescription), &m_bValidErrorDescription, pDevice, CComBSTR(u"@errorDescription"));
    if (!XT_ASSERT_SUCCEEDED(hRes)) return hRes;
    hRes = GetXMLValue(std::addressof(m_bsSystemTag), pDevice, CComBSTR(u"@fdt:systemTag"));
    if (!XT_CHECK(SUCCEEDED(hRes), "GetXMLValue(std::addressof(m_bsSystemTag), pDoc, CComBSTR(L\"@fdt:systemTag\"))")) return hRes;

    CComPtr<IXMLDOMNodeList> spList;
    LONG lCount = 0;
    hRes = SelectList(pDevice, u"BusAddressList/BusAddress", spList, lCount);
    if (FAILED(hRes)) return hRes;
    for (LONG i = 0; i < lCount; ++i) {
        CComPtr<IXMLDOMNode> spNode;
        // A node that cannot be fetched is skipped without an error, so m_vAddresses may end up
        // shorter than lCount.
        if (FAILED(spList->get_item(i, &spNode)) || !spNode) continue;
        // The unique_ptr owns the address until push_back takes it over, so the early returns
        // below free it.
        std::unique_ptr<SxtFdtBusAddress> pAddr(new (std::nothrow) SxtFdtBusAddress);
        if (!XT_ASSERT(0 != pAddr)) return E_OUTOFMEMORY;
        hRes = GetXMLValue(std::addressof(pAddr->m_bsAddress), spNode, CComBSTR(u"@fdt:busAddress"));
        if (!XT_ASSERT_SUCCEEDED(hRes)) return hRes;
        // Growing the vector can throw; the exception is turned into an HRESULT here, like the
        // failed allocation above.
        try {
            m_vAddresses.push_back(std::move(pAddr));
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }
    return S_OK;
}

// Writes one Device element for insertion into the document of SxtFdtDeviceList::Export, whose
// root declares the fdt prefix used here. The result is not a complete document by itself.
HRESULT SxtFdtDevice::Export(BSTR* pbsOut) {
    if (!XT_ASSERT(0 != pbsOut)) return E_INVALIDARG;
    // bsAddresses starts as a blank so that a device without addresses still passes a real string
    // to the format and gets a BusAddressList with no entries.
    CComBSTR bsSystemTag, bsErrorInfo, bsDescription, bsAddresses(u" ");
    HRESULT hRes = Text2XML(m_bsSystemTag, &bsSystemTag);
    if (SUCCEEDED(hRes)) hRes = ErrorInfoAttribute(m_bValidErrorInfo, m_lErrorInfo, bsErrorInfo);
    if (SUCCEEDED(hRes)) hRes = ErrorDescriptionAttribute(m_bValidErrorDescription, m_bsErrorDescription, bsDescription);
    if (FAILED(hRes)) return hRes;
    for (const auto& pAddr : m_vAddresses) {
        if (!pAddr) continue;
        CComBSTR bsEscaped, bsElement;
        hRes = Text2XML(pAddr->m_bsAddress, &bsEscaped);
        if (SUCCEEDED(hRes)) hRes = FormatFdtBSTR(&bsElement, u"<BusAddress fdt:busAddress=\"%s\" />\n", bsEscaped.m_str);
        if (SUCCEEDED(hRes) && bsElement.Length()) hRes = bsAddresses.Append(bsElement);
        if (FAILED(hRes)) return hRes;
    }
    // The device text is built only after all its parts succeeded, and *pbsOut is not touched
    // before that.
    CComBSTR bsDevice;
    hRes = FormatFdtBSTR(&bsDevice, u"<Device fdt:systemTag=\"%s\" %s %s>\n<BusAddressList>%s\n</BusAddressList>\n</Device>\n",
                         bsSystemTag.m_str, bsErrorInfo.m_str, bsDescription.m_str, bsAddresses.m_str);
    if (FAILED(hRes)) return hRes;
    *pbsOut = bsDevice.Detach();
    return S_OK;
}

// ---- list -----------------------------------------------------------------------------------

HRESULT SxtFdtDeviceList::Init(IXMLDOMDocument* pDoc) {
    // Reads the list's own attributes first, then creates one SxtFdtDevice for each Device element
    // and lets its Init read the rest. The first failure ends the reading, and devices read before
    // it stay in the list.
    XT_TRACE_FUNCTION("SxtFdtDeviceList::Init()");
    if (!XT_ASSERT(0 != pDoc)) return E_INVALIDARG;
    *this = SxtFdtDeviceList();  // a list read again holds only what the document says
    CComBSTR bsGUI;
    HRESULT hRes = GetOptXMLValue(&bsGUI, &m_bValidShowUI, pDoc, CComBSTR(u"FDT/DeviceList/@showUserInterface"));
    if (!XT_CHECK(SUCCEEDED(hRes),
                  "GetOptXMLValue(&bsGUI, &m_bValidShowUI, pDoc, CComBSTR(L\"FDT/DeviceList/@showUserInterface\"))"))
        return hRes;
    if (m_bValidShowUI) {
        const LONG mode = ValueOfName(kShowUINames, bsGUI);
        // An unknown showUserInterface text fails the whole read, unlike an unknown errorInfo,
        // which ReadErrorInfo turns into "ok". The text "openUserInterface" gives mode 1.
        if (!XT_CHECK(mode >= 0, "bsGUI == \"setNextValidAddress\"")) return E_FAIL;
        m_lShowUI = mode;
    }
    hRes = ReadErrorInfo(pDoc, u"FDT/DeviceList/@errorInfo", &m_bValidErrorInfo, &m_lErrorInfo);
    if (FAILED(hRes)) return hRes;
    hRes = GetOptXMLValue(std::addressof(m_bsErrorDescription), &m_bValidErrorDescription, pDoc,
                          CComBSTR(u"FDT/DeviceList/@errorDescription"));
    if (!XT_ASSERT_SUCCEEDED(hRes)) return hRes;

    CComPtr<IXMLDOMNodeList> spList;
    LONG lCount = 0;
    hRes = SelectList(pDoc, u"FDT/DeviceList/Device", spList, lCount);
    if (FAILED(hRes)) return hRes;
    for (LONG i = 0; i < lCount; ++i) {
        CComPtr<IXMLDOMNode> spNode;
        if (FAILED(spList->get_item(i, &spNode)) || !spNode) continue;
        std::unique_ptr<SxtFdtDevice> pDev(new (std::nothrow) SxtFdtDevice);
        if (!XT_ASSERT(0 != pDev)) return E_OUTOFMEMORY;
        // A device's failure is reported as E_FAIL whatever its cause, so even its E_OUTOFMEMORY
        // does not reach the caller.
        if (FAILED(pDev->Init(spNode))) return E_FAIL;
        try {
            m_vDevices.push_back(std::move(pDev));
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }
    return S_OK;
}

HRESULT SxtFdtDeviceList::Export(BSTR* pbsOut) {
    XT_TRACE_FUNCTION("SxtFdtDeviceList::Export()");
    if (!XT_ASSERT(0 != pbsOut)) return E_INVALIDARG;
    // A list without devices cannot be written, although Init accepts a document in which it finds
    // none.
    if (!XT_ASSERT(0 < m_vDevices.size())) return E_UNEXPECTED;
    CComBSTR bsErrorInfo, bsDescription, bsShowUI, bsDevices(u" ");
    HRESULT hRes = ErrorInfoAttribute(m_bValidErrorInfo, m_lErrorInfo, bsErrorInfo);
    if (SUCCEEDED(hRes)) hRes = ErrorDescriptionAttribute(m_bValidErrorDescription, m_bsErrorDescription, bsDescription);
    if (FAILED(hRes)) return hRes;
    // Three cases: no valid mode gives a blank, a mode outside 0 to 2 fails before it can be used
    // as an index, and the others give the attribute.
    if (!m_bValidShowUI) {
        hRes = FormatFdtBSTR(&bsShowUI, u" ");
    } else if (m_lShowUI < 0 || m_lShowUI >= static_cast<LONG>(std::size(kShowUINames))) {
        LogAssertion(__FILE__, __LINE__, "!\"invalid showUserInterface!\"");
        return E_FAIL;
    } else {
        hRes = FormatFdtBSTR(&bsShowUI, u"showUserInterface=\"%s\"", kShowUINames[m_lShowUI]);
    }
    if (FAILED(hRes)) return hRes;
    // Devices are written in the order of the vector. One that fails to export fails the whole
    // list, while a null entry is passed over.
    for (const auto& pDev : m_vDevices) {
        if (!pDev) continue;
        CComBSTR bsTemp;
        hRes = pDev->Export(&bsTemp);
        if (!XT_CHECK(SUCCEEDED(hRes), "pDev->Export(&bsTemp)")) return hRes;
        if (bsTemp.Length() && FAILED(hRes = bsDevices.Append(bsTemp))) return hRes;
    }
    CComBSTR bsDocument;
    // The four arguments fill the placeholders by position: error info, description, user
    // interface mode, devices. The default namespace declared on the root also covers the
    // unprefixed Device and BusAddress elements that the devices wrote.
    hRes = FormatFdtBSTR(&bsDocument,
                         u"<?xml version=\"1.0\"?>\n<FDT xmlns=\"x-schema:DTMDeviceListSchema.xml\" "
                         u"xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\">\n<DeviceList %s %s %s>\n%s\n</DeviceList>\n"
                         u"</FDT>",
                         bsErrorInfo.m_str, bsDescription.m_str, bsShowUI.m_str, bsDevices.m_str);
    if (FAILED(hRes)) return hRes;
    *pbsOut = bsDocument.Detach();
    return S_OK;
}
