/*
 * Copies or exchanges chosen members of two parameter records. One table, kAttributes, pairs each
 * mask bit with a copy and a swap function that the Ops template generates from a member pointer,
 * and CopyAttributes and SwapAttributes both walk it in table order. SwapRecords runs the same
 * walk with eMaskAll and then exchanges the three members that have no row in the table. A member
 * added to the record therefore needs a row here or a line in SwapRecords.
 */
#include "xtfdt_paramcopy.h"

#include <utility>

#include "xtfdt_defines.h"

namespace xt::param {
HRESULT CopyField(CComVariant& to, const VARIANT& from) {
    if (&from == &to) return S_OK;
    return ::VariantCopy(&to, &from);
}

HRESULT CopyField(CComBSTR& to, BSTR from) {
    if (from == to.m_str) return S_OK;
    // The copy is finished before the old text is given up, so a failed allocation leaves the
    // target as it was. A null `from` is no failure.
    BSTR copy = xt::CopyBstr(from);
    if (from && !copy) return E_OUTOFMEMORY;
    to.Attach(copy);
    return S_OK;
}

namespace {
using xt::param::CopyField;

template <class N>
HRESULT CopyField(N& to, const N& from) {
    to = from;
    return S_OK;
}

// Swapping as plain VARIANT structures moves the raw contents; swapping as CComVariant would go
// through copying temporaries.
void SwapField(CComVariant& a, CComVariant& b) { std::swap(static_cast<VARIANT&>(a), static_cast<VARIANT&>(b)); }
void SwapField(CComBSTR& a, CComBSTR& b) { std::swap(a.m_str, b.m_str); }
template <class N>
void SwapField(N& a, N& b) {
    std::swap(a, b);
}

// Copying and exchanging one member, for each member an attribute id selects.
struct AttributeOps {
    DWORD mask;
    HRESULT (*copy)(ParInfo& to, const ParInfo& from);
    void (*swap)(ParInfo& a, ParInfo& b);
};

// The member pointer is a template argument, so the lambdas capture nothing and convert to plain
// function pointers, which lets the table be constexpr.
template <auto Member>
constexpr AttributeOps Ops(DWORD mask) {
    return {mask, [](ParInfo& to, const ParInfo& from) { return CopyField(to.*Member, from.*Member); },
            [](ParInfo& a, ParInfo& b) { SwapField(a.*Member, b.*Member); }};
}

// In the order the members are given out.
constexpr AttributeOps kAttributes[] = {
    Ops<&ParInfo::m_dwMode>(eMaskMode),
    Ops<&ParInfo::m_vAddress>(eMaskAddress),
    Ops<&ParInfo::m_bsName>(eMaskName),
    Ops<&ParInfo::m_bsParID>(eMaskParID),
    Ops<&ParInfo::m_uNameId>(eMaskNameId),
    Ops<&ParInfo::m_vtDataType>(eMaskDataType),
    Ops<&ParInfo::m_wValueType>(eMaskValueType),
    Ops<&ParInfo::m_vMinValue>(eMaskMinValue),
    Ops<&ParInfo::m_vMaxValue>(eMaskMaxValue),
    Ops<&ParInfo::m_vValue>(eMaskValue),
    Ops<&ParInfo::m_vValueCache>(eMaskValueCache),
    Ops<&ParInfo::m_vDefValue>(eMaskDefValue),
    Ops<&ParInfo::m_bPersistent>(eMaskPersistent),
    Ops<&ParInfo::m_dwAccessLevel>(eMaskAccessLevel),
    Ops<&ParInfo::m_dwUserData>(eMaskUserData),
    Ops<&ParInfo::m_bsUserText>(eMaskUserText),
    Ops<&ParInfo::m_dwItemFlags>(eMaskItemFlags),
    Ops<&ParInfo::m_dwStatus>(eMaskStatus),
    Ops<&ParInfo::m_bsDescriptor>(eMaskDescriptor),
    Ops<&ParInfo::m_vEnumRange>(eMaskEnumRange),
    Ops<&ParInfo::m_vUnit>(eMaskUnit),
    Ops<&ParInfo::m_vRelation>(eMaskRelation),
    Ops<&ParInfo::m_vUserData>(eMaskUserVariant),
    Ops<&ParInfo::m_vPrivateProps>(eMaskPrivateProps),
};
}  // namespace

HRESULT CopyAttributes(ParInfo& to, const ParInfo& from, DWORD mask) {
    if (&to == &from) return S_OK;
    for (const AttributeOps& member : kAttributes) {
        if (!(mask & member.mask)) continue;
        // There is no rollback: when a copy reports failure, members from earlier rows have
        // already been replaced.
        const HRESULT hRes = member.copy(to, from);
        if (!XT_CHECK(SUCCEEDED(hRes), xt::fdt::kSucceededText)) return hRes;
    }
    return S_OK;
}

void SwapAttributes(ParInfo& a, ParInfo& b, DWORD mask) {
    if (&a == &b) return;
    for (const AttributeOps& member : kAttributes)
        if (mask & member.mask) member.swap(a, b);
}

void SwapRecords(ParInfo& a, ParInfo& b) {
    if (&a == &b) return;
    // eMaskAll has to contain the bit of every table row, or that member would stay behind while
    // the rest of the record moves.
    SwapAttributes(a, b, eMaskAll);
    std::swap(a.m_dwParID, b.m_dwParID);
    std::swap(a.m_pfnAction, b.m_pfnAction);
    std::swap(a.m_dwItemKind, b.m_dwItemKind);
}
}  // namespace xt::param
