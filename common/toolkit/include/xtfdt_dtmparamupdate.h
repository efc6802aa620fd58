// The DTM base's entry to the cyclic parameter update of its DTM thread: a changed entry of the
// table of cyclically read parameters goes to the thread as a packed record. Included at the end
// of xtfdt_basedtmimpl.h.
#pragma once

#include "xtfdt_basedtmimpl.h"

template <class T, const CLSID* pClsid, const CLSID* pThreadClsid>
HRESULT CxtFDT_BaseDTMImpl<T, pClsid, pThreadClsid>::SendParamUpdateInfo(DWORD dwThreadMessage,
                                                                        const SParamUpdateInfo& pui) {
    SParamUpdateInfo record(pui);  // packing needs a record of its own
    CComVariant vParamUpdateInfo;
    if (!XT_CHECK(record.ToVariant(&vParamUpdateInfo), "pui.ToVariant(&vParamUpdateInfo)")) return E_FAIL;
    const HRESULT hRes = SendThreadEvent(dwThreadMessage, vParamUpdateInfo);
    if (!XT_CHECK(SUCCEEDED(hRes), "SendThreadEvent(dwThreadMessage, vParamUpdateInfo)")) return hRes;
    return S_OK;
}
