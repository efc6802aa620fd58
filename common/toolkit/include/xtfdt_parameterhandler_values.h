// The parameter handler's changes of values, value caches, status words and the data-set state,
// each followed by its notifications. Included at the end of xtfdt_parameterhandlerimpl.h.
#pragma once

#include <string>

#include "platform/codepage.h"
#include "xtfdt_defines.h"
#include "xtfdt_parameterhandlerimpl.h"

// The kinds of relation entries a change runs: "update(" (0x1) and "relation(" (0x2).
namespace xt::param {
inline constexpr DWORD kAllRelations = 0x3;
}  // namespace xt::param

template <class T, const CLSID* pclsid>
HRESULT CxtFDT_ParameterHandlerImpl<T, pclsid>::FireAddressedMessage(DWORD dwMsgId, DWORD dwParID,
                                                                    const VARIANT& vMsg) {
    CComPtr<IxtFdtActiveXContainer> container = OwnerInterface<IxtFdtActiveXContainer>();
    if (!container) return S_OK;
    CComVariant vData;
    HRESULT hRes = PackAddressedMsgDoc(CComVariant(dwParID), vMsg, &vData);
    if (FAILED(hRes)) return hRes;
    hRes = container->FireActiveXMessage(CComVariant(dwMsgId), vData);
    return FAILED(hRes) ? hRes : S_OK;
}

template <class T, const CLSID* pclsid>
HRESULT CxtFDT_ParameterHandlerImpl<T, pclsid>::SetParameterValueBase(DWORD dwParID, VARIANT vValue,
                                                                     BOOL bUserChange) {
    XT_TRACE_FUNCTION("CxtFDT_ParameterHandlerImpl::SetParameterValueBase()");
    using xt::fdt::kSucceededText;
    if (!XT_ASSERT(dwParID != 0xFFFFFFFF)) return E_INVALIDARG;
    ParInfo sParInfo;
    constexpr DWORD dwMask = eMaskMode | eMaskName | eMaskDataType | eMaskValue | eMaskPersistent | eMaskStatus;
    if (const HRESULT hr = GetParamAttributes(dwParID, dwMask, &sParInfo); FAILED(hr)) return hr;
    CComVariant vCopy;
    HRESULT hRes = xt::param::ValueAsType(vValue, sParInfo.m_vtDataType, &vCopy);
    if (FAILED(hRes)) return hRes;

    // An unchanged value is only shown again, so a user interface drops an edit it undid.
    if (IsVariantEqual(vCopy, sParInfo.m_vValue)) return FireAddressedMessage(AXMSG_PARAM_CHANGED, dwParID, vCopy);

    const std::string name =
        xt::Utf16ToAnsi(std::u16string_view(sParInfo.m_bsName.m_str ? sParInfo.m_bsName.m_str : u"",
                                            SysStringLen(sParInfo.m_bsName)));
    Owner()->SendVariableEvent(sParInfo.m_bsName.m_str ? name.c_str() : nullptr, sParInfo.m_vValue, vCopy, nullptr);
    hRes = sParInfo.m_vValue.Copy(&vCopy);
    if (!XT_CHECK(SUCCEEDED(hRes), "VariantCopy(&sParInfo.m_vValue, &vCopy)")) return hRes;

    // From here on the change is made: a failing step is logged and the next one runs.
    const bool bPersistent = sParInfo.m_bPersistent != FALSE;
    if (bPersistent) Owner()->SetDelaySaveRequest(TRUE);  // one save request for the change and all it causes
    hRes = InvokeParamActionMethod(dwParID, eActionBeforeChange);  // still sees the old value
    XT_CHECK(SUCCEEDED(hRes), kSucceededText);
    hRes = ParCollSetParamAttributes(dwParID, eMaskValue, sParInfo);
    XT_CHECK(SUCCEEDED(hRes), kSucceededText);
    if (sParInfo.m_dwMode == PARMODE_DEVICE) SetDataSetState(DSS_VALIDMODIFIED);
    if (!m_bUploadActive) {
        hRes = InvokeParamActionMethod(dwParID, eActionAfterChange);
        XT_CHECK(SUCCEEDED(hRes), kSucceededText);
    }
    if (CComPtr<IxtFdtActiveXContainer> container = OwnerInterface<IxtFdtActiveXContainer>()) {
        CComVariant vData;
        hRes = PackAddressedMsgDoc(CComVariant(dwParID), vCopy, &vData);
        XT_CHECK(SUCCEEDED(hRes), kSucceededText);  // the user interfaces still hear of a change
        hRes = container->FireActiveXMessage(CComVariant(AXMSG_PARAM_CHANGED), vData);
        XT_CHECK(SUCCEEDED(hRes), kSucceededText);
    }
    if (bUserChange) {
        // The status is read again: an action method or a user interface may have changed it
        // while the change ran, and that change is kept.
        ParInfo sStatus;
        hRes = GetParamAttributes(dwParID, eMaskStatus, &sStatus);
        if (XT_CHECK(SUCCEEDED(hRes), kSucceededText)) {
            sStatus.m_dwStatus |= PS_USERCHANGED;
            hRes = ParCollSetParamAttributes(dwParID, eMaskStatus, sStatus);
            XT_CHECK(SUCCEEDED(hRes), kSucceededText);
        }
        if (bPersistent) Owner()->SetStorageState(1);
    }
    if (bPersistent) Owner()->SetDelaySaveRequest(FALSE);  // a save request held back meanwhile goes out now
    hRes = PerformRelationActions(dwParID, xt::param::kAllRelations);
    return FAILED(hRes) ? hRes : S_OK;
}

template <class T, const CLSID* pclsid>
HRESULT CxtFDT_ParameterHandlerImpl<T, pclsid>::SetParameterValueCache(DWORD dwParID, VARIANT vValue) {
    XT_TRACE_FUNCTION("CxtFDT_ParameterHandlerImpl::SetParameterValueCache()");
    if (!XT_ASSERT(dwParID != 0xFFFFFFFF)) return E_INVALIDARG;
    ParInfo sParInfo;
    if (const HRESULT hr = GetParamAttributes(dwParID, eMaskDataType, &sParInfo); FAILED(hr)) return hr;
    CComVariant vCopy;
    HRESULT hRes = xt::param::ValueAsType(vValue, sParInfo.m_vtDataType, &vCopy);
    if (SUCCEEDED(hRes)) hRes = sParInfo.m_vValueCache.Copy(&vCopy);
    if (SUCCEEDED(hRes)) hRes = ParCollSetParamAttributes(dwParID, eMaskValueCache, sParInfo);
    // Every answer of the device is shown and re-evaluated, equal to the last one or not.
    if (SUCCEEDED(hRes)) hRes = FireAddressedMessage(AXMSG_ONLINE_PARAM_CHANGED, dwParID, vCopy);
    if (SUCCEEDED(hRes)) hRes = PerformRelationActions(dwParID, xt::param::kAllRelations);
    return FAILED(hRes) ? hRes : S_OK;
}

template <class T, const CLSID* pclsid>
HRESULT CxtFDT_ParameterHandlerImpl<T, pclsid>::SetParameterStatus(DWORD dwParID, DWORD dwStatus) {
    XT_TRACE_FUNCTION("CxtFDT_ParameterHandlerImpl::SetParameterStatus()");
    if (!XT_ASSERT(dwParID != 0xFFFFFFFF)) return E_INVALIDARG;
    ParInfo sParInfo;
    sParInfo.m_dwStatus = dwStatus;
    if (const HRESULT hr = ParCollSetParamAttributes(dwParID, eMaskStatus, sParInfo); FAILED(hr)) return hr;
    return FireAddressedMessage(AXMSG_PARAM_STATUS, dwParID, CComVariant());
}

template <class T, const CLSID* pclsid>
HRESULT CxtFDT_ParameterHandlerImpl<T, pclsid>::SetDataSetState(DWORD eDataSetState) {
    XT_TRACE_FUNCTION("CxtFDT_ParameterHandlerImpl::SetDataSetState()");
    m_eDataSetState = eDataSetState;
    // This one message has always carried its id as a signed number; the user interfaces
    // change every id to VT_UI4 before they compare it, so both forms reach them.
    if (CComPtr<IxtFdtActiveXContainer> container = OwnerInterface<IxtFdtActiveXContainer>())
        container->FireActiveXMessage(CComVariant(static_cast<int>(AXMSG_DATASET_STATE)),
                                      CComVariant(static_cast<USHORT>(eDataSetState)));
    return S_OK;
}

template <class T, const CLSID* pclsid>
HRESULT CxtFDT_ParameterHandlerImpl<T, pclsid>::GetDataSetState(DWORD* peDataSetState) {
    if (!XT_ASSERT(peDataSetState != 0)) return E_INVALIDARG;
    *peDataSetState = m_eDataSetState;
    return S_OK;
}
