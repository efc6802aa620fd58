// The user interface's start and end with its DTM (ActiveX_Initialize, ActiveX_Release, the
// first filling of its parameter rows and the release of its display controls), what it tells
// about itself (IxtFdtActiveXInfo), the events of its parameter display controls and its map
// lookups. Included at the end of xtfdt_baseactiveximpl.h.
#pragma once

#include "xtfdt_baseactiveximpl.h"

// Entry points here hand their work to RunAtHome as a lambda that captures parameters by
// reference, so the lambda has to finish before the method returns. ActiveX_Initialize comes
// first: it stores the parameter handler that GetAllParamsFromDataSet and GetTransPtrFunc depend
// on, and ActiveX_Release drops it again. In between, state changes, information requests and
// display events work on the row table m_pParInfo. Calls through Self() go to the derived class T,
// which can replace the base's step with its own.
template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseActiveXImpl<T, pClsid>::SetDTMState(EDtmState eState) {
    return RunAtHome([&] { return BaseSetDTMState(eState); });
}

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseActiveXImpl<T, pClsid>::BaseSetDTMState(EDtmState eState) {
    // Read before the new state overwrites it, because the displays are switched only on a change.
    // A second dsONLINE in a row sets the status again but leaves the displays alone.
    const bool bWasOnline = m_dwDTMState == dsONLINE;
    m_dwDTMState = eState;
    // Leaving online lowers the status only when it is above 7; a lower status stays as it is.
    if (eState == dsONLINE)
        Self()->SetAxStatus(AXSTATUS_ONLINE);
    else if (Self()->GetAxStatus() > 7)
        Self()->SetAxStatus(AXSTATUS_OFFLINE);
    if (m_dwDialogType & DLGTYPE_ONLINE) {
        if (bWasOnline && eState != dsONLINE) Self()->EnableParamDisplays(FALSE);
        if (!bWasOnline && eState == dsONLINE) Self()->EnableParamDisplays(TRUE);
    }
    return S_OK;
}

// The order matters: the handler must be held before the parameters are read, and the displays are
// enabled or disabled only after the rows are filled. After the pointer checks *pvbSuccess is
// false, and it turns true only at the very end, so each early return reports failure there too.
template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseActiveXImpl<T, pClsid>::ActiveX_Initialize(IUnknown* pParamHandlerUnk, VARIANT_BOOL* pvbSuccess) {
    return RunAtHome([&]() -> HRESULT {
        XT_TRACE_FUNCTION("CxtFDT_BaseActiveXImpl::ActiveX_Initialize()");
        if (!XT_CHECK(0 != pvbSuccess, "0 != pvbSuccess")) return E_POINTER;
        if (!XT_CHECK(0 != pParamHandlerUnk, "0 != pParamHandlerUnk")) return E_POINTER;
        *pvbSuccess = VARIANT_FALSE;
        // Lets go of a handler from an earlier call. QueryInterface writes straight into the
        // pointer, so a reference still held would be overwritten and leak.
        m_spParamHandler.Release();
        HRESULT hRes = pParamHandlerUnk->QueryInterface(IxtFdtParameterHandler4::iid,
                                                        reinterpret_cast<void**>(&m_spParamHandler));
        if (FAILED(hRes)) return hRes;
        if (!XT_CHECK(m_spParamHandler, "pT->m_spParamHandler")) return E_FAIL;
        // The result only goes through the check; the parameters are read whichever way it went.
        hRes = Self()->InitializeControls();
        XT_CHECK(SUCCEEDED(hRes), "(((HRESULT)(pT->InitializeControls())) >= 0)");
        hRes = GetAllParamsFromDataSet();
        if (!XT_CHECK(SUCCEEDED(hRes), "(((HRESULT)(hRes)) >= 0)")) return hRes;
        // Sends the stored language through the same path as a language message from the DTM, so
        // the base's handler ends in OnLanguageChanged. This comes after the controls are set up
        // and the rows are loaded.
        Self()->ActiveXMessage(CComVariant(XTFDT_MSG_SET_LANGUAGE, VT_UI4), CComVariant(static_cast<int>(m_lLanguageId)));
        // An observer's dialog is read-only from its opening, whatever its type.
        if (m_dwDialogType & DLGTYPE_ONLINE)
            Self()->EnableParamDisplays(Self()->GetAxStatus() == AXSTATUS_ONLINE);
        else if (m_bObserver)
            Self()->EnableParamDisplays(FALSE);
        *pvbSuccess = VARIANT_TRUE;
        return S_OK;
    });
}

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseActiveXImpl<T, pClsid>::ActiveX_Release(VARIANT_BOOL* pvbSuccess) {
    return RunAtHome([&]() -> HRESULT {
        XT_TRACE_FUNCTION("CxtFDT_BaseActiveXImpl::ActiveX_Release()");
        Self()->OnLanguageChanged(0);  // lets its tooltips go
        // A null pointer ends the call here, with the controls and the handler still held.
        if (!XT_CHECK(0 != pvbSuccess, "0 != pvbSuccess")) return E_POINTER;
        *pvbSuccess = VARIANT_FALSE;
        // The displays give up their resources while the parameter handler is still held; it goes
        // only afterwards.
        const HRESULT hRes = ReleaseControls();
        XT_CHECK(SUCCEEDED(hRes), "(((HRESULT)(hRes)) >= 0)");
        m_spParamHandler.Release();
        *pvbSuccess = VARIANT_TRUE;
        return hRes;
    });
}

// Fills the rows at opening, and again when AXMSG_RELOAD_ALL reports the online state. A row that
// fails affects only itself, so the result is S_OK even if no row could be filled.
template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseActiveXImpl<T, pClsid>::GetAllParamsFromDataSet() {
    if (!XT_CHECK(m_spParamHandler.p != 0, "m_spParamHandler.p != 0")) return E_INVALIDARG;
    // Both flags stay set for the whole loop and are cleared at its one exit. A return added
    // inside the loop would leave them set.
    m_bInitializingDisplays = true;
    m_bLoadingParams = TRUE;
    for (DWORD i = 0; i < m_dwParamCount; ++i) {
        if (SUCCEEDED(Self()->InitDisplayFromDataSet(i))) continue;
        // A parameter the DTM cannot give disappears from the dialog.
        CActXParInfo& row = m_pParInfo[i];
        // Adds three flags, removes PARSTAT_MODIFIED and keeps the other bits. A row that held
        // only PARSTAT_MODIFIED ends as EDITABLE, INVALID and HIDDEN.
        const DWORD dwStatus = (row.m_dwStatus | PARSTAT_EDITABLE | PARSTAT_INVALID | PARSTAT_HIDDEN) & ~PARSTAT_MODIFIED;
        Self()->SetParameterStatusByID(row.m_dwParID, dwStatus);
    }
    m_bInitializingDisplays = false;
    m_bLoadingParams = FALSE;
    return S_OK;
}

// Asks each hosted control that offers ParamGroupDisplayInterface to release its resources. Rows
// without such a control are passed over, and a display that refuses does not stop the others or
// change the S_OK result.
template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseActiveXImpl<T, pClsid>::ReleaseControls() {
    for (DWORD i = 0; i < m_dwParamCount; ++i) {
        const int nControlId = m_pParInfo[i].m_nCtrlID;
        if (nControlId == 0) continue;
        // Declared inside the loop so that both pointers start empty for each row and release
        // their references at its end.
        CComPtr<IUnknown> spHosted;
        if (FAILED(Self()->GetHostedControl(nControlId, &spHosted)) || !spHosted) continue;
        CComPtr<ParamGroupDisplayInterface> spDisplay;
        if (FAILED(spHosted->QueryInterface(ParamGroupDisplayInterface::iid, reinterpret_cast<void**>(&spDisplay))))
            continue;
        // Starts as false, so a display that returns success without setting it still fails the
        // check below.
        VARIANT_BOOL vbReleased = VARIANT_FALSE;
        const HRESULT hRes = spDisplay->ReleaseResources(&vbReleased);
        XT_CHECK(SUCCEEDED(hRes) && vbReleased, "((VARIANT_BOOL)0) != vbSuccess");
    }
    return S_OK;
}

// Answers for IxtFdtTranslation alone, and only while the parameter handler is held. The caller
// owns the returned reference; in all other cases with a valid ppv it gets a null pointer and
// E_NOINTERFACE.
template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseActiveXImpl<T, pClsid>::GetTransPtrFunc(REFIID riid, void** ppv) {
    if (!XT_CHECK(0 != ppv, "0 != ppv")) return E_INVALIDARG;
    *ppv = nullptr;
    if (riid != IxtFdtTranslation::iid || !m_spParamHandler) return E_NOINTERFACE;
    const HRESULT hRes = m_spParamHandler->QueryInterface(riid, ppv);
    return FAILED(hRes) ? E_NOINTERFACE : S_OK;
}

// The caller owns the copied string and must free it. GetActiveXInformation passes that ownership
// on in its VARIANT.
template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseActiveXImpl<T, pClsid>::GetFunctionCallDocument(BSTR* pbsFunctionCall) {
    if (!XT_CHECK(0 != pbsFunctionCall, "0 != pbsFunctionCall")) return E_FAIL;
    *pbsFunctionCall = m_bsFunctionCall.Copy();
    return S_OK;
}

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseActiveXImpl<T, pClsid>::GetFunctionId(BSTR bsFunctionCall, LONG* plFunctionId) {
    if (!XT_CHECK(0 != plFunctionId, "0 != plFunctionId")) return E_POINTER;
    CComPtr<IXMLDOMDocument2> spDoc;
    VARIANT_BOOL vbLoaded = VARIANT_FALSE;
    HRESULT hRes = this->LoadXMLDocument(bsFunctionCall, &spDoc, &vbLoaded);
    // A load can return a success code and still deliver no document. Such a case becomes E_FAIL,
    // so the caller never sees success with *plFunctionId unwritten.
    if (!XT_CHECK(SUCCEEDED(hRes) && vbLoaded && spDoc, "spXMLDoc")) return FAILED(hRes) ? hRes : E_FAIL;
    CComVariant vId;
    hRes = xml_GetParam(spDoc, CComBSTR(u"FDT/FDTFunctionCall/@func:functionId"), &vId, VT_I4);
    if (!XT_CHECK(SUCCEEDED(hRes) && vId.vt == VT_I4, "(((HRESULT)(hRes)) >= 0)")) return FAILED(hRes) ? hRes : E_FAIL;
    *plFunctionId = vId.lVal;
    return S_OK;
}

// Returns the position of the first row with this id, or -1. Message handlers use -1 to ignore
// parameters this dialog does not show.
template <class T, const CLSID* pClsid>
int CxtFDT_BaseActiveXImpl<T, pClsid>::GetParamIndex(DWORD dwParId) {
    if (!XT_CHECK(dwParId != kParInfoNoParameter, "(dwParID != 0xFFFFFFFF)")) return -1;
    if (!XT_CHECK(m_pParInfo != 0, "m_pParInfo != 0")) return -1;
    // The search ends at the row without a name, while the other loops count to m_dwParamCount.
    // Both must describe the same table: a nameless row in the middle would hide the later rows
    // from this search only.
    for (int i = 0; m_pParInfo[i].m_szName; ++i)
        if (m_pParInfo[i].m_dwParID == dwParId) return i;
    return -1;
}

// Uses the same test as ReleaseControls: the control must be hosted and answer for
// ParamGroupDisplayInterface. The reference gained by asking is released on return.
template <class T, const CLSID* pClsid>
bool CxtFDT_BaseActiveXImpl<T, pClsid>::IsParamGroup(int nControlId) {
    CComPtr<IUnknown> spHosted;
    if (FAILED(Self()->GetHostedControl(nControlId, &spHosted)) || !spHosted) return false;
    CComPtr<ParamGroupDisplayInterface> spDisplay;
    return SUCCEEDED(spHosted->QueryInterface(ParamGroupDisplayInterface::iid, reinterpret_cast<void**>(&spDisplay)));
}

template <class T, const CLSID* pClsid>
int CxtFDT_BaseActiveXImpl<T, pClsid>::GetControlTypeByID(int nControlId) {
    return Self()->GetControlType(Self()->DialogItem(nControlId));
}

// ---- IxtFdtActiveXInfo ----

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseActiveXImpl<T, pClsid>::GetActiveXInformation(VARIANT vInfoKind, VARIANT* pvInfo) {
    return RunAtHome([&]() -> HRESULT {
        if (!XT_CHECK(0 != pvInfo, "0 != pvInfo")) return E_POINTER;
        DWORD dwKind = 0;
        const HRESULT hRes = xt::actx::ToUI4(vInfoKind, &dwKind);
        if (FAILED(hRes)) return hRes;
        // Initialises without freeing, so the caller must not pass a VARIANT that still owns
        // something. If the kind cannot be converted, the method has already returned and *pvInfo
        // is untouched.
        VariantInit(pvInfo);
        switch (dwKind) {
            case ACTINFO_FUNCTIONCALL: {
                BSTR bsCall = nullptr;
                const HRESULT hr = GetFunctionCallDocument(&bsCall);
                if (FAILED(hr)) return hr;
                // The VARIANT takes over the string, and the caller frees both with VariantClear.
                pvInfo->vt = VT_BSTR;
                pvInfo->bstrVal = bsCall;
                return S_OK;
            }
            case ACTINFO_PARAMIDS: {
                SAFEARRAY* psa = SafeArrayCreateVector(VT_UI4, 0, m_dwParamCount);
                if (!XT_CHECK(psa, "psa")) return E_FAIL;
                for (LONG i = 0; static_cast<DWORD>(i) < m_dwParamCount; ++i) {
                    if (!XT_CHECK(SUCCEEDED(SafeArrayPutElement(psa, &i, &m_pParInfo[i].m_dwParID)), "psa")) {
                        // The array is attached to *pvInfo only after the loop, so on failure it
                        // must be destroyed here and the caller keeps an empty VARIANT.
                        SafeArrayDestroy(psa);
                        return E_FAIL;
                    }
                }
                pvInfo->vt = VT_ARRAY | VT_UI4;
                pvInfo->parray = psa;
                return S_OK;
            }
            case ACTINFO_DYNPARAMS: {
                std::vector<SParamUpdateInfo> records;
                for (DWORD i = 0; i < m_dwParamCount; ++i) {
                    // An interval of 0 keeps a row out of the list. Rows with intervals 0, 500, 0
                    // and 1000 give two records, for the second and the fourth.
                    if (m_pParInfo[i].m_dwUpdateInterval == 0) continue;
                    SParamUpdateInfo record;
                    record.m_dwParID = m_pParInfo[i].m_dwParID;
                    record.m_dwInterval = m_pParInfo[i].m_dwUpdateInterval;
                    records.push_back(record);
                }
                return PackVector(records, pvInfo);
            }
            default:
                LogAssertion(__FILE__, __LINE__, "unsupported info requested");
                // S_FALSE counts as success, so a caller that tests only with SUCCEEDED must also
                // expect an empty VARIANT.
                return S_FALSE;
        }
    });
}

// No kind can be set. A kind that converts to a number is logged and answered with S_FALSE, and
// the value is ignored.
template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseActiveXImpl<T, pClsid>::SetActiveXInformation(VARIANT vInfoKind, VARIANT) {
    return RunAtHome([&]() -> HRESULT {
        DWORD dwKind = 0;
        const HRESULT hRes = xt::actx::ToUI4(vInfoKind, &dwKind);
        if (FAILED(hRes)) return hRes;
        LogAssertion(__FILE__, __LINE__, "setting unsupported information!");
        return S_FALSE;
    });
}

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseActiveXImpl<T, pClsid>::SetContainer(IUnknown* pContainer) {
    return RunAtHome([&]() -> HRESULT {
        // The same pointer keeps the reference already held, but the schema path is still read
        // again below.
        if (static_cast<IUnknown*>(m_spContainer.p) != pContainer) {
            CComPtr<IFdtContainer> spNew;
            // An object without IFdtContainer leaves spNew empty. The old container is then
            // dropped all the same, and the call ends with S_FALSE as it does for null.
            if (pContainer) pContainer->QueryInterface(IFdtContainer::iid, reinterpret_cast<void**>(&spNew));
            m_spContainer = spNew;
        }
        if (!m_spContainer) return S_FALSE;
        CComBSTR bsSchemaPath;
        HRESULT hRes = m_spContainer->GetXmlSchemaPath(&bsSchemaPath);
        if (SUCCEEDED(hRes)) hRes = this->InitializeSchemaCache(bsSchemaPath);
        // The new container stays stored even when the schema cache could not be set up.
        if (FAILED(hRes)) {
            OnError("InitializeSchemaCache returned 0x%X, maybe there is a problem with MSXML.", hRes);
            return hRes;
        }
        return S_OK;
    });
}

// ---- IxtFDTParamGroupDisplayEvent ----

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseActiveXImpl<T, pClsid>::DisplayEventRow(LONG lControlId, DWORD dwParId) {
    for (DWORD i = 0; i < m_dwParamCount; ++i) {
        CActXParInfo& row = m_pParInfo[i];
        // Both ids must match, which tells apart several parameters shown by one control.
        if (row.m_nCtrlID != lControlId || row.m_dwParID != dwParId) continue;
        VARIANT_BOOL vbValid = VARIANT_FALSE;
        // The verdict is not used here. What counts is the row's status after validation, and
        // since row is a reference, the next line sees what this call changed.
        Self()->ValidateValueByID(dwParId, &vbValid);
        if (row.m_dwStatus & PARSTAT_MODIFIED) Self()->SetDirty(TRUE);
        return S_OK;
    }
    return E_FAIL;
}

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseActiveXImpl<T, pClsid>::OnDisplayEvent(LONG lControlId, LONG lEventKind, VARIANT vData) {
    return RunAtHome([&]() -> HRESULT {
        switch (lEventKind) {
            case PGDE_SELECTION_CHANGED:
                // The members of a VARIANT share storage, so the type must be tested before ulVal
                // is read.
                if (!XT_CHECK(VT_UI4 == vData.vt, "VT_UI4 == ((&vData)->vt)")) return E_UNEXPECTED;
                Self()->OnPgdeParameterSelectionChanged(vData.ulVal);
                return S_OK;
            case PGDE_PARAMETER_EDITED:
                if (!XT_CHECK(VT_UI4 == vData.vt, "VT_UI4 == ((&vData)->vt)")) return E_UNEXPECTED;
                return DisplayEventRow(lControlId, vData.ulVal);
            case PGDE_PARAMETER_VALUE: {
                if (!XT_CHECK((VT_ARRAY | VT_VARIANT) == vData.vt, "(VT_ARRAY | VT_VARIANT) == ((&vData)->vt)"))
                    return E_UNEXPECTED;
                if (!XT_CHECK(vData.parray, "psa != 0")) return E_POINTER;
                CComVariant vId, vValue;
                HRESULT hRes = UnPackAddressedMsgDoc(vData, &vId, &vValue);
                if (FAILED(hRes)) return hRes;
                if (!XT_CHECK(VT_UI4 == vId.vt, "VT_UI4 == vParId.vt")) return E_UNEXPECTED;
                // The row is found and validated before the value is displayed. A pair of control
                // and parameter that is not in the table ends here, and nothing is shown.
                if (FAILED(hRes = DisplayEventRow(lControlId, vId.ulVal))) return hRes;
                Self()->DisplayParameterByID(vId.ulVal, vValue);
                return S_OK;
            }
            // Event kinds the base does not handle are accepted without an error.
            default: return S_OK;
        }
    });
}
