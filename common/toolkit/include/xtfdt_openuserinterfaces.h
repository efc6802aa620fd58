// The function container's open user interfaces: registration and its set-up messages,
// unregistration, the messages fanned out to all of them, opening and closing through the frame,
// what the DTM base asks of them, their share of the data-set lock and their audit events.
// Included at the end of xtfdt_basefunctioncontainerimpl.h.
#pragma once

#include "xtfdt_basefunctioncontainerimpl.h"
#include "xtfdt_dtmmessages.h"
#include "xtfdt_functions_enum.h"

namespace xt::functions {
// The check text that the methods below log when a status they got back is a failure.
inline constexpr const char* kSucceeded = xt::fdt::kSucceededText;
}  // namespace xt::functions

// Works in a fixed order: find the function the user interface belongs to, list it, set it up, and
// count it last. S_FALSE means that its function call matched no function and nothing was listed.
// As S_FALSE is a success code, a caller testing only SUCCEEDED cannot tell the two outcomes
// apart.
template <class T>
HRESULT CxtFDT_BaseFunctionContainerImpl<T>::RegisterActiveX(BSTR bsInvokeId, IUnknown* pUnk, DWORD dwMode) {
    XT_TRACE_FUNCTION("CxtFDT_BaseFunctionContainerImpl::RegisterActiveX()");
    if (!XT_CHECK(pUnk, "0 != pUnk")) return E_POINTER;
    // A second registration under a listed invoke id would be set up and counted again while the
    // list keeps one entry: the count could then never return to zero.
    if (!XT_CHECK(!m_ActXList.Contains(bsInvokeId), "vbSuccess")) return E_FAIL;
    // A passive user interface is listed and gets the fanned-out messages, but it has no audit
    // trail, is not counted, and SendCloseActiveX does not ask the frame to close it.
    const bool bCountable = (dwMode & ACTX_MODE_PASSIVE) == 0;
    CComBSTR bsFunctionCall;
    int nFunctionId = 0;
    // This interface is optional. Without it the function call stays empty and the function id
    // stays 0, and registration still goes on.
    CComPtr<IxtFdtActiveXInfo> spInfo = xt::functions::Ask<IxtFdtActiveXInfo>(pUnk);
    if (spInfo) {
        if (CComPtr<IFdtContainer> spContainer = Self()->GetFrameContainer()) spInfo->SetContainer(spContainer);
        if (bCountable) {
            // A failed answer, or one that cannot be turned into a string, is not an error: the
            // function call just stays empty. The text is copied by its length because
            // vFunctionCall frees its own string at the end of this block.
            CComVariant vAnswer, vFunctionCall;
            if (SUCCEEDED(spInfo->GetActiveXInformation(CComVariant(static_cast<int>(ACTINFO_FUNCTIONCALL)), &vAnswer)) &&
                SUCCEEDED(VariantChangeType(&vFunctionCall, &vAnswer, 0, VT_BSTR)))
                bsFunctionCall = CComBSTR(SysStringLen(vFunctionCall.bstrVal), vFunctionCall.bstrVal);
            if (bsFunctionCall.Length() > 0) {
                // Nothing is listed and no audit trail has started at this point, so there is
                // nothing to undo.
                if (FAILED(GetFunctionIdFromCallDoc(bsFunctionCall, &nFunctionId))) return S_FALSE;  // not listed
                StartAuditTrail(nFunctionId);
            }
        }
    }
    VARIANT_BOOL vbSuccess = VARIANT_FALSE;
    m_ActXList.Insert(bsInvokeId, bsFunctionCall, nFunctionId, pUnk, dwMode, &vbSuccess);
    if (!XT_ASSERT(vbSuccess)) {  // listed meanwhile by another thread
        // Closes the audit trail started above, since no entry exists whose unregistration could
        // close it later.
        if (bCountable) EndAuditTrail(nFunctionId);
        return E_FAIL;
    }
    // The entry is listed before set-up, so code handling the DTM message at the end of set-up can
    // already find the user interface by its invoke id.
    if (CComPtr<IxtFdtActiveX4> spActiveX = xt::functions::Ask<IxtFdtActiveX4>(pUnk)) {
        // A set-up that fails leaves the interface listed and uncounted.
        const HRESULT hRes = SetUpUserInterface(spActiveX, spInfo != nullptr, bsInvokeId);
        if (!XT_CHECK(SUCCEEDED(hRes), xt::functions::kSucceeded)) return hRes;
    }
    // Marked only after set-up has succeeded. UnregisterActiveX lowers the count only for an entry
    // that was marked, so one whose set-up failed can be unregistered without taking away
    // another's share.
    if (bCountable) m_ActXList.MarkCounted(bsInvokeId);
    return S_OK;
}

// Brings a new user interface up to the current state. The first failing step ends the set-up and
// its status becomes that of the registration; only the user level message is sent without looking
// at its result.
template <class T>
HRESULT CxtFDT_BaseFunctionContainerImpl<T>::SetUpUserInterface(IxtFdtActiveX4* pActiveX, bool bHasInfo,
                                                                BSTR bsInvokeId) {
    auto message = [pActiveX](DWORD dwId, const VARIANT& vData) {
        return pActiveX->ActiveXMessage(CComVariant(dwId, VT_UI4), vData);
    };
    // The copy holds the state last passed to FireSetDTMState, so a user interface that registers
    // late starts with the same state as the others.
    HRESULT hRes = pActiveX->SetDTMState(m_eDtmStateCopy.load());
    if (FAILED(hRes)) return hRes;
    // A user interface without the information interface has no container to ask for the
    // schema folder itself.
    if (!bHasInfo) {
        if (CComPtr<IFdtContainer> spContainer = Self()->GetFrameContainer()) {
            CComBSTR bsSchemaPath;
            if (FAILED(hRes = spContainer->GetXmlSchemaPath(&bsSchemaPath))) return hRes;
            if (FAILED(hRes = message(AXMSG_SCHEMA_PATH, CComVariant(bsSchemaPath)))) return hRes;
        }
    }
    if (FAILED(hRes = message(AXMSG_DTM_STRING, CComVariant(CComBSTR(Self()->m_bsDeviceType))))) return hRes;
    message(AXMSG_USER_LEVEL, CComVariant(DtmUserLevel(), VT_UI4));
    CComBSTR bsTranslationPath;
    GetMainTranslationPath(&bsTranslationPath);
    if (FAILED(hRes = message(AXMSG_TRANSLATION_PATH, CComVariant(bsTranslationPath)))) return hRes;
    // Stays 0, and is sent as 0, if GetCurLanguageId does not write to it.
    LONG lLanguageId = 0;
    Self()->GetCurLanguageId(&lLanguageId);
    if (FAILED(hRes = message(XTFDT_MSG_SET_LANGUAGE, CComVariant(static_cast<int>(lLanguageId))))) return hRes;
    // The comparison yields a bool, which CComVariant stores as VT_BOOL; an integer would travel
    // as a number.
    if (FAILED(hRes = message(AXMSG_PRIVATE_DIALOGS, CComVariant(Self()->m_bPrivateDialogEnabled.load() != FALSE))))
        return hRes;
    // Goes to the DTM's own event interface, not to the user interface, and comes last so that its
    // receiver deals with one that is already set up.
    return SendDtmMessage(DTMEVENT_ACTIVEX_DYNPARAMS_INIT, CComVariant(bsInvokeId));
}

// The id travels as a signed int (VT_I4), unlike the messages to the user interfaces in
// SetUpUserInterface, which carry it as VT_UI4.
template <class T>
HRESULT CxtFDT_BaseFunctionContainerImpl<T>::SendDtmMessage(DWORD dwMessageId, const VARIANT& vData) {
    CComPtr<IxtFdtDtmEvents> spEvents = OwnPart<IxtFdtDtmEvents>();
    if (!XT_CHECK(spEvents, "spDtmEvents != 0")) return E_NOINTERFACE;
    return spEvents->DtmMessage(CComVariant(static_cast<int>(dwMessageId)), vData);
}

// An invoke id that is not listed gives S_OK, so a second call for the same one is harmless. The
// messages go out while the entry is still listed; the count and the lock are given back only
// after its removal.
template <class T>
HRESULT CxtFDT_BaseFunctionContainerImpl<T>::UnregisterActiveX(BSTR bsInvokeId) {
    XT_TRACE_FUNCTION("CxtFDT_BaseFunctionContainerImpl::UnregisterActiveX()");
    if (!m_ActXList.Contains(bsInvokeId)) return S_OK;
    CComBSTR bsFunctionCall;
    int nFunctionId = 0;
    CComPtr<IUnknown> spUnk;
    DWORD dwMode = 0;
    // The entry can vanish between the two look-ups; that is treated like an id that was never
    // listed.
    if (FAILED(m_ActXList.Find(bsInvokeId, &bsFunctionCall, &nFunctionId, &spUnk, &dwMode))) return S_OK;
    SendDtmMessage(DTMEVENT_ACTIVEX_DYNPARAMS_CLEAR, CComVariant(bsInvokeId));
    if ((dwMode & ACTX_MODE_PASSIVE) == 0) {
        if (nFunctionId > 0) EndAuditTrail(nFunctionId);
        // A failure is only logged. Returning here would leave the entry listed and its count and
        // lock never given back.
        const HRESULT hRes = Self()->SendThreadEvent(ETM_FRAMEEVENT_ONAPPLICATIONCLOSED, CComVariant(bsInvokeId));
        XT_CHECK(SUCCEEDED(hRes), "SendThreadEvent(ETM_FRAMEEVENT_ONAPPLICATIONCLOSED, vInvokeId)");
    }
    bool bCounted = false, bHoldsLock = false;
    // Remove reports what the entry held as it takes it out. If another thread removed it first,
    // the result is false and nothing is given back a second time.
    if (m_ActXList.Remove(bsInvokeId, &bCounted, &bHoldsLock)) {
        if (bHoldsLock) {
            // It gives back the one lock user it took, whatever its function's flags.
            if (bCounted) m_ActXList.LowerCount(nullptr);
            XT_CHECK(SUCCEEDED(Self()->UnlockDataSet()), "pT->UnlockDataSet()");
        } else if (bCounted) {
            // UnLockDataSet lowers the count itself, so it must not be lowered here as well.
            UnLockDataSet(nFunctionId);
        }
    }
    Self()->OnActiveXClosed();  // a release waiting for the user interfaces looks again
    return S_OK;
}

// One call for both directions: a pointer registers with mode 0, thus not passive, and null
// unregisters. The S_FALSE of RegisterActiveX comes back as S_OK.
template <class T>
HRESULT CxtFDT_BaseFunctionContainerImpl<T>::SetActiveX(BSTR bsInvokeId, IUnknown* pUnk) {
    LogAssertion(__FILE__, __LINE__, "CxtFDT_BaseFunctionContainerImpl::SetActiveX is depreciated");
    const HRESULT hRes = pUnk ? RegisterActiveX(bsInvokeId, pUnk, 0) : UnregisterActiveX(bsInvokeId);
    if (!XT_CHECK(SUCCEEDED(hRes), xt::functions::kSucceeded)) return hRes;
    return S_OK;
}

// Makes the same call on each listed user interface. The last failure wins: results of E_FAIL,
// S_OK and E_POINTER give E_POINTER. An empty list gives S_OK.
template <class T>
template <class Call>
HRESULT CxtFDT_BaseFunctionContainerImpl<T>::FanOut(Call call) {
    HRESULT hResult = S_OK;
    // The loop runs over a snapshot, so a user interface that registers or unregisters during a
    // call does not disturb it.
    for (const CActXList::Entry& entry : m_ActXList.Snapshot()) {
        CComPtr<IxtFdtActiveX4> spActiveX = xt::functions::Ask<IxtFdtActiveX4>(entry.spUnk);
        if (!XT_CHECK(spActiveX.p != 0, "spActiveX.p != 0")) return E_UNEXPECTED;
        const HRESULT hRes = call(spActiveX.p);
        if (FAILED(hRes)) hResult = hRes;  // the others are still told
    }
    return hResult;
}

template <class T>
HRESULT CxtFDT_BaseFunctionContainerImpl<T>::FireSetDTMState(DWORD eDtmState) {
    const EDtmState eState = static_cast<EDtmState>(eDtmState);
    // Stored before the fan-out: a user interface listed too late for the snapshot then reads the
    // new state in its set-up.
    m_eDtmStateCopy.store(eState);
    return FanOut([eState](IxtFdtActiveX4* pActiveX) { return pActiveX->SetDTMState(eState); });
}

template <class T>
HRESULT CxtFDT_BaseFunctionContainerImpl<T>::FireErrorDevParResponse(VARIANT vParId, BSTR bsError, VARIANT vValue) {
    // Capturing by reference is enough, because FanOut has finished with the lambda before the
    // arguments go out of scope.
    return FanOut([&](IxtFdtActiveX4* pActiveX) { return pActiveX->ErrorDevParResponse(vParId, bsError, vValue); });
}

template <class T>
HRESULT CxtFDT_BaseFunctionContainerImpl<T>::FireActiveXMessage(VARIANT vMessageId, VARIANT vData) {
    return FanOut([&](IxtFdtActiveX4* pActiveX) { return pActiveX->ActiveXMessage(vMessageId, vData); });
}

// S_FALSE without a frame interface means that no request was made; *pvbSuccess then keeps the
// caller's value.
template <class T>
HRESULT CxtFDT_BaseFunctionContainerImpl<T>::SendOpenActiveX(LONG lFunctionId, VARIANT_BOOL* pvbSuccess) {
    XT_TRACE_FUNCTION("CxtFDT_BaseFunctionContainerImpl::SendOpenActiveX()");
    if (!XT_CHECK(pvbSuccess, "pvbSuccess != 0")) return E_POINTER;
    CComPtr<FrameActiveXInterface> spFdtActiveX =
        xt::functions::Ask<FrameActiveXInterface>(Self()->GetFrameContainer());
    if (!spFdtActiveX) return S_FALSE;
    return SendOpenActiveXBase(spFdtActiveX, static_cast<int>(lFunctionId), pvbSuccess);
}

template <class T>
HRESULT CxtFDT_BaseFunctionContainerImpl<T>::SendOpenActiveXBase(FrameActiveXInterface* pFdtActiveX, int nFunctionId,
                                                                 VARIANT_BOOL* pvbSuccess) {
    if (!XT_CHECK(pFdtActiveX, "pFdtActiveX != 0")) return E_POINTER;
    if (!XT_CHECK(pvbSuccess, "pvbSuccess != 0")) return E_POINTER;
    FunctionInfo* pFunctionInfo = nullptr;
    // The look-up only makes sure that the id is known; an unknown one must fail here and not pass
    // for a disabled function below.
    if (FAILED(GetFunctionInfoFromId(nFunctionId, &pFunctionInfo))) return E_FAIL;
    if (!IsFunctionEnabled(nFunctionId)) {
        *pvbSuccess = VARIANT_TRUE;  // nothing to open is no failure
        return S_FALSE;
    }
    CComBSTR bsSystemTag, bsFunctionCall;
    // Each step runs only if the one before succeeded, so the frame is never asked with a missing
    // system tag or function call.
    HRESULT hRes = Self()->GetSystemTag(&bsSystemTag);
    if (SUCCEEDED(hRes)) hRes = CreateFunctionCallDoc(nFunctionId, &bsFunctionCall);
    // This only asks the frame. The user interface gets into the list through RegisterActiveX.
    if (SUCCEEDED(hRes)) hRes = pFdtActiveX->OpenActiveXControlRequest(bsSystemTag, bsFunctionCall, pvbSuccess);
    if (!XT_CHECK(SUCCEEDED(hRes), xt::functions::kSucceeded)) return hRes;
    return S_OK;
}

// Asks the frame to close one user interface; the entry itself is taken out by UnregisterActiveX,
// not here.
template <class T>
HRESULT CxtFDT_BaseFunctionContainerImpl<T>::SendCloseActiveX(BSTR bsInvokeId, VARIANT_BOOL* pvbSuccess) {
    XT_TRACE_FUNCTION("CxtFDT_BaseFunctionContainerImpl::SendCloseActiveX()");
    if (!XT_CHECK(pvbSuccess, "pvbSuccess != 0")) return E_POINTER;
    CComBSTR bsFunctionCall;
    int nFunctionId = 0;
    CComPtr<IUnknown> spUnk;
    DWORD dwMode = 0;
    HRESULT hRes = m_ActXList.Find(bsInvokeId, &bsFunctionCall, &nFunctionId, &spUnk, &dwMode);
    if (!XT_CHECK(SUCCEEDED(hRes), xt::functions::kSucceeded)) return hRes;
    if (dwMode & ACTX_MODE_PASSIVE) return S_FALSE;
    CComPtr<FrameActiveXInterface> spFdtActiveX =
        xt::functions::Ask<FrameActiveXInterface>(Self()->GetFrameContainer());
    if (!spFdtActiveX) {
        *pvbSuccess = VARIANT_TRUE;  // no frame hosts it: nothing to close there
        return S_OK;
    }
    VARIANT_BOOL vbSuccess = VARIANT_FALSE;
    hRes = spFdtActiveX->CloseActiveXControlRequest(bsInvokeId, &vbSuccess);
    if (!XT_CHECK(SUCCEEDED(hRes), xt::functions::kSucceeded)) return hRes;
    if (!XT_CHECK(((VARIANT_BOOL)0) != vbSuccess, "((VARIANT_BOOL)0) != vbSuccess")) return hRes;
    *pvbSuccess = VARIANT_TRUE;
    return S_OK;
}

// Stops at the first user interface that does not close. Those before it have already been asked
// to close and are not reopened.
template <class T>
HRESULT CxtFDT_BaseFunctionContainerImpl<T>::CloseAllActiveX(VARIANT_BOOL* pvbSuccess) {
    XT_TRACE_FUNCTION("CxtFDT_BaseFunctionContainerImpl::CloseAllActiveX()");
    if (!XT_CHECK(0 != pvbSuccess, "0 != pvbSuccess")) return E_POINTER;
    *pvbSuccess = VARIANT_FALSE;
    DWORD dwCount = 0;
    m_ActXList.GetCount(&dwCount);
    if (dwCount == 0) {
        *pvbSuccess = VARIANT_TRUE;
        return S_OK;
    }
    for (const CComBSTR& bsInvokeId : m_ActXList.InvokeIds(ACTX_MODE_PASSIVE)) {
        // Must start false: SendCloseActiveX writes only VARIANT_TRUE, and a frame that refuses
        // still gives a success status. Both the status and this flag are therefore tested.
        VARIANT_BOOL vbClosed = VARIANT_FALSE;
        const HRESULT hRes = SendCloseActiveX(bsInvokeId, &vbClosed);
        if (!XT_CHECK(SUCCEEDED(hRes), xt::functions::kSucceeded)) return hRes;
        if (!vbClosed) return E_FAIL;
    }
    // The additional function windows come last, once the frame has agreed to close all the
    // others.
    if (!XT_CHECK(SUCCEEDED(CloseAddFuncGUI()), "(((HRESULT)(CloseAddFuncGUI())) >= 0)")) return E_FAIL;
    *pvbSuccess = VARIANT_TRUE;
    return S_OK;
}

template <class T>
HRESULT CxtFDT_BaseFunctionContainerImpl<T>::GetDynActiveXCount(DWORD* pdwCount) {
    if (!XT_CHECK(0 != pdwCount, "0 != pdwCount")) return E_POINTER;
    return m_ActXList.GetCount(pdwCount);
}

template <class T>
HRESULT CxtFDT_BaseFunctionContainerImpl<T>::GetRegisteredActiveXCount(DWORD* pdwCount) {
    if (!XT_CHECK(0 != pdwCount, "0 != pdwCount")) return E_POINTER;
    *pdwCount = m_ActXList.CountedCount();
    return S_OK;
}

template <class T>
HRESULT CxtFDT_BaseFunctionContainerImpl<T>::FindActiveX(BSTR bsInvokeId, IUnknown** ppUnk) {
    if (!XT_ASSERT(ppUnk)) return E_POINTER;
    CComBSTR bsFunctionCall;
    int nFunctionId = 0;
    DWORD dwMode = 0;
    // The reference put into ppUnk is the caller's to release; GetInfoFromActiveX leaves that to
    // its CComPtr.
    return m_ActXList.Find(bsInvokeId, &bsFunctionCall, &nFunctionId, ppUnk, &dwMode);
}

// The user interface fills pvInfo itself. One that is listed but lacks the information interface
// gives E_FAIL.
template <class T>
HRESULT CxtFDT_BaseFunctionContainerImpl<T>::GetInfoFromActiveX(BSTR bsInvokeId, LONG lKind, VARIANT* pvInfo) {
    CComPtr<IUnknown> spUnk;
    HRESULT hRes = FindActiveX(bsInvokeId, &spUnk);
    if (!XT_CHECK(SUCCEEDED(hRes), xt::functions::kSucceeded)) return hRes;
    if (!XT_ASSERT(spUnk)) return E_FAIL;
    CComPtr<IxtFdtActiveXInfo> spActInfo = xt::functions::Ask<IxtFdtActiveXInfo>(spUnk);
    if (!XT_ASSERT(spActInfo)) return E_FAIL;
    hRes = spActInfo->GetActiveXInformation(CComVariant(static_cast<DWORD>(lKind), VT_UI4), pvInfo);
    if (!XT_CHECK(SUCCEEDED(hRes), xt::functions::kSucceeded)) return hRes;
    return S_OK;
}

// Returns whether the data set is still locked afterwards, not whether the call worked. The count
// is lowered in any case, even for function id 0, which then leaves the lock alone. With two
// counted user interfaces holding no lock of their own, the first to go leaves one and the lock
// stays; the second leaves none and the lock can be given back.
template <class T>
bool CxtFDT_BaseFunctionContainerImpl<T>::UnLockDataSet(int nFunctionId) {
    DWORD dwLeft = 0;
    // The user interfaces holding a lock user of their own give it back themselves.
    const bool bLastLeft = m_ActXList.LowerCount(&dwLeft) && m_ActXList.CountedWithoutLock() == 0;
    if (nFunctionId <= 0) return DataSetLocked();
    FunctionInfo* pFunctionInfo = nullptr;
    // The status is not needed, as the pointer stays null when no function is found and is tested
    // next.
    GetFunctionInfoFromId(nFunctionId, &pFunctionInfo);
    if (!XT_CHECK(0 != pFunctionInfo, "0 != pFunctionInfo")) return DataSetLocked();
    {
        // The flags are read under the table lock, which is released before UnlockDataSet is
        // called.
        std::lock_guard<std::mutex> hold(m_tableLock);
        if (pFunctionInfo->m_byFlags & FUNC_NOLOCK) return DataSetLocked();
    }
    // Only a lock user counted without an invoke id is given back here: one an interface holds
    // of its own is not this interface's to give.
    if (bLastLeft && DataSetLocked() && Self()->TakeAnonymousUiLock()) {
        // TakeAnonymousUiLock stands last in the condition, so that lock user is claimed only when
        // it is about to be given back.
        const HRESULT hRes = Self()->UnlockDataSet();
        if (!XT_CHECK(SUCCEEDED(hRes), "pT->UnlockDataSet()")) return true;
    }
    return DataSetLocked();
}

// Every path returns S_FALSE, so the result does not tell whether an event was sent.
template <class T>
HRESULT CxtFDT_BaseFunctionContainerImpl<T>::FunctionAuditEvent(int nFunctionId, const char* pszDescriptor) {
    if (nFunctionId <= 0) return S_FALSE;
    FunctionInfo* pFunctionInfo = nullptr;
    const HRESULT hRes = GetFunctionInfoFromId(nFunctionId, &pFunctionInfo);
    XT_CHECK(SUCCEEDED(hRes), xt::functions::kSucceeded);
    if (!XT_CHECK(0 != pFunctionInfo, "0 != pFunctionInfo")) return S_FALSE;
    CComBSTR bsLabel;
    // A null label never reaches GetString. If there is no translation, the event carries the
    // label's own text.
    if (!pFunctionInfo->m_strLabel || FAILED(Self()->GetString(pFunctionInfo->m_strLabel, &bsLabel)))
        bsLabel = xt::functions::TextAsItStands(pFunctionInfo->m_strLabel);
    Self()->SendFunctionEvent(bsLabel, CComBSTR(pszDescriptor));
    return S_FALSE;
}
