// Relations between parameters: after a change, the parameters the changed one names in its
// relation text are read again from the device ("update(") or get something derived from it
// ("relation(": validity, changeability, enumeration texts, value, default, limits, unit, or a
// fresh device read). A failing item never stops its list: each is logged, the last failure is
// kept and returned once the list is done (and the save-request hold given back). Relations are
// not guarded against cycles; a value relation stops where the target's value does not change.
// Included at the end of xtfdt_parameterhandlerimpl.h.
#pragma once

#include <string_view>

#include "xtfdt_parameterhandlerimpl.h"
#include "xtfdt_relationtext.h"

namespace xt::param {
// The relation kinds of a "relation(" pair.
enum RelationKind : LONG {
    // A pair's lKind is matched against these numbers, so renumbering one changes what a given
    // relation text does. They are consecutive kinds, not bits to be combined.
    eRelRead = 1,
    eRelValidity = 2,
    eRelHandling = 3,
    eRelEnumeration = 4,
    eRelValue = 5,
    eRelDefaultValue = 6,
    eRelMaxValue = 7,
    eRelMinValue = 8,
    eRelUnit = 9,
};
// These two are bits of one mask, unlike the kinds above: 0x3 asks for both lists, the update list
// first.
inline constexpr DWORD kUpdateRelations = 0x1;
inline constexpr DWORD kRelationRelations = 0x2;
// A relation text as a view; empty unless it is a text.
inline std::u16string_view RelationTextOf(BSTR bs) {
    // The view borrows the text without copying it, so it is valid only while the BSTR lives
    // unchanged. Its length comes from SysStringLen, not from a search for a terminating null; a
    // null BSTR gives an empty view.
    return bs ? std::u16string_view(bs, SysStringLen(bs)) : std::u16string_view();
}
// The type is tested before bstrVal is read, because a variant of another type holds something
// else in that place. Callers lean on this: once a search in the view has found an entry word, the
// variant is known to be a VT_BSTR and its bstrVal may be passed on.
inline std::u16string_view RelationTextOf(const VARIANT& v) {
    return v.vt == VT_BSTR ? RelationTextOf(v.bstrVal) : std::u16string_view();
}
}  // namespace xt::param

// The mask overload picks which lists run and hands the text on; the overload taking a BSTR
// carries out the "relation(" list. They share a name, so the type of the second argument alone
// decides which one is called.
template <class T, const CLSID* pclsid>
HRESULT CxtFDT_ParameterHandlerImpl<T, pclsid>::PerformRelationActions(DWORD dwParID, DWORD dwRelationMask) {
    XT_TRACE_FUNCTION("CxtFDT_ParameterHandlerImpl::PerformRelationActions()");
    using namespace xt::param;
    using xt::fdt::kSucceededText;
    // S_FALSE tells "nothing asked for" apart from "done", yet it still passes SUCCEEDED.
    if (dwRelationMask == 0) return S_FALSE;
    HRESULT hResSum = S_OK;
    // Each entry reads the relation afresh: the first may have changed it.
    for (const DWORD dwEntry : {kUpdateRelations, kRelationRelations}) {
        if (!(dwRelationMask & dwEntry)) continue;
        // Declared inside the loop because text below is a view into its m_vRelation: the
        // structure has to stay alive and untouched until the list has been carried out.
        ParInfo sParInfo;
        HRESULT hRes = GetParamAttributes(dwParID, eMaskRelation, &sParInfo);
        // Without the relation text there is nothing to go on with, so a failed read ends the call
        // at once, while a failure inside a list is only remembered in hResSum.
        if (!XT_CHECK(SUCCEEDED(hRes), kSucceededText)) return hRes;
        const std::u16string_view text = RelationTextOf(sParInfo.m_vRelation);
        if (dwEntry == kUpdateRelations) {
            // A parameter without this entry is no error. The test also guards the next statement:
            // a relation that is not a text gives an empty view, is skipped here, and its bstrVal
            // is never touched.
            if (text.find(kUpdateEntry) == std::u16string_view::npos) continue;
            hRes = PerformUpdateRelationActions(dwParID, sParInfo.m_vRelation.bstrVal);
        } else {
            if (text.find(kRelationEntry) == std::u16string_view::npos) continue;
            hRes = PerformRelationActions(dwParID, sParInfo.m_vRelation.bstrVal);
        }
        if (!XT_CHECK(SUCCEEDED(hRes), kSucceededText)) hResSum = hRes;
    }
    if (!XT_CHECK(SUCCEEDED(hResSum), kSucceededText)) return hResSum;
    // Unknown bits are logged but do not change the result. With mask 0x5 the update list runs,
    // 0x5 & ~0x3 leaves 0x4, the assertion is logged and S_OK is returned, provided the list
    // itself succeeded.
    if (dwRelationMask & ~(kUpdateRelations | kRelationRelations))
        LogAssertion(__FILE__, __LINE__, "bUnknownRelationRequested");
    return S_OK;
}

// Reads each parameter of the "update(" list from the device, one after the other, each read
// blocking until the next may start. The source id plays no part, since the list alone names what
// is read. Unlike kind 1 of a "relation(" list, no DTM state and no m_bSuppressRelationReads is
// consulted here.
template <class T, const CLSID* pclsid>
HRESULT CxtFDT_ParameterHandlerImpl<T, pclsid>::PerformUpdateRelationActions(DWORD dwParID, BSTR bsRelation) {
    XT_TRACE_FUNCTION("CxtFDT_ParameterHandlerImpl::PerformUpdateRelationActions()");
    using xt::fdt::kSucceededText;
    (void)dwParID;
    const std::u16string_view text = xt::param::RelationTextOf(bsRelation);
    // The caller has only searched for the entry word; this check also covers direct calls and
    // rejects a text without a usable list before any interface is fetched.
    if (!XT_CHECK(xt::param::HasRelationList(text, xt::param::kUpdateEntry),
                  "(0 != pwcPos) && (7 < wcslen(bsRelation))"))
        return E_INVALIDARG;
    // The read goes through the owner's interface and not straight to a method of this class, so
    // the owner's own implementation of it is the one used.
    CComPtr<IxtFdtParameterHandler4> spHandler = OwnerInterface<IxtFdtParameterHandler4>();
    if (!XT_CHECK(spHandler, "spParamHandler4 != 0")) return E_POINTER;
    HRESULT hResSum = S_OK;
    for (const DWORD dwID : xt::param::ScanUpdateList(text)) {
        VARIANT_BOOL vbSuccess = VARIANT_FALSE;
        const HRESULT hRes = spHandler->BlockingReadDeviceParameter(CComVariant(dwID, VT_UI4), &vbSuccess);
        if (!XT_CHECK(SUCCEEDED(hRes), kSucceededText)) hResSum = hRes;
    }
    if (!XT_CHECK(SUCCEEDED(hResSum), kSucceededText)) return hResSum;
    return S_OK;
}

// Carries out a "relation(" list in text order, so a later pair works on what earlier pairs have
// already changed. Each pair gives a kind and a target id; dwParID is the source for all of them.
template <class T, const CLSID* pclsid>
HRESULT CxtFDT_ParameterHandlerImpl<T, pclsid>::PerformRelationActions(DWORD dwParID, BSTR bsRelation) {
    XT_TRACE_FUNCTION("CxtFDT_ParameterHandlerImpl::PerformRelationActions()");
    using namespace xt::param;
    using xt::fdt::kSucceededText;
    const std::u16string_view text = RelationTextOf(bsRelation);
    if (!XT_CHECK(HasRelationList(text, kRelationEntry), "(0 != pwcPos) && (7 < wcslen(bsRelation))"))
        return E_INVALIDARG;
    // The changes of the whole list lead to one save request (an upload holds its own).
    const bool bHold = !m_bUploadActive;
    // The hold taken here is given back after the loop. A return added in between would leave save
    // requests delayed, which is why failures in the loop go through keep and break. bHold is
    // fixed once beforehand, so taking and giving back agree even if m_bUploadActive changes while
    // the list runs.
    if (bHold) Owner()->SetDelaySaveRequest(TRUE);
    HRESULT hResSum = S_OK;
    // A success never clears an earlier failure, and a later failure replaces it: E_POINTER, S_OK,
    // E_INVALIDARG leaves E_INVALIDARG.
    auto keep = [&hResSum](HRESULT hRes) {
        if (!XT_CHECK(SUCCEEDED(hRes), kSucceededText)) hResSum = hRes;
    };
    for (const RelationPair& pair : ScanRelationList(text)) {
        switch (pair.lKind) {
            // In this case every break leaves the switch only, so the loop goes on with the next
            // pair.
            case eRelRead: {
                CComPtr<IxtFdtBaseDTM> spDtm = OwnerInterface<IxtFdtBaseDTM>();
                if (!spDtm) {
                    keep(E_NOINTERFACE);  // an object that is no DTM is never online
                    break;
                }
                EDtmState eState = dsNOTHING;
                const HRESULT hRes = spDtm->GetDTMState(&eState);
                keep(hRes);
                // Being offline, or having reads suppressed, is a normal reason to skip the read
                // and is not recorded as a failure. Only a failed state query is, by the keep just
                // before.
                if (FAILED(hRes) || m_bSuppressRelationReads || eState != dsONLINE) break;
                CComPtr<IxtFdtParameterHandler4> spHandler = OwnerInterface<IxtFdtParameterHandler4>();
                if (!XT_CHECK(spHandler, "spParamHandler4 != 0")) {
                    keep(E_POINTER);
                    break;
                }
                VARIANT_BOOL vbSuccess = VARIANT_FALSE;
                // Uses ReadDeviceParameter, not the BlockingReadDeviceParameter of the update
                // list.
                keep(spHandler->ReadDeviceParameter(CComVariant(pair.dwTarget, VT_UI4), &vbSuccess));
                break;
            }
            case eRelValidity: keep(CallValidityRelCheck(dwParID, pair.dwTarget)); break;
            case eRelHandling: keep(CallHandlingRelCheck(dwParID, pair.dwTarget)); break;
            case eRelEnumeration: keep(CallEnumerationRelCheck(dwParID, pair.dwTarget)); break;
            case eRelValue: keep(CallValueRelCheck(dwParID, pair.dwTarget)); break;
            case eRelDefaultValue: keep(CallDefaultValueRelCheck(dwParID, pair.dwTarget)); break;
            case eRelMaxValue: keep(CallMaxValueRelCheck(dwParID, pair.dwTarget)); break;
            case eRelMinValue: keep(CallMinValueRelCheck(dwParID, pair.dwTarget)); break;
            case eRelUnit: keep(CallUnitRelCheck(dwParID, pair.dwTarget)); break;
            default: break;  // an unknown kind is passed over
        }
    }
    if (bHold) Owner()->SetDelaySaveRequest(FALSE);
    if (!XT_CHECK(SUCCEEDED(hResSum), kSucceededText)) return hResSum;
    return S_OK;
}

// Runs the "relation(" lists of the whole collection, for instance to bring derived attributes in
// line; "update(" lists are left out. A list that fails is logged and the walk goes on, so S_OK
// means the walk reached its end, not that every relation succeeded.
template <class T, const CLSID* pclsid>
HRESULT CxtFDT_ParameterHandlerImpl<T, pclsid>::RelationCheckForAllParams() {
    XT_TRACE_FUNCTION("CxtFDT_ParameterHandlerImpl::RelationCheckForAllParams()");
    using xt::fdt::kSucceededText;
    LONG lLength = 0;
    if (const HRESULT hr = ParCollCount(&lLength); FAILED(hr)) return hr;
    // The length is taken once, before any relation runs, so entries added beyond it during the
    // walk are not visited.
    for (LONG lIndex = 0; lIndex < lLength; ++lIndex) {
        // A fresh copy for each position: text and the BSTR passed on both point into it while the
        // relations run.
        ParInfo sParInfo;
        // The collection may shrink while relations run: a position beyond it ends the walk.
        if (FAILED(ParCollItem(lIndex, &sParInfo))) {
            LogAssertion(__FILE__, __LINE__, "lIndex < lLength");
            return E_INVALIDARG;
        }
        const std::u16string_view text = xt::param::RelationTextOf(sParInfo.m_vRelation);
        if (text.find(xt::param::kRelationEntry) == std::u16string_view::npos) continue;
        const HRESULT hRes = PerformRelationActions(sParInfo.m_dwParID, sParInfo.m_vRelation.bstrVal);
        XT_CHECK(SUCCEEDED(hRes), kSucceededText);
    }
    return S_OK;
}

// ---- the checks ----

template <class T, const CLSID* pclsid>
template <class Hook>
HRESULT CxtFDT_ParameterHandlerImpl<T, pclsid>::PutRelationResult(DWORD dwSourceID, DWORD dwTargetID, DWORD dwAttribute,
                                                                  Hook hook) {
    using xt::fdt::kSucceededText;
    // The common path for default value, maximum and minimum: the hook computes a variant, which
    // is then stored as attribute dwAttribute of the target. These checks differ only in the hook
    // and the attribute id.
    CComPtr<IxtFdtParameterHandler4> spHandler = OwnerInterface<IxtFdtParameterHandler4>();
    if (!XT_CHECK(spHandler, "spParamHandler4 != 0")) return E_POINTER;
    CComVariant v;
    // The hook fills a local variant, so when it fails nothing has been stored and the target
    // keeps its old attribute.
    HRESULT hRes = hook(spHandler.p, &v);
    if (!XT_CHECK(SUCCEEDED(hRes), kSucceededText)) return hRes;
    CComPtr<IxtFdtParameterInfo> spInfo = OwnerInterface<IxtFdtParameterInfo>();
    if (!XT_CHECK(spInfo, "spParamInfo != 0")) return E_POINTER;
    // Parameter ids are passed as VT_UI4 and attribute ids as signed LONG; the cast keeps the
    // attribute id to that convention.
    hRes =
        spInfo->PutParameterAttribute(CComVariant(dwTargetID, VT_UI4), CComVariant(static_cast<LONG>(dwAttribute)), v);
    if (!XT_CHECK(SUCCEEDED(hRes), kSucceededText)) return hRes;
    (void)dwSourceID;
    return S_OK;
}

// The hook is called on Owner(), so that the owner's own version is used where it has one. With
// the toolkit's hook, the target's default becomes the source's current value.
template <class T, const CLSID* pclsid>
HRESULT CxtFDT_ParameterHandlerImpl<T, pclsid>::CallDefaultValueRelCheck(DWORD dwSourceID, DWORD dwTargetID) {
    XT_TRACE_FUNCTION("CxtFDT_ParameterHandlerImpl::CallDefaultValueRelCheck()");
    return PutRelationResult(dwSourceID, dwTargetID, eMaskDefValue, [&](IxtFdtParameterHandler4* p, VARIANT* v) {
        return Owner()->RelCheckDefaultValue_Wrapper(p, dwSourceID, dwTargetID, v);
    });
}

// With the toolkit's hook, a source whose value is 80 gives the target a maximum of 80: the value
// is read through the handler interface and stored under eMaskMaxValue. The target's present value
// is not compared with the new limit here.
template <class T, const CLSID* pclsid>
HRESULT CxtFDT_ParameterHandlerImpl<T, pclsid>::CallMaxValueRelCheck(DWORD dwSourceID, DWORD dwTargetID) {
    XT_TRACE_FUNCTION("CxtFDT_ParameterHandlerImpl::CallMaxValueRelCheck()");
    return PutRelationResult(dwSourceID, dwTargetID, eMaskMaxValue, [&](IxtFdtParameterHandler4* p, VARIANT* v) {
        return Owner()->RelCheckMaxValue_Wrapper(p, dwSourceID, dwTargetID, v);
    });
}

// The counterpart for the lower limit; a changed minimum is likewise stored without touching the
// target's value.
template <class T, const CLSID* pclsid>
HRESULT CxtFDT_ParameterHandlerImpl<T, pclsid>::CallMinValueRelCheck(DWORD dwSourceID, DWORD dwTargetID) {
    XT_TRACE_FUNCTION("CxtFDT_ParameterHandlerImpl::CallMinValueRelCheck()");
    return PutRelationResult(dwSourceID, dwTargetID, eMaskMinValue, [&](IxtFdtParameterHandler4* p, VARIANT* v) {
        return Owner()->RelCheckMinValue_Wrapper(p, dwSourceID, dwTargetID, v);
    });
}

// Does not use PutRelationResult, because a value has to go through SetParameterValue rather than
// being stored as a bare attribute. That call can start the target's own relations before it
// returns, so chains run nested. If A and B name each other with kind 5 and A becomes 7, B is set
// to 7, and setting A to 7 again changes nothing, which ends the chain.
template <class T, const CLSID* pclsid>
HRESULT CxtFDT_ParameterHandlerImpl<T, pclsid>::CallValueRelCheck(DWORD dwSourceID, DWORD dwTargetID) {
    XT_TRACE_FUNCTION("CxtFDT_ParameterHandlerImpl::CallValueRelCheck()");
    using xt::fdt::kSucceededText;
    CComPtr<IxtFdtParameterHandler4> spHandler = OwnerInterface<IxtFdtParameterHandler4>();
    if (!XT_CHECK(spHandler, "spParamHandler4 != 0")) return E_POINTER;
    CComVariant v;
    HRESULT hRes = Owner()->RelCheckValue_Wrapper(spHandler, dwSourceID, dwTargetID, &v);
    if (!XT_CHECK(SUCCEEDED(hRes), kSucceededText)) return hRes;
    // A user's change of the target, with its own notifications and relations.
    hRes = spHandler->SetParameterValue(CComVariant(dwTargetID, VT_UI4), v);
    if (!XT_CHECK(SUCCEEDED(hRes), kSucceededText)) return hRes;
    return S_OK;
}

// The steps build on each other: get the new range from the hook, store it, translate it, then
// tell the user interfaces. The toolkit's own hook returns E_NOTIMPL, so a relation of kind 4
// needs a hook supplied by the owner.
template <class T, const CLSID* pclsid>
HRESULT CxtFDT_ParameterHandlerImpl<T, pclsid>::CallEnumerationRelCheck(DWORD dwSourceID, DWORD dwTargetID) {
    XT_TRACE_FUNCTION("CxtFDT_ParameterHandlerImpl::CallEnumerationRelCheck()");
    using xt::fdt::kSucceededText;
    CComPtr<IxtFdtParameterHandler4> spHandler = OwnerInterface<IxtFdtParameterHandler4>();
    if (!XT_CHECK(spHandler, "spParamHandler4 != 0")) return E_POINTER;
    CComVariant vEnumRange;
    HRESULT hRes = Owner()->RelCheckEnumeration_Wrapper(spHandler, dwSourceID, dwTargetID, &vEnumRange);
    // A hook that succeeds but leaves the variant empty counts as failed too, so an empty range
    // never replaces the stored one. The hook's own error code is not passed on; the caller sees
    // E_INVALIDARG in both cases.
    if (!XT_CHECK(SUCCEEDED(hRes) && VT_EMPTY != vEnumRange.vt,
                  "(((HRESULT)(hRes)) >= 0) && (VT_EMPTY != vEnumRange.vt)"))
        return E_INVALIDARG;
    CComPtr<IxtFdtParameterInfo> spInfo = OwnerInterface<IxtFdtParameterInfo>();
    if (!XT_CHECK(spInfo, "spParamInfo != 0")) return E_POINTER;
    hRes = spInfo->PutParameterAttribute(CComVariant(dwTargetID, VT_UI4),
                                         CComVariant(static_cast<LONG>(eMaskEnumRange)), vEnumRange);
    if (!XT_CHECK(SUCCEEDED(hRes), kSucceededText)) return hRes;
    // Gets only the id, so the new range must already be stored when it is called.
    hRes = TranslateEnumParameter(dwTargetID);
    if (!XT_CHECK(SUCCEEDED(hRes), kSucceededText)) return hRes;
    // The container is optional: an owner without one has nobody to notify, and the check still
    // succeeds. The message goes out last, so that a receiver asking back finds the new texts.
    if (CComPtr<IxtFdtActiveXContainer> spContainer = OwnerInterface<IxtFdtActiveXContainer>()) {
        CComVariant vData;
        hRes = PackAddressedMsgDoc(CComVariant(dwTargetID, VT_UI4), CComVariant(), &vData);
        if (!XT_CHECK(SUCCEEDED(hRes), kSucceededText)) return hRes;
        hRes = spContainer->FireActiveXMessage(CComVariant(static_cast<LONG>(AXMSG_ENUM_CHANGED)), vData);
        if (!XT_CHECK(SUCCEEDED(hRes), kSucceededText)) return hRes;
    }
    return S_OK;
}

// The type of the target's present unit decides the path. A text is replaced by what the hook
// returns and announced with two messages; any other type is left as it is, the hook is not asked,
// and only one message is sent.
template <class T, const CLSID* pclsid>
HRESULT CxtFDT_ParameterHandlerImpl<T, pclsid>::CallUnitRelCheck(DWORD dwSourceID, DWORD dwTargetID) {
    XT_TRACE_FUNCTION("CxtFDT_ParameterHandlerImpl::CallUnitRelCheck()");
    using xt::fdt::kSucceededText;
    CComPtr<IxtFdtParameterInfo> spInfo = OwnerInterface<IxtFdtParameterInfo>();
    if (!XT_CHECK(spInfo, "spParamInfo != 0")) return E_FAIL;
    const CComVariant vTarget(dwTargetID, VT_UI4);
    CComVariant vUnit;
    HRESULT hRes = spInfo->GetParameterAttribute(vTarget, CComVariant(static_cast<LONG>(eMaskUnit)), &vUnit);
    if (!XT_CHECK(SUCCEEDED(hRes), kSucceededText)) return hRes;
    CComPtr<IxtFdtParameterHandler4> spHandler = OwnerInterface<IxtFdtParameterHandler4>();
    if (!XT_CHECK(spHandler, "spParamHandler4 != 0")) return E_POINTER;
    CComPtr<IxtFdtActiveXContainer> spContainer = OwnerInterface<IxtFdtActiveXContainer>();
    CComVariant vData;
    // The message data is packed before anything is changed, so a failure here leaves the target's
    // unit as it was.
    if (spContainer) {
        hRes = PackAddressedMsgDoc(vTarget, CComVariant(), &vData);
        if (!XT_CHECK(SUCCEEDED(hRes), kSucceededText)) return hRes;
    }
    if (vUnit.vt != VT_BSTR) {
        // A unit held by another parameter: the user interfaces show it afresh.
        if (!spContainer) return S_OK;
        hRes = spContainer->FireActiveXMessage(CComVariant(AXMSG_PARAM_CHANGED, VT_UI4), vData);
        if (!XT_CHECK(SUCCEEDED(hRes), kSucceededText)) return hRes;
        return S_OK;
    }
    CComBSTR bsUnit;
    // Reached only for a unit held as text. bsUnit starts out null, as the hook frees whatever the
    // pointer holds before it writes.
    hRes = Owner()->RelCheckUnitString_Wrapper(spHandler, dwSourceID, dwTargetID, &bsUnit);
    if (!XT_CHECK(SUCCEEDED(hRes), kSucceededText)) return hRes;
    hRes = spInfo->PutParameterAttribute(vTarget, CComVariant(static_cast<LONG>(eMaskUnit)), CComVariant(bsUnit));
    if (!XT_CHECK(SUCCEEDED(hRes), kSucceededText)) return hRes;
    // The new unit is already stored at this point; without a container only the notification is
    // dropped.
    if (!spContainer) return S_OK;
    // Both messages carry the same data, one for the parameter and one for its online counterpart.
    // If the first fails, the second is not sent, but the stored unit remains.
    hRes = spContainer->FireActiveXMessage(CComVariant(AXMSG_PARAM_CHANGED, VT_UI4), vData);
    if (!XT_CHECK(SUCCEEDED(hRes), kSucceededText)) return hRes;
    hRes = spContainer->FireActiveXMessage(CComVariant(AXMSG_ONLINE_PARAM_CHANGED, VT_UI4), vData);
    if (!XT_CHECK(SUCCEEDED(hRes), kSucceededText)) return hRes;
    return S_OK;
}

// Only bit 0x2 of the hook's answer is used: it switches PS_OFFLINEWRITE in the target's status.
// An answer of 3 sets the flag, since 3 & 2 is not zero; 0 or 1 clears it.
template <class T, const CLSID* pclsid>
HRESULT CxtFDT_ParameterHandlerImpl<T, pclsid>::CallHandlingRelCheck(DWORD dwSourceID, DWORD dwTargetID) {
    XT_TRACE_FUNCTION("CxtFDT_ParameterHandlerImpl::CallHandlingRelCheck()");
    using xt::fdt::kSucceededText;
    CComPtr<IxtFdtParameterHandler4> spHandler = OwnerInterface<IxtFdtParameterHandler4>();
    if (!XT_CHECK(spHandler, "spParamHandler4 != 0")) return E_POINTER;
    // A hook that says nothing has not handled the relation: the target is left alone.
    BOOL bHandled = FALSE;
    const DWORD dwBits = Owner()->RelCheckHandling_Wrapper(spHandler, dwSourceID, dwTargetID, &bHandled);
    if (!bHandled) return S_OK;
    CComPtr<IxtFdtParameterInfo> spInfo = OwnerInterface<IxtFdtParameterInfo>();
    if (!XT_CHECK(spInfo, "spParamInfo != 0")) return E_POINTER;
    CComVariant vStatus;
    // The present status is read first because SetParameterStatus takes a complete status word:
    // the other flags have to be carried over, not just the one being switched.
    HRESULT hRes = spInfo->GetParameterAttribute(CComVariant(dwTargetID, VT_UI4),
                                                 CComVariant(static_cast<LONG>(eMaskStatus)), &vStatus);
    if (!XT_CHECK(SUCCEEDED(hRes), kSucceededText)) return hRes;
    DWORD dwStatus = 0;
    hRes = xt::param::StatusFromVariant(vStatus, &dwStatus);
    if (!XT_CHECK(SUCCEEDED(hRes), kSucceededText)) return hRes;
    dwStatus = (dwBits & 0x2) ? (dwStatus | PS_OFFLINEWRITE) : (dwStatus & ~PS_OFFLINEWRITE);
    hRes = SetParameterStatus(dwTargetID, dwStatus);
    if (!XT_CHECK(SUCCEEDED(hRes), kSucceededText)) return hRes;
    return S_OK;
}

// Turns the hook's yes or no into the PS_DEFERROR flag of the target's status.
template <class T, const CLSID* pclsid>
HRESULT CxtFDT_ParameterHandlerImpl<T, pclsid>::CallValidityRelCheck(DWORD dwSourceID, DWORD dwTargetID) {
    XT_TRACE_FUNCTION("CxtFDT_ParameterHandlerImpl::CallValidityRelCheck()");
    CComPtr<IxtFdtParameterHandler4> spHandler = OwnerInterface<IxtFdtParameterHandler4>();
    if (!XT_CHECK(spHandler, "spParamHandler4 != 0")) return E_POINTER;
    BOOL bHandled = FALSE;  // not handled unless the hook says so
    const BOOL bValid = Owner()->RelCheckValidity_Wrapper(spHandler, dwSourceID, dwTargetID, &bHandled);
    // bHandled and the return value are separate answers: FALSE in the return value means
    // "invalid" only if the hook has also set bHandled. Otherwise the status is not even read.
    if (!bHandled) return S_OK;
    CComPtr<IxtFdtParameterInfo> spInfo = OwnerInterface<IxtFdtParameterInfo>();
    if (!XT_CHECK(spInfo, "spParamInfo != 0")) return E_POINTER;
    CComVariant vStatus;
    spInfo->GetParameterAttribute(CComVariant(dwTargetID, VT_UI4), CComVariant(static_cast<LONG>(eMaskStatus)),
                                  &vStatus);
    DWORD dwStatus = 0;
    xt::param::StatusFromVariant(vStatus, &dwStatus);
    // The flag marks the error, so its sense is opposite to the answer: TRUE clears it, FALSE sets
    // it.
    dwStatus = bValid ? (dwStatus & ~PS_DEFERROR) : (dwStatus | PS_DEFERROR);
    SetParameterStatus(dwTargetID, dwStatus);
    return S_OK;
}

// ---- the toolkit's hooks ----

namespace xt::param {
// The source's current value through the given interface; a failed read leaves *pvValue alone.
inline HRESULT SourceValue(IxtFdtParameterHandler4* pHandler, DWORD dwSourceID, VARIANT* pvValue) {
    using xt::fdt::kSucceededText;
    // Checked in this order, so a null handler is reported first; either one gives E_INVALIDARG.
    if (!XT_CHECK(pHandler, "pParamHandler != 0") || !XT_CHECK(pvValue, "pvValue != 0")) return E_INVALIDARG;
    CComVariant v;
    const HRESULT hRes = pHandler->GetParameterValue(CComVariant(dwSourceID, VT_UI4), &v);
    if (!XT_CHECK(SUCCEEDED(hRes), kSucceededText)) return hRes;
    ::VariantClear(pvValue);
    // Hands the content over instead of copying it, leaving v empty. pvValue must be an
    // initialised variant, VT_EMPTY at least, since its old content is cleared before the
    // handover.
    return v.Detach(pvValue);
}
}  // namespace xt::param

// The unnamed parameter is the target id: this default takes the source's value unchanged,
// whatever the target is. An owner that needs scaling or a choice by target supplies its own
// version.
template <class T, const CLSID* pclsid>
HRESULT CxtFDT_ParameterHandlerImpl<T, pclsid>::RelCheckValue_Wrapper(IxtFdtParameterHandler4* pHandler,
                                                                      DWORD dwSourceID, DWORD, VARIANT* pvValue) {
    return xt::param::SourceValue(pHandler, dwSourceID, pvValue);
}
template <class T, const CLSID* pclsid>
HRESULT CxtFDT_ParameterHandlerImpl<T, pclsid>::RelCheckDefaultValue_Wrapper(IxtFdtParameterHandler4* pHandler,
                                                                             DWORD dwSourceID, DWORD,
                                                                             VARIANT* pvValue) {
    return xt::param::SourceValue(pHandler, dwSourceID, pvValue);
}
template <class T, const CLSID* pclsid>
HRESULT CxtFDT_ParameterHandlerImpl<T, pclsid>::RelCheckMaxValue_Wrapper(IxtFdtParameterHandler4* pHandler,
                                                                         DWORD dwSourceID, DWORD, VARIANT* pvValue) {
    return xt::param::SourceValue(pHandler, dwSourceID, pvValue);
}
template <class T, const CLSID* pclsid>
HRESULT CxtFDT_ParameterHandlerImpl<T, pclsid>::RelCheckMinValue_Wrapper(IxtFdtParameterHandler4* pHandler,
                                                                         DWORD dwSourceID, DWORD, VARIANT* pvValue) {
    return xt::param::SourceValue(pHandler, dwSourceID, pvValue);
}

// Takes the unit from a source whose value is a text. A number is not converted: it gives
// E_INVALIDARG and leaves *pbsUnit alone.
template <class T, const CLSID* pclsid>
HRESULT CxtFDT_ParameterHandlerImpl<T, pclsid>::RelCheckUnitString_Wrapper(IxtFdtParameterHandler4* pHandler,
                                                                           DWORD dwSourceID, DWORD, BSTR* pbsUnit) {
    if (!XT_CHECK(pbsUnit, "pbsUnit != 0")) return E_INVALIDARG;
    CComVariant v;
    const HRESULT hRes = xt::param::SourceValue(pHandler, dwSourceID, &v);
    if (FAILED(hRes)) return hRes;
    if (v.vt != VT_BSTR) return E_INVALIDARG;
    // A separate copy is needed because v frees its own text when the function ends.
    CComBSTR bsCopy(v.bstrVal);
    // *pbsUnit must therefore be null or a BSTR the caller owns, never an uninitialised pointer.
    // SysFreeString accepts null.
    SysFreeString(*pbsUnit);
    *pbsUnit = bsCopy.Detach();
    return S_OK;
}

// There is no general way to derive enumeration texts from a source value, so this default
// supplies none; CallEnumerationRelCheck turns the E_NOTIMPL into E_INVALIDARG.
template <class T, const CLSID* pclsid>
HRESULT CxtFDT_ParameterHandlerImpl<T, pclsid>::RelCheckEnumeration_Wrapper(IxtFdtParameterHandler4*, DWORD, DWORD,
                                                                            VARIANT* pvEnumRange) {
    if (!XT_CHECK(pvEnumRange, "pvEnumRange != 0")) return E_INVALIDARG;
    return E_NOTIMPL;
}

// Leaves *bHandled as the caller set it. CallHandlingRelCheck starts with FALSE, so this default
// changes no status and the returned 2 goes unused. An owner's version has to set *bHandled to
// TRUE for its bits to count.
template <class T, const CLSID* pclsid>
DWORD CxtFDT_ParameterHandlerImpl<T, pclsid>::RelCheckHandling_Wrapper(IxtFdtParameterHandler4*, DWORD, DWORD,
                                                                       BOOL* bHandled) {
    if (!XT_CHECK(bHandled, "bHandled != 0")) return 0;
    return 2;
}

// As with handling, *bHandled is not touched, so CallValidityRelCheck ignores the TRUE and leaves
// the target's PS_DEFERROR flag as it is.
template <class T, const CLSID* pclsid>
BOOL CxtFDT_ParameterHandlerImpl<T, pclsid>::RelCheckValidity_Wrapper(IxtFdtParameterHandler4*, DWORD, DWORD,
                                                                      BOOL* bHandled) {
    if (!XT_CHECK(bHandled, "bHandled != 0")) return FALSE;
    return TRUE;
}
