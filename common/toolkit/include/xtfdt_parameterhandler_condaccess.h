// The parameter handler's conditional-access actions: entries that run an action of the object's
// own before or after a device transfer of the parameters of a list of its parameter-list part.
// An object without that part runs none. Included at the end of xtfdt_parameterhandlerimpl.h.
#pragma once

#include <algorithm>
#include <functional>

#include "xtfdt_functions_array.h"
#include "xtfdt_parameterhandlerimpl.h"

namespace xt::param {
// Whether an entry of direction kind dwDirection and phase dwPhase fits an action code: a code
// with the read bit (or the both bit) needs an entry for reading or both, one with the write bit
// (or the both bit) an entry for writing or both; each phase bit of the code needs exactly that
// phase.
inline bool CondAccEntryFits(DWORD dwDirection, DWORD dwPhase, DWORD dwActionCode) {
    const bool bReads = dwDirection == CONDACC_READ || dwDirection == CONDACC_READWRITE;
    const bool bWrites = dwDirection == CONDACC_WRITE || dwDirection == CONDACC_READWRITE;
    if ((dwActionCode & (CONDACC_READ | CONDACC_READWRITE)) && !bReads) return false;
    if ((dwActionCode & (CONDACC_WRITE | CONDACC_READWRITE)) && !bWrites) return false;
    for (DWORD dwBit : {CONDACC_PHASE8, CONDACC_BEFORE, CONDACC_AFTERSUCCESS, CONDACC_AFTERFAILURE})
        if ((dwActionCode & dwBit) && dwPhase != dwBit) return false;
    return true;
}

// A VARIANT as a 32-bit number; 0 when it is none.
inline DWORD VariantAsNumber(const VARIANT& v) {
    CComVariant vNumber;
    return SUCCEEDED(::VariantChangeType(&vNumber, &v, 0, VT_UI4)) ? vNumber.ulVal : 0;
}

// Calls fn with each element of a VARIANT array (empty: none) until fn answers false; the
// failure of reading the array.
inline HRESULT ForEachArrayElement(const VARIANT& vArray, const std::function<bool(const VARIANT&)>& fn) {
    DWORD dwCount = 0;
    LONG lLBound = 0;
    HRESULT hRes = GetVariantArrayBounds(&dwCount, &lLBound, vArray);
    if (FAILED(hRes)) return hRes;
    for (DWORD i = 0; i < dwCount; ++i) {
        CComVariant vElement;
        hRes = GetVariantFromSafeArray(&vElement, lLBound + static_cast<LONG>(i), vArray);
        if (FAILED(hRes)) return hRes;
        if (!fn(vElement)) break;
    }
    return S_OK;
}
}  // namespace xt::param

template <class T, const CLSID* pclsid>
HRESULT CxtFDT_ParameterHandlerImpl<T, pclsid>::InvokeCondAccActionMethod(VARIANT vParID, DWORD dwActionCode) {
    XT_TRACE_FUNCTION("CxtFDT_ParameterHandlerImpl::InvokeCondAccActionMethod()");
    CComPtr<IxtFdtParameterHandler4> spParamHandler4 = OwnerInterface<IxtFdtParameterHandler4>();
    if (!XT_CHECK(spParamHandler4, "spParamHandler4 != 0")) return E_POINTER;
    CComPtr<IxtFdtCommunicationClient4> spCommClient = OwnerInterface<IxtFdtCommunicationClient4>();
    if (!XT_CHECK(spCommClient, "spCommClient != 0")) return E_POINTER;
    SxtFDT_CondAccAction sInfo;
    const HRESULT hRes = GetParActionInfo(vParID, dwActionCode, &sInfo);
    if (sInfo.m_pfnAction) return sInfo.m_pfnAction(spParamHandler4, spCommClient, vParID);
    return hRes;
}

template <class T, const CLSID* pclsid>
HRESULT CxtFDT_ParameterHandlerImpl<T, pclsid>::GetParActionInfo(VARIANT vParID, DWORD dwActionCode,
                                                                SxtFDT_CondAccAction* pResult) {
    XT_TRACE_FUNCTION("CxtFDT_ParameterHandlerImpl::GetParActionInfo()");
    CComPtr<ParameterListInterface> spParamList = OwnerInterface<ParameterListInterface>();
    if (!spParamList) return S_FALSE;
    if (!XT_CHECK(pResult != 0, "pResult != 0")) return E_POINTER;
    pResult->m_pfnAction = nullptr;
    const DWORD dwParID = xt::param::VariantAsNumber(vParID);
    for (const std::unique_ptr<SxtFDT_CondAccAction>& entry : m_CondAccActions) {
        if (!xt::param::CondAccEntryFits(xt::param::VariantAsNumber(entry->m_vDirection),
                                         xt::param::VariantAsNumber(entry->m_vPhase), dwActionCode))
            continue;
        CComVariant vListIds;
        VARIANT_BOOL vbSuccess = VARIANT_FALSE;
        HRESULT hRes = spParamList->GetListIDs(m_vActionContext, &vListIds, &vbSuccess);
        if (FAILED(hRes)) return hRes;
        bool bFound = false;
        HRESULT hrList = S_OK;
        hRes = xt::param::ForEachArrayElement(vListIds, [&](const VARIANT& vListId) {
            if (!IsVariantEqual(vListId, entry->m_vListId)) return true;
            CComVariant vParIds;
            VARIANT_BOOL vbListed = VARIANT_FALSE;
            hrList = spParamList->GetParamIDs(vListId, &vParIds, &vbListed);
            if (FAILED(hrList)) return false;
            hrList = xt::param::ForEachArrayElement(vParIds, [&](const VARIANT& vListed) {
                bFound = xt::param::VariantAsNumber(vListed) == dwParID;
                return !bFound;
            });
            return SUCCEEDED(hrList) && !bFound;
        });
        if (FAILED(hRes)) return hRes;
        if (FAILED(hrList)) return hrList;
        if (bFound) {
            pResult->m_vDirection = entry->m_vDirection;
            pResult->m_vPhase = entry->m_vPhase;
            pResult->m_vListId = entry->m_vListId;
            pResult->m_vData = entry->m_vData;
            pResult->m_pfnAction = entry->m_pfnAction;
            return S_OK;
        }
    }
    return S_FALSE;
}

template <class T, const CLSID* pclsid>
HRESULT CxtFDT_ParameterHandlerImpl<T, pclsid>::InvokeCondAccActionMethodForParamList(VARIANT vListId,
                                                                                     DWORD dwActionCode) {
    XT_TRACE_FUNCTION("CxtFDT_ParameterHandlerImpl::InvokeCondAccActionMethodForParamList()");
    CComPtr<ParameterListInterface> spParamList = OwnerInterface<ParameterListInterface>();
    if (!XT_CHECK(spParamList, "spParamList")) return E_NOINTERFACE;
    CComPtr<IxtFdtParameterHandler4> spParamHandler4 = OwnerInterface<IxtFdtParameterHandler4>();
    if (!XT_CHECK(spParamHandler4, "spParamHandler4 != 0")) return E_POINTER;
    CComPtr<IxtFdtCommunicationClient4> spCommClient = OwnerInterface<IxtFdtCommunicationClient4>();
    if (!XT_CHECK(spCommClient, "spCommClient != 0")) return E_POINTER;
    CComVariant vParIds;
    VARIANT_BOOL vbSuccess = VARIANT_FALSE;
    HRESULT hRes = spParamList->GetParamIDs(vListId, &vParIds, &vbSuccess);
    if (FAILED(hRes)) return hRes;
    // Each distinct action runs at most once for the list, however many of its parameters fit.
    std::vector<SxtFDT_CondAccAction::Action> vecDone;
    HRESULT hrLast = S_OK;
    hRes = xt::param::ForEachArrayElement(vParIds, [&](const VARIANT& vParID) {
        SxtFDT_CondAccAction sInfo;
        hrLast = GetParActionInfo(vParID, dwActionCode, &sInfo);
        if (!sInfo.m_pfnAction || std::find(vecDone.begin(), vecDone.end(), sInfo.m_pfnAction) != vecDone.end())
            return true;
        hrLast = sInfo.m_pfnAction(spParamHandler4, spCommClient, sInfo.m_vListId);
        if (SUCCEEDED(hrLast)) vecDone.push_back(sInfo.m_pfnAction);
        return true;
    });
    return FAILED(hRes) ? hRes : hrLast;
}
