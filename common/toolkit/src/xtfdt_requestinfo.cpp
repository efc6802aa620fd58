// The request record bases.
#include "xtfdt_requestinfo.h"

#include "xtfdt_xmlcommon.h"
#include "xtfdt_xmlfunctions.h"

namespace {
// The caller's invoke id, whole (a null id gives a null member).
HRESULT CopyInvokeId(BSTR bsInvokeId, CComBSTR& member) {
    BSTR copy = xt::CopyBstr(bsInvokeId);
    if (bsInvokeId && !copy) return E_OUTOFMEMORY;
    member.Attach(copy);
    return S_OK;
}
}  // namespace

HRESULT baseRequestInfo::SetInvokeId(BSTR bsInvokeId, IXMLDOMDocument* /*pDoc*/) {
    const HRESULT hRes = CopyInvokeId(bsInvokeId, m_bsInvokeID);
    if (FAILED(hRes)) return hRes;
    m_spUnk.Release();
    return S_OK;
}

HRESULT baseRequestInfo::InitializeRequest(BSTR bsInvokeId, baseConnReferenceInfo* pConnection,
                                           IXMLDOMDocument* pDoc) {
    if (!XT_ASSERT(0 != pConnection)) return E_INVALIDARG;
    if (!XT_ASSERT(0 != pDoc)) return E_INVALIDARG;
    const HRESULT hRes = CopyInvokeId(bsInvokeId, m_bsInvokeID);
    if (FAILED(hRes)) return hRes;
    m_pConnection = pConnection;
    m_spUnk.Release();
    return S_OK;
}

HRESULT baseConnectRequestInfo::InitializeRequest(BSTR bsInvokeId, baseConnReferenceInfo* pConnection,
                                                  IXMLDOMDocument* pDoc) {
    const HRESULT hRes = baseRequestInfo::InitializeRequest(bsInvokeId, pConnection, pDoc);
    if (!XT_ASSERT_S_OK(hRes)) return E_INVALIDARG;
    // The tag is optional: neither its absence nor a failed read fails the request.
    bool bValid = false;
    CComBSTR bsTag;
    if (SUCCEEDED(GetOptXMLValue(&bsTag, &bValid, pDoc, CComBSTR(u"//FDT/ConnectRequest/@fdt:systemTag"))) && bValid)
        m_bsSystemTag = std::move(bsTag);
    return S_OK;
}

HRESULT baseConnectRequestInfo::ExportRequestDocument(BSTR* pbsReturn) {
    if (!XT_ASSERT(0 != pbsReturn)) return E_INVALIDARG;
    return E_NOTIMPL;
}

bool baseConnectRequestInfo::Serialize() {
    LogAssertion(__FILE__, __LINE__, "!\"implement in derived class\"");
    return false;
}

// The document readers of the disconnect and transaction bases: each protocol's record reads its
// own document; the base only checks and keeps the invoke id.
namespace {
HRESULT InitializeReferenceRequest(baseRequestInfo& record, BSTR bsInvokeId, IXMLDOMDocument* pDoc,
                                   BSTR* pbsCommRef) {
    if (!XT_ASSERT(0 != pDoc)) return E_INVALIDARG;
    if (!XT_ASSERT(0 != pbsCommRef)) return E_INVALIDARG;
    const HRESULT hRes = CopyInvokeId(bsInvokeId, record.m_bsInvokeID);
    if (FAILED(hRes)) return hRes;
    return E_NOTIMPL;
}
}  // namespace

HRESULT baseDisconnectRequestInfo::InitializeRequest(BSTR bsInvokeId, IXMLDOMDocument* pDoc, BSTR* pbsCommRef) {
    return InitializeReferenceRequest(*this, bsInvokeId, pDoc, pbsCommRef);
}

bool baseDisconnectRequestInfo::Serialize() {
    LogAssertion(__FILE__, __LINE__, "!\"implement in derived class\"");
    return false;
}

HRESULT baseTransactRequestInfo::InitializeRequest(BSTR bsInvokeId, IXMLDOMDocument* pDoc, BSTR* pbsCommRef) {
    return InitializeReferenceRequest(*this, bsInvokeId, pDoc, pbsCommRef);
}

bool baseTransactRequestInfo::Serialize() {
    LogAssertion(__FILE__, __LINE__, "!\"implement in derived class\"");
    return false;
}
