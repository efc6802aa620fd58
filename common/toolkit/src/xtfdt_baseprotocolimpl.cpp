// The protocol base: binding to the owner, the default answers of every operation a protocol
// may offer, the parameter's protocol address and the test for a communication error response.
#include "xtfdt_baseprotocolimpl.h"

#include <utility>

#include "platform/variant_convert.h"
#include "xtfdt_dtminterfaces.h"
#include "xtfdt_functions_guid.h"
#include "xtfdt_functions_hex.h"
#include "xtfdt_functions_text.h"
#include "xtfdt_tracelog.h"
#include "xtfdt_xmlfunctions.h"

using xt::fdt::kSucceededText;

namespace {
// The answer of an operation only a derived protocol gives a meaning to.
HRESULT ImplementInDerivedClass(const char* file, int line) {
    // The logged text stands for a failed expression, so a call that reaches the base shows up in
    // the log as an assertion, while the caller only sees E_NOTIMPL.
    LogAssertion(file, line, "!\"please implement in derived class!\"");
    return E_NOTIMPL;
}
// A macro, because __FILE__ and __LINE__ must expand in the operation that uses it; written inside
// the helper they would name the same line for every operation.
#define XT_DERIVED_ONLY() ImplementInDerivedClass(__FILE__, __LINE__)
}  // namespace

// The handler is released here without the lock, so no other thread may still be using the object.
// After Terminate the handler and the id are already empty, and releasing or emptying them again
// does nothing.
CxtFDT_BaseProtocolImpl::~CxtFDT_BaseProtocolImpl() {
    m_vecAddrEntries.clear();
    m_vecParEntries.clear();
    m_spPH.Release();
    m_bsProtocolID.Empty();
}

// Binds the protocol to its owner. The lock covers only the check and the store; QueryInterface
// runs foreign code and is called between the two, since a call back into Handler() under the
// non-recursive mutex would block. A protocol already bound answers true without looking at pUnk.
// A null pUnk, or an owner without the handler interface, gives false and leaves the protocol
// unbound.
bool CxtFDT_BaseProtocolImpl::Init(IUnknown* pUnk) {
    XT_TRACE_FUNCTION("CxtFDT_BaseProtocolImpl::Init()");
    {
        std::lock_guard<std::mutex> hold(m_bindingLock);
        if (m_spPH) return true;  // a protocol is bound once
    }
    CComPtr<IxtFdtParameterHandler4> spPH;
    if (pUnk) pUnk->QueryInterface(IID_IxtFdtParameterHandler4, reinterpret_cast<void**>(&spPH));
    if (!XT_CHECK(spPH, "m_spPH")) return false;
    {
        std::lock_guard<std::mutex> hold(m_bindingLock);
        // The reference this thread obtained is surplus now. It is held by a local declared before
        // the lock's block, so it is released after the mutex is free.
        if (m_spPH) return true;  // another thread bound it meanwhile
        m_spPH = spPH;
    }
    // Called after the handler is stored and the lock is given up, so code in it may use Handler()
    // or ProtocolId(). Init does not look at a result from it.
    UpdateParameterAddressLists();
    return true;
}

// Undoes both Init and SetProtocolId. A second call finds nothing to release and still answers
// true. After it Init can bind again, but the protocol id has to be set anew.
bool CxtFDT_BaseProtocolImpl::Terminate() {
    XT_TRACE_FUNCTION("CxtFDT_BaseProtocolImpl::Terminate()");
    CComPtr<IxtFdtParameterHandler4> spPH;
    {
        std::lock_guard<std::mutex> hold(m_bindingLock);
        m_bsProtocolID.Empty();
        // Attach and Detach move the reference without AddRef or Release, so no code of the owner
        // runs while the lock is held.
        spPH.Attach(m_spPH.Detach());
    }
    // Released outside the lock: the owner's last reference may destroy this object.
    spPH.Release();
    return true;
}

CComBSTR CxtFDT_BaseProtocolImpl::ProtocolId() const {
    std::lock_guard<std::mutex> hold(m_bindingLock);
    return m_bsProtocolID;
}

// The caller gets a reference of its own, taken under the lock, so a Terminate on another thread
// cannot take the handler away in the middle of a call. The result is null before Init and after
// Terminate and has to be tested.
CComPtr<IxtFdtParameterHandler4> CxtFDT_BaseProtocolImpl::Handler() const {
    std::lock_guard<std::mutex> hold(m_bindingLock);
    return m_spPH;
}

// The text is converted and upper-cased in a local string first, so a failed conversion keeps the
// previous id and readers see either the old id or the complete new one.
void CxtFDT_BaseProtocolImpl::SetProtocolId(const GUID& protocolId) {
    CComBSTR bsId;
    if (!XT_CHECK(SUCCEEDED(UuidToBSTR(&protocolId, &bsId)), kSucceededText)) return;
    bsId.ToUpper();
    std::lock_guard<std::mutex> hold(m_bindingLock);
    m_bsProtocolID = bsId;
}

// ---- operations for derived protocols ----

HRESULT CxtFDT_BaseProtocolImpl::ProcessConnectResponse(BSTR, BSTR*, VARIANT_BOOL*, BSTR*) {
    // The output arguments are left unwritten here and in the operations below that give the same
    // answer, so a caller must go by the HRESULT before reading them.
    return XT_DERIVED_ONLY();
}
HRESULT CxtFDT_BaseProtocolImpl::ProcessDisconnectResponse(VARIANT, BSTR, BSTR, VARIANT_BOOL*, BSTR*) {
    return XT_DERIVED_ONLY();
}
HRESULT CxtFDT_BaseProtocolImpl::ProcessGenericTransactionResponse(VARIANT, BSTR, BSTR, VARIANT*) {
    return XT_DERIVED_ONLY();
}
HRESULT CxtFDT_BaseProtocolImpl::ProcessTransactionResponse(VARIANT, BSTR, BSTR, BOOL, VARIANT*) {
    return XT_DERIVED_ONLY();
}
HRESULT CxtFDT_BaseProtocolImpl::BuildServiceRequest(VARIANT, VARIANT, BSTR, VARIANT_BOOL*, BSTR*, VARIANT*) {
    return XT_DERIVED_ONLY();
}
HRESULT CxtFDT_BaseProtocolImpl::BuildReadRequest(VARIANT, VARIANT, BOOL, VARIANT_BOOL*, BSTR*, VARIANT*) {
    return XT_DERIVED_ONLY();
}
HRESULT CxtFDT_BaseProtocolImpl::BuildWriteRequest(VARIANT, VARIANT, VARIANT, BOOL, VARIANT_BOOL*, BSTR*, VARIANT*) {
    return XT_DERIVED_ONLY();
}
HRESULT CxtFDT_BaseProtocolImpl::BuildConnectRequest(VARIANT_BOOL*, BSTR*, BSTR*, VARIANT*) {
    return XT_DERIVED_ONLY();
}
HRESULT CxtFDT_BaseProtocolImpl::BuildDisconnectRequest(VARIANT_BOOL*, BSTR*, BSTR, VARIANT*) {
    return XT_DERIVED_ONLY();
}
HRESULT CxtFDT_BaseProtocolImpl::GetProtocolParameters(VARIANT_BOOL*, BSTR*) { return XT_DERIVED_ONLY(); }
HRESULT CxtFDT_BaseProtocolImpl::SetProtocolParameters(VARIANT_BOOL*, IUnknown*) { return XT_DERIVED_ONLY(); }
HRESULT CxtFDT_BaseProtocolImpl::BuildProtocolRequest(VARIANT, VARIANT, BSTR, VARIANT_BOOL*, BSTR*) {
    return XT_DERIVED_ONLY();
}
HRESULT CxtFDT_BaseProtocolImpl::DirectReadDeviceParameter(VARIANT, IUnknown*, VARIANT*) { return XT_DERIVED_ONLY(); }
HRESULT CxtFDT_BaseProtocolImpl::DirectWriteDeviceParameter(VARIANT, VARIANT, IUnknown*, VARIANT*) {
    return XT_DERIVED_ONLY();
}
HRESULT CxtFDT_BaseProtocolImpl::BuildTransactRequest(VARIANT, BSTR, BSTR*) { return XT_DERIVED_ONLY(); }

// Refuses with a trace line instead of an assertion, and leaves the output variant unwritten.
HRESULT CxtFDT_BaseProtocolImpl::GetCommClientInfo(VARIANT, VARIANT, VARIANT*) {
    LogFormat(xt::trace::kStateAndActivity, "CxtFDT_BaseProtocolImpl::GetCommClientInfo\r\n");
    return E_INVALIDARG;  // no kind is supported
}

HRESULT CxtFDT_BaseProtocolImpl::SetCommClientInfo(VARIANT, VARIANT, VARIANT) {
    LogFormat(xt::trace::kStateAndActivity, "CxtFDT_BaseProtocolImpl::SetCommClientInfo\r\n");
    return E_INVALIDARG;
}

// The id is tested before the arguments, so a call before SetProtocolId or after Terminate gives
// E_UNEXPECTED even when a pointer is null too. S_FALSE passes a SUCCEEDED test although the
// string was not written; callers must tell it from S_OK.
HRESULT CxtFDT_BaseProtocolImpl::SemanticInfo(IXMLDOMDocument* pDoc, VARIANT, BSTR* pbsSemanticInfo) {
    XT_TRACE_FUNCTION("CxtFDT_BaseProtocolImpl::SemanticInfo()");
    if (!XT_CHECK(ProtocolId().Length() > 0, "m_bsProtocolID")) return E_UNEXPECTED;
    if (!XT_ASSERT(0 != pDoc)) return E_INVALIDARG;
    if (!XT_ASSERT(0 != pbsSemanticInfo)) return E_INVALIDARG;
    return S_FALSE;  // the base knows no semantic information
}

// The address serves as its own key. VariantCopy clears the destination before it copies, so
// *pvData must be an initialized variant.
HRESULT CxtFDT_BaseProtocolImpl::GetAddressKey(VARIANT vAddress, VARIANT* pvData) {
    if (!XT_ASSERT(0 != pvData)) return E_INVALIDARG;
    const HRESULT hRes = VariantCopy(pvData, &vAddress);
    if (!XT_CHECK(SUCCEEDED(hRes), "VariantCopy(pvData, &vAddress)")) return hRes;
    return S_OK;
}

// ---- the parameter's protocol address ----

HRESULT CxtFDT_BaseProtocolImpl::GetProtocolAddress(BSTR bsProtocolID, VARIANT vParID, VARIANT* pvAddress) {
    XT_TRACE_FUNCTION("CxtFDT_BaseProtocolImpl::GetProtocolAddress()");
    // The local reference keeps the handler usable through the call below even if Terminate runs
    // meanwhile.
    CComPtr<IxtFdtParameterHandler4> spPH = Handler();
    if (!XT_CHECK(spPH, "m_spPH")) return E_NOINTERFACE;
    if (!XT_ASSERT(0 != pvAddress)) return E_INVALIDARG;
    CComVariant vAddress;
    HRESULT hRes = spPH->GetParamAddress(vParID, &vAddress);
    if (!XT_CHECK(SUCCEEDED(hRes), kSucceededText)) return hRes;
    // The address may arrive as any variant type, so it is turned into text before it is judged. A
    // number 17 becomes "17", does not begin with '<' and ends in E_FAIL.
    CComVariant vText;
    if (FAILED(VariantChangeType(&vText, &vAddress, 0, VT_BSTR))) return E_FAIL;
    // Only an address document names addresses per protocol.
    if (SysStringLen(vText.bstrVal) == 0 || vText.bstrVal[0] != u'<') return E_FAIL;
    CComPtr<IXMLDOMDocument2> spDoc;
    VARIANT_BOOL vbLoaded = VARIANT_FALSE;
    hRes = xml_LoadDocument(vText.bstrVal, &spDoc, &vbLoaded);
    if (FAILED(hRes) || vbLoaded == VARIANT_FALSE) return E_FAIL;
    if (!XT_CHECK(spDoc, "spDoc")) return E_POINTER;
    CComBSTR bsPath;
    // An id of ABC gives AddressInformation/Protocol[@id="ABC"]. The comparison is case-sensitive,
    // and the relative path needs AddressInformation as the root element.
    hRes = FormatFdtBSTR(&bsPath, u"AddressInformation/Protocol[@id=\"%s\"]", bsProtocolID ? bsProtocolID : u"");
    if (FAILED(hRes)) return hRes;
    CComPtr<IXMLDOMNode> spNode;
    // A path without a match is reported by S_FALSE and a null node, which FAILED does not catch;
    // hence the second test.
    if (FAILED(spDoc->selectSingleNode(bsPath, &spNode)) || !spNode) return E_POINTER;
    CComBSTR bsXml;
    hRes = spNode->get_xml(&bsXml);
    if (FAILED(hRes)) return hRes;
    // The caller's variant is touched only now, so every earlier failure leaves it as it was. Its
    // old content is freed, so it must have been initialized, and Detach hands the string over to
    // the caller.
    VariantClear(pvAddress);
    pvAddress->vt = VT_BSTR;
    pvAddress->bstrVal = bsXml.Detach();
    return S_OK;
}

// ---- communication errors in responses ----

HRESULT CxtFDT_BaseProtocolImpl::TestOnCommError(IXMLDOMDocument* pDoc, bool* pbCommError, SCommErrorInfo* pCommError) {
    // No document, or one without the error element, gives S_OK and false. With the element
    // present the flag becomes true before the details are read, so a later failure returns an
    // error code with the flag set and *pCommError unfilled. Callers must check the HRESULT first.
    XT_TRACE_FUNCTION("TestOnCommError");
    if (!XT_ASSERT(pCommError)) return E_POINTER;
    if (!XT_ASSERT(pbCommError)) return E_POINTER;
    *pbCommError = false;
    if (!pDoc) return S_OK;
    const CComBSTR bsPath(u"FDT/fdt:CommunicationError");
    if (!xml_ParamExists(pDoc, bsPath)) return S_OK;
    *pbCommError = true;
    CComPtr<IXMLDOMNode> spNode;
    HRESULT hRes = pDoc->selectSingleNode(bsPath, &spNode);
    if (!XT_CHECK(SUCCEEDED(hRes) && spNode.p != 0, "(((HRESULT)(hRes)) >= 0) && spNode.p != 0"))
        return FAILED(hRes) ? hRes : E_UNEXPECTED;
    CComBSTR bsKind, bsTag, bsErrorCode, bsDescription;
    // Kind and tag are read without asking whether they exist, and a failed read ends the test.
    // The error code and the descriptor below are optional and are probed first.
    hRes = GetXMLValue(&bsKind, spNode, CComBSTR(u"@communicationError"));
    if (!XT_CHECK(SUCCEEDED(hRes), kSucceededText)) return hRes;
    hRes = GetXMLValue(&bsTag, spNode, CComBSTR(u"@tag"));
    if (!XT_CHECK(SUCCEEDED(hRes), kSucceededText)) return hRes;
    const CComBSTR bsErrorCodePath(u"@errorCode");
    if (xml_ParamExists(spNode, bsErrorCodePath)) {
        CComVariant vErrorCode;
        // The code is fetched as a byte array and kept as hex text.
        hRes = xml_GetParam(spNode, bsErrorCodePath, &vErrorCode, VT_ARRAY | VT_UI1);
        if (!XT_CHECK(SUCCEEDED(hRes), kSucceededText)) return hRes;
        hRes = VariantArrayToHexBstr(&vErrorCode, &bsErrorCode, TRUE);
        if (!XT_CHECK(SUCCEEDED(hRes), kSucceededText)) return hRes;
    }
    const CComBSTR bsDescriptorPath(u"@descriptor");
    if (xml_ParamExists(spNode, bsDescriptorPath)) {
        hRes = GetXMLValue(&bsDescription, spNode, bsDescriptorPath);
        if (!XT_CHECK(SUCCEEDED(hRes), kSucceededText)) return hRes;
    }
    // The kind is kept as well, though the gateway protocol's texts only show the description.
    CommErrorKindFromName(bsKind, &pCommError->m_eCommError);
    // Length() is 0 for a null string and an empty one alike, so an absent optional attribute is
    // stored as empty text. The texts are assigned only after all reads succeeded.
    pCommError->m_bsTag = bsTag.Length() ? bsTag : CComBSTR(u"");
    pCommError->m_bsErrorCode = bsErrorCode.Length() ? bsErrorCode : CComBSTR(u"");
    pCommError->m_bsDescription = bsDescription.Length() ? bsDescription : CComBSTR(u"");
    return S_OK;
}
