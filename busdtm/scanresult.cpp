/*
 * Builds the scan's XML answer from the hits collected in m_vIdentifications.
 * BuildScanResultDocument has each hit write its own element through Export, joins the elements in
 * order and sets them into the outer document with the bus category and the state word.
 * ClearScanIdentifications empties the hits and the category but leaves m_lResultState as it was.
 */
#include "scanresult.h"

#include "xtfdt_functions_text.h"
#include "xtfdt_defines.h"

namespace xt::busdtm {

namespace {
constexpr const char16_t* kIdentificationFormat =
    u"<ScanIdentification>\n    <IdAddress moduleNumber=\"%s\"/>\n    <IdBusProtocol moduleType=\"%s\"/>\n"
    u"</ScanIdentification>\n";
constexpr const char16_t* kResultFormat =
    u"<?xml version=\"1.0\"?>\n<FDT xmlns=\"x-schema:OrvelNexScanIdentSchema.xml\" "
    u"xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\">\n<ScanIdentifications fdt:busCategory=\"%s\" "
    u"resultState=\"%s\">\n%s</ScanIdentifications>\n</FDT>\n";

const char16_t* StateWord(LONG lState) {
    switch (lState) {
        case srsProvisional: return u"provisional";
        case srsFinal: return u"final";
        default: return u"error";
    }
}
}  // namespace

HRESULT SOrvelNexScanIdentification::Export(BSTR* pbsDocument) {
    if (!XT_CHECK(pbsDocument, "0 != pbsDocument")) return E_INVALIDARG;
    // An empty CComBSTR holds a null pointer, so an empty text stands in for the %s.
    return FormatFdtBSTR(pbsDocument, kIdentificationFormat, m_bsIdAddress.m_str ? m_bsIdAddress.m_str : u"",
                         m_bsModuleType.m_str ? m_bsModuleType.m_str : u"");
}

HRESULT SOrvelNexScanResult::BuildScanResultDocument(BSTR* pbsDocument) {
    if (!XT_CHECK(pbsDocument, "0 != pbsDocument")) return E_INVALIDARG;
    CComBSTR bsHits;
    for (const auto& spHit : m_vIdentifications) {
        CComBSTR bsHit;
        // A hit that is null, fails to export or exports nothing is left out and the rest still
        // make a document; a failed Append below ends the call instead.
        if (!spHit || FAILED(spHit->Export(&bsHit.m_str)) || bsHit.Length() == 0) continue;
        const HRESULT hRes = bsHits.Append(bsHit);
        if (!XT_CHECK(SUCCEEDED(hRes), "bsScanIdents.Append(bsTemp)")) return hRes;
    }
    if (bsHits.Length() == 0) bsHits = u" ";
    return FormatFdtBSTR(pbsDocument, kResultFormat, m_bsBusCategory.m_str ? m_bsBusCategory.m_str : u"",
                         StateWord(m_lResultState), bsHits.m_str);
}

void SOrvelNexScanResult::ClearScanIdentifications() {
    m_vIdentifications.clear();
    m_bsBusCategory.Empty();
}
}  // namespace xt::busdtm
