/*
 * Builds and copies the record that describes one parameter. The constructor copies its arguments,
 * converts the values to the record's data type and then settles name and identifier, in that
 * order. The copy constructor and the assignment both go through CopyTo, so a new member has to be
 * added there as well as in the constructor. Failing deep copies surface as ParInfoCopyError,
 * since none of these functions returns a status. Actions lie in declaration order and are looked
 * up by type through a small index table.
 */
#include "xtfdt_paraminfo.h"

#include "xtfdt_paramcopy.h"
#include "xtfdt_stringresources.h"
#include "xtfdt_variant.h"

namespace {
// Resource names are read into a buffer of 256 characters, as the resource texts were sized.
constexpr int kNameBufferSize = 256;

// Declaration order of m_pfnAction, by action type 1..6.
constexpr int kActionSlotOfType[7] = {-1, 1, 4, 2, 5, 0, 3};

// Turns the status of a member copy into an exception carrying the same HRESULT.
void CopyOrThrow(CComVariant& to, const VARIANT& from) {
    if (const HRESULT hr = xt::param::CopyField(to, from); FAILED(hr)) throw ParInfoCopyError(hr);
}
void CopyOrThrow(CComBSTR& to, BSTR from) {
    if (const HRESULT hr = xt::param::CopyField(to, from); FAILED(hr)) throw ParInfoCopyError(hr);
}
}  // namespace

ParInfo::ParInfo(DWORD dwMode, DWORD dwParID, const VARIANT& vAddress, BSTR bsName, UINT uNameId, VARTYPE vtDataType,
                 const VARIANT& vMinValue, const VARIANT& vMaxValue, const VARIANT& vDefValue, const VARIANT& vValue,
                 BOOL bPersistent, DWORD dwStatus, DWORD dwAccessLevel, DWORD dwUserData, BSTR bsUserText,
                 DWORD dwItemFlags, BSTR bsDescriptor, WORD wValueType, const VARIANT& vEnumRange,
                 const VARIANT& vUnit, const VARIANT& vRelation, PFN_PARAM_ACTION pfnBeforeChange,
                 PFN_PARAM_ACTION pfnBeforeRead, PFN_PARAM_ACTION pfnBeforeWrite, PFN_PARAM_ACTION pfnAfterChange,
                 PFN_PARAM_ACTION pfnAfterRead, PFN_PARAM_ACTION pfnAfterWrite, BSTR bsParID, DWORD dwItemKind,
                 CComVariant vUserData, CComVariant vPrivateProps)
    : m_dwMode(dwMode),
      m_dwParID(dwParID),
      m_uNameId(uNameId),
      m_vtDataType(vtDataType),
      m_wValueType(wValueType),
      m_bPersistent(bPersistent),
      m_dwStatus(dwStatus),
      m_dwAccessLevel(dwAccessLevel),
      m_dwUserData(dwUserData),
      m_dwItemFlags(dwItemFlags),
      m_pfnAction{pfnBeforeChange, pfnBeforeRead, pfnBeforeWrite, pfnAfterChange, pfnAfterRead, pfnAfterWrite},
      m_dwItemKind(dwItemKind) {
    CopyOrThrow(m_bsParID, bsParID);
    CopyOrThrow(m_vAddress, vAddress);
    CopyOrThrow(m_bsName, bsName);
    CopyOrThrow(m_bsDescriptor, bsDescriptor);
    CopyOrThrow(m_vMinValue, vMinValue);
    CopyOrThrow(m_vMaxValue, vMaxValue);
    CopyOrThrow(m_vDefValue, vDefValue);
    CopyOrThrow(m_vValue, vValue);
    // The cache starts from the default, not from the current value.
    CopyOrThrow(m_vValueCache, vDefValue);
    CopyOrThrow(m_vEnumRange, vEnumRange);
    CopyOrThrow(m_bsUserText, bsUserText);
    CopyOrThrow(m_vUnit, vUnit);
    CopyOrThrow(m_vRelation, vRelation);
    CopyOrThrow(m_vUserData, vUserData);
    CopyOrThrow(m_vPrivateProps, vPrivateProps);

    // Everything typed by the data type holds it from here on. A value that does not convert is
    // dropped, while a limit keeps what it was given (a text parameter's limits are lengths). An
    // empty member stays empty: "no value" is not the number 0.
    for (CComVariant* v : {&m_vValue, &m_vValueCache, &m_vMinValue, &m_vMaxValue, &m_vDefValue}) {
        if (v->vt == VT_EMPTY) continue;
        const bool isLimit = v == &m_vMinValue || v == &m_vMaxValue;
        // The conversion works in place. The value, its cache and the default are emptied when it
        // fails, so a reader finds either the data type or VT_EMPTY in them; a limit may also hold
        // another type.
        if (FAILED(ConvertVariantType(v, v, m_vtDataType, 0, 0)) && !isLimit) v->Clear();
    }

    // A resource name replaces the name that was passed in. It has to be loaded before the
    // identifier is settled below, which may borrow it.
    if (m_uNameId != 0) {
        char name[kNameBufferSize];
        xt::LoadStringResource(m_uNameId, name, kNameBufferSize);
        m_bsName = name;
        if (!m_bsName) throw ParInfoCopyError(E_OUTOFMEMORY);
    }
    // A parameter without an identifier is known by its name. If both are empty, the identifier
    // stays empty.
    if (m_bsParID.Length() == 0 && m_bsName.Length() != 0) CopyOrThrow(m_bsParID, m_bsName);
}

// The members start out default-constructed, which gives CopyTo valid empty targets to replace.
ParInfo::ParInfo(const ParInfo& other) { other.CopyTo(*this); }

ParInfo& ParInfo::operator=(const ParInfo& other) {
    other.CopyTo(*this);
    return *this;
}

// Copies every member, the parameter number and actions included, without converting again. When a
// copy throws, the members before it already hold the new contents, so an assignment that throws
// leaves a mixed target.
void ParInfo::CopyTo(ParInfo& target) const {
    if (&target == this) return;
    target.m_dwMode = m_dwMode;
    target.m_dwParID = m_dwParID;
    CopyOrThrow(target.m_bsParID, m_bsParID);
    CopyOrThrow(target.m_vAddress, m_vAddress);
    CopyOrThrow(target.m_bsName, m_bsName);
    target.m_uNameId = m_uNameId;
    CopyOrThrow(target.m_bsDescriptor, m_bsDescriptor);
    target.m_vtDataType = m_vtDataType;
    target.m_wValueType = m_wValueType;
    CopyOrThrow(target.m_vMinValue, m_vMinValue);
    CopyOrThrow(target.m_vMaxValue, m_vMaxValue);
    CopyOrThrow(target.m_vDefValue, m_vDefValue);
    CopyOrThrow(target.m_vValue, m_vValue);
    CopyOrThrow(target.m_vValueCache, m_vValueCache);
    CopyOrThrow(target.m_vEnumRange, m_vEnumRange);
    target.m_bPersistent = m_bPersistent;
    target.m_dwStatus = m_dwStatus;
    target.m_dwAccessLevel = m_dwAccessLevel;
    target.m_dwUserData = m_dwUserData;
    CopyOrThrow(target.m_bsUserText, m_bsUserText);
    target.m_dwItemFlags = m_dwItemFlags;
    CopyOrThrow(target.m_vUnit, m_vUnit);
    CopyOrThrow(target.m_vRelation, m_vRelation);
    for (int i = 0; i < 6; ++i) target.m_pfnAction[i] = m_pfnAction[i];
    target.m_dwItemKind = m_dwItemKind;
    CopyOrThrow(target.m_vUserData, m_vUserData);
    CopyOrThrow(target.m_vPrivateProps, m_vPrivateProps);
}

// Maps an action type to its place in m_pfnAction: type 3 gives slot 2, the action before a write,
// and type 4 gives slot 5, the one after it. Types outside 1 to 6, such as 0 or 7, give -1.
int ParInfo::ActionSlot(DWORD dwActionType) {
    return dwActionType >= 1 && dwActionType <= 6 ? kActionSlotOfType[dwActionType] : -1;
}

// Null means either an unknown type or an action that was not supplied; callers cannot tell the
// two apart.
PFN_PARAM_ACTION ParInfo::ActionFor(DWORD dwActionType) const {
    const int slot = ActionSlot(dwActionType);
    return slot < 0 ? nullptr : m_pfnAction[slot];
}
