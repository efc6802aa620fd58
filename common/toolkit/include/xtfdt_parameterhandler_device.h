// The parameter handler's action methods around changes and device access. Included
// at the end of xtfdt_parameterhandlerimpl.h.
#pragma once

#include "xtfdt_parameterhandlerimpl.h"

template <class T, const CLSID* pclsid>
HRESULT CxtFDT_ParameterHandlerImpl<T, pclsid>::InvokeParamActionMethod(DWORD dwParID, DWORD dwActionType) {
    XT_TRACE_FUNCTION("CxtFDT_ParameterHandlerImpl::InvokeParamActionMethod()");
    if (dwActionType != eActionBeforeChange && dwActionType != eActionAfterChange) return E_NOTIMPL;
    CComPtr<IxtFdtParameterHandler4> spHandler = OwnerInterface<IxtFdtParameterHandler4>();
    if (!spHandler) return E_POINTER;
    // The action's own status: changes run no conditional-access action.
    return InvokeActionMethod(dwParID, dwActionType, spHandler.p);
}
