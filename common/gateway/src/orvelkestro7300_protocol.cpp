// The gateway protocol object: requests from the module's position, responses of the channel.
#include "orvelkestro7300_protocol.h"

#include "orvelkestro7300_requestinfo.h"
#include "orvelkestro7300_responseinfo.h"
#include "xtfdt_dtminterfaces.h"
#include "xtfdt_tracelog.h"
#include "xtfdt_xmlfunctions.h"

using xt::fdt::kSucceededText;

namespace {
// Texts the connection object hands to its owner when a response cannot be used.
constexpr OLECHAR kLoadError[] = u"Error loading ConnectResponse Xml Document";
constexpr OLECHAR kErrorPrefix[] = u"Error: ";
constexpr OLECHAR kInvalidConnectResponse[] = u"Error: invalid ConnectResponse Document";
constexpr OLECHAR kInvalidDisconnectResponse[] = u"Error: invalid DisconnectResponse document";
constexpr OLECHAR kReferenceMismatch[] = u"Error: communicationreference does not match";

// The text is copied into a new BSTR, which then belongs to whoever receives the out parameter.
// The old value of *pbsOut is overwritten without being freed, so it must not hold a string that
// is still owned.
void SetText(BSTR* pbsOut, LPCOLESTR text) { *pbsOut = SysAllocString(text); }

// "Error: " and the error's description.
void SetCommErrorText(BSTR* pbsOut, const SCommErrorInfo& error) {
    CComBSTR bsText(kErrorPrefix);
    // A description "timeout" gives "Error: timeout"; without a description the prefix alone is
    // handed out, so the owner still gets a text.
    if (error.m_bsDescription.Length() > 0) bsText.AppendBSTR(error.m_bsDescription);
    *pbsOut = bsText.Detach();
}

// A response loaded without schema; false (with the load's error or E_FAIL) when it does not load.
HRESULT LoadResponse(BSTR bsResponse, CComPtr<IXMLDOMDocument2>& spDoc) {
    VARIANT_BOOL vbLoadSuccess = VARIANT_FALSE;
    const HRESULT hRes = xml_LoadDocument(bsResponse, &spDoc, &vbLoadSuccess);
    // Both results count: a load can return a success code such as S_FALSE and still leave the
    // flag at VARIANT_FALSE. That case becomes E_FAIL, since OpenResponse tests with FAILED() and
    // would otherwise go on with an unloaded document.
    if (!XT_CHECK(SUCCEEDED(hRes) && vbLoadSuccess != VARIANT_FALSE,
                  "(((HRESULT)(hRes)) >= 0) && (((VARIANT_BOOL)0) != vbLoadSuccess)"))
        return FAILED(hRes) ? hRes : E_FAIL;
    return S_OK;
}
}  // namespace

// Common first half of ProcessConnectResponse and ProcessDisconnectResponse. *pbAnswered starts as
// true, so each early exit tells the caller to return this HRESULT at once. It turns false only
// when spDoc holds a loaded document that reports no communication error, and only then may the
// caller read the response from it.
HRESULT COrvelNexProtocol::OpenResponse(BSTR bsResponse, BSTR* pbsErrorMsg, CComPtr<IXMLDOMDocument2>& spDoc,
                                        bool* pbAnswered) {
    *pbAnswered = true;
    CComPtr<IxtFdtParameterHandler4> spPH = Handler();
    if (!XT_CHECK(spPH, "m_spPH")) return E_UNEXPECTED;
    CComPtr<IxtFdtBaseDTM> spDtm;
    // The interface is only probed here. A handler that does not offer it ends the call before the
    // response is parsed, and no error text is set.
    spPH->QueryInterface(IID_IxtFdtBaseDTM, reinterpret_cast<void**>(&spDtm));
    if (!XT_ASSERT(spDtm)) return E_NOINTERFACE;
    HRESULT hRes = LoadResponse(bsResponse, spDoc);
    if (FAILED(hRes)) {
        SetText(pbsErrorMsg, kLoadError);
        return hRes;
    }
    bool bCommError = false;
    SCommErrorInfo commError;
    hRes = TestOnCommError(spDoc, &bCommError, &commError);
    // A communication error is an answer, not a parsing failure: the text goes to the owner and
    // the HRESULT of the test is passed on as it is. The callers have already set *pvbSuccess to
    // VARIANT_FALSE, and that flag, not the HRESULT, tells that the connection step failed.
    if (bCommError) {
        SetCommErrorText(pbsErrorMsg, commError);
        return hRes;
    }
    *pbAnswered = false;
    return S_OK;
}

COrvelNexProtocol::COrvelNexProtocol() { SetProtocolId(BUSCAT_GatewayProtocol); }

COrvelNexProtocol::~COrvelNexProtocol() = default;

// Takes the module's position from the parameter handler and gives it out twice: as the XML
// document for the channel and as the packed record in pvData. Both come from the same connReq, so
// they cannot disagree.
HRESULT COrvelNexProtocol::BuildConnectRequest(VARIANT_BOOL* pvbSuccess, BSTR* pbsDoc, BSTR* pbsProtID,
                                               VARIANT* pvData) {
    XT_TRACE_FUNCTION("COrvelNexProtocol::BuildConnectRequest()");
    CComPtr<IxtFdtParameterHandler4> spPH = Handler();
    if (!XT_CHECK(spPH, "m_spPH")) return E_POINTER;
    if (!XT_ASSERT(pvbSuccess)) return E_INVALIDARG;
    *pvbSuccess = VARIANT_FALSE;
    if (!XT_ASSERT(pbsProtID)) return E_INVALIDARG;
    if (!XT_ASSERT(pvData)) return E_INVALIDARG;
    if (!XT_ASSERT(pbsDoc)) return E_INVALIDARG;
    CComVariant vExp, vSlot;
    HRESULT hRes = spPH->GetParameterValue(CComVariant(static_cast<int>(PAR_ID_Expansion)), &vExp);
    if (!XT_CHECK(SUCCEEDED(hRes), "m_spPH->GetParameterValue(CComVariant(PAR_ID_Expansion), &vExp)")) return hRes;
    hRes = spPH->GetParameterValue(CComVariant(static_cast<int>(PAR_ID_Slot)), &vSlot);
    if (!XT_CHECK(SUCCEEDED(hRes), "m_spPH->GetParameterValue(CComVariant(PAR_ID_Slot), &vSlot)")) return hRes;
    // bVal is read without conversion, so the type must be exactly VT_UI1. A slot of 3 stored as
    // VT_I4 is refused here, although its value would fit a byte.
    if (vExp.vt != VT_UI1 || vSlot.vt != VT_UI1) return E_UNEXPECTED;
    OrvelNexConnectRequestInfo connReq;
    connReq.m_byExpansion = vExp.bVal;
    connReq.m_bySlot = vSlot.bVal;
    // The results are collected in local objects, which free themselves on an early return.
    // Ownership passes to the caller through Detach only after the last step that can fail, so a
    // failed call hands out no half of the result.
    CComBSTR bsDoc;
    hRes = connReq.ExportRequestDocument(&bsDoc);
    if (!XT_CHECK(SUCCEEDED(hRes), kSucceededText)) return hRes;
    CComVariant vData;
    if (!XT_CHECK(connReq.ToVariant(&vData), "connReq.ToVariant(pvData)")) return E_UNEXPECTED;
    CComBSTR bsProtocolID = ProtocolId();
    *pbsDoc = bsDoc.Detach();
    vData.Detach(pvData);
    *pbsProtID = bsProtocolID.Detach();
    *pvbSuccess = VARIANT_TRUE;
    return S_OK;
}

// No parameter handler is needed here, as the connection is named by bsCommRef alone. The outputs
// follow the same pattern as in BuildConnectRequest: locals first, Detach at the end.
HRESULT COrvelNexProtocol::BuildDisconnectRequest(VARIANT_BOOL* pvbSuccess, BSTR* pbsDoc, BSTR bsCommRef,
                                                  VARIANT* pvData) {
    XT_TRACE_FUNCTION("COrvelNexProtocol::BuildDisconnectRequest()");
    if (!XT_ASSERT(pvbSuccess)) return E_INVALIDARG;
    *pvbSuccess = VARIANT_FALSE;
    if (!XT_ASSERT(pvData)) return E_INVALIDARG;
    if (!XT_ASSERT(pbsDoc)) return E_INVALIDARG;
    OrvelNexDisconnectRequestInfo disconReq;
    CComBSTR bsDoc;
    HRESULT hRes = disconReq.ExportRequestDocument(bsCommRef, &bsDoc);
    if (!XT_CHECK(SUCCEEDED(hRes), kSucceededText)) return hRes;
    // The export above takes the reference as an argument and does not store it. It must be set in
    // the record before ToVariant, or the packed data would lack the reference that the document
    // carries.
    disconReq.m_bsCommReference = bsCommRef;
    CComVariant vData;
    if (!XT_CHECK(disconReq.ToVariant(&vData), "disconReq.ToVariant(pvData)")) return E_UNEXPECTED;
    *pbsDoc = bsDoc.Detach();
    vData.Detach(pvData);
    *pvbSuccess = VARIANT_TRUE;
    return S_OK;
}

HRESULT COrvelNexProtocol::BuildTransactRequest(VARIANT vRequest, BSTR bsCommRef, BSTR* pbsFieldbusFrame) {
    XT_TRACE_FUNCTION("COrvelNexProtocol::BuildTransactRequest()");
    if (!XT_ASSERT(0 != pbsFieldbusFrame)) return E_INVALIDARG;
    OrvelNexTransactRequestInfo sRequest;
    if (!XT_CHECK(sRequest.FromVariant(vRequest), "sRequest.FromVariant(vRequest)")) return E_FAIL;
    // This must follow FromVariant: the reference of the current connection replaces whatever the
    // unpacked request held, while the request data stays. The export then writes both into the
    // frame.
    sRequest.m_bsCommReference = bsCommRef;
    return sRequest.ExportRequestDocument(pbsFieldbusFrame);
}

// The gateway protocol has no protocol parameters: the caller's text stays as it was.
HRESULT COrvelNexProtocol::GetProtocolParameters(VARIANT_BOOL* pvbSuccess, BSTR*) {
    XT_TRACE_FUNCTION("COrvelNexProtocol::GetProtocolParameters()");
    if (!XT_ASSERT(0 != pvbSuccess)) return E_INVALIDARG;
    *pvbSuccess = VARIANT_TRUE;
    return S_OK;
}

// The document pointer must not be null, but its content is not read or stored: any document is
// reported as accepted.
HRESULT COrvelNexProtocol::SetProtocolParameters(VARIANT_BOOL* pvbSuccess, IUnknown* pXmlDocUnk) {
    XT_TRACE_FUNCTION("COrvelNexProtocol::SetProtocolParameters()");
    if (!XT_ASSERT(0 != pXmlDocUnk)) return E_INVALIDARG;
    if (!XT_ASSERT(0 != pvbSuccess)) return E_INVALIDARG;
    *pvbSuccess = VARIANT_TRUE;
    return S_OK;
}

// The out parameters are set to their failure values one by one as they are checked, before the
// response is touched. *pbsCommRef receives its own copy of the reference only when the whole
// response could be read; later requests and responses are matched by it.
HRESULT COrvelNexProtocol::ProcessConnectResponse(BSTR bsResponse, BSTR* pbsCommRef, VARIANT_BOOL* pvbSuccess,
                                                  BSTR* pbsErrorMsg) {
    XT_TRACE_FUNCTION("COrvelNexProtocol::ProcessConnectResponse()");
    if (!XT_ASSERT(0 != pvbSuccess)) return E_INVALIDARG;
    *pvbSuccess = VARIANT_FALSE;
    if (!XT_ASSERT(0 != pbsCommRef)) return E_INVALIDARG;
    *pbsCommRef = nullptr;
    if (!XT_ASSERT(0 != pbsErrorMsg)) return E_INVALIDARG;
    *pbsErrorMsg = nullptr;
    CComPtr<IXMLDOMDocument2> spDoc;
    bool bAnswered = false;
    HRESULT hRes = OpenResponse(bsResponse, pbsErrorMsg, spDoc, &bAnswered);
    if (bAnswered) return hRes;
    OrvelNexConnectResponseInfo response;
    hRes = response.InitializeResponse(spDoc);
    if (!XT_CHECK(SUCCEEDED(hRes), kSucceededText)) {
        SetText(pbsErrorMsg, kInvalidConnectResponse);
        return hRes;
    }
    *pbsCommRef = response.m_bsCommReference.Copy();
    *pvbSuccess = VARIANT_TRUE;
    return S_OK;
}

HRESULT COrvelNexProtocol::ProcessDisconnectResponse(VARIANT, BSTR bsResponse, BSTR bsCommRef, VARIANT_BOOL* pvbSuccess,
                                                     BSTR* pbsErrorMsg) {
    XT_TRACE_FUNCTION("COrvelNexProtocol::ProcessDisconnectResponse()");
    if (!XT_ASSERT(0 != pvbSuccess)) return E_INVALIDARG;
    *pvbSuccess = VARIANT_FALSE;
    if (!XT_ASSERT(0 != pbsErrorMsg)) return E_INVALIDARG;
    *pbsErrorMsg = nullptr;
    CComPtr<IXMLDOMDocument2> spDoc;
    bool bAnswered = false;
    HRESULT hRes = OpenResponse(bsResponse, pbsErrorMsg, spDoc, &bAnswered);
    if (bAnswered) return hRes;
    OrvelNexDisconnectResponseInfo response;
    hRes = response.InitializeResponse(spDoc);
    if (!XT_CHECK(SUCCEEDED(hRes), kSucceededText)) {
        SetText(pbsErrorMsg, kInvalidDisconnectResponse);
        return hRes;
    }
    // A well-formed response for another connection returns S_OK with *pvbSuccess at VARIANT_FALSE
    // and an error text. For example, "A1" against an expected "A2" ends here, so a caller must
    // test the flag as well as the HRESULT.
    if (response.m_bsCommReference.View() != CComBSTR(bsCommRef).View()) {
        SetText(pbsErrorMsg, kReferenceMismatch);
        return S_OK;
    }
    *pvbSuccess = VARIANT_TRUE;
    return S_OK;
}

// Returns the result data of a transaction as a VT_BSTR. It loads the document itself instead of
// using OpenResponse, as it has no error text to fill and needs no parameter handler.
HRESULT COrvelNexProtocol::ProcessGenericTransactionResponse(VARIANT, BSTR bsResponse, BSTR bsCommRef,
                                                             VARIANT* pvReturnData) {
    XT_TRACE_FUNCTION("COrvelNexProtocol::ProcessGenericTransactionResponse()");
    if (!XT_ASSERT(0 != pvReturnData)) return E_INVALIDARG;
    CComPtr<IXMLDOMDocument2> spDoc;
    VARIANT_BOOL vbLoaded = VARIANT_FALSE;
    xml_LoadDocument(bsResponse, &spDoc, &vbLoaded);  // a text that does not parse fails the read below
    if (!XT_ASSERT(spDoc)) return E_POINTER;
    bool bCommError = false;
    SCommErrorInfo commError;
    TestOnCommError(spDoc, &bCommError, &commError);
    // A communication error is delivered as data: S_OK with the fixed text "comm error" in place
    // of the result. Callers can tell it from a real result only by this text, so changing it
    // changes the contract.
    if (bCommError) {
        VariantClear(pvReturnData);
        pvReturnData->vt = VT_BSTR;
        pvReturnData->bstrVal = SysAllocString(u"comm error");
        return S_OK;
    }
    OrvelNexTransactResponseInfo ncTransRsp;
    const HRESULT hRes = ncTransRsp.InitializeResponse(spDoc);
    if (!XT_CHECK(SUCCEEDED(hRes), "ncTransRsp.InitializeResponse(spDoc)")) return hRes;
    if (!XT_CHECK(ncTransRsp.m_bsCommReference.View() == CComBSTR(bsCommRef).View(),
                  "ncTransRsp.m_bsCommReference == bsCommRef"))
        return E_UNEXPECTED;
    // VariantClear releases what the caller's VARIANT held, so it must arrive initialised. It is
    // called only after the checks have passed; a failure return leaves the old content in place.
    VariantClear(pvReturnData);
    pvReturnData->vt = VT_BSTR;
    pvReturnData->bstrVal = ncTransRsp.m_bsResultData.Length() ? ncTransRsp.m_bsResultData.Copy() : SysAllocString(u"");
    return S_OK;
}

HRESULT COrvelNexProtocol::ProcessTransactionResponse(VARIANT vRequest, BSTR bsFieldbusFrame, BSTR bsCommRef, BOOL,
                                                      VARIANT* pvResult) {
    XT_TRACE_FUNCTION("COrvelNexProtocol::ProcessTransactionResponse()");
    LogAssertion(__FILE__, __LINE__, "!\"is this function needed?\"");
    if (!XT_CHECK(Handler(), "m_spPH")) return E_POINTER;
    OrvelNexTransactRequestInfo sRequest;
    // The request is unpacked only to test its form: sRequest is not read afterwards, but a
    // VARIANT that does not unpack ends the call before the frame is parsed.
    if (!XT_CHECK(sRequest.FromVariant(vRequest), "sRequest.FromVariant(vRequest)")) return E_UNEXPECTED;
    CComPtr<IXMLDOMDocument2> spDoc;
    VARIANT_BOOL vbRes = VARIANT_FALSE;
    HRESULT hRes = xml_LoadDocument(bsFieldbusFrame, &spDoc, &vbRes);
    if (!XT_CHECK(SUCCEEDED(hRes), "xml_LoadDocument(bsFieldbusFrame, &spDoc, &vbRes)")) return hRes;
    if (!XT_ASSERT(((VARIANT_BOOL)0) != vbRes)) return E_FAIL;
    OrvelNexTransactResponseInfo sRsp;
    hRes = sRsp.InitializeResponse(spDoc);
    if (!XT_CHECK(SUCCEEDED(hRes), "sRsp.InitializeResponse(spDoc)")) return hRes;
    // The reference is compared before any result is written, so data that belongs to another
    // connection never reaches pvResult.
    if (!XT_CHECK(sRsp.m_bsCommReference.View() == CComBSTR(bsCommRef).View(), "sRsp.m_bsCommReference == bsCommRef"))
        return E_FAIL;
    // The result is optional here. With a null pvResult the call only verifies that the frame is a
    // readable response for this connection.
    if (pvResult) {
        VariantClear(pvResult);
        pvResult->vt = VT_BSTR;
        pvResult->bstrVal = sRsp.m_bsResultData.Length() ? sRsp.m_bsResultData.Copy() : SysAllocString(u"");
    }
    return S_OK;
}
