// The channel's part of its DTM's data set (IPersistStreamInit), at the stream's current position:
//
//   the parameter handler's part (its stored records)
//   version word         4 bytes, little-endian: 00 0E 00 00 (0x0E00); more is refused
//
// Stored data is outside input: a part that does not read whole leaves the channel as it was.
// Included at the end of xtfdt_primechannelimpl.h.
#pragma once

#include <vector>

#include "xtfdt_primechannelimpl.h"

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_PrimeChannelImpl<T, pClsid>::GetClassID(CLSID* pClassID) {
    if (!XT_ASSERT(0 != pClassID)) return E_POINTER;
    *pClassID = *pClsid;
    return S_OK;
}

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_PrimeChannelImpl<T, pClsid>::IsDirty() {
    return m_bRequiresSave.load() ? S_OK : S_FALSE;
}

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_PrimeChannelImpl<T, pClsid>::GetSizeMax(ULARGE_INTEGER* pcbSize) {
    if (!XT_ASSERT(0 != pcbSize)) return E_POINTER;
    pcbSize->QuadPart = xt::channel::kPersistVersionSize;
    return S_OK;
}

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_PrimeChannelImpl<T, pClsid>::InitNew() {
    XT_TRACE_FUNCTION("CxtFDT_PrimeChannelImpl::InitNew()");
    if (CComPtr<IxtFdtParameterHandler4> spHandler = OwnInterface<IxtFdtParameterHandler4>()) {
        VARIANT_BOOL vbInitted = VARIANT_FALSE;
        const HRESULT hRes = spHandler->InitNewParameterHandler(&vbInitted);
        if (!XT_CHECK(SUCCEEDED(hRes), xt::fdt::kSucceededText)) return hRes;
        if (!XT_CHECK(VARIANT_FALSE != vbInitted, "((VARIANT_BOOL)0) != vbInitted")) return S_FALSE;
    }
    m_bRequiresSave = TRUE;
    return S_OK;
}

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_PrimeChannelImpl<T, pClsid>::Load(IStream* pStm) {
    XT_TRACE_FUNCTION("CxtFDT_PrimeChannelImpl::Load()");
    if (!XT_CHECK(0 != pStm, "pStm")) return E_POINTER;
    // The parameters as they are, to go back to when the part does not read whole.
    const std::vector<ParInfo> before = this->m_ParamCollection.Snapshot();
    const HRESULT hRes = LoadChannelPart(pStm);
    if (hRes != S_OK) {
        // Every record goes back whole, attributes and status alike, without notifications: the
        // load sent none either.
        for (const ParInfo& sParInfo : before)
            XT_CHECK(SUCCEEDED(this->ParCollSetParamAttributes(sParInfo.m_dwParID, eMaskAll, sParInfo)),
                     "ParCollSetParamAttributes(dwParID, eMaskAll, sParInfo)");
        return hRes;
    }
    m_bRequiresSave = FALSE;
    return S_OK;
}

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_PrimeChannelImpl<T, pClsid>::LoadChannelPart(IStream* pStm) {
    VARIANT_BOOL vbLoaded = VARIANT_FALSE;
    HRESULT hRes = this->LoadParameterHandler(pStm, &vbLoaded);
    if (!XT_CHECK(SUCCEEDED(hRes), xt::fdt::kSucceededText)) return hRes;
    if (!XT_CHECK(VARIANT_FALSE != vbLoaded, "((VARIANT_BOOL)0) != vbLoaded")) return S_FALSE;
    BYTE version[xt::channel::kPersistVersionSize] = {};
    ULONG ulRead = 0;
    hRes = pStm->Read(version, sizeof(version), &ulRead);
    if (!XT_CHECK(SUCCEEDED(hRes), xt::fdt::kSucceededText)) return hRes;
    if (!XT_CHECK(ulRead == sizeof(version), "ulRead == sizeof(DWORD)")) return E_FAIL;
    const DWORD dwVersion = static_cast<DWORD>(version[0]) | (static_cast<DWORD>(version[1]) << 8) |
                            (static_cast<DWORD>(version[2]) << 16) | (static_cast<DWORD>(version[3]) << 24);
    if (!XT_CHECK(dwVersion <= xt::channel::kPersistVersion, "dwVersion <= 0x0E00")) return E_FAIL;
    return S_OK;
}

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_PrimeChannelImpl<T, pClsid>::Save(IStream* pStm, BOOL fClearDirty) {
    XT_TRACE_FUNCTION("CxtFDT_PrimeChannelImpl::Save()");
    if (!XT_CHECK(0 != pStm, "pStm")) return E_POINTER;
    VARIANT_BOOL vbSaved = VARIANT_FALSE;
    HRESULT hRes = this->SaveParameterHandler(pStm, &vbSaved);
    if (!XT_CHECK(SUCCEEDED(hRes), xt::fdt::kSucceededText)) return hRes;
    if (!XT_CHECK(VARIANT_TRUE == vbSaved, "((VARIANT_BOOL)-1) == vbSaved")) return S_FALSE;
    const DWORD dwVersion = xt::channel::kPersistVersion;
    const BYTE version[xt::channel::kPersistVersionSize] = {
        static_cast<BYTE>(dwVersion), static_cast<BYTE>(dwVersion >> 8), static_cast<BYTE>(dwVersion >> 16),
        static_cast<BYTE>(dwVersion >> 24)};
    ULONG ulWritten = 0;
    hRes = pStm->Write(version, sizeof(version), &ulWritten);
    if (!XT_CHECK(SUCCEEDED(hRes), xt::fdt::kSucceededText)) return hRes;
    if (!XT_CHECK(ulWritten == sizeof(version), "ulWritten == sizeof(DWORD)")) return STG_E_MEDIUMFULL;
    if (fClearDirty) m_bRequiresSave = FALSE;
    return S_OK;
}
