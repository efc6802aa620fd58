// The DTM base's hold on the frame's lock of its data set: lock users counted inside the DTM, one
// lock at the frame, given back once no user is left and the data set is stored; and the upload
// of the whole data set from the device under that lock. The flags and the counter are guarded by
// m_dataSetLock, which is never held while the frame or another part is called. Included at the
// end of xtfdt_basedtmimpl.h.
#pragma once

#include "xtfdt_basedtmimpl.h"

template <class T, const CLSID* pClsid, const CLSID* pThreadClsid>
HRESULT CxtFDT_BaseDTMImpl<T, pClsid, pThreadClsid>::LockDataSet(bool bCount) {
    XT_TRACE_FUNCTION("CxtFDT_BaseDTMImpl::LockDataSet()");
    CComBSTR bsSystemTag;
    CComPtr<IFdtContainer> spContainer = FrameContainerAndTag(bsSystemTag);
    if (!XT_ASSERT(spContainer)) return E_POINTER;
    {
        std::lock_guard<std::mutex> hold(m_dataSetLock);
        if (bCount) ++m_dwDatasetLockCount;
        m_bUnlockPending = false;
        if (m_bDataSetLocked || m_bDataSetLockedByFrame) return S_OK;
    }
    VARIANT_BOOL vbGranted = VARIANT_FALSE;
    spContainer->LockDataSet(bsSystemTag, &vbGranted);  // its own result is not examined
    std::lock_guard<std::mutex> hold(m_dataSetLock);
    m_bDataSetLocked = vbGranted != VARIANT_FALSE;
    return S_OK;
}

template <class T, const CLSID* pClsid, const CLSID* pThreadClsid>
HRESULT CxtFDT_BaseDTMImpl<T, pClsid, pThreadClsid>::LockForUserInterface(const VARIANT& vData) {
    if (vData.vt != VT_BSTR || SysStringLen(vData.bstrVal) == 0) {
        // The message does not fail on the lock's result; a lock user that was counted is given
        // back by the last user interface to leave.
        if (SUCCEEDED(this->LockDataSet(true))) {
            std::lock_guard<std::mutex> hold(m_dataSetLock);
            ++m_dwAnonymousUiLocks;
        }
        return S_OK;
    }
    // Marked first, so an id that holds nothing takes no lock; unmarked again when no lock
    // user was counted.
    bool bMarked = false;
    if constexpr (requires(T* pT, BSTR bs) { pT->SetActiveXHoldsLock(bs, true); })
        bMarked = Self()->SetActiveXHoldsLock(vData.bstrVal, true);
    if (!XT_CHECK(bMarked, "pT->SetActiveXHoldsLock(bsInvokeId, true)")) return E_INVALIDARG;
    const HRESULT hr = this->LockDataSet(true);
    if constexpr (requires(T* pT, BSTR bs) { pT->SetActiveXHoldsLock(bs, false); })
        if (FAILED(hr)) Self()->SetActiveXHoldsLock(vData.bstrVal, false);
    return hr;
}

template <class T, const CLSID* pClsid, const CLSID* pThreadClsid>
HRESULT CxtFDT_BaseDTMImpl<T, pClsid, pThreadClsid>::UnlockDataSet() {
    XT_TRACE_FUNCTION("CxtFDT_BaseDTMImpl::UnlockDataSet()");
    {
        std::lock_guard<std::mutex> hold(m_dataSetLock);
        if (!XT_ASSERT(0 < m_dwDatasetLockCount)) return E_UNEXPECTED;
        --m_dwDatasetLockCount;
        m_bUnlockPending = m_dwDatasetLockCount == 0 && m_bDataSetLocked;
    }
    return this->UnlockDataSetAtFrame();
}

template <class T, const CLSID* pClsid, const CLSID* pThreadClsid>
HRESULT CxtFDT_BaseDTMImpl<T, pClsid, pThreadClsid>::UnlockDataSetAtFrame() {
    XT_TRACE_FUNCTION("CxtFDT_BaseDTMImpl::UnlockDataSetAtFrame()");
    CComBSTR bsSystemTag;
    CComPtr<IFdtContainer> spContainer = FrameContainerAndTag(bsSystemTag);
    if (!XT_ASSERT(spContainer)) return E_POINTER;
    {
        std::lock_guard<std::mutex> hold(m_dataSetLock);
        if (!m_bUnlockPending) return S_OK;
    }
    // Changes not yet stored keep the lock: the storage part calls again once they are. A storage
    // state that cannot be read counts as not stored.
    LONG lStorageState = 1;
    if (CComPtr<IxtFdtStorageState> spStorage = OwnPart<IxtFdtStorageState>())
        if (FAILED(spStorage->GetDtmStorageState(&lStorageState))) lStorageState = 1;
    {
        std::lock_guard<std::mutex> hold(m_dataSetLock);
        if (!m_bUnlockPending || m_dwDatasetLockCount != 0 || lStorageState != 0) return S_OK;
        m_bDataSetLocked = false;
        m_bUnlockPending = false;
    }
    VARIANT_BOOL vbReleased = VARIANT_FALSE;
    spContainer->UnlockDataSet(bsSystemTag, &vbReleased);
    if (vbReleased == VARIANT_TRUE) return S_OK;
    CComBSTR bsMessage;
    Self()->TranslateBaseDtmMessage(1011, &bsMessage);
    if (bsMessage.Length() == 0) bsMessage = u"UnlockDataSet failed. Please clean up database.";
    CComPtr<IDtmEvents> spEvents;
    spContainer->QueryInterface(IID_IDtmEvents, reinterpret_cast<void**>(&spEvents));
    if (spEvents) spEvents->OnErrorMessage(bsSystemTag, bsMessage);
    return E_FAIL;
}

template <class T, const CLSID* pClsid, const CLSID* pThreadClsid>
HRESULT CxtFDT_BaseDTMImpl<T, pClsid, pThreadClsid>::UploadDataSet(VARIANT) {
    XT_TRACE_FUNCTION("CxtFDT_BaseDTMImpl::UploadDataSet()");
    this->m_lProgressShown = 0;
    if (this->m_bCancel) return E_ABORT;
    if (!XT_ASSERT(dsONLINE == m_eDtmState.load())) return E_FAIL;
    this->LockDataSet(true);
    bool bLocked = false;
    {
        std::lock_guard<std::mutex> hold(m_dataSetLock);
        bLocked = m_bDataSetLocked;
    }
    if (!XT_ASSERT(bLocked)) {
        this->UnlockDataSet();
        return E_FAIL;
    }
    this->m_bUploadActive = true;
    Self()->SetDelaySaveRequest(TRUE);
    VARIANT_BOOL vbResult = VARIANT_FALSE;
    // The optional parameter-list component uploads its own list as one transaction; no DTM of
    // this system has it.
    if (OwnPart<ParameterListInterface>()) {
        CComVariant vListId;
        if (SUCCEEDED(this->GetUploadListId(&vListId))) this->UploadParamListByTransaction(vListId, &vbResult);
    }
    if (!vbResult) this->UploadParameters(&vbResult);
    this->m_bUploadActive = false;
    Self()->SetDelaySaveRequest(FALSE);
    this->UnlockDataSet();
    this->ShowProgressPercentValue(0, 100, CComBSTR(u""));
    return vbResult ? S_OK : E_FAIL;
}
