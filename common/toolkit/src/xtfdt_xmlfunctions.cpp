// Loading without schemas, escaping attribute text, and borrowing a DTM from the topology.
#include "xtfdt_xmlfunctions.h"

#include "platform/ccomvariant.h"
#include "platform/codepage.h"
#include "platform/xml/dom.h"
#include "xtfdt_xmlcommon.h"

namespace xt::xmlfn {

// Any document held in `doc` is dropped first. If setting a property fails, `doc` is already
// filled, so callers must go by the result and not by the pointer.
HRESULT CreateScratchDocument(CComPtr<IXMLDOMDocument2>& doc) {
    doc.Release();
    HRESULT hRes = xt::CreateMsxmlObject(CLSID_DOMDocument, IXMLDOMDocument2::iid, reinterpret_cast<void**>(&doc));
    if (FAILED(hRes)) return hRes;
    if (!doc) return E_FAIL;
    hRes = doc->put_async(VARIANT_FALSE);
    if (SUCCEEDED(hRes)) hRes = doc->put_resolveExternals(VARIANT_FALSE);
    return hRes;
}

}  // namespace xt::xmlfn

// S_OK says only that a document was handed over, not that the text parsed: *pvbResult tells that.
// The caller owns the returned document; on an early failure *ppXmlDoc is not written.
HRESULT xml_LoadDocument(BSTR bsXml, IXMLDOMDocument2** ppXmlDoc, VARIANT_BOOL* pvbResult) {
    if (!XT_ASSERT(0 != ppXmlDoc)) return E_INVALIDARG;
    if (!XT_ASSERT(0 != pvbResult)) return E_INVALIDARG;
    *pvbResult = VARIANT_FALSE;
    CComPtr<IXMLDOMDocument2> spDoc;
    HRESULT hRes = xt::xmlfn::CreateScratchDocument(spDoc);
    if (FAILED(hRes)) return hRes;
    VARIANT_BOOL vbSuccess = VARIANT_FALSE;
    hRes = spDoc->loadXML(bsXml, &vbSuccess);
    XT_CHECK(VARIANT_TRUE == vbSuccess, "((VARIANT_BOOL)-1) == vbSuccess");
    XT_ASSERT_S_OK(hRes);
    *ppXmlDoc = spDoc.Detach();
    *pvbResult = vbSuccess;
    return S_OK;
}

// Null text counts as empty and gives an empty BSTR, not an error. The caller frees the result,
// which is written only on success.
HRESULT Text2XML(BSTR bsText, BSTR* pbsXmlText) {
    if (!XT_ASSERT(0 != pbsXmlText)) return E_POINTER;
    // The whole text (past a NUL too), as an attribute of a document would write it between
    // its quotes; escaped directly instead of through a scratch document's attribute.
    const std::string utf8 = xt::Utf16ToUtf8(std::u16string_view(bsText ? bsText : u"", SysStringLen(bsText)));
    const std::u16string escaped = xt::Utf8ToUtf16(xt::xml::EscapeAttributeValue(utf8));
    BSTR result = SysAllocStringLen(escaped.data(), static_cast<UINT>(escaped.size()));
    if (!result) return E_OUTOFMEMORY;
    *pbsXmlText = result;
    return S_OK;
}

// A constructor returns no result, so a missing frame, topology or DTM shows only as a null
// m_spDtm. The tag is copied because the destructor needs it to give the DTM back.
CDtmForSystemTag::CDtmForSystemTag(IUnknown* pFrame, BSTR bsSystemTag) {
    if (pFrame) pFrame->QueryInterface(IFdtTopology::iid, reinterpret_cast<void**>(&m_spTopo));
    m_bsSystemTag = xt::CopyBstr(bsSystemTag);
    if (!XT_ASSERT(m_spTopo)) return;
    m_spTopo->GetDtmForSystemTag(m_bsSystemTag, &m_spDtm);
    XT_ASSERT(m_spDtm);
}

CDtmForSystemTag::~CDtmForSystemTag() {
    // Only a DTM that was obtained is given back. m_spTopo is then surely set, since the
    // constructor returns early without it.
    if (m_spDtm) {
        VARIANT_BOOL released = VARIANT_FALSE;
        m_spTopo->ReleaseDtmForSystemTag(m_bsSystemTag, &released);
    }
    SysFreeString(m_bsSystemTag);
    m_bsSystemTag = nullptr;
    m_spDtm.Release();
    m_spTopo.Release();
}
