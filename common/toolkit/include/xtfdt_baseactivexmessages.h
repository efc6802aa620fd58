// The numbered messages between a DTM and its user interface: what the base does with each
// message the DTM sends, and what the user interface sends its DTM (its own messages, the close
// and open requests, message boxes) and its output hook for error texts. Included at the end of
// xtfdt_baseactiveximpl.h.
#pragma once

#include <cstdarg>

#include "xtfdt_baseactiveximpl.h"

namespace xt::actx {
// Both limits include the terminating null, so ErrorMsg keeps at most 511 characters and OnError
// at most 4095.
inline constexpr std::size_t kErrorMsgChars = 512;
inline constexpr std::size_t kOnErrorChars = 4096;

// The format's text cut to `cap` - 1 characters.
inline std::string FormatCut(std::size_t cap, const char* szFormat, va_list args) {
    std::string text(cap, '\0');
    const int n = xt::FormatA(text.data(), cap, szFormat, args);
    // A negative result gives an empty text, and a longer one is cut to what fits. With a cap of
    // 512, a result of 20 keeps 20 characters and a result of 600 keeps 511.
    text.resize(n < 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(n), cap - 1));
    return text;
}
}  // namespace xt::actx

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseActiveXImpl<T, pClsid>::ActiveXMessage(VARIANT vMessageId, VARIANT vData) {
    return RunAtHome([&] { return BaseActiveXMessage(vMessageId, vData); });
}

// Turns the id into a number and runs the matching step. S_FALSE means the message was not acted
// on; a message about a parameter without a row is no error and returns S_OK.
template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseActiveXImpl<T, pClsid>::BaseActiveXMessage(VARIANT vMessageId, VARIANT vData) {
    DWORD dwId = 0;
    HRESULT hRes = xt::actx::ToUI4(vMessageId, &dwId);
    if (FAILED(hRes)) return hRes;
    // Once release has begun, no message may touch the controls or the stored settings.
    if (Self()->GetAxStatus() == AXSTATUS_RELEASING) return S_FALSE;
    switch (dwId) {
        case XTFDT_MSG_SET_LANGUAGE: {
            CComVariant vLanguage;
            // Accepts whatever type converts to a 32-bit integer. The id is stored first, so
            // m_lLanguageId is already the new one when OnLanguageChanged runs.
            if (FAILED(hRes = VariantChangeType(&vLanguage, &vData, 0, VT_I4))) return hRes;
            m_lLanguageId = vLanguage.lVal;
            return Self()->OnLanguageChanged(static_cast<DWORD>(m_lLanguageId));
        }
        case AXMSG_PARAM_CHANGED: return OnParamChanged(vData);
        case AXMSG_SCHEMA_PATH:
            // A payload that is not a string is passed on as null instead of being refused.
            hRes = this->InitializeSchemaCache(vData.vt == VT_BSTR ? vData.bstrVal : nullptr);
            if (FAILED(hRes)) {
                OnError("InitializeSchemaCache returned 0x%X, maybe there is a problem with MSXML.", hRes);
                return hRes;
            }
            return S_OK;
        case AXMSG_DATASET_LOCK:
            if (!XT_CHECK(VT_BOOL == vData.vt, "VT_BOOL == ((&vData)->vt)")) return E_INVALIDARG;
            // The payload says whether editing is allowed, so the lock flag is its opposite:
            // VARIANT_FALSE sets m_bDataSetLocked and disables the displays, VARIANT_TRUE clears
            // it and enables them.
            m_bDataSetLocked = vData.boolVal == VARIANT_FALSE;
            return Self()->EnableParamDisplays(vData.boolVal != VARIANT_FALSE);
        case AXMSG_PARAM_STATUS: return OnParamStatus(vData);
        case AXMSG_TRANSLATION_PATH:
            if (!XT_CHECK(VT_BSTR == vData.vt, "VT_BSTR == ((&vData)->vt)")) return S_FALSE;
            m_bsResourcePath = vData.bstrVal;
            return S_OK;
        case AXMSG_ONLINE_PARAM_CHANGED: {
            // Dialogs that are neither mixed nor online do not show device values, so the message
            // is done before its payload is even unpacked.
            if ((m_dwDialogType & (DLGTYPE_MIXED | DLGTYPE_ONLINE)) == 0) return S_OK;
            DWORD dwParId = 0;
            if (FAILED(hRes = AddressedParameter(vData, &dwParId))) return hRes;
            if (GetParamIndex(dwParId) == -1) return S_OK;
            return Self()->GetOnlineParamFromDataSet(dwParId);
        }
        case AXMSG_PRIVATE_DIALOGS:
            if (!XT_CHECK(VT_BOOL == vData.vt, "VT_BOOL == ((&vData)->vt)")) return E_INVALIDARG;
            return Self()->EnablePrivateDialogs(vData.boolVal != VARIANT_FALSE);
        case AXMSG_ENUM_CHANGED: {
            DWORD dwParId = 0;
            if (FAILED(hRes = AddressedParameter(vData, &dwParId))) return hRes;
            // The two calls below take the row's index, not the parameter id. The type is read
            // again first, so that the display is set up from the new one.
            const int nIndex = GetParamIndex(dwParId);
            if (nIndex == -1) return S_OK;
            if (FAILED(hRes = Self()->GetParamTypeFromDataSet(static_cast<DWORD>(nIndex))))
                return hRes;
            return Self()->InitParamDisplay(static_cast<DWORD>(nIndex));
        }
        case AXMSG_RELOAD_ALL: {
            DWORD dwEvent = 0;
            // Only the event for reaching the online state reloads the rows, and only in an online
            // dialog. Other events, and payloads that are not numbers, return S_OK without any
            // work.
            if (SUCCEEDED(xt::actx::ToUI4(vData, &dwEvent)) && dwEvent == DTMEVENT_STATEREACHED_ONLINE &&
                (m_dwDialogType & DLGTYPE_ONLINE))
                return GetAllParamsFromDataSet();
            return S_OK;
        }
        default: return S_FALSE;  // the DTM string and every id the base does not know
    }
}

// Takes the parameter id from element 0 of an addressed message. Element 1 is dropped, but it must
// exist: an array with one element fails in UnPackAddressedMsgDoc.
template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseActiveXImpl<T, pClsid>::AddressedParameter(VARIANT vData, DWORD* pdwParId) {
    CComVariant vAddress, vMessage;
    const HRESULT hRes = UnPackAddressedMsgDoc(vData, &vAddress, &vMessage);
    if (FAILED(hRes)) return hRes;
    return xt::actx::ToUI4(vAddress, pdwParId);
}

// Asks the parameter handler for the parameter's kind before deciding whether to read the value
// again from the data set. Kind 0 is read in each dialog type, other kinds only in mixed and
// offline dialogs.
template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseActiveXImpl<T, pClsid>::OnParamChanged(VARIANT vData) {
    DWORD dwParId = 0;
    HRESULT hRes = AddressedParameter(vData, &dwParId);
    if (FAILED(hRes)) return hRes;
    CComPtr<IxtFdtParameterInfo> spParInfo;
    // Without a handler, before initialization or after release, spParInfo stays empty and the
    // check below ends the call with E_FAIL.
    if (m_spParamHandler)
        m_spParamHandler->QueryInterface(IxtFdtParameterInfo::iid, reinterpret_cast<void**>(&spParInfo));
    if (!XT_CHECK(spParInfo, "spParInfo")) return E_FAIL;
    CComVariant vKind;
    hRes = spParInfo->GetParameterAttribute(CComVariant(dwParId, VT_UI4), CComVariant(1), &vKind);
    if (FAILED(hRes)) return hRes;
    DWORD dwKind = 0;
    xt::actx::ToUI4(vKind, &dwKind);
    // A parameter that lives in the device is refreshed by the device's answers, except in
    // dialogs that show the data set.
    if ((m_dwDialogType & (DLGTYPE_MIXED | DLGTYPE_OFFLINE)) == 0 && dwKind != 0) return S_OK;
    if (GetParamIndex(dwParId) == -1) return S_OK;
    hRes = Self()->GetParamFromDataSet(dwParId);
    // Turns other success codes such as S_FALSE into S_OK.
    return FAILED(hRes) ? hRes : S_OK;
}

// The message serves only as a notice: its second element is ignored and the current status is
// fetched with GetParamStatus.
template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseActiveXImpl<T, pClsid>::OnParamStatus(VARIANT vData) {
    DWORD dwParId = 0;
    HRESULT hRes = AddressedParameter(vData, &dwParId);
    if (FAILED(hRes)) return hRes;
    if (GetParamIndex(dwParId) == -1) return S_OK;
    DWORD dwStatus = 0;
    if (FAILED(hRes = Self()->GetParamStatus(dwParId, &dwStatus))) return hRes;
    // While the displays are disabled, a status message must not make a single control editable.
    // EDITABLE is swapped for HELD and the other bits stay, so EDITABLE with MODIFIED becomes HELD
    // with MODIFIED.
    if (hRes == S_OK && !m_bDisplaysEnabled && (dwStatus & PARSTAT_EDITABLE))
        dwStatus = (dwStatus & ~PARSTAT_EDITABLE) | PARSTAT_HELD;
    return Self()->SetParameterStatusByID(dwParId, dwStatus);
}

// Splits a two-element array into address (index 0) and message (index 1). SafeArrayGetElement
// makes copies, so the sender keeps its array and the caller must clear both results. If the
// second read fails, the address has already been written; callers here pass CComVariant, which
// frees it.
template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseActiveXImpl<T, pClsid>::UnPackAddressedMsgDoc(VARIANT vMessage, VARIANT* pvAddress,
                                                                 VARIANT* pvMessage) {
    if (!XT_CHECK((VT_ARRAY | VT_VARIANT) == vMessage.vt, "vResult.vt == (VT_ARRAY | VT_VARIANT)")) return E_UNEXPECTED;
    if (!XT_CHECK(vMessage.parray != 0, "psa != 0")) return E_UNEXPECTED;
    LONG index = 0;
    HRESULT hRes = SafeArrayGetElement(vMessage.parray, &index, pvAddress);
    if (FAILED(hRes)) return hRes;
    index = 1;
    return SafeArrayGetElement(vMessage.parray, &index, pvMessage);
}

// ---- output hook ----

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseActiveXImpl<T, pClsid>::SetOutputString(BSTR) {
    return E_NOTIMPL;  // error texts go nowhere unless the user-interface class takes them
}

// Only the text is used. A null text is shown as an empty one, and ErrorMsg cuts a long one to its
// limit.
template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseActiveXImpl<T, pClsid>::ErrorDevParResponse(VARIANT, BSTR bsError, VARIANT) {
    // The DTM's text is shown as it stands: a "%" in it is text, not a request for arguments.
    return RunAtHome([&] { return ErrorMsg("%S", bsError ? bsError : u""); });
}

// A null format still reaches the hook, as an empty text. The result is S_OK even when the hook
// declines, as the base's SetOutputString does with E_NOTIMPL.
template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseActiveXImpl<T, pClsid>::ErrorMsg(const char* szFormat, ...) {
    std::string text;
    if (szFormat) {
        va_list args;
        va_start(args, szFormat);
        text = xt::actx::FormatCut(xt::actx::kErrorMsgChars, szFormat, args);
        va_end(args);
    }
    // The string lives only until this call returns, so a hook that wants to keep the text must
    // copy it.
    Self()->SetOutputString(CComBSTR(text.c_str()));
    return S_OK;
}

// Unlike ErrorMsg, refuses a null or empty format and then leaves the output as it was.
template <class T, const CLSID* pClsid>
void CxtFDT_BaseActiveXImpl<T, pClsid>::OnError(const char* szFormat, ...) {
    if (!XT_CHECK(szFormat && *szFormat, "*lpszErrorMsg != 0")) return;
    va_list args;
    va_start(args, szFormat);
    const std::string text = xt::actx::FormatCut(xt::actx::kOnErrorChars, szFormat, args);
    va_end(args);
    Self()->SetOutputString(CComBSTR(text.c_str()));
}

// ---- to the DTM ----

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseActiveXImpl<T, pClsid>::SendDtmMessage(DWORD dwMessageId, VARIANT vData) {
    // The interface is fetched for each message and released on return, so no reference to the DTM
    // is kept here.
    CComPtr<IxtFdtDtmEvents> spEvents = DtmPart<IxtFdtDtmEvents>();
    if (!XT_CHECK(spEvents, "spEvents")) return E_FAIL;
    return spEvents->DtmMessage(CComVariant(dwMessageId, VT_UI4), vData);
}

// S_OK means only that the request was queued. Whether the DTM agreed to close is known from
// FireSendCloseActiveX.
template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseActiveXImpl<T, pClsid>::SendClose() {
    // Posted, never sent: the close request runs after the message that asked for it. The
    // message names no object: the dialog's own object acts on it.
    if (!XT_CHECK(PostMessageA(Self()->DialogWindow(), WM_XTFDT_SENDCLOSE, 0, 0), "PostMessage(WM_XTFDT_SENDCLOSE)"))
        return E_FAIL;
    return S_OK;
}

// Asks the DTM to close the user interface identified by m_bsInvokeID. A refusal comes back as
// S_FALSE, so callers must compare with S_OK; SUCCEEDED would take it for a yes.
template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseActiveXImpl<T, pClsid>::FireSendCloseActiveX() {
    CComPtr<IxtFdtActiveXContainer> spActXCtr = DtmPart<IxtFdtActiveXContainer>();
    if (!XT_CHECK(spActXCtr, "spActXCtr")) return E_NOINTERFACE;
    VARIANT_BOOL vbClosed = VARIANT_FALSE;
    const HRESULT hRes = spActXCtr->SendCloseActiveX(m_bsInvokeID, &vbClosed);
    if (FAILED(hRes)) return hRes;
    return vbClosed ? S_OK : S_FALSE;
}

// Reports like FireSendCloseActiveX: S_OK when the DTM opened the function, S_FALSE when it
// declined, and an error when the request itself failed.
template <class T, const CLSID* pClsid>
HRESULT CxtFDT_BaseActiveXImpl<T, pClsid>::SendOpen(LONG lFunctionId) {
    CComPtr<IxtFdtActiveXContainer> spActXCtr = DtmPart<IxtFdtActiveXContainer>();
    if (!XT_CHECK(spActXCtr.p != 0, "spActXCtr.p != 0")) return E_NOINTERFACE;
    VARIANT_BOOL vbOpened = VARIANT_FALSE;
    const HRESULT hRes = spActXCtr->SendOpenActiveX(lFunctionId, &vbOpened);
    if (FAILED(hRes)) return hRes;
    return vbOpened ? S_OK : S_FALSE;
}

// Lets the DTM's container show the message and returns its answer. The result is 0 when there is
// no container or the call fails, so callers must handle 0 besides the button values.
template <class T, const CLSID* pClsid>
int CxtFDT_BaseActiveXImpl<T, pClsid>::UserMessageBox(const char* szText, const char* szCaption, DWORD dwStyle) {
    CComPtr<IxtFdtActiveXContainer> spActXCtr = DtmPart<IxtFdtActiveXContainer>();
    if (!XT_CHECK(spActXCtr.p != 0, "spActXCtr.p != 0")) return 0;
    LONG lResult = 0;
    // Null texts are passed as empty strings. The temporary strings last until the call returns.
    const HRESULT hRes = spActXCtr->UserMessage(CComBSTR(szText ? szText : ""), CComBSTR(szCaption ? szCaption : ""),
                                                CComVariant(dwStyle, VT_UI4), &lResult);
    return SUCCEEDED(hRes) ? static_cast<int>(lResult) : 0;
}
