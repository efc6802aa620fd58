// The parameter handler's upload and download of the data set: parameter by parameter with the
// blocking device calls, with progress, a prompt after a failed parameter, a cancel that takes
// effect at the next parameter, and the list transfers of an object with the optional list
// parts. Runs on the DTM thread. Included at the end of xtfdt_parameterhandlerimpl.h.
#pragma once

#include "xtfdt_containedparams.h"
#include "xtfdt_functions_array.h"
#include "xtfdt_parameterhandlerimpl.h"

namespace xt::param {
// The prompt after a failed parameter: buttons Yes and No with the error icon; Yes stops.
inline constexpr LONG kTransferPromptStyle = 0x14;
// ShowTransferErrorPrompt returns the pressed button, and the two transfer loops stop on this
// value alone; any other answer lets them go on with the next parameter.
inline constexpr LONG kAnswerYes = 6;
inline constexpr LONG kAnswerNo = 7;
// The handler's messages of the prompts.
inline constexpr DWORD kMsgUploadError = 1001;
inline constexpr DWORD kMsgUploadTitle = 1002;
inline constexpr DWORD kMsgDownloadError = 1003;
inline constexpr DWORD kMsgDownloadTitle = 1004;
// Conditional-access codes of the list transfers: before, after a success, after a failure.
inline constexpr DWORD kUploadListCodes[3] = {0x11, 0x21, 0x41};
// TransferListByTransaction picks an entry by its position, 0 before the transfer, 1 after a
// success and 2 after a failure, so the order here must stay in step with that method and with the
// upload codes.
inline constexpr DWORD kDownloadListCodes[3] = {0x16, 0x26, 0x46};

// Device parameters that take part in transfers and may be read (upload) or written (download).
inline bool InTransferSet(const ParInfo& sParInfo, DWORD dwDirectionBit) {
    // Both bits have to be set, hence the comparison with the whole mask. A plain non-zero test
    // would also let in a parameter that may be read but has no PS_TRANSFER, or the reverse.
    const DWORD dwBits = dwDirectionBit | PS_TRANSFER;
    return sParInfo.m_dwMode == PARMODE_DEVICE && (sParInfo.m_dwStatus & dwBits) == dwBits;
}
}  // namespace xt::param

// Succeeds only while the DTM is online. The transfer loops call it again before each device
// access, because the state can change between two parameters. szWhat is the text the failed check
// is logged with and has no part in the decision.
template <class T, const CLSID* pclsid>
HRESULT CxtFDT_ParameterHandlerImpl<T, pclsid>::CheckTransferState(const char* szWhat) {
    CComPtr<IxtFdtBaseDTM> spBaseDtm = OwnerInterface<IxtFdtBaseDTM>();
    if (!XT_CHECK(spBaseDtm, "spBaseDtm")) return E_NOINTERFACE;
    // The result of GetDTMState is not looked at. The variable starts as dsNOTHING, so a query
    // that leaves it unset fails the comparison below and ends in E_FAIL.
    EDtmState eDtmState = dsNOTHING;
    spBaseDtm->GetDTMState(&eDtmState);
    if (!XT_CHECK(dsONLINE == eDtmState, szWhat)) return E_FAIL;
    return S_OK;
}

// Reports the device's last response error for one parameter. With no error text there is nothing
// to tell and the method returns silently; a parameter without a name is reported with an empty
// one.
template <class T, const CLSID* pclsid>
void CxtFDT_ParameterHandlerImpl<T, pclsid>::ReportResponseError(const ParInfo& sParInfo) {
    const CComBSTR bsError = LastResponseError();
    if (!bsError.m_str) return;
    // Name and device text are the report's arguments, never its format.
    T::OnError(Owner(), "%S: %S", sParInfo.m_bsName.m_str ? sParInfo.m_bsName.m_str : u"", bsError.m_str);
}

// Gives the ids that travel with one parameter in the chosen direction: GetContainedParameters
// delivers them as a string and ParseContainedParamIds turns it into numbers. Both transfers go
// through this list for the caches and the status bits, so one device access can settle several
// parameters.
template <class T, const CLSID* pclsid>
HRESULT CxtFDT_ParameterHandlerImpl<T, pclsid>::GetContainedParamIds(DWORD dwParID, bool bUpload,
                                                                    std::vector<DWORD>* pvecParIDs) {
    CComBSTR bsContained;
    HRESULT hRes = GetContainedParameters(dwParID, bUpload, &bsContained.m_str);
    if (FAILED(hRes)) return hRes;
    hRes = xt::param::ParseContainedParamIds(bsContained, pvecParIDs);
    XT_CHECK(SUCCEEDED(hRes), "BSTRToBytes(bsParameters, pbyBuffer, nCount * 4)");
    return hRes;
}

// Entry point of the upload. It does not read anything itself: it sends the DTM a message, checks
// the relations afterwards and sets the data-set state. The caller has to look at both results,
// since an upload that was incomplete returns S_OK with *pvbSuccess still VARIANT_FALSE; failing
// statuses come from the checks made before the message is sent.
template <class T, const CLSID* pclsid>
HRESULT CxtFDT_ParameterHandlerImpl<T, pclsid>::UploadDeviceParameter(BSTR bsParamPath, VARIANT_BOOL* pvbSuccess) {
    XT_TRACE_FUNCTION("CxtFDT_ParameterHandlerImpl::UploadDeviceParameter()");
    if (!XT_CHECK(pvbSuccess != 0, "pvbSuccess != 0")) return E_INVALIDARG;
    *pvbSuccess = VARIANT_FALSE;
    // ShowProgressPercentValue sends only percentages above this threshold. Left at the value of
    // an earlier transfer, it would hold back the first part of this one's progress.
    m_lProgressShown = 0;
    CComPtr<IxtFdtBaseDTM> spBaseDtm = OwnerInterface<IxtFdtBaseDTM>();
    if (!XT_CHECK(spBaseDtm, "spBaseDtm")) return E_NOINTERFACE;
    // The flag is only tested here, not reset, so a cancel that still stands ends the upload
    // before the DTM is asked for anything.
    if (m_bCancel) return E_ABORT;
    if (const HRESULT hr = CheckTransferState("dsONLINE == dtmState"); FAILED(hr)) return hr;
    CComPtr<IxtFdtDtmEvents> spDtmEvents = OwnerInterface<IxtFdtDtmEvents>();
    if (!XT_CHECK(spDtmEvents, "spDtmEvents")) return E_NOINTERFACE;
    // The DTM's data-set upload: it locks the data set and reads it parameter by parameter
    // (UploadParameters). It answers S_OK only when every parameter was read and committed; a
    // DTM that does not know the message (S_FALSE) has read nothing.
    const HRESULT hrUpload = spDtmEvents->DtmMessage(CComVariant(static_cast<int>(DTMEVENT_UPLOAD_DATASET)),
                                                     CComVariant(bsParamPath ? bsParamPath : u""));
    // The check also runs after an upload that failed, because some parameters may have been
    // committed by then and others can depend on them. The flag is up for this one pass only and
    // must be lowered again before returning.
    m_bSuppressRelationReads = true;
    RelationCheckForAllParams();
    m_bSuppressRelationReads = false;
    if (hrUpload != S_OK) return S_OK;  // not all loaded: the data-set state stays as it was
    *pvbSuccess = VARIANT_TRUE;
    SetDataSetState(DSS_ALLDATALOADED);
    return S_OK;
}

// Works in two phases. The loop reads each parameter of the transfer set from the device and notes
// the ids that succeeded; UploadParameter then commits their cached values to the data set. A
// cancel, a lost online state or a Yes at the prompt returns during the first phase, so nothing is
// committed at all. If the user chose to go on after a failure, the parameters that were read are
// committed and the result is S_OK with VARIANT_FALSE.
template <class T, const CLSID* pclsid>
HRESULT CxtFDT_ParameterHandlerImpl<T, pclsid>::UploadParameters(VARIANT_BOOL* pvbResult) {
    XT_TRACE_FUNCTION("CxtFDT_ParameterHandlerImpl::UploadParameters()");
    if (!XT_CHECK(pvbResult != 0, "0 != pvbRes")) return E_INVALIDARG;
    *pvbResult = VARIANT_FALSE;
    if (!XT_CHECK(OwnerInterface<IxtFdtBaseDTM>(), "spBaseDtm")) return E_NOINTERFACE;
    return xt::fdt::NoThrow("!\"exception from UploadParameters!\"", [&]() -> HRESULT {
        LONG lCount = 0;
        HRESULT hRes = ParCollCount(&lCount);
        if (FAILED(hRes)) return hRes;
        const CComBSTR bsTitle(u"Upload");
        std::vector<DWORD> vecRead;
        bool bError = false;
        for (LONG i = 0; i < lCount; ++i) {
            // Tested once per parameter, so a blocking read that is already running is finished
            // first.
            if (m_bCancel) return E_ABORT;
            ParInfo sParInfo;
            hRes = ParCollItem(i, &sParInfo);
            if (FAILED(hRes)) return hRes;
            if (xt::param::InTransferSet(sParInfo, PS_DEVICEREAD)) {
                if (const HRESULT hr = CheckTransferState("dsONLINE == dtmState"); FAILED(hr)) return hr;
                VARIANT_BOOL vbSuccess = VARIANT_FALSE;
                hRes = BlockingReadDeviceParameter(CComVariant(sParInfo.m_dwParID, VT_UI4), &vbSuccess);
                XT_CHECK(vbSuccess == VARIANT_TRUE, "vbSuccess == ((VARIANT_BOOL)-1)");
                // Three things have to hold: the call itself succeeded, it reported success, and
                // the device's last response was no error. A call can return S_OK although the
                // device refused the request.
                if (SUCCEEDED(hRes) && vbSuccess != VARIANT_FALSE && LastResponseSucceeded()) {
                    vecRead.push_back(sParInfo.m_dwParID);
                } else {
                    bError = true;
                    const LONG lAnswer = ShowTransferErrorPrompt(sParInfo, xt::param::kMsgUploadError,
                                                                 xt::param::kMsgUploadTitle, false);
                    // This leaves before the commit below, so parameters that were read
                    // successfully earlier in the loop are not taken into the data set either.
                    if (lAnswer == xt::param::kAnswerYes) return E_FAIL;
                }
            }
            ShowProgressPercentValue(i, lCount, bsTitle);
        }
        // Only what was read is committed: the data set never holds a value the device did not give.
        hRes = UploadParameter(vecRead);
        if (FAILED(hRes)) return hRes;
        *pvbResult = bError ? VARIANT_FALSE : VARIANT_TRUE;
        return S_OK;
    });
}

// Commits values that were read before: for each id the contained parameters are looked up, and
// the value cache of each becomes its value. The device is not asked again, so the caches must
// have been filled by a read first. The first failure ends the pass, and parameters committed
// before it stay committed. An empty vector gives S_OK.
template <class T, const CLSID* pclsid>
HRESULT CxtFDT_ParameterHandlerImpl<T, pclsid>::UploadParameter(const std::vector<DWORD>& vecParIDs) {
    XT_TRACE_FUNCTION("CxtFDT_ParameterHandlerImpl::UploadParameter()");
    const CComBSTR bsTitle(u"Upload");
    const LONG lTotal = static_cast<LONG>(vecParIDs.size());
    for (LONG k = 0; k < lTotal; ++k) {
        std::vector<DWORD> vecContained;
        HRESULT hRes = GetContainedParamIds(vecParIDs[static_cast<std::size_t>(k)], true, &vecContained);
        if (FAILED(hRes)) return hRes;
        for (DWORD dwContained : vecContained) {
            ParInfo sParInfo;
            hRes = ParCollGetItemById(dwContained, &sParInfo);
            if (FAILED(hRes)) return hRes;
            // An empty cache holds no device value: it would be stored as the data type's zero.
            if (!XT_CHECK(VT_EMPTY != sParInfo.m_vValueCache.vt, "VT_EMPTY != sParInfo.m_vValueCache.vt")) return E_FAIL;
            VARIANT_BOOL vbSucc = VARIANT_FALSE;
            // The cached value goes through the validating setter and not straight into the
            // collection, so a value that is refused ends the commit with E_FAIL.
            hRes = SetValidateParameter(CComVariant(dwContained, VT_UI4), sParInfo.m_vValueCache, &vbSucc);
            if (FAILED(hRes)) return hRes;
            if (!XT_CHECK(vbSucc == VARIANT_TRUE, "vbSucc == ((VARIANT_BOOL)-1)")) return E_FAIL;
            // The value is the device's now.
            ParInfo sStatus;
            // The status is fetched after the value was set and not taken from sParInfo, which was
            // copied earlier, so a bit changed by the setter is kept. Only PS_DEVICEDIFF is
            // cleared.
            hRes = GetParamAttributes(dwContained, eMaskStatus, &sStatus);
            if (!XT_CHECK(SUCCEEDED(hRes), xt::fdt::kSucceededText)) return hRes;
            hRes = SetParameterStatus(dwContained, sStatus.m_dwStatus & ~PS_DEVICEDIFF);
            if (FAILED(hRes)) return hRes;
        }
        ShowProgressPercentValue(k, lTotal, bsTitle);
    }
    return S_OK;
}

// Entry point of the download; the path argument is not used. An owner with the list interface
// gets a list transfer first. If that does not report success, or there is no such interface,
// DownloadParameters sends the parameters one by one. As with the upload, S_OK alone does not mean
// that everything was written: *pvbSuccess tells it.
template <class T, const CLSID* pclsid>
HRESULT CxtFDT_ParameterHandlerImpl<T, pclsid>::DownloadDeviceParameter(BSTR, VARIANT_BOOL* pvbSuccess) {
    XT_TRACE_FUNCTION("CxtFDT_ParameterHandlerImpl::DownloadDeviceParameter()");
    if (!XT_CHECK(pvbSuccess != 0, "0 != pvbSuccess")) return E_INVALIDARG;
    *pvbSuccess = VARIANT_FALSE;
    m_lProgressShown = 0;
    CComPtr<IxtFdtBaseDTM> spBaseDtm = OwnerInterface<IxtFdtBaseDTM>();
    if (!XT_CHECK(spBaseDtm, "spBaseDtm")) return E_NOINTERFACE;
    if (m_bCancel) return E_ABORT;
    if (const HRESULT hr = CheckTransferState("dsONLINE == dtmState"); FAILED(hr)) return hr;
    VARIANT_BOOL vbResult = VARIANT_FALSE;
    HRESULT hRes = S_OK;
    if (OwnerInterface<ParameterListInterface>()) {
        CComVariant vListId;
        hRes = GetDownloadListId(&vListId);
        // Only a failure to get the list ends the download here. A failure of the list transfer
        // itself leads on to the single transfer.
        if (FAILED(hRes)) return hRes;
        Owner()->SetDelaySaveRequest(TRUE);
        hRes = DownloadParamListByTransaction(vListId, &vbResult);
        Owner()->SetDelaySaveRequest(FALSE);
    }
    // vbResult is still VARIANT_FALSE when no list transfer was tried or when it failed. In the
    // second case DownloadParameters replaces the status in hRes, so the caller learns the outcome
    // of the single transfer only. After a cancel it returns E_ABORT at its first parameter.
    if (!vbResult) {
        // One save request for the whole download, when it ends.
        Owner()->SetDelaySaveRequest(TRUE);
        hRes = DownloadParameters(&vbResult);
        Owner()->SetDelaySaveRequest(FALSE);
    }
    *pvbSuccess = vbResult;
    if (FAILED(hRes)) return hRes;
    // A current value of 0 makes ShowProgressPercentValue send 0 with an empty title, which takes
    // back the progress shown during the transfer.
    ShowProgressPercentValue(0, 100, CComBSTR(u""));
    // Only a download of every parameter leaves the device and the data set alike.
    if (vbResult) SetDataSetState(DSS_ALLDATALOADED);
    return S_OK;
}

// Writes the transfer set in the order of the collection. For each parameter the order is fixed:
// check the state, fill the value caches, write, then clear the difference bits. A failed
// parameter keeps its PS_DEVICEDIFF bit as it was and, if the user goes on, turns the final result
// to VARIANT_FALSE.
template <class T, const CLSID* pclsid>
HRESULT CxtFDT_ParameterHandlerImpl<T, pclsid>::DownloadParameters(VARIANT_BOOL* pvbResult) {
    XT_TRACE_FUNCTION("CxtFDT_ParameterHandlerImpl::DownloadParameters()");
    if (!XT_CHECK(pvbResult != 0, "0 != pvbRes")) return E_INVALIDARG;
    *pvbResult = VARIANT_FALSE;
    if (!XT_CHECK(OwnerInterface<IxtFdtBaseDTM>(), "spBaseDtm")) return E_NOINTERFACE;
    return xt::fdt::NoThrow("!\"exception from DownloadParameters!\"", [&]() -> HRESULT {
        LONG lCount = 0;
        HRESULT hRes = ParCollCount(&lCount);
        if (FAILED(hRes)) return hRes;
        const CComBSTR bsTitle(u"Download");
        const CComBSTR bsNoTitle(u"");
        bool bError = false;
        for (LONG i = 0; i < lCount; ++i) {
            // Unlike the upload, the download takes the progress back itself before it leaves on a
            // cancel or a lost online state.
            if (m_bCancel) {
                ShowProgressPercentValue(0, lCount, bsNoTitle);
                return E_ABORT;
            }
            ParInfo sParInfo;
            hRes = ParCollItem(i, &sParInfo);
            if (FAILED(hRes)) return hRes;
            if (!xt::param::InTransferSet(sParInfo, PS_DEVICEWRITE)) {
                // Parameters outside the transfer set still count as progress, because the
                // percentage refers to the whole collection and not to the transferred part.
                ShowProgressPercentValue(i, lCount, bsTitle);
                continue;
            }
            if (const HRESULT hr = CheckTransferState("dsONLINE == dtmState"); FAILED(hr)) {
                ShowProgressPercentValue(0, lCount, bsNoTitle);
                return hr;
            }
            std::vector<DWORD> vecContained;
            hRes = GetContainedParamIds(sParInfo.m_dwParID, false, &vecContained);
            if (FAILED(hRes)) return hRes;
            // The values go out through the value caches: the protocol builds the frames from them.
            for (DWORD dwContained : vecContained) {
                ParInfo sContained;
                hRes = ParCollGetItemById(dwContained, &sContained);
                if (FAILED(hRes)) return hRes;
                ParInfo sCache;
                // Only the cache is filled in sCache, and eMaskValueCache limits the set to that
                // one attribute; the other, empty fields of sCache do not reach the collection.
                hRes = sCache.m_vValueCache.Copy(&sContained.m_vValue);
                if (SUCCEEDED(hRes)) hRes = ParCollSetParamAttributes(dwContained, eMaskValueCache, sCache);
                if (FAILED(hRes)) return hRes;
            }
            VARIANT_BOOL vbSuccess = VARIANT_FALSE;
            hRes = BlockingWriteDeviceParameter(CComVariant(sParInfo.m_dwParID, VT_UI4), sParInfo.m_vValue, &vbSuccess);
            XT_CHECK(SUCCEEDED(hRes) && vbSuccess == VARIANT_TRUE, "((VARIANT_BOOL)-1) == vbSuccess");
            if (SUCCEEDED(hRes) && vbSuccess != VARIANT_FALSE && LastResponseSucceeded()) {
                // One write carried all contained parameters, so each of them now matches the
                // device and loses its difference bit, not just the parameter the loop stands at.
                for (DWORD dwContained : vecContained) {
                    ParInfo sStatus;
                    hRes = GetParamAttributes(dwContained, eMaskStatus, &sStatus);
                    if (SUCCEEDED(hRes)) hRes = SetParameterStatus(dwContained, sStatus.m_dwStatus & ~PS_DEVICEDIFF);
                    if (FAILED(hRes)) return hRes;
                }
                ShowProgressPercentValue(i, lCount, bsTitle);
                continue;
            }
            bError = true;
            const LONG lAnswer = ShowTransferErrorPrompt(sParInfo, xt::param::kMsgDownloadError,
                                                         xt::param::kMsgDownloadTitle, false);
            if (lAnswer == xt::param::kAnswerYes) return hRes;  // the failed write's status, result FALSE
        }
        if (FAILED(hRes)) return hRes;
        *pvbResult = bError ? VARIANT_FALSE : VARIANT_TRUE;
        return S_OK;
    });
}

// Reports the error first and then asks whether to stop. With bDoNotAsk the report is still made,
// but the answer is No. Wherever no answer can be had, the method also returns No, which the
// callers take as going on.
template <class T, const CLSID* pclsid>
LONG CxtFDT_ParameterHandlerImpl<T, pclsid>::ShowTransferErrorPrompt(const ParInfo& sParInfo, DWORD dwTextId,
                                                                     DWORD dwTitleId, bool bDoNotAsk) {
    XT_TRACE_FUNCTION("CxtFDT_ParameterHandlerImpl::ShowTransferErrorPrompt()");
    ReportResponseError(sParInfo);
    if (bDoNotAsk) return xt::param::kAnswerNo;
    CComPtr<IxtFdtActiveXContainer> spAxContainer = OwnerInterface<IxtFdtActiveXContainer>();
    if (!XT_CHECK(spAxContainer, "spAxContainer")) return xt::param::kAnswerNo;
    CComBSTR bsText, bsTitle;
    TranslateParamHandlerMessage(dwTextId, &bsText.m_str);
    TranslateParamHandlerMessage(dwTitleId, &bsTitle.m_str);
    // Preset to No, so a UserMessage call that succeeds without setting a button does not stop the
    // transfer.
    LONG lButton = xt::param::kAnswerNo;
    const HRESULT hRes =
        spAxContainer->UserMessage(bsText, bsTitle, CComVariant(static_cast<int>(xt::param::kTransferPromptStyle)),
                                   &lButton);
    // Nobody could be asked: the transfer goes on.
    if (!XT_CHECK(SUCCEEDED(hRes), xt::fdt::kSucceededText)) return xt::param::kAnswerNo;
    return lButton;
}

// Sends progress to the frame at a reduced rate. A current value of 0 is sent at once, whatever
// the threshold or the cancel flag; the other values pass the threshold test first. The threshold
// itself is reset only by the entry points, not by a value of 0.
template <class T, const CLSID* pclsid>
void CxtFDT_ParameterHandlerImpl<T, pclsid>::ShowProgressPercentValue(LONG lCurrent, LONG lTotal, BSTR bsTitle) {
    LPCOLESTR pszTitle = bsTitle ? bsTitle : u"";
    if (lCurrent == 0) {
        Owner()->SendProgress(pszTitle, 0, VARIANT_FALSE);
        return;
    }
    if (lTotal == 0) return;  // no percentage of nothing
    // The product is formed in 64 bits, since a LONG would overflow once lCurrent exceeds
    // 21474836. The division rounds down: item 199 of 200 gives 99, so loops that count from 0 do
    // not reach 100.
    const SHORT nPercent = static_cast<SHORT>(static_cast<LONGLONG>(lCurrent) * 100 / lTotal);
    // With a step of 5 and 200 items, for example, item 1 gives 0 percent and is dropped, item 2
    // gives 1 and is sent, raising the threshold to 5; item 11 gives 5 and is dropped, and item 12
    // gives 6 and is sent.
    if (nPercent <= m_lProgressShown) return;
    // The threshold grows by one step per value sent, so the frame sees at most one in each step.
    m_lProgressShown += m_lProgressStep;
    if (!m_bCancel) Owner()->SendProgress(pszTitle, nPercent, VARIANT_TRUE);
}

// Returns the id of the named list, creating and filling it on first use. The parameters are
// chosen by mode and status at that moment only; a list that already exists is handed back with
// the content it has. The list's name serves as its id.
template <class T, const CLSID* pclsid>
HRESULT CxtFDT_ParameterHandlerImpl<T, pclsid>::GetTransferListId(LPCOLESTR pszListName, DWORD dwDirectionBit,
                                                                 VARIANT* pvParamListID) {
    if (!XT_CHECK(pvParamListID != 0, "0 != pvParamListID")) return E_INVALIDARG;
    CComPtr<ParameterListInterface> spParamList = OwnerInterface<ParameterListInterface>();
    if (!XT_CHECK(spParamList, "spParamList")) return E_NOINTERFACE;
    CComVariant vListId(pszListName);
    VARIANT_BOOL vbExists = VARIANT_FALSE;
    VARIANT_BOOL vbRes = VARIANT_FALSE;
    HRESULT hRes = spParamList->ListExists(vListId, &vbExists, &vbRes);
    // Detach hands the string over to the caller, who has to clear the VARIANT. If the query fails
    // or finds nothing, the method goes on and creates the list.
    if (SUCCEEDED(hRes) && vbExists != VARIANT_FALSE && vbRes != VARIANT_FALSE) return vListId.Detach(pvParamListID);
    vbRes = VARIANT_FALSE;
    hRes = spParamList->AddList(vListId, CComVariant(), CComVariant(), CComVariant(), &vbRes);
    if (FAILED(hRes)) return hRes;
    if (!XT_CHECK(VARIANT_FALSE != vbRes, "((VARIANT_BOOL)0) != vbRes")) return E_FAIL;
    LONG lCount = 0;
    hRes = ParCollCount(&lCount);
    if (FAILED(hRes)) return hRes;
    for (LONG i = 0; i < lCount; ++i) {
        ParInfo sParInfo;
        hRes = ParCollItem(i, &sParInfo);
        if (FAILED(hRes)) return hRes;
        if (!xt::param::InTransferSet(sParInfo, dwDirectionBit)) continue;
        CComVariant vParIds;
        // AddParamIDs takes an array of ids, so each single id is wrapped in one and added by its
        // own call.
        hRes = DwordToVariantArray(sParInfo.m_dwParID, &vParIds);
        if (FAILED(hRes)) return hRes;
        vbRes = VARIANT_FALSE;
        hRes = spParamList->AddParamIDs(vListId, vParIds, &vbRes);
        if (FAILED(hRes)) return hRes;
        if (!XT_CHECK(VARIANT_FALSE != vbRes, "((VARIANT_BOOL)0) != vbRes")) return E_FAIL;
    }
    return vListId.Detach(pvParamListID);
}

template <class T, const CLSID* pclsid>
HRESULT CxtFDT_ParameterHandlerImpl<T, pclsid>::GetUploadListId(VARIANT* pvParamListID) {
    XT_TRACE_FUNCTION("CxtFDT_ParameterHandlerImpl::GetUploadListId()");
    return GetTransferListId(u"UploadList", PS_DEVICEREAD, pvParamListID);
}

// The two directions use separate list names, because their parameters are chosen by different
// status bits and one list could not serve both.
template <class T, const CLSID* pclsid>
HRESULT CxtFDT_ParameterHandlerImpl<T, pclsid>::GetDownloadListId(VARIANT* pvParamListID) {
    XT_TRACE_FUNCTION("CxtFDT_ParameterHandlerImpl::GetDownloadListId()");
    return GetTransferListId(u"DownloadList", PS_DEVICEWRITE, pvParamListID);
}

// Frames a list transfer with the conditional-access actions: one before it and one after it,
// chosen by the outcome. The closing action runs after a failure too, so whatever the first one
// opened gets its counterpart. The status returned is that of the transfer alone.
template <class T, const CLSID* pclsid>
HRESULT CxtFDT_ParameterHandlerImpl<T, pclsid>::TransferListByTransaction(VARIANT vListId, bool bUpload,
                                                                         VARIANT_BOOL* pvbResult) {
    if (!XT_CHECK(pvbResult != 0, "0 != pvbResult")) return E_INVALIDARG;
    *pvbResult = VARIANT_FALSE;
    CComPtr<ParameterTransferInterface> spTrans = OwnerInterface<ParameterTransferInterface>();
    if (!XT_CHECK(spTrans, "spTrans")) return E_NOINTERFACE;
    const DWORD* pdwCodes = bUpload ? xt::param::kUploadListCodes : xt::param::kDownloadListCodes;
    // The actions' own statuses do not decide the transfer.
    InvokeCondAccActionMethodForParamList(vListId, pdwCodes[0]);
    const HRESULT hRes = bUpload ? spTrans->UploadParamList(vListId, VARIANT_TRUE, pvbResult)
                                 : spTrans->DownloadParamList(vListId, VARIANT_TRUE, pvbResult);
    // A transfer that returns S_OK but reports VARIANT_FALSE counts as failed, so it gets the
    // failure code although the caller sees a success status.
    const bool bDone = SUCCEEDED(hRes) && *pvbResult != VARIANT_FALSE;
    InvokeCondAccActionMethodForParamList(vListId, bDone ? pdwCodes[1] : pdwCodes[2]);
    return hRes;
}

template <class T, const CLSID* pclsid>
HRESULT CxtFDT_ParameterHandlerImpl<T, pclsid>::UploadParamListByTransaction(VARIANT vListId,
                                                                            VARIANT_BOOL* pvbResult) {
    XT_TRACE_FUNCTION("CxtFDT_ParameterHandlerImpl::UploadParamListByTransaction()");
    return TransferListByTransaction(vListId, true, pvbResult);
}

// The id arrives as a plain VARIANT copied by value, which carries no ownership: the caller's
// CComVariant, as in DownloadDeviceParameter, frees the string and must outlive the call.
template <class T, const CLSID* pclsid>
HRESULT CxtFDT_ParameterHandlerImpl<T, pclsid>::DownloadParamListByTransaction(VARIANT vListId,
                                                                              VARIANT_BOOL* pvbResult) {
    XT_TRACE_FUNCTION("CxtFDT_ParameterHandlerImpl::DownloadParamListByTransaction()");
    return TransferListByTransaction(vListId, false, pvbResult);
}
