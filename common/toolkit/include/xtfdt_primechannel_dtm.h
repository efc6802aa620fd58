// The prime channel as its DTM reaches it: the DTM, container and id it hands the channel, the
// toolkit channel messages the prime channel takes, the channel's string resources, and the
// helpers the other parts reach the DTM through. Included at the end of xtfdt_primechannelimpl.h.
#pragma once

#include "xtfdt_activexinterfaces.h"
#include "xtfdt_primechannelimpl.h"

// Hands the channel its DTM, container and id, and answers channel messages and queries from what
// it then holds. SetDtm also copies the DTM's system tag, which GetSystemTag and _GetChannelPath
// read later, so a path has its tag part only after SetDtm has succeeded. ChannelMessage stores
// language, user level and frame mode in members and passes each on through
// ForwardToUserInterfaces. Code that needs the DTM asks GetDtm for a pointer for the calling
// thread instead of using m_spDtm directly, and CheckDtmState builds on that to gate the frame's
// calls.
template <class T, const CLSID* pClsid>
HRESULT CxtFDT_PrimeChannelImpl<T, pClsid>::SetDtm(IUnknown* pDtm) {
    XT_TRACE_FUNCTION("CxtFDT_PrimeChannelImpl::SetDtm()");
    // Released first because QueryInterface writes straight into the raw pointer, which would lose
    // a reference still held there. After a null or unsuitable pDtm the channel therefore holds no
    // DTM.
    m_spDtm.Release();
    if (pDtm) pDtm->QueryInterface(IID_IDtm, reinterpret_cast<void**>(&m_spDtm));
    if (!XT_CHECK(m_spDtm, "m_spDtm")) return E_NOINTERFACE;
    CComPtr<IxtFdtBaseDTM> spBaseDtm;
    m_spDtm->QueryInterface(IID_IxtFdtBaseDTM, reinterpret_cast<void**>(&spBaseDtm));
    if (!XT_CHECK(spBaseDtm, "spBaseDtm")) return E_FAIL;
    CComBSTR bsSystemTag;
    const HRESULT hRes = spBaseDtm->GetSystemTag(&bsSystemTag);
    if (!XT_CHECK(SUCCEEDED(hRes), xt::fdt::kSucceededText)) return hRes;
    // The tag changes hands only here, after the DTM has delivered it, so a failed GetSystemTag
    // leaves the stored tag untouched.
    m_bsDtmSystemTag.Attach(bsSystemTag.Detach());
    return S_OK;
}

// Takes the container and prepares the schema cache from the schema path it reports. The result is
// S_OK only when both the path and the cache succeeded, while m_spContainer is already set by then
// and stays set if either fails.
template <class T, const CLSID* pClsid>
HRESULT CxtFDT_PrimeChannelImpl<T, pClsid>::SetContainer(IUnknown* pContainer) {
    XT_TRACE_FUNCTION("CxtFDT_PrimeChannelImpl::SetContainer()");
    m_spContainer.Release();
    if (pContainer) pContainer->QueryInterface(IID_IFdtContainer, reinterpret_cast<void**>(&m_spContainer));
    if (!XT_CHECK(m_spContainer, "m_spContainer")) return E_NOINTERFACE;
    CComBSTR bsSchemaPath;
    HRESULT hRes = m_spContainer->GetXmlSchemaPath(&bsSchemaPath);
    if (!XT_CHECK(SUCCEEDED(hRes), xt::fdt::kSucceededText)) return hRes;
    hRes = Self()->InitializeSchemaCache(bsSchemaPath);
    if (!XT_CHECK(SUCCEEDED(hRes), xt::fdt::kSucceededText)) return hRes;
    return S_OK;
}

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_PrimeChannelImpl<T, pClsid>::SetChannelId(BSTR bsId) {
    m_bsChannelId.Attach(xt::CopyBstr(bsId));
    // A null id is accepted and is no error; only a given id that could not be copied reports lack
    // of memory.
    if (bsId && !m_bsChannelId) return E_OUTOFMEMORY;
    return S_OK;
}

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_PrimeChannelImpl<T, pClsid>::ChannelMessage(VARIANT vMessage, VARIANT vData) {
    XT_TRACE_FUNCTION("CxtFDT_PrimeChannelImpl::ChannelMessage()");
    CComVariant vTempMsg;
    // The message number may arrive in whatever type converts to VT_UI4, so the switch below works
    // on one type. A number that does not convert returns the conversion's own error before
    // anything has changed.
    HRESULT hRes = VariantChangeType(&vTempMsg, &vMessage, 0, VT_UI4);
    if (!XT_CHECK(SUCCEEDED(hRes), "vTempMsg.ChangeType(VT_UI4, &vMessage)")) return hRes;
    if (!XT_CHECK(VT_UI4 == vTempMsg.vt, "VT_UI4 == ((&vTempMsg)->vt)")) return E_FAIL;
    switch (vTempMsg.ulVal) {
        case XTFDT_MSG_SET_LANGUAGE: {
            LONG lLanguage = 0;
            // VT_I4 is taken as it is; other types go through a conversion, and a failure there
            // returns before m_CurLanguageId is written or anyone is told.
            if (vData.vt == VT_I4) {
                lLanguage = vData.lVal;
            } else {
                // A language that is no number is the sender's fault: the language stays.
                CComVariant vLanguage;
                hRes = VariantChangeType(&vLanguage, &vData, 0, VT_I4);
                if (!XT_CHECK(SUCCEEDED(hRes), "vData.ChangeType(VT_I4)")) return hRes;
                lLanguage = vLanguage.lVal;
            }
            // Stored before the event and the forwarding, so a listener that calls
            // GetCurLanguageId in response already reads the new language.
            m_CurLanguageId = static_cast<LCID>(lLanguage);
            if (CComPtr<IxtFdtTranslationEvent> spEvent = OwnInterface<IxtFdtTranslationEvent>())
                spEvent->OnLanguageChanged(static_cast<DWORD>(lLanguage));
            ForwardToUserInterfaces(vMessage, vData);
            return S_OK;
        }
        case XTFDT_MSG_GET_DTM: {
            if (!XT_CHECK((VT_BYREF | VT_UNKNOWN) == vData.vt, "(VT_BYREF | VT_UNKNOWN) == ((&vData)->vt)")) return S_OK;
            IUnknown** ppUnk = vData.ppunkVal;
            // The VARIANT carries the address of the sender's pointer, which must exist because
            // the DTM is written through it.
            if (!XT_CHECK(ppUnk, "0 != ppUnk")) return E_POINTER;
            CComPtr<IDtm> spDtm;
            if (!XT_CHECK(GetDtm(&spDtm), "pT->GetDtm(&spDtm)")) return E_NOINTERFACE;
            // A pointer the sender left filled would be lost: it is let go of first.
            if (!XT_ASSERT(0 == *ppUnk)) {
                (*ppUnk)->Release();
                *ppUnk = nullptr;
            }
            // QueryInterface adds a reference for the sender, who must release it; spDtm gives up
            // only its own at the end of the block.
            spDtm->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(ppUnk));
            if (!XT_CHECK(*ppUnk, "*ppUnk")) return E_FAIL;
            return S_OK;
        }
        case AXMSG_USER_LEVEL:
            // Unlike the language and the frame mode, the level is not converted: data of another
            // type leaves m_dwUserLevel as it was, yet the message is still forwarded and answered
            // with S_OK.
            if (XT_CHECK(vData.vt == VT_UI4, "vData.vt == VT_UI4")) m_dwUserLevel = vData.ulVal;
            ForwardToUserInterfaces(vMessage, vData);
            return S_OK;
        case XTFDT_MSG_FRAME_VERSION: {
            CComVariant vMode;
            hRes = VariantChangeType(&vMode, &vData, 0, VT_I4);
            if (!XT_CHECK(SUCCEEDED(hRes), "vData.ChangeType(VT_I4)")) return hRes;
            m_lFrameVersionMode = vMode.lVal;
            ForwardToUserInterfaces(vMessage, vData);
            return S_OK;
        }
        // S_FALSE tells the caller that the number was not handled here, without making it an
        // error.
        default: return S_FALSE;
    }
}

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_PrimeChannelImpl<T, pClsid>::GetString(DWORD dwID, BSTR* pbsString) {
    XT_TRACE_FUNCTION("CxtFDT_PrimeChannelImpl::GetString()");
    if (!XT_CHECK(0 != dwID && 0 != pbsString, "(0 != dwID) && (0 != pbsString)")) return E_INVALIDARG;
    // A number above the resource range is no text's address here: a caller's number is never
    // read as memory.
    if (!XT_CHECK(dwID <= 0xFFFF, "dwID <= 0xFFFF")) return E_INVALIDARG;
    // The ANSI LoadString cuts what does not fit, so a text comes back with at most 4095
    // characters and its terminator.
    char buffer[4096];
    // LoadString returns the number of characters copied, so a missing string and an empty one
    // both give 0 and end in E_FAIL.
    const bool bResult = LoadString(xt::ThisModule(), static_cast<UINT>(dwID), buffer, sizeof(buffer)) > 0;
    if (!XT_CHECK(bResult, "bResult")) return E_FAIL;
    *pbsString = CComBSTR(buffer).Detach();
    return *pbsString ? S_OK : E_OUTOFMEMORY;
}

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_PrimeChannelImpl<T, pClsid>::GetCurLanguageId(LCID* pLanguageId) {
    if (!XT_ASSERT(0 != pLanguageId)) return E_POINTER;
    *pLanguageId = m_CurLanguageId.load();
    return S_OK;
}

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_PrimeChannelImpl<T, pClsid>::GetSystemTag(BSTR* pbsSystemTag) {
    if (!XT_ASSERT(0 != pbsSystemTag)) return E_POINTER;
    *pbsSystemTag = m_bsDtmSystemTag.Copy();
    // A channel without a tag returns a null text with S_OK; null counts as lack of memory only
    // when there was a tag to copy.
    return (m_bsDtmSystemTag && !*pbsSystemTag) ? E_OUTOFMEMORY : S_OK;
}

// Returns true only if the call succeeded and also delivered a pointer, so callers may use *ppDtm
// without a further null test.
template <class T, const CLSID* pClsid>
bool CxtFDT_PrimeChannelImpl<T, pClsid>::GetDtm(IDtm** ppDtm) {
    if (!XT_CHECK(0 != ppDtm, "0 != ppDtm")) return false;
    const HRESULT hRes = Self()->GetDtmByCurrentThread(ppDtm);
    if (!XT_CHECK(SUCCEEDED(hRes), xt::fdt::kSucceededText)) return false;
    return XT_CHECK(*ppDtm, "spDtm");
}

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_PrimeChannelImpl<T, pClsid>::_GetChannelPath(BSTR* pbsChannelPath) {
    if (!XT_CHECK(0 != pbsChannelPath, "0 != pbsChannelPath")) return E_FAIL;
    // A null tag is replaced by an empty text of length 0, so the path can be built before any tag
    // is known.
    CComBSTR bsPath(static_cast<int>(m_bsDtmSystemTag.Length()), m_bsDtmSystemTag.m_str ? m_bsDtmSystemTag.m_str : u"");
    HRESULT hRes = bsPath.Append(u"/");
    // Tag "A" and id "B" give "A/B"; without an id the path ends at the slash, "A/".
    if (SUCCEEDED(hRes) && m_bsChannelId) hRes = bsPath.Append(m_bsChannelId);
    if (FAILED(hRes)) return hRes;
    *pbsChannelPath = bsPath.Detach();
    return S_OK;
}

// A channel without an ActiveX container has nobody to tell and returns quietly. A failed delivery
// is only traced, so ChannelMessage still answers S_OK once its own member is set.
template <class T, const CLSID* pClsid>
void CxtFDT_PrimeChannelImpl<T, pClsid>::ForwardToUserInterfaces(const VARIANT& vMessage, const VARIANT& vData) {
    CComPtr<IxtFdtActiveXContainer> spContainer = OwnInterface<IxtFdtActiveXContainer>();
    if (!spContainer) return;
    const HRESULT hRes = spContainer->FireActiveXMessage(vMessage, vData);
    XT_CHECK(SUCCEEDED(hRes), "spActiveXContainer->FireActiveXMessage(vMessage, vData)");
}

// Both bounds are inclusive and compared by the numeric order of EDtmState. S_FALSE means the DTM
// was reached but its state is unknown or out of range, so callers must compare with S_OK:
// SUCCEEDED would let S_FALSE through.
template <class T, const CLSID* pClsid>
HRESULT CxtFDT_PrimeChannelImpl<T, pClsid>::CheckDtmState(EDtmState eLowest, EDtmState eHighest,
                                                          const char* stateText) {
    CComPtr<IDtm> spDtm;
    if (!XT_CHECK(GetDtm(&spDtm), "pT->GetDtm(&spDtm)")) return E_NOINTERFACE;
    CComPtr<IxtFdtBaseDTM> spBaseDtm;
    spDtm->QueryInterface(IID_IxtFdtBaseDTM, reinterpret_cast<void**>(&spBaseDtm));
    if (!XT_CHECK(spBaseDtm, "spBaseDtm")) return E_FAIL;
    EDtmState eDtmState = dsNOTHING;
    if (FAILED(spBaseDtm->GetDTMState(&eDtmState))) return S_FALSE;
    if (!XT_CHECK(eDtmState >= eLowest && eDtmState <= eHighest, stateText)) return S_FALSE;
    return S_OK;
}
