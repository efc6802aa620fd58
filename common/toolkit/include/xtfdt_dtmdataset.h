// The DTM's data set as the base builds it: a new one (InitNewDtm) and its stream (LoadDtm,
// SaveDtm, with the format id and format version). Included at the end of xtfdt_basedtmimpl.h;
// the frame's two ways of storing it are xtfdt_persistxxximpl.h.
//
// Data-set stream (string blocks and VARIANT stream forms of xtfdt_stream_form.h, little-endian):
//   1 device type         string block (count 0 when the DTM has none)
//   2 data-set format id  string block "7CFF6541-FAFC-4F3C-A618-6447EF4E9611" (the DTM class may
//                         name its own, and keep an item of its own after it)
//   3 format version      VT_BSTR VARIANT, 38 characters "{FFFFFFFF-DDDD-DDDD-RRRR-RRRR00000000}"
//                         in hexadecimal: the format flags (bit 0: parameter records carry ranges,
//                         bit 1: private properties), the DTM class's format number, a reserved
//                         word. Written "{00000003-0000-0000-0000-000000000000}" by the base.
//   4 parameter part      the parameter handler's (xtfdt_parameterhandler_stored.h), when the
//                         object has a parameter handler
//   5 channel part        the channel container's: the list, then each channel's own data, when
//                         the object has a channel container
//   6 data-set state      VT_UI4 VARIANT
//
// A stored data set is outside input. A load reads every field aside, and only once all of it has
// been read (and whatever the caller reads after it has been accepted) takes the device type, the
// parameters, the channels and the data-set state over; a load that fails leaves them and the
// format flags as they were.
#pragma once

#include <concepts>

#include "platform/ccombstr.h"
#include "platform/ccomvariant.h"
#include "xtfdt_basedtmimpl.h"
#include "xtfdt_channellist.h"
#include "xtfdt_nothrow.h"
#include "xtfdt_stream_form.h"
#include "xtfdt_variant.h"

namespace xt::dtm {
// The data-set format id of the base's data sets.
inline constexpr const char16_t* kDataSetFormatId = u"7CFF6541-FAFC-4F3C-A618-6447EF4E9611";
// The format version text's shape, and the digits of its three words.
inline constexpr const char16_t* kFormatVersionShape = u"{00000000-0000-0000-0000-000000000000}";
inline constexpr unsigned kFormatVersionLength = 38;
inline constexpr const char16_t* kFormatVersionEnd = u"00000000}";
inline constexpr unsigned kFormatVersionEndLength = 9;
struct FormatWordDigits {
    unsigned first, firstCount, second, secondCount;
};
inline constexpr FormatWordDigits kFormatFlagsDigits{1, 8, 0, 0};
inline constexpr FormatWordDigits kFormatNumberDigits{10, 4, 15, 4};
inline constexpr FormatWordDigits kFormatReservedDigits{20, 4, 25, 4};

inline void PutFormatWord(std::u16string& text, const FormatWordDigits& at, DWORD dwValue) {
    static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
    char16_t digits[8];
    for (int i = 7; i >= 0; --i, dwValue >>= 4) digits[i] = kDigits[dwValue & 0xF];
    for (unsigned i = 0; i < at.firstCount; ++i) text[at.first + i] = digits[i];
    for (unsigned i = 0; i < at.secondCount; ++i) text[at.second + i] = digits[at.firstCount + i];
}

// A word of a stored format version text: its hexadecimal digits up to the first character that
// is none (a word that starts with one is 0).
inline DWORD ReadFormatWord(const char16_t* text, const FormatWordDigits& at) {
    std::u16string digits(text + at.first, at.firstCount);
    digits.append(text + at.second, at.secondCount);
    DWORD dwValue = 0;
    for (char16_t c : digits) {
        int digit = -1;
        if (c >= u'0' && c <= u'9') digit = c - u'0';
        else if (c >= u'A' && c <= u'F') digit = c - u'A' + 10;
        else if (c >= u'a' && c <= u'f') digit = c - u'a' + 10;
        if (digit < 0) break;
        dwValue = (dwValue << 4) | static_cast<DWORD>(digit);
    }
    return dwValue;
}

// A channel container that reads its part of a stored data set aside and takes it over later
// (the toolkit's, xtfdt_channelcontainerimpl.h): a DTM built on it changes its channels only once
// its whole data set has been read.
template <class T>
concept ReadsChannelPartAside = requires(T& dtm, IStream* pStm, CChannelList& staged) {
    { dtm.ReadChannelPart(pStm, staged) } -> std::same_as<HRESULT>;
    dtm.TakeOverChannelPart(staged);
};
}  // namespace xt::dtm

template <class T, const CLSID* pClsid, const CLSID* pThreadClsid>
HRESULT CxtFDT_BaseDTMImpl<T, pClsid, pThreadClsid>::InitNewDtm(VARIANT_BOOL* pvbSuccess) {
    XT_TRACE_FUNCTION("CxtFDT_BaseDTMImpl::InitNewDtm()");
    if (!XT_ASSERT(pvbSuccess)) return E_POINTER;
    *pvbSuccess = VARIANT_FALSE;
    m_bsDeviceType.Empty();  // a new data set has no device type until IDtm InitNew names one
    if (CComPtr<IxtFdtParameterHandler4> spParam = OwnPart<IxtFdtParameterHandler4>()) {
        VARIANT_BOOL vbInitted = VARIANT_FALSE;
        const HRESULT hRes = spParam->InitNewParameterHandler(&vbInitted);
        if (!XT_CHECK(SUCCEEDED(hRes), "spParam->InitNewParameterHandler(&vbInitted)")) return hRes;
        if (!XT_CHECK(VARIANT_FALSE != vbInitted, "spParam->InitNewParameterHandler(&vbInitted)")) return S_FALSE;
    }
    if (CComPtr<IxtFdtChannelContainer4> spChannelContainer = OwnPart<IxtFdtChannelContainer4>()) {
        VARIANT_BOOL vbInitted = VARIANT_FALSE;
        const HRESULT hRes = spChannelContainer->InitNewChannelContainer(&vbInitted);
        if (!XT_CHECK(SUCCEEDED(hRes), "spChannelContainer->InitNewChannelContainer(&vbInitted)")) return hRes;
        if (!XT_CHECK(VARIANT_FALSE != vbInitted, "spChannelContainer->InitNewChannelContainer(&vbInitted)"))
            return S_FALSE;
    }
    *pvbSuccess = VARIANT_TRUE;
    return S_OK;
}

template <class T, const CLSID* pClsid, const CLSID* pThreadClsid>
HRESULT CxtFDT_BaseDTMImpl<T, pClsid, pThreadClsid>::LoadDtm(IStream* pStm, VARIANT_BOOL* pvbSuccess) {
    return LoadDtm(pStm, pvbSuccess, nullptr);
}

template <class T, const CLSID* pClsid, const CLSID* pThreadClsid>
HRESULT CxtFDT_BaseDTMImpl<T, pClsid, pThreadClsid>::LoadDtm(IStream* pStm, VARIANT_BOOL* pvbSuccess,
                                                           HRESULT (*pfnBeforeTakeOver)(IStream*)) {
    XT_TRACE_FUNCTION("CxtFDT_BaseDTMImpl::LoadDtm()");
    using xt::fdt::kSucceededText;
    if (!XT_CHECK(pvbSuccess, "pvbSuccess")) return E_POINTER;
    *pvbSuccess = VARIANT_FALSE;
    if (!XT_CHECK(pStm, "pStm")) return E_POINTER;
    // The format flags are the parameter handler's: reading the format version sets them for the
    // records that follow, and they go back to what they were unless the data set is taken over.
    const bool bRangesBefore = this->m_bPersistRanges.load();
    const bool bPrivatePropsBefore = this->m_bPersistPrivateProps.load();
    bool bTakenOver = false;
    const HRESULT hResult = xt::fdt::NoThrow("!\"exception in LoadDtm!\"", [&]() -> HRESULT {
        CComBSTR bsDeviceType;
        HRESULT hRes = xt::fdt::ReadStringBlock(pStm, &bsDeviceType.m_str);
        if (!XT_CHECK(SUCCEEDED(hRes), "bsTemp.ReadFromStream(pStm)")) return hRes;
        hRes = Self()->CheckDataSetFormat(pStm);
        if (!XT_CHECK(SUCCEEDED(hRes), "CheckDataSetFormat(pStm)")) return hRes;
        hRes = Self()->ReadDtmVersion(pStm);
        if (FAILED(hRes)) return hRes;
        CFdtVariant vFormatVersion;
        hRes = vFormatVersion.ReadFromStream(pStm);
        if (!XT_CHECK(SUCCEEDED(hRes), "vFormatVersion.ReadFromStream(pStm)")) return hRes;
        if (!XT_CHECK(VT_BSTR == vFormatVersion.vt, "VT_BSTR == vFormatVersion.vt")) return E_FAIL;
        hRes = Self()->AnalyzeFormatVersionString(vFormatVersion.bstrVal);
        if (!XT_CHECK(SUCCEEDED(hRes), "pT->AnalyzeFormatVersionString(vFormatVersion.bstrVal)")) return hRes;

        CParamCollection stagedParams;
        const bool bParams = OwnPart<IxtFdtParameterHandler4>() != nullptr;
        if (bParams) {
            hRes = xt::fdt::NoThrow("!\"exception from LoadParameterHandler!\"",
                                    [&] { return this->ReadParameterPart(pStm, &stagedParams); });
            if (!XT_CHECK(SUCCEEDED(hRes), "spParam->LoadParameterHandler(pStm, &vbLoaded)")) return hRes;
        }
        CChannelList stagedChannels;
        bool bChannels = false;
        if (CComPtr<IxtFdtChannelContainer4> spChannelContainer = OwnPart<IxtFdtChannelContainer4>()) {
            if constexpr (xt::dtm::ReadsChannelPartAside<T>) {
                bChannels = true;
                hRes = Self()->ReadChannelPart(pStm, stagedChannels);
                if (!XT_CHECK(SUCCEEDED(hRes), "spChannelContainer->LoadChannelContainer(pStm, &vbLoaded)")) return hRes;
            } else {
                // A container of its own kind loads at once.
                VARIANT_BOOL vbLoaded = VARIANT_FALSE;
                hRes = spChannelContainer->LoadChannelContainer(pStm, &vbLoaded);
                if (!XT_CHECK(SUCCEEDED(hRes), "spChannelContainer->LoadChannelContainer(pStm, &vbLoaded)")) return hRes;
                if (!XT_CHECK(VARIANT_FALSE != vbLoaded, "((VARIANT_BOOL)0) != vbLoaded")) return S_FALSE;
            }
        }
        CFdtVariant vDataSetState;
        hRes = vDataSetState.ReadFromStream(pStm);
        if (!XT_CHECK(SUCCEEDED(hRes), "vDataSetState.ReadFromStream(pStm)")) return hRes;
        hRes = vDataSetState.ChangeType(VT_UI4);
        if (!XT_CHECK(SUCCEEDED(hRes), "vDataSetState.ChangeType(VT_UI4)")) return hRes;
        // A state that has no name could be neither shown nor stored sensibly again.
        if (!XT_CHECK(vDataSetState.ulVal <= DSS_ALLDATALOADED, "DSS_ALLDATALOADED >= vDataSetState.ulVal"))
            return E_FAIL;
        if (pfnBeforeTakeOver) {
            hRes = pfnBeforeTakeOver(pStm);
            if (FAILED(hRes)) return hRes;
        }

        // Everything has been read: the data set is taken over.
        bTakenOver = true;
        m_bsDeviceType.Attach(bsDeviceType.Detach());
        if (bParams) {
            hRes = this->LoadParamCollection(&stagedParams);
            if (!XT_CHECK(SUCCEEDED(hRes), kSucceededText)) return hRes;
        }
        if constexpr (xt::dtm::ReadsChannelPartAside<T>) {
            if (bChannels) Self()->TakeOverChannelPart(stagedChannels);
        }
        this->SetDataSetState(vDataSetState.ulVal);
        return S_OK;
    });
    if (!bTakenOver) {
        this->m_bPersistRanges = bRangesBefore;
        this->m_bPersistPrivateProps = bPrivatePropsBefore;
    }
    if (hResult != S_OK) return hResult;
    *pvbSuccess = VARIANT_TRUE;
    return S_OK;
}

template <class T, const CLSID* pClsid, const CLSID* pThreadClsid>
HRESULT CxtFDT_BaseDTMImpl<T, pClsid, pThreadClsid>::SaveDtm(IStream* pStm, VARIANT_BOOL* pvbSuccess) {
    XT_TRACE_FUNCTION("CxtFDT_BaseDTMImpl::SaveDtm()");
    if (!XT_CHECK(pvbSuccess, "pvbSuccess")) return E_POINTER;
    *pvbSuccess = VARIANT_FALSE;
    if (!XT_CHECK(pStm, "pStm")) return E_POINTER;
    const HRESULT hResult = xt::fdt::NoThrow("!\"exception in SaveDtm!\"", [&]() -> HRESULT {
        HRESULT hRes = xt::fdt::WriteStringBlock(pStm, m_bsDeviceType);
        if (!XT_CHECK(SUCCEEDED(hRes), "m_bsDeviceType.WriteToStream(pStm)")) return hRes;
        CComBSTR bsDataSetID(T::DataSetFormatId());
        hRes = xt::fdt::WriteStringBlock(pStm, bsDataSetID);
        if (!XT_CHECK(SUCCEEDED(hRes), "bsDataSetID.WriteToStream(pStm)")) return hRes;
        hRes = Self()->WriteDtmVersion(pStm);
        if (FAILED(hRes)) return hRes;
        CFdtVariant vFormatVersion;
        vFormatVersion.vt = VT_BSTR;
        vFormatVersion.bstrVal = nullptr;
        hRes = Self()->GetFormatVersionString(&vFormatVersion.bstrVal);
        if (!XT_CHECK(SUCCEEDED(hRes), "pT->GetFormatVersionString(&vFormatVersion.bstrVal)")) return hRes;
        hRes = vFormatVersion.WriteToStream(pStm);
        if (!XT_CHECK(SUCCEEDED(hRes), "vFormatVersion.WriteToStream(pStm)")) return hRes;
        if (CComPtr<IxtFdtParameterHandler4> spParam = OwnPart<IxtFdtParameterHandler4>()) {
            VARIANT_BOOL vbSaved = VARIANT_FALSE;
            hRes = spParam->SaveParameterHandler(pStm, &vbSaved);
            if (!XT_CHECK(SUCCEEDED(hRes), "spParam->SaveParameterHandler(pStm, &vbSaved)")) return hRes;
            if (!XT_CHECK(VARIANT_FALSE != vbSaved, "((VARIANT_BOOL)0) != vbSaved")) return S_FALSE;
        }
        if (CComPtr<IxtFdtChannelContainer4> spChannelContainer = OwnPart<IxtFdtChannelContainer4>()) {
            VARIANT_BOOL vbSaved = VARIANT_FALSE;
            hRes = spChannelContainer->SaveChannelContainer(pStm, &vbSaved);
            if (!XT_CHECK(SUCCEEDED(hRes), "spChannelContainer->SaveChannelContainer(pStm, &vbSaved)")) return hRes;
            if (!XT_CHECK(VARIANT_FALSE != vbSaved, "((VARIANT_BOOL)0) != vbSaved")) return S_FALSE;
        }
        DWORD dwDataSetState = DSS_DEFAULT;
        this->GetDataSetState(&dwDataSetState);
        const CFdtVariant vDataSetState(dwDataSetState);
        hRes = vDataSetState.WriteToStream(pStm);
        if (!XT_CHECK(SUCCEEDED(hRes), "vDataSetState.WriteToStream(pStm)")) return hRes;
        return S_OK;
    });
    if (hResult != S_OK) return hResult;
    *pvbSuccess = VARIANT_TRUE;
    return S_OK;
}

template <class T, const CLSID* pClsid, const CLSID* pThreadClsid>
HRESULT CxtFDT_BaseDTMImpl<T, pClsid, pThreadClsid>::CheckDataSetFormat(IStream* pStm) {
    XT_TRACE_FUNCTION("CxtFDT_BaseDTMImpl::CheckDataSetFormat()");
    CComBSTR bsID;
    const HRESULT hRes = pStm ? xt::fdt::ReadStringBlock(pStm, &bsID.m_str) : E_POINTER;
    if (!XT_CHECK(SUCCEEDED(hRes), "(((HRESULT)(bsID.ReadFromStream(pStm))) >= 0)")) return E_FAIL;
    // A data set of another DTM type or format is refused here, letter case counting.
    const CComBSTR bsDataSetID(T::DataSetFormatId());
    return VarBstrCmp(bsID, bsDataSetID, LOCALE_USER_DEFAULT, 0) == VARCMP_EQ ? S_OK : E_FAIL;
}

template <class T, const CLSID* pClsid, const CLSID* pThreadClsid>
const char16_t* CxtFDT_BaseDTMImpl<T, pClsid, pThreadClsid>::DataSetFormatId() {
    return xt::dtm::kDataSetFormatId;
}

template <class T, const CLSID* pClsid, const CLSID* pThreadClsid>
HRESULT CxtFDT_BaseDTMImpl<T, pClsid, pThreadClsid>::GetFormatVersionString(BSTR* pbsFormatVersion) {
    XT_TRACE_FUNCTION("CxtFDT_BaseDTMImpl::GetFormatVersionString()");
    if (!XT_CHECK(pbsFormatVersion != 0, "pbsFormatVersion != 0")) return E_POINTER;
    // Every save writes full records: the format version is built before the parameter part.
    this->m_bPersistRanges = true;
    this->m_bPersistPrivateProps = true;
    DWORD dwFormatInfo2 = 0;
    const HRESULT hRes = Self()->GetDtmFormatInfo(&dwFormatInfo2);
    if (!XT_CHECK(SUCCEEDED(hRes), "pT->GetDtmFormatInfo(&dwFormatInfo2)")) return hRes;
    const DWORD dwFlags = (this->m_bPersistRanges.load() ? 0x1u : 0u) | (this->m_bPersistPrivateProps.load() ? 0x2u : 0u);
    std::u16string text(xt::dtm::kFormatVersionShape);
    xt::dtm::PutFormatWord(text, xt::dtm::kFormatFlagsDigits, dwFlags);
    xt::dtm::PutFormatWord(text, xt::dtm::kFormatNumberDigits, dwFormatInfo2);
    xt::dtm::PutFormatWord(text, xt::dtm::kFormatReservedDigits, 0);
    *pbsFormatVersion = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return *pbsFormatVersion ? S_OK : E_OUTOFMEMORY;
}

template <class T, const CLSID* pClsid, const CLSID* pThreadClsid>
HRESULT CxtFDT_BaseDTMImpl<T, pClsid, pThreadClsid>::AnalyzeFormatVersionString(BSTR bsFormatVersion) {
    XT_TRACE_FUNCTION("CxtFDT_BaseDTMImpl::AnalyzeFormatVersionString()");
    if (!bsFormatVersion) return E_INVALIDARG;
    const UINT length = SysStringLen(bsFormatVersion);
    if (!XT_CHECK(length == xt::dtm::kFormatVersionLength,
                  "SysStringLen(CComBSTR(\"{00000000-0000-0000-0000-000000000000}\")) == SysStringLen(bsFormatVersion)"))
        return E_INVALIDARG;
    // Only the end is checked; braces and dashes are not looked at.
    const std::u16string_view end(bsFormatVersion + length - xt::dtm::kFormatVersionEndLength,
                                  xt::dtm::kFormatVersionEndLength);
    if (!XT_CHECK(end == xt::dtm::kFormatVersionEnd, "0 == wcsncmp(bsTempFormat1, bsTempFormat2, 9)"))
        return E_INVALIDARG;
    const DWORD dwFlags = xt::dtm::ReadFormatWord(bsFormatVersion, xt::dtm::kFormatFlagsDigits);
    const DWORD dwInfo2 = xt::dtm::ReadFormatWord(bsFormatVersion, xt::dtm::kFormatNumberDigits);
    this->m_bPersistRanges = (dwFlags & 0x1) != 0;
    this->m_bPersistPrivateProps = (dwFlags & 0x2) != 0;
    const HRESULT hRes = Self()->AnalyzeDtmFormatInfo(dwInfo2);
    if (!XT_CHECK(SUCCEEDED(hRes), "pT->AnalyzeDtmFormatInfo(dwInfo2)")) return hRes;
    return S_OK;
}

template <class T, const CLSID* pClsid, const CLSID* pThreadClsid>
HRESULT CxtFDT_BaseDTMImpl<T, pClsid, pThreadClsid>::GetDtmFormatInfo(DWORD* pdwFormatInfo) {
    if (!XT_CHECK(pdwFormatInfo != 0, "pdwFormatInfo != 0")) return E_POINTER;
    return S_OK;
}

template <class T, const CLSID* pClsid, const CLSID* pThreadClsid>
HRESULT CxtFDT_BaseDTMImpl<T, pClsid, pThreadClsid>::AnalyzeDtmFormatInfo(DWORD) {
    return S_OK;
}
