// The parameter handler's device access: single reads and writes through the object's
// communication clients, the device's answers, the action methods that frame each access, the
// emptying of the value caches and the parameters one transfer moves. Included at the end of
// xtfdt_parameterhandlerimpl.h.
#pragma once

#include "platform/safearray.h"
#include "xtfdt_containedparams.h"
#include "xtfdt_parameterhandlerimpl.h"

namespace xt::param {
// The conditional-access code that follows an action method of type 1 to 4; 0 for the types
// around value changes, which run none.
inline DWORD CondAccCodeOfAction(DWORD dwActionType) {
    // The second hex digit follows the direction, 5 for reads and 6 for writes, and the first the
    // moment, 1 before and 2 after the transfer. CondAccEntryFits tests these codes bit by bit, so
    // they must stay in step with the CONDACC_ constants.
    switch (dwActionType) {
        case eActionBeforeRead: return 0x15;
        case eActionAfterRead: return 0x25;
        case eActionBeforeWrite: return 0x16;
        case eActionAfterWrite: return 0x26;
        default: return 0;
    }
}
}  // namespace xt::param

// Common start of the single reads and writes: resolves the number, presets the answer to
// VARIANT_FALSE and fetches what the caller needs to choose its path. When it fails, the caller
// returns the status at once and no action or request has run.
template <class T, const CLSID* pclsid>
HRESULT CxtFDT_ParameterHandlerImpl<T, pclsid>::StartDeviceAccess(VARIANT vParID, VARIANT_BOOL* pvbSuccess,
                                                                 DWORD* pdwParID, ParInfo* psParInfo) {
    if (const HRESULT hr = xt::param::ParIdFromVariant(vParID, pdwParID); FAILED(hr)) return hr;
    if (!XT_CHECK(pvbSuccess != 0, "pvbSuccess != 0")) return E_INVALIDARG;
    // The all-ones number is refused here, before the record is looked up.
    if (!XT_CHECK(*pdwParID != 0xFFFFFFFF, "dwParID != 0xFFFFFFFF")) return E_INVALIDARG;
    *pvbSuccess = VARIANT_FALSE;
    // Only mode and status are asked for, so callers must not rely on other members of the record,
    // such as its value or type.
    return GetParamAttributes(*pdwParID, eMaskMode | eMaskStatus, psParInfo);
}

// An owner without the base DTM interface, a failing state query and any state other than dsONLINE
// all count as offline, which sends a write to the local data set instead of the device.
template <class T, const CLSID* pclsid>
bool CxtFDT_ParameterHandlerImpl<T, pclsid>::OwnerIsOnline() {
    CComPtr<IxtFdtBaseDTM> spBaseDtm = OwnerInterface<IxtFdtBaseDTM>();
    EDtmState eState = dsNOTHING;
    return spBaseDtm && SUCCEEDED(spBaseDtm->GetDTMState(&eState)) && eState == dsONLINE;
}

// Stores a value without touching the device and marks whether it now differs from the device's.
// bDeviceDiff true sets PS_DEVICEDIFF, false removes it; the other status bits are kept.
template <class T, const CLSID* pclsid>
HRESULT CxtFDT_ParameterHandlerImpl<T, pclsid>::StoreValueLocally(DWORD dwParID, const VARIANT& vValue,
                                                                 bool bDeviceDiff) {
    VARIANT_BOOL vbSucc = VARIANT_FALSE;
    HRESULT hRes = SetValidateParameter(CComVariant(dwParID, VT_UI4), vValue, &vbSucc);
    if (FAILED(hRes)) return hRes;
    // A refused value may come back as a success status with the flag unset. It has to become a
    // failure here, otherwise the callers would report the write as done.
    if (!XT_CHECK(vbSucc == VARIANT_TRUE, "vbSucc == ((VARIANT_BOOL)-1)")) return E_FAIL;
    // The status is read after the value is stored, so bits that storing has changed are carried
    // over and not overwritten with an older word.
    ParInfo sStatus;
    hRes = GetParamAttributes(dwParID, eMaskStatus, &sStatus);
    if (FAILED(hRes)) return hRes;
    const DWORD dwStatus = bDeviceDiff ? (sStatus.m_dwStatus | PS_DEVICEDIFF) : (sStatus.m_dwStatus & ~PS_DEVICEDIFF);
    return SetParameterStatus(dwParID, dwStatus);
}

// Starts a read and returns without waiting for the value. The caller has to look at both results:
// the status tells whether the call worked, *pvbSuccess whether the client accepted the request.
template <class T, const CLSID* pclsid>
HRESULT CxtFDT_ParameterHandlerImpl<T, pclsid>::ReadDeviceParameter(VARIANT vParID, VARIANT_BOOL* pvbSuccess) {
    XT_TRACE_FUNCTION("CxtFDT_ParameterHandlerImpl::ReadDeviceParameter()");
    DWORD dwParID = PARID_NONE;
    ParInfo sParInfo;
    if (const HRESULT hr = StartDeviceAccess(vParID, pvbSuccess, &dwParID, &sParInfo); FAILED(hr)) return hr;
    // A parameter that is not readable from the device is no error: the call returns S_OK with
    // *pvbSuccess still VARIANT_FALSE, and neither an action nor a request runs.
    if (sParInfo.m_dwMode != PARMODE_DEVICE || !(sParInfo.m_dwStatus & PS_DEVICEREAD)) return S_OK;
    CComPtr<IxtFdtCommunicationClient4> spCommClient = OwnerInterface<IxtFdtCommunicationClient4>();
    if (!XT_CHECK(spCommClient, "spCommClient")) return E_FAIL;
    // The action runs before the request is sent and can stop it with a failure status. S_FALSE,
    // the answer when there is no action, is not a failure and lets the read go on.
    if (const HRESULT hr = InvokeParamActionMethod(dwParID, eActionBeforeRead); FAILED(hr)) return hr;
    // The client refuses when it cannot send; the answer comes through OnDevParResponse.
    return spCommClient->SendReadRequest(CComVariant(dwParID, VT_UI4), pvbSuccess);
}

// Sends the value to the device when the parameter is device-writable and the owner is online; in
// every other case it is stored locally. A parameter that is not device-writable is thus stored
// locally even while online, with PS_DEVICEDIFF cleared.
template <class T, const CLSID* pclsid>
HRESULT CxtFDT_ParameterHandlerImpl<T, pclsid>::WriteDeviceParameter(VARIANT vParID, VARIANT vValue,
                                                                    VARIANT_BOOL* pvbSuccess) {
    XT_TRACE_FUNCTION("CxtFDT_ParameterHandlerImpl::WriteDeviceParameter()");
    DWORD dwParID = PARID_NONE;
    ParInfo sParInfo;
    if (const HRESULT hr = StartDeviceAccess(vParID, pvbSuccess, &dwParID, &sParInfo); FAILED(hr)) return hr;
    const bool bDeviceWritable = sParInfo.m_dwMode == PARMODE_DEVICE && (sParInfo.m_dwStatus & PS_DEVICEWRITE);
    if (bDeviceWritable && OwnerIsOnline()) {
        CComPtr<IxtFdtCommunicationClient4> spCommClient = OwnerInterface<IxtFdtCommunicationClient4>();
        if (!XT_CHECK(spCommClient, "spCommClient")) return E_FAIL;
        // The client's own answer: a write it did not send is not reported as done.
        return spCommClient->SendWriteRequest(CComVariant(dwParID, VT_UI4), vValue, pvbSuccess);
    }
    // Offline a device-writable value waits in the data set until the next download.
    if (const HRESULT hr = StoreValueLocally(dwParID, vValue, bDeviceWritable); FAILED(hr)) return hr;
    *pvbSuccess = VARIANT_TRUE;
    return S_OK;
}

// Reads through the synchronous client, so both action methods can frame the transfer within this
// one call.
template <class T, const CLSID* pclsid>
HRESULT CxtFDT_ParameterHandlerImpl<T, pclsid>::BlockingReadDeviceParameter(VARIANT vParID,
                                                                           VARIANT_BOOL* pvbSuccess) {
    XT_TRACE_FUNCTION("CxtFDT_ParameterHandlerImpl::BlockingReadDeviceParameter()");
    DWORD dwParID = PARID_NONE;
    ParInfo sParInfo;
    if (const HRESULT hr = StartDeviceAccess(vParID, pvbSuccess, &dwParID, &sParInfo); FAILED(hr)) return hr;
    if (sParInfo.m_dwMode != PARMODE_DEVICE || !(sParInfo.m_dwStatus & PS_DEVICEREAD)) return S_OK;
    CComPtr<IxtFdtSyncCommunicationClient> spSyncCommClient = OwnerInterface<IxtFdtSyncCommunicationClient>();
    if (!XT_CHECK(spSyncCommClient, "(((HRESULT)(hRes)) >= 0) && spSyncCommClient.p != 0")) return E_FAIL;
    if (const HRESULT hr = InvokeParamActionMethod(dwParID, eActionBeforeRead); FAILED(hr)) return hr;
    const HRESULT hRes = spSyncCommClient->SendBlockingReadRequest(CComVariant(dwParID, VT_UI4), pvbSuccess);
    // A failed request skips the after-read action. The test looks at the status alone: a success
    // status with *pvbSuccess VARIANT_FALSE still runs the action.
    if (FAILED(hRes)) return hRes;
    if (const HRESULT hr = InvokeParamActionMethod(dwParID, eActionAfterRead); FAILED(hr)) return hr;
    // The client's status is returned, not the action's, so an S_FALSE for a missing after-read
    // action does not reach the caller.
    return hRes;
}

// Takes the same choice between device and data set as WriteDeviceParameter, but runs the
// before-write and after-write actions itself. The local path runs neither of them from here.
template <class T, const CLSID* pclsid>
HRESULT CxtFDT_ParameterHandlerImpl<T, pclsid>::BlockingWriteDeviceParameter(VARIANT vParID, VARIANT vValue,
                                                                            VARIANT_BOOL* pvbSuccess) {
    XT_TRACE_FUNCTION("CxtFDT_ParameterHandlerImpl::BlockingWriteDeviceParameter()");
    DWORD dwParID = PARID_NONE;
    ParInfo sParInfo;
    if (const HRESULT hr = StartDeviceAccess(vParID, pvbSuccess, &dwParID, &sParInfo); FAILED(hr)) return hr;
    const bool bDeviceWritable = sParInfo.m_dwMode == PARMODE_DEVICE && (sParInfo.m_dwStatus & PS_DEVICEWRITE);
    if (bDeviceWritable && OwnerIsOnline()) {
        CComPtr<IxtFdtSyncCommunicationClient> spSyncCommClient = OwnerInterface<IxtFdtSyncCommunicationClient>();
        if (!XT_CHECK(spSyncCommClient, "spSyncCommClient")) return E_FAIL;
        // Runs only once the client is known to exist, so a missing client cannot leave a
        // before-write action without its transfer.
        if (const HRESULT hr = InvokeParamActionMethod(dwParID, eActionBeforeWrite); FAILED(hr)) return hr;
        // The client's own answer: a write it did not send is not reported as done.
        const HRESULT hRes =
            spSyncCommClient->SendBlockingWriteRequest(CComVariant(dwParID, VT_UI4), vValue, pvbSuccess);
        if (FAILED(hRes)) return hRes;
        // Reached for any success status of the client. A failure of the action becomes the result
        // of the call even though the request has already been made, and *pvbSuccess keeps the
        // client's answer.
        if (const HRESULT hr = InvokeParamActionMethod(dwParID, eActionAfterWrite); FAILED(hr)) return hr;
        return hRes;
    }
    // Offline the blocking write stores as the non-blocking one does, so the value is not lost.
    if (const HRESULT hr = StoreValueLocally(dwParID, vValue, bDeviceWritable); FAILED(hr)) return hr;
    *pvbSuccess = VARIANT_TRUE;
    return S_OK;
}

// Takes in the answer to a device request: reports the update as done, records the answer as the
// last response, then either stores the value or reports the error. A failure in one step returns
// at once, and the steps before it stay in effect.
template <class T, const CLSID* pclsid>
HRESULT CxtFDT_ParameterHandlerImpl<T, pclsid>::OnDevParResponse(VARIANT_BOOL vbSuccess, VARIANT vParID,
                                                                VARIANT vValue, BSTR bsError) {
    XT_TRACE_FUNCTION("CxtFDT_ParameterHandlerImpl::OnDevParResponse()");
    DWORD dwParID = PARID_NONE;
    HRESULT hRes = xt::param::ParIdFromVariant(vParID, &dwParID);
    if (FAILED(hRes)) return hRes;
    // The DTM thread's cyclic update may read this parameter again.
    if (CComPtr<IxtFdtDtmEvents> spEvents = OwnerInterface<IxtFdtDtmEvents>()) {
        // This comes before the value is handled and for failed answers too, so a device error
        // does not keep the parameter marked as being updated. An owner without the events
        // interface skips it.
        hRes = spEvents->DtmMessage(CComVariant(static_cast<int>(DTMEVENT_PARAMUPDATE_DONE)),
                                    CComVariant(dwParID, VT_UI4));
        if (FAILED(hRes)) return hRes;
    }
    // Fetched before the last response is changed, so an answer for an unknown parameter leaves
    // that record alone.
    ParInfo sStatus;
    hRes = GetParamAttributes(dwParID, eMaskStatus, &sStatus);
    if (FAILED(hRes)) return hRes;
    // Value and error text are copied before the lock is taken. Running out of memory then returns
    // with the last response unchanged, and the lock is held only for handing over finished
    // copies.
    CComVariant vKept;
    if (vbSuccess) {
        hRes = vKept.Copy(&vValue);
        if (FAILED(hRes)) return hRes;
    }
    CComBSTR bsKeptError;
    if (!vbSuccess && bsError) {
        bsKeptError = bsError;
        // The source text is not null here, so a null copy can only mean that the allocation
        // failed.
        if (!bsKeptError) return E_OUTOFMEMORY;
    }
    {
        // Flag, number, text and value change under one lock, so a reader holding m_respLock does
        // not see the flag of one answer with the text of another.
        std::lock_guard<std::mutex> hold(m_respLock);
        m_bRespSuccess = vbSuccess != VARIANT_FALSE;
        m_dwRespParID = dwParID;
        if (vbSuccess) {
            m_bsRespError.Empty();
            m_vRespValue.Attach(&vKept);
        } else {
            // The text moves in without a further copy; it is null when the device gave none.
            // m_vRespValue is not touched, so after a failed answer it still holds the value of an
            // earlier successful one.
            m_bsRespError.Attach(bsKeptError.Detach());
        }
    }
    if (vbSuccess) {
        // Clears both marks in one write and leaves the other bits: a word of PS_DEVICEREAD,
        // PS_NOTREAD and PS_DEVICEDIFF becomes PS_DEVICEREAD alone.
        hRes = PutParameterAttribute(CComVariant(dwParID, VT_UI4), CComVariant(static_cast<int>(eMaskStatus)),
                                     CComVariant(sStatus.m_dwStatus & ~(PS_DEVICEDIFF | PS_NOTREAD), VT_UI4));
        if (FAILED(hRes)) return hRes;
        hRes = SetParameterValueCache(dwParID, vValue);
        // Other success codes, such as S_FALSE, are reported as S_OK.
        return FAILED(hRes) ? hRes : S_OK;
    }
    // From here on the answer is a failed one. The parameter's status and value cache stay as they
    // were; the error goes to the container, if the owner has one, and then to the owner's
    // OnError.
    if (CComPtr<IxtFdtActiveXContainer> spContainer = OwnerInterface<IxtFdtActiveXContainer>()) {
        hRes = spContainer->FireErrorDevParResponse(CComVariant(dwParID, VT_UI4), bsError, vValue);
        if (FAILED(hRes)) return hRes;
    }
    // The device's text is the report, never a format.
    T::OnError(Owner(), "%S", bsError ? bsError : u"");
    // S_OK means that the answer was processed, not that the device access succeeded;
    // LastResponseSucceeded tells the latter.
    return S_OK;
}

template <class T, const CLSID* pclsid>
HRESULT CxtFDT_ParameterHandlerImpl<T, pclsid>::CancelRequestDeviceParameter(VARIANT_BOOL* pvbSuccess) {
    XT_TRACE_FUNCTION("CxtFDT_ParameterHandlerImpl::CancelRequestDeviceParameter()");
    if (!XT_CHECK(pvbSuccess != 0, "pvbSuccess != 0")) return E_INVALIDARG;
    // The request is only noted in a flag. Success therefore means that the flag is set, not that
    // a running transfer has ended.
    m_bCancel = true;
    *pvbSuccess = VARIANT_TRUE;
    return S_OK;
}

// Resets the value cache of each parameter, going by position and writing back by number.
// *pbResult turns TRUE only after the whole pass; a failure part-way leaves the caches already
// handled empty.
template <class T, const CLSID* pclsid>
HRESULT CxtFDT_ParameterHandlerImpl<T, pclsid>::InitializeCommunicationCache(BOOL* pbResult) {
    XT_TRACE_FUNCTION("CxtFDT_ParameterHandlerImpl::InitializeCommunicationCache()");
    if (!XT_CHECK(pbResult != 0, "pbResult != 0")) return E_POINTER;
    *pbResult = FALSE;
    LONG lCount = 0;
    HRESULT hRes = ParCollCount(&lCount);
    if (FAILED(hRes)) return hRes;
    for (LONG i = 0; i < lCount; ++i) {
        ParInfo sParInfo;
        hRes = ParCollItem(i, &sParInfo);
        if (FAILED(hRes)) return hRes;
        // A fresh record supplies the empty cache. The mask limits the copy to that member, so the
        // other defaults of this record do not reach the stored one.
        ParInfo sEmptyCache;
        hRes = ParCollSetParamAttributes(sParInfo.m_dwParID, eMaskValueCache, sEmptyCache);
        if (FAILED(hRes)) return hRes;
    }
    *pbResult = TRUE;
    return S_OK;
}

// Writes the numbers of the parameters that one transfer moves along with dwParID as a text. The
// client is asked with code 1 for an upload and 2 for a download.
template <class T, const CLSID* pclsid>
HRESULT CxtFDT_ParameterHandlerImpl<T, pclsid>::GetContainedParameters(DWORD dwParID, bool bUpload,
                                                                      BSTR* pbsParameters) {
    XT_TRACE_FUNCTION("CxtFDT_ParameterHandlerImpl::GetContainedParameters()");
    if (!XT_CHECK(pbsParameters != 0, "pbsParameters != 0")) return E_POINTER;
    CComPtr<IxtFdtCommClientInfo> spInfo = OwnerInterface<IxtFdtCommClientInfo>();
    // Without client information a transfer is taken to move just the parameter itself: for number
    // 10 the list is {10}.
    if (!spInfo) return xt::param::FormatContainedParamIds({dwParID}, pbsParameters);
    CComVariant vParams;
    // Only the answer's form counts: the client's status is not looked at.
    spInfo->GetCommClientInfo(CComVariant(bUpload ? 1u : 2u, VT_UI4), CComVariant(dwParID, VT_UI4), &vParams);
    // The type must match exactly, since the elements are read below as raw DWORDs. A client that
    // filled in nothing leaves vParams empty and ends here with E_UNEXPECTED.
    if (!XT_CHECK((VT_ARRAY | VT_UI4) == vParams.vt, "(VT_ARRAY|VT_UI4) == ((&vParams)->vt)")) return E_UNEXPECTED;
    SAFEARRAY* psa = vParams.parray;
    if (!XT_CHECK(0 != psa, "0 != psa")) return E_UNEXPECTED;
    // The element count is taken from the first bound alone, which covers the whole array only
    // when it has one dimension.
    if (!XT_CHECK(psa->cDims == 1, "1 == psa->cDims")) return E_UNEXPECTED;
    DWORD* pdwArray = nullptr;
    const HRESULT hRes = SafeArrayAccessData(psa, reinterpret_cast<void**>(&pdwArray));
    if (!XT_CHECK(S_OK == hRes, "((HRESULT)0L) == hRes")) return E_UNEXPECTED;
    const ULONG nCount = psa->rgsabound[0].cElements;
    // A null data pointer is accepted for an empty array, which then gives an empty list.
    if (!XT_CHECK(0 != pdwArray || nCount == 0, "0 != pdwArray")) {
        // Each way out after SafeArrayAccessData has to release the access again, as the array
        // stays locked otherwise and vParams could not free it.
        SafeArrayUnaccessData(psa);
        return E_UNEXPECTED;
    }
    // The numbers are copied out so that the array can be released before the text is formatted.
    std::vector<DWORD> ids(pdwArray, pdwArray + nCount);
    SafeArrayUnaccessData(psa);
    return xt::param::FormatContainedParamIds(ids, pbsParameters);
}

// Runs the parameter's own action method and then, for the read and write types, the matching
// conditional-access action. For eActionBeforeRead, for instance, the second step uses code 0x15.
template <class T, const CLSID* pclsid>
HRESULT CxtFDT_ParameterHandlerImpl<T, pclsid>::InvokeParamActionMethod(DWORD dwParID, DWORD dwActionType) {
    XT_TRACE_FUNCTION("CxtFDT_ParameterHandlerImpl::InvokeParamActionMethod()");
    CComPtr<IxtFdtParameterHandler4> spHandler = OwnerInterface<IxtFdtParameterHandler4>();
    if (!spHandler) return E_POINTER;
    const HRESULT hRes = InvokeActionMethod(dwParID, dwActionType, spHandler.p);
    // A failing action method keeps the conditional-access action from running; S_FALSE for a
    // record without a method goes on.
    if (FAILED(hRes)) return hRes;
    // Changes run no conditional-access action: their own status is the answer.
    const DWORD dwCode = xt::param::CondAccCodeOfAction(dwActionType);
    if (dwCode == 0) return hRes;
    // This status replaces the one of the action method. The call needs an owner with
    // IxtFdtCommunicationClient4 and gives E_POINTER otherwise, so the blocking accesses depend on
    // that interface as well as on the synchronous one.
    return InvokeCondAccActionMethod(CComVariant(dwParID, VT_UI4), dwCode);
}

// Tells the outcome of the latest recorded answer, whichever parameter it was for. Another answer
// may arrive between this call and LastResponseError, so the two results need not belong together.
template <class T, const CLSID* pclsid>
bool CxtFDT_ParameterHandlerImpl<T, pclsid>::LastResponseSucceeded() const {
    std::lock_guard<std::mutex> hold(m_respLock);
    return m_bRespSuccess != 0;
}

template <class T, const CLSID* pclsid>
CComBSTR CxtFDT_ParameterHandlerImpl<T, pclsid>::LastResponseError() const {
    std::lock_guard<std::mutex> hold(m_respLock);
    // The copy is made while the lock is still held, so an answer arriving meanwhile cannot free
    // the text being copied. After a successful answer the text is empty.
    return m_bsRespError;
}
