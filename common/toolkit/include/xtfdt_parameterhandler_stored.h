// The parameter handler's part of a stored data set (SaveParameterHandler, LoadParameterHandler),
// and the merging of another collection into the handler's: the records of a loaded data set
// (LoadParamCollection) and the definitions of a device type (ExtendParamCollection). Included at
// the end of xtfdt_parameterhandlerimpl.h.
//
// Parameter part (VARIANT forms of xtfdt_stream_form.h, little-endian):
//   count                VT_I4: the records that follow
//   per record:  id      VT_UI4
//                value   value form (arrays with their elements)
//                minimum, maximum, default   only when records carry ranges (m_bPersistRanges)
//                status  VT_UI4
//                private properties          only when they carry them (m_bPersistPrivateProps)
// One record per persistent parameter, in ascending id. Only what changes is stored: name, data
// type, enumeration and every other attribute come from the definitions. Values and limits are
// written in the parameter's data type where they convert; an empty one is written empty, so a
// limit that was never given does not come back as 0.
//
// A stored part is outside input: the records are read into copies of the handler's records
// aside, and the collection changes only once the whole part has been read. A record whose id
// names no parameter of the handler (a data set written with other definitions) is read whole and
// passed over. A load sends no notification and converts nothing: values come back in the type
// they were stored in.
#pragma once

#include <cstring>
#include <memory>
#include <vector>

#include "platform/ccomvariant.h"
#include "xtfdt_nothrow.h"
#include "xtfdt_parameterhandlerimpl.h"
#include "xtfdt_serialization.h"
#include "xtfdt_stream_form.h"

namespace xt::param {
// A value or limit as it is stored: in the data type where it converts, else as it is; an empty
// one stays empty.
inline HRESULT StoredForm(const VARIANT& value, VARTYPE vtDataType, CComVariant* pvOut) {
    if (value.vt != VT_EMPTY && vtDataType != VT_EMPTY && value.vt != vtDataType &&
        SUCCEEDED(VariantChangeType(pvOut, &value, 0, vtDataType)))
        return S_OK;
    return pvOut->Copy(&value);
}

// The fields of one stored record, as read.
struct StoredRecord {
    CComVariant vId;
    CComVariant vValue;
    CComVariant vMinValue;
    CComVariant vMaxValue;
    CComVariant vDefValue;
    CComVariant vStatus;
    CComVariant vPrivProp;
};

// The toolkit form of a value (CFdtVariant's stream form).
inline HRESULT WriteToolkitForm(IStream* pStream, const VARIANT& value) {
    return xt::fdt::WriteStreamForm(pStream, value, false);
}
inline HRESULT ReadToolkitForm(IStream* pStream, CComVariant* pValue) {
    pValue->Clear();
    return xt::fdt::ReadStreamForm(pStream, pValue, xt::fdt::kFdtVariantRules);
}

// Reads one record's fields; the first failing read is returned.
inline HRESULT ReadStoredRecord(IStream* pStream, bool bRanges, bool bPrivateProps, StoredRecord* pRecord) {
    HRESULT hRes = ReadToolkitForm(pStream, &pRecord->vId);
    if (!XT_CHECK(SUCCEEDED(hRes), xt::fdt::kSucceededText)) return hRes;
    hRes = ReadVariantFromStream(pStream, &pRecord->vValue);
    if (!XT_CHECK(SUCCEEDED(hRes), xt::fdt::kSucceededText)) return hRes;
    if (bRanges) {
        hRes = ReadToolkitForm(pStream, &pRecord->vMinValue);
        if (!XT_CHECK(SUCCEEDED(hRes), "vMinValue.ReadFromStream(spStream)")) return hRes;
        hRes = ReadToolkitForm(pStream, &pRecord->vMaxValue);
        if (!XT_CHECK(SUCCEEDED(hRes), "vMaxValue.ReadFromStream(spStream)")) return hRes;
        hRes = ReadToolkitForm(pStream, &pRecord->vDefValue);
        if (!XT_CHECK(SUCCEEDED(hRes), "vDefValue.ReadFromStream(spStream)")) return hRes;
    }
    hRes = ReadToolkitForm(pStream, &pRecord->vStatus);
    if (!XT_CHECK(SUCCEEDED(hRes), xt::fdt::kSucceededText)) return hRes;
    if (bPrivateProps) {
        hRes = ReadToolkitForm(pStream, &pRecord->vPrivProp);
        if (!XT_CHECK(SUCCEEDED(hRes), xt::fdt::kSucceededText)) return hRes;
    }
    return S_OK;
}

// The parameter a stored id names: any type that changes to a number. A byte array or a text
// that is no number names none.
inline bool StoredId(const VARIANT& vId, DWORD* pdwParID) {
    if (vId.vt == (VT_ARRAY | VT_UI1)) return false;
    CComVariant vNumber;
    if (FAILED(VariantChangeType(&vNumber, &vId, 0, VT_UI4))) return false;
    *pdwParID = vNumber.ulVal;
    return true;
}

// A stored status word: the four bytes of the value as stored, without conversion. Only a value
// of a fixed size has such bytes (a text's would be its address): any other is malformed.
inline HRESULT StoredStatus(const VARIANT& vStatus, DWORD* pdwStatus) {
    const DWORD dwSize = GetVarTypeByteSize(vStatus.vt);
    if (!XT_CHECK(dwSize != 0, "0 != GetVarTypeByteSize(vStatus.vt)")) return E_FAIL;
    DWORD dwStatus = 0;
    std::memcpy(&dwStatus, &vStatus.llVal, dwSize < sizeof(DWORD) ? dwSize : sizeof(DWORD));
    *pdwStatus = dwStatus;
    return S_OK;
}
}  // namespace xt::param

template <class T, const CLSID* pclsid>
HRESULT CxtFDT_ParameterHandlerImpl<T, pclsid>::SaveParameterHandler(IUnknown* pStream, VARIANT_BOOL* pvbSuccess) {
    XT_TRACE_FUNCTION("CxtFDT_ParameterHandlerImpl::SaveParameterHandler()");
    using xt::fdt::kSucceededText;
    if (!XT_CHECK(pvbSuccess != 0, "pvbSuccess != 0")) return E_INVALIDARG;
    *pvbSuccess = VARIANT_TRUE;  // a failure is told by the status alone
    CComPtr<IStream> spStream;
    if (pStream) pStream->QueryInterface(IID_IStream, reinterpret_cast<void**>(&spStream));
    if (!XT_CHECK(spStream, "spStream")) return E_INVALIDARG;
    return xt::fdt::NoThrow("!\"exception from SaveParameterHandler!\"", [&]() -> HRESULT {
        LONG lCount = 0;
        HRESULT hRes = ParCollCount(&lCount);
        if (!XT_CHECK(SUCCEEDED(hRes), kSucceededText)) return hRes;
        // The persistent records are taken in one pass, so the count written is the number of
        // records that follow it.
        std::vector<std::unique_ptr<ParInfo>> records;
        for (LONG i = 0; i < lCount; ++i) {
            auto sParInfo = std::make_unique<ParInfo>();
            hRes = ParCollItem(i, sParInfo.get());
            if (!XT_CHECK(SUCCEEDED(hRes), kSucceededText)) return hRes;
            if (sParInfo->m_bPersistent) records.push_back(std::move(sParInfo));
        }
        hRes = xt::param::WriteToolkitForm(spStream, CComVariant(static_cast<int>(records.size())));
        if (!XT_CHECK(SUCCEEDED(hRes), "vLength.WriteToStream(spStream)")) return hRes;
        const bool bRanges = m_bPersistRanges.load();
        const bool bPrivateProps = m_bPersistPrivateProps.load();
        for (const std::unique_ptr<ParInfo>& sParInfo : records) {
            // A record written in part would make every later field unreadable: a failed field
            // ends the save.
            hRes = xt::param::WriteToolkitForm(spStream, CComVariant(sParInfo->m_dwParID, VT_UI4));
            if (!XT_CHECK(SUCCEEDED(hRes), kSucceededText)) return hRes;
            CComVariant vValue;
            hRes = xt::param::StoredForm(sParInfo->m_vValue, sParInfo->m_vtDataType, &vValue);
            if (SUCCEEDED(hRes)) hRes = WriteVariantToStream(spStream, vValue);
            if (!XT_CHECK(SUCCEEDED(hRes), kSucceededText)) return hRes;
            if (bRanges) {
                for (const CComVariant* limit : {&sParInfo->m_vMinValue, &sParInfo->m_vMaxValue, &sParInfo->m_vDefValue}) {
                    CComVariant vLimit;
                    hRes = xt::param::StoredForm(*limit, sParInfo->m_vtDataType, &vLimit);
                    if (SUCCEEDED(hRes)) hRes = xt::param::WriteToolkitForm(spStream, vLimit);
                    if (!XT_CHECK(SUCCEEDED(hRes), kSucceededText)) return hRes;
                }
            }
            hRes = xt::param::WriteToolkitForm(spStream, CComVariant(sParInfo->m_dwStatus, VT_UI4));
            if (!XT_CHECK(SUCCEEDED(hRes), kSucceededText)) return hRes;
            if (bPrivateProps) {
                hRes = xt::param::WriteToolkitForm(spStream, sParInfo->m_vPrivateProps);
                if (!XT_CHECK(SUCCEEDED(hRes), "sParInfo.m_vPrivateProps.WriteToStream(spStream)")) return hRes;
            }
        }
        return S_OK;
    });
}

template <class T, const CLSID* pclsid>
HRESULT CxtFDT_ParameterHandlerImpl<T, pclsid>::LoadParameterHandler(IUnknown* pStream, VARIANT_BOOL* pvbSuccess) {
    XT_TRACE_FUNCTION("CxtFDT_ParameterHandlerImpl::LoadParameterHandler()");
    if (!XT_CHECK(pvbSuccess != 0, "pvbSuccess != 0")) return E_INVALIDARG;
    *pvbSuccess = VARIANT_TRUE;  // a failure is told by the status alone
    CComPtr<IStream> spStream;
    if (pStream) pStream->QueryInterface(IID_IStream, reinterpret_cast<void**>(&spStream));
    if (!XT_CHECK(spStream, "spStream")) return E_INVALIDARG;
    return xt::fdt::NoThrow("!\"exception from LoadParameterHandler!\"", [&]() -> HRESULT {
        CParamCollection staged;
        const HRESULT hRes = ReadParameterPart(spStream, &staged);
        if (FAILED(hRes)) return hRes;
        return LoadParamCollection(&staged);
    });
}

template <class T, const CLSID* pclsid>
HRESULT CxtFDT_ParameterHandlerImpl<T, pclsid>::ReadParameterPart(IStream* pStream, CParamCollection* pStaged) {
    XT_TRACE_FUNCTION("CxtFDT_ParameterHandlerImpl::ReadParameterPart()");
    using xt::fdt::kSucceededText;
    if (!XT_CHECK(pStream, "spStream")) return E_INVALIDARG;
    if (!XT_CHECK(pStaged, "pStaged != 0")) return E_INVALIDARG;
    CComVariant vCount;
    HRESULT hRes = xt::param::ReadToolkitForm(pStream, &vCount);
    if (!XT_CHECK(SUCCEEDED(hRes), kSucceededText)) return hRes;
    hRes = VariantChangeType(&vCount, &vCount, 0, VT_I4);
    if (!XT_CHECK(SUCCEEDED(hRes), kSucceededText)) return hRes;
    const bool bRanges = m_bPersistRanges.load();
    const bool bPrivateProps = m_bPersistPrivateProps.load();
    // Each record is read from the stream before anything is made of it, so a count beyond what
    // the stream holds ends at the stream's end.
    for (LONG i = 0; i < vCount.lVal; ++i) {
        xt::param::StoredRecord stored;
        hRes = xt::param::ReadStoredRecord(pStream, bRanges, bPrivateProps, &stored);
        if (FAILED(hRes)) return hRes;
        DWORD dwStatus = 0;
        hRes = xt::param::StoredStatus(stored.vStatus, &dwStatus);
        if (FAILED(hRes)) return hRes;
        DWORD dwParID = PARID_NONE;
        if (!xt::param::StoredId(stored.vId, &dwParID) || !IsParamAvailable(dwParID)) {
            LogFormat(xt::trace::kStateAndActivity,
                      "CxtFDT_ParameterHandlerImpl::ReadParameterPart() - stored record %ld names no parameter\r\n", i);
            continue;
        }
        ParInfo sParInfo;
        hRes = ParCollGetItemById(dwParID, &sParInfo);
        if (!XT_CHECK(SUCCEEDED(hRes), kSucceededText)) return hRes;
        hRes = sParInfo.m_vValue.Copy(&stored.vValue);
        if (!XT_CHECK(SUCCEEDED(hRes), "VariantCopy(&(sParInfo.m_vValue), &vValue)")) return hRes;
        if (bRanges) {
            hRes = sParInfo.m_vMinValue.Copy(&stored.vMinValue);
            if (!XT_CHECK(SUCCEEDED(hRes), "VariantCopy(&(sParInfo.m_vMinValue), &vMinValue)")) return hRes;
            hRes = sParInfo.m_vMaxValue.Copy(&stored.vMaxValue);
            if (!XT_CHECK(SUCCEEDED(hRes), "VariantCopy(&(sParInfo.m_vMaxValue), &vMaxValue)")) return hRes;
            hRes = sParInfo.m_vDefValue.Copy(&stored.vDefValue);
            if (!XT_CHECK(SUCCEEDED(hRes), "VariantCopy(&(sParInfo.m_vDefValue), &vDefValue)")) return hRes;
        }
        sParInfo.m_dwStatus = dwStatus;
        if (bPrivateProps) {
            hRes = sParInfo.m_vPrivateProps.Copy(&stored.vPrivProp);
            if (!XT_CHECK(SUCCEEDED(hRes), "VariantCopy(&(sParInfo.m_vPrivateProps), &vPrivProp)")) return hRes;
        }
        // Of two records of one id the first stays; a device parameter is marked not read.
        pStaged->AddParam(sParInfo);
    }
    return S_OK;
}

template <class T, const CLSID* pclsid>
HRESULT CxtFDT_ParameterHandlerImpl<T, pclsid>::LoadParamCollection(CParamCollection* pcParCollection) {
    XT_TRACE_FUNCTION("CxtFDT_ParameterHandlerImpl::LoadParamCollection()");
    using xt::fdt::kSucceededText;
    if (!XT_CHECK(pcParCollection != 0, "pcParCollection != 0")) return E_INVALIDARG;
    LONG lCount = 0;
    HRESULT hRes = ParCollCount(&lCount);
    if (!XT_CHECK(SUCCEEDED(hRes), kSucceededText)) return hRes;
    for (LONG i = 0; i < lCount; ++i) {
        ParInfo sParInfo;
        hRes = ParCollItem(i, &sParInfo);
        if (!XT_CHECK(SUCCEEDED(hRes), kSucceededText)) return hRes;
        if (!pcParCollection->IsParamAvailable(sParInfo.m_dwParID)) continue;
        // The given record is fetched before the handler's goes, so a failed copy removes nothing.
        ParInfo given;
        if (!XT_CHECK(SUCCEEDED(pcParCollection->GetParInfo(sParInfo.m_dwParID, &given)), "0 != parInfo")) continue;
        hRes = RemoveParam(sParInfo.m_dwParID);
        if (!XT_CHECK(SUCCEEDED(hRes), kSucceededText)) continue;
        hRes = AddParam(given);  // a device parameter is marked not read again
        XT_CHECK(SUCCEEDED(hRes), kSucceededText);
    }
    return S_OK;
}

template <class T, const CLSID* pclsid>
HRESULT CxtFDT_ParameterHandlerImpl<T, pclsid>::ExtendParamCollection(CParamCollection* pcParCollection) {
    XT_TRACE_FUNCTION("CxtFDT_ParameterHandlerImpl::ExtendParamCollection()");
    if (!XT_CHECK(pcParCollection != 0, "pcParCollection != 0")) return E_INVALIDARG;
    return xt::fdt::NoThrow("!\"exception from ExtendParamCollection!\"", [&]() -> HRESULT {
        for (const ParInfo& sParInfo : pcParCollection->Snapshot()) {
            if (GetParamIndex(sParInfo.m_dwParID) != -1) continue;  // the handler's own record stays
            const HRESULT hRes = AddParam(sParInfo);
            if (!XT_CHECK(SUCCEEDED(hRes), xt::fdt::kSucceededText)) return hRes;
        }
        return S_OK;
    });
}
