// The addressed message data of the parameter handler's user-interface messages.
#include "xtfdt_paramexchange.h"

#include "platform/ccomvariant.h"
#include "platform/safearray.h"
#include "xtfdt_defines.h"
#include "xtfdt_tracelog.h"

namespace xt::param {
namespace {
// Stores a copy of `value` at `lIndex`, through a scratch copy as the array takes its own.
HRESULT PutCopy(SAFEARRAY* psa, LONG lIndex, const VARIANT& value, const char* copyText) {
    CComVariant vCopy;
    HRESULT hRes = vCopy.Copy(&value);
    if (!XT_CHECK(SUCCEEDED(hRes), copyText)) return hRes;
    hRes = SafeArrayPutElement(psa, &lIndex, &vCopy);
    XT_CHECK(SUCCEEDED(hRes), "SafeArrayPutElement(psa, &lIndex, &vCopy)");
    return hRes;
}
}  // namespace

HRESULT PackAddressedMsgDoc(const VARIANT& vAddress, const VARIANT& vMsg, VARIANT* pvOut) {
    XT_TRACE_FUNCTION("CxtFDT_ParameterHandlerImpl::PackAddressedMsgDoc()");
    if (!XT_ASSERT(pvOut != 0)) return E_POINTER;
    SAFEARRAY* psa = SafeArrayCreateVector(VT_VARIANT, 0, 2);
    if (!XT_ASSERT(psa != 0)) return E_OUTOFMEMORY;
    HRESULT hRes = PutCopy(psa, 0, vAddress, "VariantCopy(&vCopy, &vAddress)");
    if (SUCCEEDED(hRes)) hRes = PutCopy(psa, 1, vMsg, "VariantCopy(&vCopy, &vMsg)");
    if (FAILED(hRes)) {
        SafeArrayDestroy(psa);
        return hRes;
    }
    VariantInit(pvOut);
    pvOut->vt = VT_ARRAY | VT_VARIANT;
    pvOut->parray = psa;
    return S_OK;
}
}  // namespace xt::param
