#include "xtfdt_paramcopy.h"

#include <span>

#include "xtfdt_tracelog.h"

namespace xt::param {
HRESULT CopyField(CComVariant& to, const VARIANT& from) {
    if (&from == &to) return S_OK;
    return ::VariantCopy(&to, &from);
}

HRESULT CopyField(CComBSTR& to, BSTR from) {
    if (from == to.m_str) return S_OK;
    BSTR copy = xt::CopyBstr(from);
    if (from && !copy) return E_OUTOFMEMORY;
    to.Attach(copy);
    return S_OK;
}

namespace {
using xt::param::CopyField;

HRESULT CopyField(DWORD& to, DWORD from) {
    to = from;
    return S_OK;
}
HRESULT CopyField(WORD& to, WORD from) {
    to = from;
    return S_OK;
}
HRESULT CopyField(BOOL& to, BOOL from) {
    to = from;
    return S_OK;
}

template <auto Member>
HRESULT CopyMember(ParInfo& to, const ParInfo& from) {
    return CopyField(to.*Member, from.*Member);
}

struct AttributeCopy {
    DWORD mask;
    HRESULT (*copy)(ParInfo&, const ParInfo&);
};

// The order in which a write takes the members.
constexpr AttributeCopy kWriteOrder[] = {
    {eMaskAddress, CopyMember<&ParInfo::m_vAddress>},
    {eMaskName, CopyMember<&ParInfo::m_bsName>},
    {eMaskParID, CopyMember<&ParInfo::m_bsParID>},
    {eMaskNameId, CopyMember<&ParInfo::m_uNameId>},
    {eMaskMinValue, CopyMember<&ParInfo::m_vMinValue>},
    {eMaskMaxValue, CopyMember<&ParInfo::m_vMaxValue>},
    {eMaskValue, CopyMember<&ParInfo::m_vValue>},
    {eMaskValueCache, CopyMember<&ParInfo::m_vValueCache>},
    {eMaskDefValue, CopyMember<&ParInfo::m_vDefValue>},
    {eMaskStatus, CopyMember<&ParInfo::m_dwStatus>},
    {eMaskMode, CopyMember<&ParInfo::m_dwMode>},
    {eMaskPersistent, CopyMember<&ParInfo::m_bPersistent>},
    {eMaskAccessLevel, CopyMember<&ParInfo::m_dwAccessLevel>},
    {eMaskUserData, CopyMember<&ParInfo::m_dwUserData>},
    {eMaskUserText, CopyMember<&ParInfo::m_bsUserText>},
    {eMaskItemFlags, CopyMember<&ParInfo::m_dwItemFlags>},
    {eMaskDescriptor, CopyMember<&ParInfo::m_bsDescriptor>},
    {eMaskEnumRange, CopyMember<&ParInfo::m_vEnumRange>},
    {eMaskUnit, CopyMember<&ParInfo::m_vUnit>},
    {eMaskRelation, CopyMember<&ParInfo::m_vRelation>},
    {eMaskUserVariant, CopyMember<&ParInfo::m_vUserData>},
    {eMaskPrivateProps, CopyMember<&ParInfo::m_vPrivateProps>},
    {eMaskValueType, CopyMember<&ParInfo::m_wValueType>},
    {eMaskDataType, CopyMember<&ParInfo::m_vtDataType>},
};

// The order in which a read gives them out.
constexpr AttributeCopy kReadOrder[] = {
    {eMaskMode, CopyMember<&ParInfo::m_dwMode>},
    {eMaskAddress, CopyMember<&ParInfo::m_vAddress>},
    {eMaskName, CopyMember<&ParInfo::m_bsName>},
    {eMaskParID, CopyMember<&ParInfo::m_bsParID>},
    {eMaskNameId, CopyMember<&ParInfo::m_uNameId>},
    {eMaskDataType, CopyMember<&ParInfo::m_vtDataType>},
    {eMaskValueType, CopyMember<&ParInfo::m_wValueType>},
    {eMaskMinValue, CopyMember<&ParInfo::m_vMinValue>},
    {eMaskMaxValue, CopyMember<&ParInfo::m_vMaxValue>},
    {eMaskValue, CopyMember<&ParInfo::m_vValue>},
    {eMaskValueCache, CopyMember<&ParInfo::m_vValueCache>},
    {eMaskDefValue, CopyMember<&ParInfo::m_vDefValue>},
    {eMaskPersistent, CopyMember<&ParInfo::m_bPersistent>},
    {eMaskAccessLevel, CopyMember<&ParInfo::m_dwAccessLevel>},
    {eMaskUserData, CopyMember<&ParInfo::m_dwUserData>},
    {eMaskUserText, CopyMember<&ParInfo::m_bsUserText>},
    {eMaskItemFlags, CopyMember<&ParInfo::m_dwItemFlags>},
    {eMaskStatus, CopyMember<&ParInfo::m_dwStatus>},
    {eMaskDescriptor, CopyMember<&ParInfo::m_bsDescriptor>},
    {eMaskEnumRange, CopyMember<&ParInfo::m_vEnumRange>},
    {eMaskUnit, CopyMember<&ParInfo::m_vUnit>},
    {eMaskRelation, CopyMember<&ParInfo::m_vRelation>},
    {eMaskUserVariant, CopyMember<&ParInfo::m_vUserData>},
    {eMaskPrivateProps, CopyMember<&ParInfo::m_vPrivateProps>},
};

HRESULT CopyInOrder(std::span<const AttributeCopy> order, ParInfo& to, const ParInfo& from, DWORD mask) {
    if (&to == &from) return S_OK;
    for (const AttributeCopy& step : order) {
        if (!(mask & step.mask)) continue;
        const HRESULT hRes = step.copy(to, from);
        if (!XT_ASSERT((((HRESULT)(hRes)) >= 0))) return hRes;
    }
    return S_OK;
}
}  // namespace

HRESULT CopyAttributesForWrite(ParInfo& to, const ParInfo& from, DWORD mask) {
    return CopyInOrder(kWriteOrder, to, from, mask);
}

HRESULT CopyAttributesForRead(ParInfo& to, const ParInfo& from, DWORD mask) {
    return CopyInOrder(kReadOrder, to, from, mask);
}
}  // namespace xt::param
