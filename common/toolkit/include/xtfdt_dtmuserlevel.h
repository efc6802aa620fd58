// The DTM base's user level and operation phase: the FDT texts of Config's user information and
// of a function request turned into the bit values the DTM's gates test. The user level also
// clears the editable bit of every parameter the user may not change and tells the channels and
// user interfaces. Included at the end of xtfdt_basedtmimpl.h.
#pragma once

#include <string>

#include "platform/codepage.h"
#include "xtfdt_activexinterfaces.h"
#include "xtfdt_basedtmimpl.h"

namespace xt::dtm {
// The observer, the lowest user level: write, online and device operations need more.
inline constexpr DWORD FUR_OBSERVER = 1;

struct LevelText {
    const char* text;
    DWORD value;
};
inline constexpr LevelText kUserLevels[] = {
    {"observer", 1}, {"operator", 2}, {"maintenance", 4}, {"planningEngineer", 8}};
inline constexpr LevelText kOperationPhases[] = {
    {"notSupported", 0}, {"engineering", 1}, {"commissioning", 2}, {"runtime", 4}, {"service", 8}};

// The value of the first table text equal to the BSTR (exactly, case-sensitive); *pdwValue
// unchanged when none is.
template <std::size_t N>
void MapLevelText(const LevelText (&table)[N], BSTR bsText, DWORD* pdwValue) {
    const std::string text = xt::Utf16ToAnsi(std::u16string_view(bsText ? bsText : u"", SysStringLen(bsText)));
    for (const LevelText& entry : table) {
        if (text == entry.text) {
            *pdwValue = entry.value;
            return;
        }
    }
}
}  // namespace xt::dtm

template <class T, const CLSID* pClsid, const CLSID* pThreadClsid>
HRESULT CxtFDT_BaseDTMImpl<T, pClsid, pThreadClsid>::CheckUserLevel(VARIANT vUserLevel) {
    XT_TRACE_FUNCTION("CxtFDT_BaseDTMImpl::CheckUserLevel()");
    if (!XT_ASSERT(vUserLevel.vt == VT_BSTR)) return E_INVALIDARG;
    xt::dtm::MapLevelText(xt::dtm::kUserLevels, vUserLevel.bstrVal, &m_dwUserLevel);
    LONG lCount = 0;
    HRESULT hr = this->ParCollCount(&lCount);
    if (FAILED(hr)) {
        LogAssertion(__FILE__, __LINE__, "ParCollCount(&lCount)");
        return hr;
    }
    for (LONG i = 0; i < lCount; ++i) {
        ParInfo sParInfo;
        hr = this->ParCollItem(i, &sParInfo);
        if (FAILED(hr)) {
            LogAssertion(__FILE__, __LINE__, "ParCollItem(i, &sParInfo)");
            return hr;
        }
        // A parameter above the user's level cannot be changed by this user; the bit is never set here.
        if (m_dwUserLevel < sParInfo.m_dwAccessLevel) sParInfo.m_dwStatus &= ~PS_OFFLINEWRITE;
        hr = this->ParCollSetParamAttributes(sParInfo.m_dwParID, eMaskStatus, sParInfo);
        if (FAILED(hr)) {
            LogAssertion(__FILE__, __LINE__, "ParCollSetParamAttributes(sParInfo.m_dwParID, eMaskStatus, sParInfo)");
            return hr;
        }
    }
    Broadcast(CComVariant(static_cast<int>(AXMSG_USER_LEVEL)), CComVariant(m_dwUserLevel, VT_UI4));
    return S_OK;
}

template <class T, const CLSID* pClsid, const CLSID* pThreadClsid>
HRESULT CxtFDT_BaseDTMImpl<T, pClsid, pThreadClsid>::CheckOperationPhase(VARIANT vOpPhase) {
    XT_TRACE_FUNCTION("CxtFDT_BaseDTMImpl::CheckOperationPhase()");
    if (!XT_ASSERT(vOpPhase.vt == VT_BSTR)) return E_INVALIDARG;
    xt::dtm::MapLevelText(xt::dtm::kOperationPhases, vOpPhase.bstrVal, &m_dwOperationPhase);
    return S_OK;
}
