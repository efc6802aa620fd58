// The connection object's records that need no template: kind tests, packing under a kind, and
// the queued service request.
#include "xtfdt_baseconnection_records.h"

#include <string_view>

#include "platform/safearray.h"
#include "xtfdt_defines.h"

namespace {
// Element 0 of a VT_ARRAY | VT_VARIANT; the read's failure when there is none.
HRESULT KindElement(const VARIANT& vData, CComVariant& vKind) {
    if (!XT_CHECK(0 != vData.parray, "0 != psa")) return E_POINTER;
    LONG index = 0;
    // SafeArrayGetElement hands out a copy, which vKind owns and frees; the array keeps its own
    // element.
    const HRESULT hRes = SafeArrayGetElement(vData.parray, &index, &vKind);
    XT_CHECK(SUCCEEDED(hRes), "SafeArrayGetElement(psa, &lIndex, &vGuid)");
    return hRes;
}

bool IsKindText(const CComVariant& vKind, LPCOLESTR kindText) {
    // The type is tested first because bstrVal is meaningful only for VT_BSTR. A null BSTR counts
    // as empty text; kindText itself must not be null.
    return vKind.vt == VT_BSTR &&
           std::u16string_view(vKind.bstrVal ? vKind.bstrVal : u"", SysStringLen(vKind.bstrVal)) == kindText;
}
}  // namespace

namespace xt::connection {

// A plain yes or no: data of another type, a null array or an unreadable first element all give
// false, not an error. The type must match exactly, so a VT_BYREF array does not count.
bool IsRequestDataOfKind(const VARIANT& vData, LPCOLESTR kindText) {
    if (vData.vt != (VT_ARRAY | VT_VARIANT)) return false;
    CComVariant vKind;
    if (FAILED(KindElement(vData, vKind))) return false;
    return IsKindText(vKind, kindText);
}

// Element 0 takes the kind text and element 1 the request, the layout that UnpackKindRequestData
// reads back. On failure *pvPacked keeps its old content. It must be an initialised VARIANT, since
// it is cleared before it is filled.
HRESULT PackKindRequestData(LPCOLESTR kindText, VARIANT* pvPacked, const VARIANT& vRequest) {
    if (!XT_ASSERT(0 != pvPacked)) return E_INVALIDARG;
    // Three elements are created and two are filled; element 2 stays VT_EMPTY.
    SAFEARRAY* psa = SafeArrayCreateVector(VT_VARIANT, 0, 3);
    if (!XT_ASSERT(0 != psa)) return E_OUTOFMEMORY;
    CComVariant vKind(kindText);
    LONG index = 0;
    HRESULT hRes = SafeArrayPutElement(psa, &index, &vKind);
    if (SUCCEEDED(hRes)) {
        index = 1;
        hRes = SafeArrayPutElement(psa, &index, const_cast<VARIANT*>(&vRequest));
    }
    if (FAILED(hRes)) {
        SafeArrayDestroy(psa);
        return hRes;
    }
    // Cleared only after the request has been copied into the array, so vRequest may be the same
    // VARIANT as pvPacked. From here on *pvPacked owns the array.
    VariantClear(pvPacked);
    pvPacked->vt = VT_ARRAY | VT_VARIANT;
    pvPacked->parray = psa;
    return S_OK;
}

// Checks the kind before touching the request, so data packed under another kind gives
// E_INVALIDARG and leaves *pvRequestData as it was.
HRESULT UnpackKindRequestData(LPCOLESTR kindText, const VARIANT& vData, VARIANT* pvRequestData) {
    if (!XT_ASSERT(0 != pvRequestData)) return E_INVALIDARG;
    if (!XT_CHECK((VT_ARRAY | VT_VARIANT) == vData.vt, "(VT_ARRAY | VT_VARIANT) == ((&vData)->vt)"))
        return E_INVALIDARG;
    CComVariant vKind;
    const HRESULT hRes = KindElement(vData, vKind);
    if (FAILED(hRes)) return hRes;
    if (!IsKindText(vKind, kindText)) return E_INVALIDARG;
    LONG index = 1;
    CComVariant vRequest;
    if (const HRESULT hr = SafeArrayGetElement(vData.parray, &index, &vRequest); FAILED(hr)) return hr;
    // Moves the element's copy to the caller without copying it a second time.
    return vRequest.Detach(pvRequestData);
}

}  // namespace xt::connection

// The caller owns the returned string. False also covers a stored document whose copy is null.
bool STransactionInfoServiceRequest::GetTransactionDoc(BSTR* pbsTransDoc) {
    if (!XT_CHECK(0 != pbsTransDoc, "pbsTransDoc")) return false;
    *pbsTransDoc = m_bsTransactionDoc.Copy();
    return *pbsTransDoc != nullptr;
}

// The return value tells whether a callback was notified, not whether the protocol could process
// the response. Processing comes first and runs even without an entry to notify.
bool STransactionInfoServiceRequest::ProcessResponse(CxtFDT_BaseProtocolImpl* pProtocol, BSTR bsResponse,
                                                     BSTR bsCommRef, SAdviseEntry* pEntry) {
    if (!XT_ASSERT(0 != pProtocol)) return false;
    CComVariant vResult;
    const HRESULT hRes = pProtocol->ProcessGenericTransactionResponse(m_vPackedData, bsResponse, bsCommRef, &vResult);
    XT_CHECK(SUCCEEDED(hRes), xt::fdt::kSucceededText);
    if (!pEntry || !pEntry->m_spCallBack) return false;
    pEntry->m_spCallBack->OnServiceResponse(m_bsRequestID, m_vContext, vResult);
    return true;
}
