// Packing of the scan request records and reading of the scan request document.
#include "xtfdt_fdttopologyscanrequestdata.h"

#include <memory>
#include <new>

#include "xtfdt_xmlcommon.h"
#include "xtfdt_xmlfunctions.h"

// The same code packs and unpacks, so the order of the fields is the data format and must be the
// same on both sides. The end address is handled even when its flag is false, which keeps the
// sequence of fields constant.
bool SxtFdtBusAddrRange::Serialize() {
    return SerializeField(m_bsBusAddressBegin) && SerializeField(m_bValidBusAddressEnd) &&
           SerializeField(m_bsBusAddressEnd);
}

bool SxtFdtBusAddressRanges::Serialize() {
    // When packing, this count is written out; when unpacking, SerializeField replaces it with the
    // stored one, and the vector is then sized to match.
    LONG lCount = GetRangeCount();
    if (!(SerializeField(m_bsBusCategory) && SerializeField(lCount))) return false;
    if (IsUnpacking()) {
        // Old ranges go first, so a refused count leaves an empty list.
        m_pRanges.clear();
        // Each range is one element of its own: a count the array cannot hold (or a negative
        // one) is refused before anything is allocated for it.
        if (!XT_CHECK(lCount >= 0 && static_cast<ULONG>(lCount) <= RemainingElements(), "0 != m_pRanges"))
            return false;
        try {
            m_pRanges.resize(static_cast<std::size_t>(lCount));
        } catch (const std::bad_alloc&) {
            LogAssertion(__FILE__, __LINE__, "0 != m_pRanges");
            return false;
        }
    }
    // The vector has its final size by now in both directions, so one loop either writes the
    // ranges or fills the fresh ones.
    for (SxtFdtBusAddrRange& range : m_pRanges)
        if (!SerializeField(range)) return false;
    return true;
}

bool SxtFdtScanMode::Serialize() { return SerializeField(m_lScanMode) && SerializeField(m_bsBusCategory); }

// Both alternatives are handled whichever flag is set; the flags tell the receiver which one
// applies.
bool SxtFdtScanRequest::Serialize() {
    return SerializeField(m_bValidBusAddressRanges) && SerializeField(m_sBusAddressRanges) &&
           SerializeField(m_bValidScanMode) && SerializeField(m_sScanMode);
}

namespace {
HRESULT ReadRanges(IXMLDOMDocument* pDoc, SxtFdtBusAddressRanges& ranges) {
    CComPtr<IXMLDOMNodeList> spList;
    HRESULT hRes = pDoc->selectNodes(CComBSTR(u"FDT/BusAddressRanges/BusAddressRange"), &spList);
    if (!XT_CHECK(SUCCEEDED(hRes), "pDoc->selectNodes(CComBSTR(L\"FDT/BusAddressRanges/BusAddressRange\"), &spList)"))
        return hRes;
    if (!XT_ASSERT(spList)) return E_POINTER;
    LONG lCount = 0;
    hRes = spList->get_length(&lCount);
    if (!XT_CHECK(SUCCEEDED(hRes), "spList->get_length(&lCount)")) return hRes;
    try {
        // One default range is made for each node, replacing earlier ones, so that node i fills
        // range i. A node that cannot be fetched leaves its range at the defaults instead of
        // shifting the later ones.
        ranges.m_pRanges.assign(static_cast<std::size_t>(lCount < 0 ? 0 : lCount), SxtFdtBusAddrRange());
    } catch (const std::bad_alloc&) {
        LogAssertion(__FILE__, __LINE__, "0 != m_sBusAddressRanges.m_pRanges");
        return E_OUTOFMEMORY;
    }
    for (LONG i = 0; i < lCount; ++i) {
        CComPtr<IXMLDOMNode> spNode;
        if (FAILED(spList->get_item(i, &spNode)) || !spNode) continue;
        SxtFdtBusAddrRange& range = ranges.m_pRanges[static_cast<std::size_t>(i)];
        hRes = GetXMLValue(std::addressof(range.m_bsBusAddressBegin), spNode, CComBSTR(u"@busAddressBegin"));
        if (!XT_CHECK(SUCCEEDED(hRes), "GetXMLValue(&bsBegin, spNode, CComBSTR(L\"@busAddressBegin\"))")) return hRes;
        hRes = GetOptXMLValue(std::addressof(range.m_bsBusAddressEnd), &range.m_bValidBusAddressEnd, spNode,
                              CComBSTR(u"@busAddressEnd"));
        if (!XT_ASSERT_SUCCEEDED(hRes)) return hRes;
    }
    return S_OK;
}
}  // namespace

// Each of the two request forms is recognised by its fdt:busCategory attribute, so an element
// without that attribute counts as absent.
HRESULT SxtFdtScanRequest::InitFromXml(IXMLDOMDocument* pDoc) {
    XT_TRACE_FUNCTION("SxtFdtScanRequest::InitFromXml()");
    if (!XT_ASSERT(0 != pDoc)) return E_INVALIDARG;
    HRESULT hRes = GetOptXMLValue(std::addressof(m_sBusAddressRanges.m_bsBusCategory), &m_bValidBusAddressRanges, pDoc,
                                  CComBSTR(u"FDT/BusAddressRanges/@fdt:busCategory"));
    if (!XT_ASSERT_SUCCEEDED(hRes)) return hRes;
    hRes = GetOptXMLValue(std::addressof(m_sScanMode.m_bsBusCategory), &m_bValidScanMode, pDoc,
                          CComBSTR(u"FDT/ScanMode/@fdt:busCategory"));
    if (!XT_ASSERT_SUCCEEDED(hRes)) return hRes;
    // The flags are equal when both forms or neither was found, and either case is refused: a
    // request must be exactly one of them.
    if (!XT_ASSERT(m_bValidBusAddressRanges != m_bValidScanMode)) return E_UNEXPECTED;

    if (m_bValidBusAddressRanges) return ReadRanges(pDoc, m_sBusAddressRanges);

    // An unknown mode text is no error: it gives eNoScanMode with S_OK, so a caller has to look at
    // the mode as well as the result.
    CComBSTR bsMode;
    hRes = GetXMLValue(&bsMode, pDoc, CComBSTR(u"FDT/ScanMode/@scanMode"));
    if (!XT_ASSERT_SUCCEEDED(hRes)) return hRes;
    if (bsMode == u"allAddresses")
        m_sScanMode.m_lScanMode = eAllAddresses;
    else if (bsMode == u"openGUI")
        m_sScanMode.m_lScanMode = eOpenGUI;
    else
        m_sScanMode.m_lScanMode = eNoScanMode;
    return S_OK;
}
