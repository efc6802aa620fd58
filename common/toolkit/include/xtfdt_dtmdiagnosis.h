// The DTM base's diagnosis: the online compare of the data set with the device and the device
// status (both after the online wait of the online requests), the check of every value of the
// data set, and the offline compare with another DTM of the frame's project, which the frame
// hands out through its topology and takes back. Included at the end of xtfdt_basedtmimpl.h.
//
// The offline partner and its flags are under m_compareLock, which is never held while the frame
// or the partner is called: a partner that calls back (ReleaseCompare while it answers) finds
// the compare running and is refused. ReleaseCompare claims the hand-back in the same step as it
// checks for it, so while the frame takes the partner back a second ReleaseCompare is refused and
// a Compare finds no partner, on any thread and in a call the frame makes meanwhile.
#pragma once

#include "xtfdt_basedtmimpl.h"
#include "xtfdt_commclientinterfaces.h"
#include "xtfdt_dtmlifecycle.h"
#include "xtfdt_dtmlistwalk.h"
#include "xtfdt_dtmuserlevel.h"
#include "xtfdt_functions_array.h"
#include "xtfdt_functions_enum.h"
#include "xtfdt_variant.h"

namespace xt::dtm {
// The placeholder takes either a CompareResult element or the communication error element, so both
// outcomes of the online compare share this envelope.
inline constexpr const char16_t* kOnlineCompareDocument =
    u"<?xml version=\"1.0\"?> <FDT xmlns=\"x-schema:DTMOnlineCompareSchema.xml\" "
    u"\t\txmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\"> \t%s </FDT> ";
inline constexpr const char16_t* kCompareResult = u"<CompareResult statusFlag=\"%s\"/> ";
inline constexpr const char16_t* kDtmSpecificCommError =
    u"<fdt:CommunicationError communicationError=\"dtmSpecific\" tag=\"tag\"/>";
inline constexpr const char16_t* kDeviceStatusDocument =
    u"<?xml version=\"1.0\"?> <FDT xmlns=\"x-schema:DTMDeviceStatusSchema.xml\" "
    u"\t\txmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\"> \t<DtmDeviceStatus fdt:statusFlag=\"%s\"/> </FDT> ";
// The device type parameter, which the offline compare passes over.
inline constexpr DWORD kDeviceTypeParId = 991;
// The attribute mask of a parameter's value.
inline constexpr LONG kValueAttribute = 128;

// Whether the online compare reads the parameter: a device parameter, readable, kept in the data
// set. The status scan does not ask for the last.
inline bool ComparedOnline(const ParInfo& p) {
    // The comparison with TRUE is exact: another non-zero value in m_bPersistent does not make the
    // parameter part of the compare.
    return p.m_dwMode == PARMODE_DEVICE && (p.m_dwStatus & PS_DEVICEREAD) && p.m_bPersistent == TRUE;
}
inline bool ScannedForStatus(const ParInfo& p) {
    return p.m_dwMode == PARMODE_DEVICE && (p.m_dwStatus & PS_DEVICEREAD);
}
// The product is formed in 64 bits, since 100 times a count above about 21 million no longer fits
// a LONG. The result is rounded down: 1 of 3 gives 33. The callers pass the index of the item
// about to be read, so three items report 0, 33 and 66.
inline SHORT Percent(LONG lDone, LONG lCount) {
    return lCount > 0 ? static_cast<SHORT>(static_cast<LONGLONG>(lDone) * 100 / lCount) : 0;
}
}  // namespace xt::dtm

// ---- IDtmOnlineDiagnosis ----

template <class T, const CLSID* pClsid, const CLSID* pThreadClsid>
HRESULT CxtFDT_BaseDTMImpl<T, pClsid, pThreadClsid>::Compare(BSTR* pbsResult) {
    XT_TRACE_FUNCTION("CxtFDT_BaseDTMImpl::Compare()");
    if (!XT_ASSERT(pbsResult)) return E_INVALIDARG;
    if (!XT_CHECK(m_dwUserLevel > xt::dtm::FUR_OBSERVER, "m_dwUserLevel > FUR_OBSERVER")) return S_FALSE;
    bool bOnline = false;
    // Two kinds of not being online are kept apart. A wait that does not end with S_OK gives
    // S_FALSE and no document; a wait that ends normally but offline gives a document with the
    // communication error.
    if (WaitUntilOnline(&bOnline) != S_OK) return S_FALSE;
    CComBSTR bsCommError;
    VARIANT_BOOL vbEqual = VARIANT_FALSE;
    if (bOnline) {
        // This must be TRUE before the list compare, which takes a FALSE on entry as a verdict
        // already reached and would return without reading anything.
        vbEqual = VARIANT_TRUE;
        CComVariant vListId;
        {
            // The list id is copied under the lock and the lock is let go before the compare,
            // which reads the device and can take long.
            std::lock_guard<std::mutex> hold(m_compareLock);
            vListId = m_vCompareParListID;
        }
        HRESULT hRes = E_FAIL;
        if (vListId.vt != VT_EMPTY) hRes = Self()->CompareParListParameters(vListId, &bsCommError.m_str, &vbEqual);
        if (vListId.vt == VT_EMPTY || FAILED(hRes)) {
            // A configured list that cannot be compared falls back to the whole data set. The
            // failed attempt may have left an error text, and CompareAllParameters overwrites the
            // pointer without freeing it, so the string is emptied first.
            bsCommError.Empty();
            hRes = Self()->CompareAllParameters(&bsCommError.m_str, &vbEqual);
            if (FAILED(hRes)) return hRes;
        }
    } else {
        bsCommError = xt::dtm::kDtmSpecificCommError;
    }
    CComBSTR bsContent;
    // A communication error outranks the equality flag: once a read has failed, the document says
    // so and contains no CompareResult.
    if (bsCommError.m_str) {
        bsContent = bsCommError;
    } else {
        const HRESULT hRes =
            FormatFdtBSTR(&bsContent.m_str, xt::dtm::kCompareResult, vbEqual ? u"equal" : u"notEqual");
        if (FAILED(hRes)) return hRes;
    }
    return FormatFdtBSTR(pbsResult, xt::dtm::kOnlineCompareDocument, bsContent.m_str);
}

template <class T, const CLSID* pClsid, const CLSID* pThreadClsid>
HRESULT CxtFDT_BaseDTMImpl<T, pClsid, pThreadClsid>::GetDeviceStatus(BSTR* pbsResult) {
    XT_TRACE_FUNCTION("CxtFDT_BaseDTMImpl::GetDeviceStatus()");
    if (!XT_ASSERT(pbsResult)) return E_POINTER;
    if (!XT_CHECK(m_dwUserLevel > xt::dtm::FUR_OBSERVER, "m_dwUserLevel > FUR_OBSERVER")) return S_FALSE;
    bool bOnline = false;
    if (WaitUntilOnline(&bOnline) != S_OK) return S_FALSE;
    DWORD dwStatus = FDT::error;
    // InternalGetDeviceStatus sets its result to ok before it scans, so after a failure the
    // variable may hold ok and has to be put back to error. When the DTM is offline, the starting
    // value error stands.
    if (bOnline && FAILED(InternalGetDeviceStatus(&dwStatus))) dwStatus = FDT::error;
    CComBSTR bsStatus;
    const HRESULT hRes = ConvertXMLValueToString(static_cast<FDT::StatusFlag>(dwStatus), &bsStatus.m_str);
    if (FAILED(hRes)) return hRes;
    return FormatFdtBSTR(pbsResult, xt::dtm::kDeviceStatusDocument, bsStatus.m_str);
}

// ---- the online comparison ----

template <class T, const CLSID* pClsid, const CLSID* pThreadClsid>
HRESULT CxtFDT_BaseDTMImpl<T, pClsid, pThreadClsid>::CompareAllParameters(BSTR* pbsCommError,
                                                                          VARIANT_BOOL* pvbEqual) {
    XT_TRACE_FUNCTION("CxtFDT_BaseDTMImpl::CompareAllParameters()");
    if (!XT_ASSERT(pbsCommError && pvbEqual)) return E_POINTER;
    LONG lCount = 0;
    HRESULT hRes = this->ParCollCount(&lCount);
    if (FAILED(hRes)) return hRes;
    // The flag is set by a comparison alone, so a data set without any parameter that
    // ComparedOnline accepts ends as not equal.
    VARIANT_BOOL vbEqual = VARIANT_FALSE;
    CComBSTR bsError;
    CComPtr<IxtFdtDirectParameterAccess> spDirect = OwnPart<IxtFdtDirectParameterAccess>();
    for (LONG i = 0; i < lCount; ++i) {
        ParInfo sParInfo;
        if (FAILED(this->ParCollItem(i, &sParInfo)) || !xt::dtm::ComparedOnline(sParInfo)) continue;
        SendProgress(u"", xt::dtm::Percent(i, lCount), VARIANT_TRUE);
        if (!spDirect) continue;
        CComVariant vDevice;
        if (FAILED(spDirect->DirectReadDeviceParameter(CComVariant(sParInfo.m_dwParID, VT_UI4), &vDevice)))
            bsError = xt::dtm::kDtmSpecificCommError;
        vbEqual = IsVariantEqual(vDevice, sParInfo.m_vValue) ? VARIANT_TRUE : VARIANT_FALSE;
        // Both endings leave the loop by break, not return, so the closing progress call after the
        // loop is reached in each case.
        if (bsError.m_str || !vbEqual) break;
    }
    SendProgress(u"", 0, VARIANT_FALSE);
    *pbsCommError = bsError.Detach();
    *pvbEqual = vbEqual;
    return S_OK;
}

// Compares the parameters of one list, then calls itself for each list below it. The two output
// parameters are also inputs: they carry the verdict through the recursion, so they must be
// initialized, with no error text and VARIANT_TRUE for a fresh compare.
template <class T, const CLSID* pClsid, const CLSID* pThreadClsid>
HRESULT CxtFDT_BaseDTMImpl<T, pClsid, pThreadClsid>::CompareParListParameters(VARIANT vParListID,
                                                                              BSTR* pbsCommError,
                                                                              VARIANT_BOOL* pvbEqual) {
    XT_TRACE_FUNCTION("CxtFDT_BaseDTMImpl::CompareParListParameters()");
    if (!XT_ASSERT(pbsCommError && pvbEqual)) return E_POINTER;
    if (*pbsCommError || !*pvbEqual) return S_OK;  // an earlier list has decided
    CComPtr<IxtFdtDirectParameterAccess> spDirect = OwnPart<IxtFdtDirectParameterAccess>();
    CComPtr<ParameterListInterface> spLists = OwnPart<ParameterListInterface>();
    // This failure reaches the online Compare, which then compares all parameters instead of the
    // list.
    if (!spLists) return E_POINTER;
    // Lists that name each other are compared once.
    const xt::dtm::ListWalkPath walk(this, vParListID);
    // A list already on the path is being compared by an outer call, so it adds nothing here: S_OK
    // with both outputs unchanged leaves the verdict to that call. Without this, lists that
    // contain each other would recurse without end.
    if (!XT_CHECK(walk.Entered(), "the list is not on the path walked")) return S_OK;

    VARIANT_BOOL vbSuccess = VARIANT_FALSE;
    CComVariant vParamIds;
    spLists->GetParamIDs(vParListID, &vParamIds, &vbSuccess);
    // A list may hold no parameters of its own and just group other lists; the id variant then
    // stays empty and the method goes straight to the sublists.
    if (vParamIds.vt != VT_EMPTY) {
        DWORD dwCount = 0;
        LONG lLower = 0;
        HRESULT hRes = GetVariantArrayBounds(&dwCount, &lLower, vParamIds);
        if (FAILED(hRes)) return hRes;
        for (DWORD dwPos = 0; dwPos < dwCount; ++dwPos) {
            CComVariant vId, vIdNumber;
            // The position is counted from the array's own lower bound: with a lower bound of 1
            // and three ids, the elements 1, 2 and 3 are read.
            hRes = GetVariantFromSafeArray(&vId, lLower + static_cast<LONG>(dwPos), vParamIds);
            if (FAILED(hRes)) return hRes;
            ParInfo sParInfo;
            // An id that is not a number, or that names no parameter of this DTM, is passed over
            // and has no influence on the verdict.
            if (FAILED(VariantChangeType(&vIdNumber, &vId, 0, VT_UI4)) ||
                FAILED(this->ParCollGetItemById(vIdNumber.ulVal, &sParInfo)) || !xt::dtm::ComparedOnline(sParInfo))
                continue;
            SendProgress(u"", xt::dtm::Percent(static_cast<LONG>(dwPos), static_cast<LONG>(dwCount)), VARIANT_TRUE);
            if (!spDirect) continue;
            CComVariant vDevice;
            if (FAILED(spDirect->DirectReadDeviceParameter(CComVariant(sParInfo.m_dwParID, VT_UI4), &vDevice)))
                *pbsCommError = CComBSTR(xt::dtm::kDtmSpecificCommError).Detach();
            *pvbEqual = IsVariantEqual(vDevice, sParInfo.m_vValue) ? VARIANT_TRUE : VARIANT_FALSE;
            if (!*pvbEqual) return S_OK;
        }
    }
    CComVariant vSubLists;
    HRESULT hRes = spLists->GetListIDs(vParListID, &vSubLists, &vbSuccess);
    if (FAILED(hRes)) return hRes;
    if (vSubLists.vt == (VT_ARRAY | VT_VARIANT) && vSubLists.parray) {
        DWORD dwCount = 0;
        LONG lLower = 0;
        hRes = GetVariantArrayBounds(&dwCount, &lLower, vSubLists);
        if (FAILED(hRes)) return hRes;
        for (DWORD dwPos = 0; dwPos < dwCount; ++dwPos) {
            CComVariant vSubList;
            hRes = GetVariantFromSafeArray(&vSubList, lLower + static_cast<LONG>(dwPos), vSubLists);
            if (FAILED(hRes)) return hRes;
            // The call goes through Self(), so a version of this method in T is used for the
            // sublists too. After a communication error the loop may go on, but the next call sees
            // the error text on entry and returns at once.
            Self()->CompareParListParameters(vSubList, pbsCommError, pvbEqual);
            if (!*pvbEqual) break;
        }
    }
    SendProgress(u"", 0, VARIANT_FALSE);
    return S_OK;
}

// Judges the device by whether it answers: each readable device parameter is read, the values are
// dropped, and the first failed read sets error and ends the scan. A DTM without such parameters
// reports ok. The return value says whether the scan could run, not how the device is.
template <class T, const CLSID* pClsid, const CLSID* pThreadClsid>
HRESULT CxtFDT_BaseDTMImpl<T, pClsid, pThreadClsid>::InternalGetDeviceStatus(DWORD* peStatusFlag) {
    XT_TRACE_FUNCTION("CxtFDT_BaseDTMImpl::InternalGetDeviceStatus()");
    if (!XT_ASSERT(peStatusFlag)) return E_POINTER;
    *peStatusFlag = FDT::ok;
    LONG lCount = 0;
    const HRESULT hRes = this->ParCollCount(&lCount);
    if (FAILED(hRes)) return hRes;
    CComPtr<IxtFdtDirectParameterAccess> spDirect = OwnPart<IxtFdtDirectParameterAccess>();
    for (LONG i = 0; i < lCount; ++i) {
        ParInfo sParInfo;
        if (FAILED(this->ParCollItem(i, &sParInfo)) || !xt::dtm::ScannedForStatus(sParInfo)) continue;
        SendProgress(u"", xt::dtm::Percent(i, lCount), VARIANT_TRUE);
        if (!spDirect) continue;
        CComVariant vDevice;
        if (FAILED(spDirect->DirectReadDeviceParameter(CComVariant(sParInfo.m_dwParID, VT_UI4), &vDevice))) {
            *peStatusFlag = FDT::error;
            break;
        }
    }
    SendProgress(u"", 0, VARIANT_FALSE);
    return S_OK;
}

// ---- IDtmDiagnosis ----

template <class T, const CLSID* pClsid, const CLSID* pThreadClsid>
HRESULT CxtFDT_BaseDTMImpl<T, pClsid, pThreadClsid>::Verify(VARIANT_BOOL* pvbResult) {
    // Checks the state and leaves the work to DtmDiagnosisVerify. In a state not listed the caller
    // gets S_FALSE with *pvbResult at VARIANT_FALSE.
    XT_TRACE_FUNCTION("CxtFDT_BaseDTMImpl::Verify()");
    if (!XT_ASSERT(pvbResult)) return E_INVALIDARG;
    *pvbResult = VARIANT_FALSE;
    if (!XT_ASSERT(xt::dtm::InStates(m_eDtmState.load(),
                                     {dsCONFIGURED, dsCOMMUNICATIONSET, dsGOINGONLINE, dsGOINGOFFLINE, dsONLINE})))
        return S_FALSE;
    return DtmDiagnosisVerify(pvbResult);
}

template <class T, const CLSID* pClsid, const CLSID* pThreadClsid>
HRESULT CxtFDT_BaseDTMImpl<T, pClsid, pThreadClsid>::DtmDiagnosisVerify(VARIANT_BOOL* pvbResult) {
    XT_TRACE_FUNCTION("CxtFDT_BaseDTMImpl::DtmDiagnosisVerify()");
    if (!XT_ASSERT(pvbResult)) return E_INVALIDARG;
    *pvbResult = VARIANT_FALSE;
    LONG lCount = 0;
    HRESULT hRes = this->ParCollCount(&lCount);
    if (FAILED(hRes)) return hRes;
    bool bInvalid = false;
    // The loop does not stop at the first invalid value, so ValidateValue is called for the whole
    // data set.
    for (LONG i = 0; i < lCount; ++i) {
        ParInfo sParInfo;
        hRes = this->ParCollItem(i, &sParInfo);
        if (FAILED(hRes)) return hRes;
        // Starting from 0 means that a validation which reports nothing counts as valid.
        LONG lStatus = 0;
        this->ValidateValue(CComVariant(sParInfo.m_dwParID, VT_UI4), sParInfo.m_vValue, &lStatus);
        if (!(static_cast<DWORD>(lStatus) & PS_INVALID)) continue;
        // One message however many values are invalid.
        if (!bInvalid) {
            CComBSTR bsMessage;
            Self()->TranslateBaseDtmMessage(2002, &bsMessage.m_str);
            // The translated text is passed as an argument and not as the format, so a percent
            // sign in it is printed and not interpreted. A translation that yields no text is
            // replaced by an empty one.
            OnError("%S", bsMessage.m_str ? bsMessage.m_str : u"");
        }
        bInvalid = true;
    }
    *pvbResult = bInvalid ? VARIANT_FALSE : VARIANT_TRUE;
    return S_OK;
}

// The gate shared by InitCompare, the offline Compare and ReleaseCompare, which go on only if it
// returns S_OK. It also sets the result to VARIANT_FALSE, and those methods rely on that: their
// early returns with S_OK mean "no" without setting anything again.
template <class T, const CLSID* pClsid, const CLSID* pThreadClsid>
HRESULT CxtFDT_BaseDTMImpl<T, pClsid, pThreadClsid>::OfflineCompareAllowed(VARIANT_BOOL* pvbResult) {
    if (!XT_ASSERT(pvbResult)) return E_INVALIDARG;
    *pvbResult = VARIANT_FALSE;
    if (!XT_ASSERT(xt::dtm::InStates(m_eDtmState.load(),
                                     {dsCONFIGURED, dsCOMMUNICATIONSET, dsGOINGONLINE, dsGOINGOFFLINE, dsONLINE})))
        return S_FALSE;
    return XT_CHECK(m_dwUserLevel > xt::dtm::FUR_OBSERVER, "m_dwUserLevel > FUR_OBSERVER") ? S_OK : S_FALSE;
}

// Returns null if there is no frame or the frame has no topology interface; callers must test for
// it. It calls the frame, so it has to be used outside m_compareLock.
template <class T, const CLSID* pClsid, const CLSID* pThreadClsid>
CComPtr<IFdtTopology> CxtFDT_BaseDTMImpl<T, pClsid, pThreadClsid>::FrameTopology() {
    CComPtr<IFdtTopology> spTopology;
    if (CComPtr<IFdtContainer> spContainer = GetFrameContainer())
        spContainer->QueryInterface(IID_IFdtTopology, reinterpret_cast<void**>(&spTopology));
    return spTopology;
}

// Borrows the partner from the frame in three steps: look under the lock whether one is held,
// fetch one without the lock, then take the lock again to store it. *pvbResult becomes TRUE only
// if this call's partner was stored; a partner held from before gives S_OK with FALSE.
template <class T, const CLSID* pClsid, const CLSID* pThreadClsid>
HRESULT CxtFDT_BaseDTMImpl<T, pClsid, pThreadClsid>::InitCompare(BSTR bsSystemTag, VARIANT_BOOL* pvbResult) {
    XT_TRACE_FUNCTION("CxtFDT_BaseDTMImpl::InitCompare()");
    if (const HRESULT hAllowed = OfflineCompareAllowed(pvbResult); hAllowed != S_OK) return hAllowed;
    {
        std::lock_guard<std::mutex> hold(m_compareLock);
        if (m_bCompareInitialized) return S_OK;  // the partner held stays
    }
    CComPtr<IFdtTopology> spTopology = FrameTopology();
    if (!XT_ASSERT(spTopology)) return E_POINTER;
    CComPtr<IUnknown> spPartner;
    HRESULT hRes = spTopology->GetDtmForSystemTag(bsSystemTag, &spPartner);
    if (FAILED(hRes)) return hRes;
    if (!spPartner) return S_OK;
    CComPtr<IxtFdtParameterInfo> spInfo;
    // The compare needs this interface. A partner that does not offer it is not stored and goes
    // back to the frame below.
    spPartner->QueryInterface(IID_IxtFdtParameterInfo, reinterpret_cast<void**>(&spInfo));
    bool bTaken = false;
    {
        std::lock_guard<std::mutex> hold(m_compareLock);
        // Another InitCompare may have taken a partner meanwhile: that one stays, with its tag.
        if (!m_bCompareInitialized) {
            m_bsCompareSystemTag = bsSystemTag;
            if (spInfo) {
                m_spCompareDtmParamInfo = spInfo;
                m_bCompareInitialized = TRUE;
                bTaken = true;
            }
        }
    }
    // The frame has lent a partner that this DTM does not keep, so it is given back under the tag
    // it was asked for. This happens outside the lock because it is a call into the frame.
    if (!bTaken) {
        VARIANT_BOOL vbReleased = VARIANT_FALSE;
        hRes = spTopology->ReleaseDtmForSystemTag(bsSystemTag, &vbReleased);
        return FAILED(hRes) ? hRes : S_OK;
    }
    *pvbResult = VARIANT_TRUE;
    return S_OK;
}

template <class T, const CLSID* pClsid, const CLSID* pThreadClsid>
HRESULT CxtFDT_BaseDTMImpl<T, pClsid, pThreadClsid>::Compare(VARIANT_BOOL* pvbResult) {
    XT_TRACE_FUNCTION("CxtFDT_BaseDTMImpl::Compare()");
    if (const HRESULT hAllowed = OfflineCompareAllowed(pvbResult); hAllowed != S_OK) return hAllowed;
    CComPtr<IxtFdtParameterInfo> spPartner;
    {
        std::lock_guard<std::mutex> hold(m_compareLock);
        // A partner on its way back to the frame is not compared with any more.
        if (!m_bCompareInitialized || m_bCompareReleasing) return S_OK;
        if (!XT_ASSERT(m_spCompareDtmParamInfo)) return E_POINTER;
        // The local reference keeps the partner object alive for the whole compare, which runs
        // without the lock.
        spPartner = m_spCompareDtmParamInfo;
        // Counts the compares under way, so the partner stays until the last has ended.
        ++m_bCompareRunning;
    }
    // Lowers the count on each way out of the method, of which there are many below. It is
    // declared after the block above has released the lock: std::mutex is not recursive, so taking
    // it again while it is held would deadlock.
    struct Running {
        CxtFDT_BaseDTMImpl* pDtm;
        ~Running() {
            std::lock_guard<std::mutex> hold(pDtm->m_compareLock);
            --pDtm->m_bCompareRunning;
        }
    } running{this};

    CComVariant vPartnerCount;
    HRESULT hRes = spPartner->GetParameterCount(&vPartnerCount);
    if (FAILED(hRes)) return hRes;
    // ulVal means something only if the variant is of type VT_UI4. A partner answering with
    // another type cannot be compared and counts as different: S_OK with FALSE.
    if (vPartnerCount.vt != VT_UI4) return S_OK;
    LONG lCount = 0;
    hRes = this->ParCollCount(&lCount);
    if (FAILED(hRes)) return hRes;
    if (static_cast<ULONG>(lCount) != vPartnerCount.ulVal) return S_OK;
    // The parameters are compared by position, so both DTMs must hold them in the same order. With
    // the partner's ids 10, 20 and this DTM's 20, 10 the result is "different" at the first index,
    // whatever the values are.
    for (ULONG i = 0; i < vPartnerCount.ulVal; ++i) {
        CComVariant vPartnerId;
        hRes = spPartner->GetParameterIdByIndex(CComVariant(i, VT_UI4), &vPartnerId);
        if (FAILED(hRes)) return hRes;
        if (vPartnerId.vt != VT_UI4) return S_OK;
        // The continue comes before this DTM's own parameter is fetched, so at the position where
        // the partner has its device type neither the id nor the value is compared.
        if (vPartnerId.ulVal == xt::dtm::kDeviceTypeParId) continue;
        ParInfo sParInfo;
        hRes = this->ParCollItem(static_cast<LONG>(i), &sParInfo);
        if (FAILED(hRes)) return hRes;
        if (sParInfo.m_dwParID != vPartnerId.ulVal) return S_OK;
        CComVariant vPartnerValue;
        hRes = spPartner->GetParameterAttribute(vPartnerId, CComVariant(xt::dtm::kValueAttribute), &vPartnerValue);
        if (FAILED(hRes)) return hRes;
        if (!IsVariantEqual(vPartnerValue, sParInfo.m_vValue)) return S_OK;
    }
    *pvbResult = VARIANT_TRUE;
    return S_OK;
}

template <class T, const CLSID* pClsid, const CLSID* pThreadClsid>
HRESULT CxtFDT_BaseDTMImpl<T, pClsid, pThreadClsid>::ReleaseCompare(VARIANT_BOOL* pvbResult) {
    XT_TRACE_FUNCTION("CxtFDT_BaseDTMImpl::ReleaseCompare()");
    if (const HRESULT hAllowed = OfflineCompareAllowed(pvbResult); hAllowed != S_OK) return hAllowed;
    CComBSTR bsTag;
    {
        std::lock_guard<std::mutex> hold(m_compareLock);
        // Nothing to give back, a compare still using the partner, or another release in progress:
        // all three give S_OK with FALSE, and the caller may try again later.
        if (!m_bCompareInitialized || m_bCompareRunning || m_bCompareReleasing) return S_OK;
        // Copied under the lock because InitCompare writes the tag under it, and the frame is
        // called with it only after the lock is gone.
        bsTag = m_bsCompareSystemTag;
        m_bCompareReleasing = TRUE;
    }
    VARIANT_BOOL vbReleased = VARIANT_FALSE;
    // This value stands if there is no topology to call. It is returned only after the second
    // locked block, so the releasing flag is cleared in that case too.
    HRESULT hRes = E_POINTER;
    if (CComPtr<IFdtTopology> spTopology = FrameTopology(); XT_ASSERT(spTopology))
        hRes = spTopology->ReleaseDtmForSystemTag(bsTag, &vbReleased);
    CComPtr<IxtFdtParameterInfo> spPartner;  // let go of after the lock
    {
        std::lock_guard<std::mutex> hold(m_compareLock);
        // Cleared whatever the frame answered. Left set, it would make each later Compare and
        // ReleaseCompare return at once, and the partner could not be given back any more.
        m_bCompareReleasing = FALSE;
        // A frame that keeps the partner lent (FALSE) leaves it held.
        if (SUCCEEDED(hRes) && vbReleased) {
            // Detach and Attach move the reference without a Release. The Release happens when
            // spPartner goes out of scope at the end of the method, so the partner's code does not
            // run while the lock is held.
            spPartner.Attach(m_spCompareDtmParamInfo.Detach());
            m_bCompareInitialized = FALSE;
        }
    }
    if (FAILED(hRes)) return hRes;
    *pvbResult = vbReleased ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}
