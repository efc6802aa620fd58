// Reading, writing and packing of the gateway protocol's response records.
#include "orvelkestro7300_responseinfo.h"

#include <memory>

#include "xtfdt_functions_text.h"
#include "xtfdt_tracelog.h"
#include "xtfdt_xmlfunctions.h"

using xt::fdt::kSucceededText;

namespace {
constexpr OLECHAR kTransactResponseFormat[] =
    u"<FDT>\n<TransactResponse communicationReference=\"%s\" resultData=\"%s\" />\n</FDT>";

HRESULT ReadReference(IXMLDOMDocument* pDoc, LPCOLESTR path, CComBSTR& bsReference) {
    const HRESULT hRes = GetXMLValue(std::addressof(bsReference), pDoc, CComBSTR(path));
    XT_CHECK(SUCCEEDED(hRes), kSucceededText);
    return hRes;
}
}  // namespace

HRESULT OrvelNexConnectResponseInfo::InitializeResponse(IXMLDOMDocument* pDoc) {
    XT_TRACE_FUNCTION("OrvelNexConnectResponseInfo::InitializeResponse");
    if (!XT_ASSERT(0 != pDoc)) return E_POINTER;
    return ReadReference(pDoc, u"FDT/ConnectResponse/@communicationReference", m_bsCommReference);
}

bool OrvelNexConnectResponseInfo::Serialize() { return SerializeField(m_bsCommReference); }

HRESULT OrvelNexDisconnectResponseInfo::InitializeResponse(IXMLDOMDocument* pDoc) {
    XT_TRACE_FUNCTION("OrvelNexDisconnectResponseInfo::InitializeResponse");
    if (!XT_ASSERT(0 != pDoc)) return E_INVALIDARG;
    return ReadReference(pDoc, u"FDT/DisconnectResponse/@communicationReference", m_bsCommReference);
}

bool OrvelNexDisconnectResponseInfo::Serialize() { return SerializeField(m_bsCommReference); }

HRESULT OrvelNexTransactResponseInfo::InitializeResponse(IXMLDOMDocument* pDoc) {
    XT_TRACE_FUNCTION("OrvelNexTransactResponseInfo::InitializeResponse");
    if (!XT_ASSERT(0 != pDoc)) return E_INVALIDARG;
    HRESULT hRes = ReadReference(pDoc, u"FDT/TransactResponse/@communicationReference", m_bsCommReference);
    if (FAILED(hRes)) return hRes;
    if (!XT_CHECK(0 < m_bsCommReference.Length(), "0 < wcslen(m_bsCommReference)")) return E_FAIL;
    hRes = GetXMLValue(std::addressof(m_bsResultData), pDoc, CComBSTR(u"FDT/TransactResponse/@resultData"));
    XT_CHECK(SUCCEEDED(hRes), kSucceededText);
    return hRes;
}

HRESULT OrvelNexTransactResponseInfo::ExportResponseDocument(BSTR* pbsReturn) {
    XT_TRACE_FUNCTION("OrvelNexTransactResponseInfo::ExportResponseDocument");
    if (!XT_ASSERT(0 != pbsReturn)) return E_INVALIDARG;
    // The texts are escaped where they enter the document: a connection id and hex text stay as
    // they are, any other text still reads back as it was given and cannot add to the document.
    // A null text is written as the empty one.
    CComBSTR bsReference, bsData, bsDocument;
    HRESULT hRes = Text2XML(m_bsCommReference, &bsReference);
    if (SUCCEEDED(hRes)) hRes = Text2XML(m_bsResultData, &bsData);
    if (SUCCEEDED(hRes)) hRes = FormatFdtBSTR(&bsDocument, kTransactResponseFormat, bsReference.m_str, bsData.m_str);
    if (FAILED(hRes)) return hRes;
    *pbsReturn = bsDocument.Detach();
    return S_OK;
}

bool OrvelNexTransactResponseInfo::Serialize() {
    return SerializeField(m_bsCommReference) && SerializeField(m_bsResultData);
}
