// The DTM base's private messages (IxtFdtDtmEvents::DtmMessage): what its DTM thread, channels
// and user interfaces tell it by number. Included at the end of xtfdt_basedtmimpl.h.
#pragma once

#include <vector>

#include "platform/safearray.h"
#include "xtfdt_activexinterfaces.h"
#include "xtfdt_basedtmimpl.h"
#include "xtfdt_serialization.h"

// Private DTM messages beside those the DTM core sends itself (xtfdt_dtminterfaces.h).
inline constexpr DWORD DTMEVENT_ACTIVEX_DYNPARAMS_INIT = 1;
// These numbers and those in xtfdt_dtminterfaces.h meet in the one switch of DtmMessage, so a new
// message with its own case needs a number that neither set uses.
inline constexpr DWORD DTMEVENT_ACTIVEX_DYNPARAMS_CLEAR = 2;
inline constexpr DWORD DTMEVENT_ACTIVEX_DYNPARAMS_CHANGED = 3;
inline constexpr DWORD DTMEVENT_LOCK_DATASET = 4;
inline constexpr DWORD DTMEVENT_ERROR = 16;
inline constexpr DWORD DTMEVENT_APPLICATION_CLOSED = 17;
inline constexpr DWORD DTMEVENT_PROGRESS = 18;
inline constexpr DWORD DTMEVENT_CHANNEL = 19;
inline constexpr DWORD DTMEVENT_UPLOAD_REQUEST = 49;
inline constexpr DWORD DTMEVENT_DOWNLOAD_REQUEST = 50;
// Carries its text strictly as a VT_BSTR, whereas DTMEVENT_ERROR accepts whatever converts to a
// text.
inline constexpr DWORD DTMEVENT_ERROR_TEXT = 10004;
// Carries a VARIANT array of percent (VT_I2), title (VT_BSTR) and show flag (VT_BOOL), in that
// order; DTMEVENT_PROGRESS carries a packed SProgressEvent instead.
inline constexpr DWORD DTMEVENT_PROGRESS_ARRAY = 10005;

namespace xt::dtm {
// The data as a text; *pbs empty and the conversion's failure when it does not convert.
inline HRESULT DataAsText(const VARIANT& vData, CComBSTR& bs) {
    CComVariant vText;
    const HRESULT hr = VariantChangeType(&vText, &vData, 0, VT_BSTR);
    if (FAILED(hr)) {
        LogAssertion(__FILE__, __LINE__, "GetTypedVariant(vMessageData, &bsErrorMsg)");
        return hr;
    }
    // The text is copied because vText frees its own string on return.
    bs = vText.bstrVal;
    return S_OK;
}
// One element of a VARIANT array, which must be of type vt.
inline HRESULT ArrayElement(SAFEARRAY* psa, LONG lIndex, VARTYPE vt, CComVariant* pvValue) {
    // The index is absolute, so an array that is too short fails here instead of yielding an empty
    // value.
    const HRESULT hr = SafeArrayGetElement(psa, &lIndex, pvValue);
    if (FAILED(hr)) {
        LogAssertion(__FILE__, __LINE__, "SafeArrayGetElement(psa, &lIndex, &vTemp)");
        return hr;
    }
    // Nothing is converted: a percent of 50 sent as VT_I4 is refused although it would fit a
    // VT_I2.
    return XT_ASSERT(vt == pvValue->vt) ? S_OK : E_UNEXPECTED;
}
}  // namespace xt::dtm

// Turns the id into a number and handles the message here, or passes it on to the DTM thread
// through SendThreadEvent. Data of the wrong form gives a failure code in most cases, while a
// thread event that cannot be sent is only asserted and the sender still gets S_OK.
template <class T, const CLSID* pClsid, const CLSID* pThreadClsid>
HRESULT CxtFDT_BaseDTMImpl<T, pClsid, pThreadClsid>::DtmMessage(VARIANT vMessageId, VARIANT vMessageData) {
    XT_TRACE_FUNCTION("CxtFDT_BaseDTMImpl::DtmMessage()");
    CComVariant vId;
    // The id may come in any type that converts, so a VT_I4 of 16 selects DTMEVENT_ERROR; a
    // negative number does not convert and is refused.
    HRESULT hr = VariantChangeType(&vId, &vMessageId, 0, VT_UI4);
    if (FAILED(hr)) {
        LogAssertion(__FILE__, __LINE__, "GetTypedVariant(vMessageId, dwEvent)");
        return hr;
    }
    if (!XT_ASSERT(VT_UI4 == vId.vt)) return E_FAIL;
    const DWORD dwEvent = vId.ulVal;
    CComBSTR bsText;
    switch (dwEvent) {
        case DTMEVENT_ACTIVEX_DYNPARAMS_INIT:
        case DTMEVENT_ACTIVEX_DYNPARAMS_CHANGED: {
            if (FAILED(hr = xt::dtm::DataAsText(vMessageData, bsText))) return hr;
            if (dwEvent == DTMEVENT_ACTIVEX_DYNPARAMS_INIT) {
                // The result of GetDataSetState is not examined, so the variable needs a defined
                // start value.
                DWORD dwDataSetState = DSS_DEFAULT;
                this->GetDataSetState(&dwDataSetState);
                if (CComPtr<IxtFdtActiveXContainer> spContainer = OwnPart<IxtFdtActiveXContainer>())
                    spContainer->FireActiveXMessage(CComVariant(static_cast<int>(AXMSG_DATASET_STATE)),
                                                    CComVariant(static_cast<USHORT>(dwDataSetState)));
            }
            CComVariant vInfo;
            // The message brings only a text, not the parameters: they are fetched with that text
            // and unpacked. A failure in either step returns before OnDynamicParamChanged, which
            // then sees no partial list.
            if (FAILED(hr = Self()->GetInfoFromActiveX(bsText, ACTINFO_DYNPARAMS, &vInfo))) return hr;
            std::vector<SParamUpdateInfo> params;
            if (FAILED(hr = UnpackVector(&params, vInfo))) return hr;
            hr = Self()->OnDynamicParamChanged(bsText, params);
            // Other success codes become S_OK, because S_FALSE is the default branch's answer for
            // an unhandled message.
            return FAILED(hr) ? hr : S_OK;
        }
        case DTMEVENT_ACTIVEX_DYNPARAMS_CLEAR:
            if (FAILED(hr = xt::dtm::DataAsText(vMessageData, bsText))) return hr;
            // An empty list goes through the same method as a change, so an override in the
            // derived class sees both.
            Self()->OnDynamicParamChanged(bsText, std::vector<SParamUpdateInfo>());
            return S_OK;
        case DTMEVENT_LOCK_DATASET: {
            if (FAILED(hr = LockForUserInterface(vMessageData))) return hr;
            bool bLocked = false;
            {
                // The flag is copied so that the mutex is free again before FireActiveXMessage
                // calls out; a call coming back for the same std::mutex on this thread would
                // otherwise block.
                std::lock_guard<std::mutex> hold(m_dataSetLock);
                bLocked = m_bDataSetLocked;
            }
            if (!bLocked)
                if (CComPtr<IxtFdtActiveXContainer> spContainer = OwnPart<IxtFdtActiveXContainer>())
                    spContainer->FireActiveXMessage(CComVariant(AXMSG_DATASET_LOCK, VT_UI4), CComVariant(false));
            return S_OK;
        }
        case DTMEVENT_PARAMUPDATE_DONE:
            XT_ASSERT(SUCCEEDED(SendThreadEvent(ETM_PARAMUPDATE_DONE, vMessageData)));
            return S_OK;
        case DTMEVENT_ERROR:
            if (FAILED(hr = xt::dtm::DataAsText(vMessageData, bsText))) return hr;
            OnError("%S", bsText.m_str ? bsText.m_str : u"");  // the text is the report, not a format
            return S_OK;
        case DTMEVENT_APPLICATION_CLOSED:
        case DTMEVENT_CHANNEL:
            // The conversion only checks the data: what does not convert to a text is refused
            // here, and the thread event gets the original variant, not bsText.
            if (FAILED(hr = xt::dtm::DataAsText(vMessageData, bsText))) return hr;
            XT_ASSERT(SUCCEEDED(SendThreadEvent(
                dwEvent == DTMEVENT_CHANNEL ? ETM_FRAMEEVENT_CHANNEL : ETM_FRAMEEVENT_ONAPPLICATIONCLOSED, vMessageData)));
            return S_OK;
        case DTMEVENT_PROGRESS: {
            SProgressEvent progress;
            if (!XT_ASSERT(progress.FromVariant(vMessageData))) return E_FAIL;
            // The bool is mapped explicitly because VARIANT_TRUE is -1, not 1.
            hr = Self()->SendProgress(progress.m_bsTitle, static_cast<SHORT>(progress.m_nPercent),
                                      progress.m_bShow ? VARIANT_TRUE : VARIANT_FALSE);
            return FAILED(hr) ? hr : S_OK;
        }
        case DTMEVENT_SET_CANCEL: {
            CComVariant vCancel;
            if (FAILED(hr = VariantChangeType(&vCancel, &vMessageData, 0, VT_BOOL))) return hr;
            if (!XT_ASSERT(VT_BOOL == vCancel.vt)) return E_FAIL;
            // A number works as well: 5 converts to VARIANT_TRUE and sets the flag, 0 clears it.
            this->m_bCancel = vCancel.boolVal != VARIANT_FALSE;
            return S_OK;
        }
        case DTMEVENT_UPLOAD_REQUEST:
        case DTMEVENT_DOWNLOAD_REQUEST: {
            // An id that does not convert is passed on empty.
            xt::dtm::DataAsText(vMessageData, bsText);
            // A null string is replaced so that the request gets a real, empty BSTR.
            if (!bsText) bsText = u"";
            VARIANT_BOOL vbOk = VARIANT_FALSE;
            hr = dwEvent == DTMEVENT_UPLOAD_REQUEST ? this->UploadRequest(bsText, CComBSTR(u"/FDT"), &vbOk)
                                                    : this->DownloadRequest(bsText, CComBSTR(u"/FDT"), &vbOk);
            return FAILED(hr) ? hr : S_OK;
        }
        // The result goes back unchanged, including success codes other than S_OK.
        case DTMEVENT_UPLOAD_DATASET: return this->UploadDataSet(vMessageData);
        case DTMEVENT_ERROR_TEXT:
            if (!XT_ASSERT(VT_BSTR == vMessageData.vt)) return E_UNEXPECTED;
            OnError("%S", vMessageData.bstrVal ? vMessageData.bstrVal : u"");
            return S_OK;
        case DTMEVENT_PROGRESS_ARRAY: {
            // The type must match exactly, so an array passed by reference (VT_BYREF) is refused
            // too.
            if (!XT_ASSERT((VT_ARRAY | VT_VARIANT) == ((&vMessageData)->vt))) return E_UNEXPECTED;
            SAFEARRAY* psa = vMessageData.parray;
            if (!XT_ASSERT(0 != psa)) return E_UNEXPECTED;
            CComVariant vPercent, vTitle, vShow;
            if (FAILED(hr = xt::dtm::ArrayElement(psa, 0, VT_I2, &vPercent))) return hr;
            if (FAILED(hr = xt::dtm::ArrayElement(psa, 1, VT_BSTR, &vTitle))) return hr;
            if (FAILED(hr = xt::dtm::ArrayElement(psa, 2, VT_BOOL, &vShow))) return hr;
            // The three variants own their copies until return, so the title stays valid during
            // the call; the result is not examined.
            Self()->SendProgress(vTitle.bstrVal, vPercent.iVal, vShow.boolVal);
            return S_OK;
        }
        default:
            // The test relies on the state-reached numbers being contiguous; a number inside the
            // range that has its own case above never gets here.
            if (dwEvent >= DTMEVENT_STATEREACHED_RUNNING && dwEvent <= DTMEVENT_STATEREACHED_DESTROYED) {
                XT_ASSERT(SUCCEEDED(Self()->HandleStateReachedEvent(dwEvent, vMessageData)));
                return S_OK;
            }
            LogFormat(xt::trace::kStateAndActivity, "CxtFDT_BaseDTMImpl::DtmMessage() - message %lu not handled\r\n",
                      dwEvent);
            // S_FALSE still passes a SUCCEEDED test, so a caller must compare the code to notice
            // an unhandled message.
            return S_FALSE;
    }
}

// A thread event takes a single VARIANT, so the invoke id and the parameter path are packed into
// one SOnlineParamData; the caller picks the event. E_FAIL means that packing failed and nothing
// was sent.
template <class T, const CLSID* pClsid, const CLSID* pThreadClsid>
HRESULT CxtFDT_BaseDTMImpl<T, pClsid, pThreadClsid>::SendOnlineParamInfo(DWORD dwEvent, LPCOLESTR pszInvokeId,
                                                                         LPCOLESTR pszParamPath) {
    SOnlineParamData sData;
    sData.m_bsInvokeId = pszInvokeId;
    sData.m_bsParamPath = pszParamPath;
    CComVariant vOnlineParamData;
    if (!XT_ASSERT(sData.ToVariant(&vOnlineParamData))) return E_FAIL;
    const HRESULT hr = SendThreadEvent(dwEvent, vOnlineParamData);
    if (FAILED(hr)) {
        LogAssertion(__FILE__, __LINE__, "SendThreadEvent(dwThreadMessage, vOnlineParamData)");
        return hr;
    }
    return S_OK;
}
