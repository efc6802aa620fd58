// Reading, writing and packing of the gateway protocol's request records.
#include "orvelkestro7300_requestinfo.h"

#include <memory>

#include "xtfdt_functions_text.h"
#include "xtfdt_xmlfunctions.h"

using xt::fdt::kSucceededText;

namespace {
constexpr OLECHAR kConnectRequestFormat[] =
    u"<?xml version=\"1.0\"?>\n<FDT>\n    <ConnectRequest expansion=\"%u\" slot=\"%u\" />\n</FDT>";
// The text lands inside a quoted attribute, where a raw quotation mark would end the value early;
// %s must therefore get the output of Text2XML. Element and attribute names must match the path
// that InitializeRequest reads.
constexpr OLECHAR kDisconnectRequestFormat[] =
    u"<?xml version=\"1.0\"?>\n<FDT>\n<DisconnectRequest communicationReference=\"%s\" />\n</FDT>";
constexpr OLECHAR kTransactRequestFormat[] =
    u"<FDT>\n<TransactRequest communicationReference=\"%s\" requestData=\"%s\" />\n</FDT>";

}  // namespace

// ---- connect ------------------------------------------------------------------------------

HRESULT OrvelNexConnectRequestInfo::InitializeRequest(BSTR bsInvokeId, baseConnReferenceInfo* pConnection,
                                                      IXMLDOMDocument* pDoc) {
    XT_TRACE_FUNCTION("OrvelNexConnectRequestInfo::InitializeRequest");
    HRESULT hRes = baseConnectRequestInfo::InitializeRequest(bsInvokeId, pConnection, pDoc);
    // Any failure of the base class reaches the caller as E_INVALIDARG, while the two reads below
    // pass on their own HRESULT.
    if (!XT_CHECK(SUCCEEDED(hRes), "baseConnectRequestInfo::InitializeRequest(invokeId, pConnection, pDoc)"))
        return E_INVALIDARG;
    // Unit and slot must be given as numbers from 0 to 255; their ranges are the channel's to test.
    hRes = GetXMLValue(&m_byExpansion, pDoc, CComBSTR(u"FDT/ConnectRequest/@expansion"));
    if (!XT_CHECK(SUCCEEDED(hRes), "GetXMLValue(&m_byExpansion, pDoc, CComBSTR(L\"FDT/ConnectRequest/@expansion\"))"))
        return hRes;
    // The expansion is already stored when this read fails, so a record whose InitializeRequest
    // failed may be half filled and must not be used.
    hRes = GetXMLValue(&m_bySlot, pDoc, CComBSTR(u"FDT/ConnectRequest/@slot"));
    if (!XT_CHECK(SUCCEEDED(hRes), "GetXMLValue(&m_bySlot, pDoc, CComBSTR(L\"FDT/ConnectRequest/@slot\"))"))
        return hRes;
    return S_OK;
}

HRESULT OrvelNexConnectRequestInfo::ExportRequestDocument(BSTR* pbsReturn) {
    XT_TRACE_FUNCTION("OrvelNexConnectRequestInfo::ExportRequestDocument");
    if (!XT_ASSERT(0 != pbsReturn)) return E_INVALIDARG;
    CComBSTR bsDocument;
    // The byte fields are widened to match %u, which expects an unsigned int. Expansion 1 and slot
    // 3 give expansion="1" slot="3"; plain digits need no escaping, unlike the texts of the other
    // requests.
    const HRESULT hRes = FormatFdtBSTR(&bsDocument, kConnectRequestFormat, static_cast<unsigned>(m_byExpansion),
                                       static_cast<unsigned>(m_bySlot));
    if (FAILED(hRes)) return hRes;
    *pbsReturn = bsDocument.Detach();
    return S_OK;
}

// The fields are handled in this order, and the first one that fails ends the work. Changing the
// order changes the layout of the packed record.
bool OrvelNexConnectRequestInfo::Serialize() { return SerializeField(m_byExpansion) && SerializeField(m_bySlot); }

// ---- disconnect ---------------------------------------------------------------------------

HRESULT OrvelNexDisconnectRequestInfo::InitializeRequest(BSTR bsInvokeId, IXMLDOMDocument* pDoc, BSTR* pbsCommRef) {
    XT_TRACE_FUNCTION("OrvelNexDisconnectRequestInfo::InitializeRequest");
    if (!XT_ASSERT(0 != pDoc)) return E_POINTER;
    if (!XT_ASSERT(0 != pbsCommRef)) return E_POINTER;
    HRESULT hRes = SetInvokeId(bsInvokeId, pDoc);
    if (!XT_CHECK(SUCCEEDED(hRes), kSucceededText)) return hRes;
    // std::addressof passes the CComBSTR object itself, because its & operator yields the inner
    // BSTR*, as used for the &bsReference arguments below.
    hRes = GetXMLValue(std::addressof(m_bsCommReference), pDoc, CComBSTR(u"FDT/DisconnectRequest/@communicationReference"));
    if (!XT_CHECK(SUCCEEDED(hRes), kSucceededText)) return hRes;
    // The caller gets a copy of its own to free; the record keeps its string.
    return m_bsCommReference.CopyTo(pbsCommRef);
}

// Writes the reference given as an argument and leaves m_bsCommReference alone. A caller that also
// packs the record has to set the member itself, as BuildDisconnectRequest does.
HRESULT OrvelNexDisconnectRequestInfo::ExportRequestDocument(BSTR bsCommReference, BSTR* pbsReturn) {
    XT_TRACE_FUNCTION("OrvelNexDisconnectRequestInfo::ExportRequestDocument");
    if (!XT_ASSERT(0 != pbsReturn)) return E_INVALIDARG;
    // The reference is escaped where it enters the document: a connection id stays as it is, any
    // other text still reads back as it was given and cannot add to the document.
    CComBSTR bsReference, bsDocument;
    HRESULT hRes = Text2XML(bsCommReference, &bsReference);
    if (SUCCEEDED(hRes)) hRes = FormatFdtBSTR(&bsDocument, kDisconnectRequestFormat, bsReference.m_str);
    if (FAILED(hRes)) return hRes;
    *pbsReturn = bsDocument.Detach();
    return S_OK;
}

bool OrvelNexDisconnectRequestInfo::Serialize() { return SerializeField(m_bsCommReference); }

// ---- transaction --------------------------------------------------------------------------

HRESULT OrvelNexTransactRequestInfo::InitializeRequest(BSTR bsInvokeId, IXMLDOMDocument* pDoc, BSTR* pbsCommRef) {
    XT_TRACE_FUNCTION("OrvelNexTransactRequestInfo::InitializeRequest");
    if (!XT_ASSERT(0 != pDoc)) return E_INVALIDARG;
    if (!XT_ASSERT(0 != pbsCommRef)) return E_INVALIDARG;
    HRESULT hRes = SetInvokeId(bsInvokeId, pDoc);
    if (!XT_CHECK(SUCCEEDED(hRes), kSucceededText)) return hRes;
    const CComBSTR bsElement(u"FDT/TransactRequest/");
    CComBSTR bsPath(bsElement);
    bsPath.Append(u"@communicationReference");
    hRes = GetXMLValue(std::addressof(m_bsCommReference), pDoc, bsPath);
    if (!XT_CHECK(SUCCEEDED(hRes), kSucceededText)) return hRes;
    // An attribute that is present but empty is refused, since a transaction has to name its
    // connection. The request data read below has no such test and may be empty.
    if (!XT_CHECK(0 < m_bsCommReference.Length(), "0 < wcslen(m_bsCommReference)")) return E_FAIL;
    // Append extends the string, so the path is first set back to the element. Without this the
    // second path would read "FDT/TransactRequest/@communicationReference@requestData".
    bsPath = bsElement;
    bsPath.Append(u"@requestData");
    hRes = GetXMLValue(std::addressof(m_bsRequestData), pDoc, bsPath);
    if (!XT_CHECK(SUCCEEDED(hRes), kSucceededText)) return hRes;
    return m_bsCommReference.CopyTo(pbsCommRef);
}

HRESULT OrvelNexTransactRequestInfo::ExportRequestDocument(BSTR* pbsReturn) {
    XT_TRACE_FUNCTION("OrvelNexTransactRequestInfo::ExportRequestDocument");
    if (!XT_ASSERT(0 != pbsReturn)) return E_INVALIDARG;
    // Escaped as in the DisconnectRequest; a null text is written as the empty one.
    CComBSTR bsReference, bsData, bsDocument;
    // Each step runs only if the one before succeeded, so the first failure is the HRESULT
    // returned and *pbsReturn stays untouched. The arguments follow the order of the format:
    // reference first, then data.
    HRESULT hRes = Text2XML(m_bsCommReference, &bsReference);
    if (SUCCEEDED(hRes)) hRes = Text2XML(m_bsRequestData, &bsData);
    if (SUCCEEDED(hRes)) hRes = FormatFdtBSTR(&bsDocument, kTransactRequestFormat, bsReference.m_str, bsData.m_str);
    if (FAILED(hRes)) return hRes;
    *pbsReturn = bsDocument.Detach();
    return S_OK;
}

// Reference first, then data; a failed reference leaves the data unhandled. BuildTransactRequest
// replaces the reference after unpacking, so there only the data counts.
bool OrvelNexTransactRequestInfo::Serialize() {
    return SerializeField(m_bsCommReference) && SerializeField(m_bsRequestData);
}
