// One parameter of a DTM or channel: number, texts, data type, value, limits, default, the value
// last read from the device, enumeration texts, status bits, relation text, action methods and
// private properties. A plain type that never crosses a COM interface: outside callers reach its
// fields one at a time through the attribute ids below, code of the same deliverable copies
// whole records.
#pragma once

#include <exception>

#include "platform/ccombstr.h"
#include "platform/ccomvariant.h"
#include "platform/hresult.h"
#include "platform/types.h"
#include "platform/variant.h"

// Attribute ids: each selects one member of ParInfo, alone or several at once as a mask.
enum ParAttributeMask : DWORD {
    eMaskMode = 0x1,
    eMaskAddress = 0x2,
    eMaskName = 0x4,
    eMaskNameId = 0x8,
    eMaskDataType = 0x10,
    eMaskMinValue = 0x20,
    eMaskMaxValue = 0x40,
    eMaskValue = 0x80,
    eMaskDefValue = 0x100,
    eMaskPersistent = 0x200,
    eMaskAccessLevel = 0x400,
    eMaskUserData = 0x800,
    eMaskUserText = 0x1000,
    eMaskItemFlags = 0x2000,
    eMaskStatus = 0x4000,
    eMaskDescriptor = 0x8000,
    eMaskEnumRange = 0x10000,
    eMaskValueType = 0x20000,
    eMaskUnit = 0x40000,
    eMaskRelation = 0x80000,
    eMaskParID = 0x100000,
    eMaskValueCache = 0x200000,
    eMaskUserVariant = 0x400000,
    eMaskPrivateProps = 0x800000,
    eMaskAll = 0x7FFFFFFF,
};

// Status bits of ParInfo::m_dwStatus.
inline constexpr DWORD PS_OFFLINEWRITE = 0x1;  // the value may be changed in the DTM
inline constexpr DWORD PS_DEVICEDIFF = 0x2;    // the device has not confirmed the DTM's value
inline constexpr DWORD PS_INVALID = 0x4;       // the value, or a numeric definition, is invalid
inline constexpr DWORD PS_DEFERROR = 0x8;      // the definition texts did not convert
inline constexpr DWORD PS_DEVICEREAD = 0x10;   // readable from the device
inline constexpr DWORD PS_DEVICEWRITE = 0x20;  // writable to the device
inline constexpr DWORD PS_TRANSFER = 0x40;     // takes part in upload and download
inline constexpr DWORD PS_USERCHANGED = 0x100;  // changed by a user
inline constexpr DWORD PS_NOTREAD = 0x400;     // device parameter not read from the device yet
inline constexpr DWORD PS_DEFAULT = PS_OFFLINEWRITE | PS_DEVICEREAD | PS_DEVICEWRITE | PS_TRANSFER;

// How the value is checked (ParInfo::m_wValueType).
inline constexpr WORD VALTYPE_DEFAULT = 0;
inline constexpr WORD VALTYPE_ENUMERATION = 1;
inline constexpr WORD VALTYPE_BITENUMERATION = 2;

// m_dwMode: a parameter of the DTM only, or one read from and written to the device.
inline constexpr DWORD PARMODE_DTM = 0;
inline constexpr DWORD PARMODE_DEVICE = 1;

// The number that names no parameter.
inline constexpr DWORD PARID_NONE = 0xFFFFFFFF;

// Moments at which a parameter's action method runs.
enum ParActionType : DWORD {
    eActionBeforeRead = 1,
    eActionAfterRead = 2,
    eActionBeforeWrite = 3,
    eActionAfterWrite = 4,
    eActionBeforeChange = 5,
    eActionAfterChange = 6,
};

// An action method: called with the caller's context and the parameter number.
using PFN_PARAM_ACTION = HRESULT (*)(void* pContext, DWORD dwParID);

// Raised when a text or value of a record cannot be copied.
class ParInfoCopyError : public std::exception {
public:
    explicit ParInfoCopyError(HRESULT hr) : m_hr(hr) {}
    HRESULT Status() const { return m_hr; }
    const char* what() const noexcept override { return "parameter record could not be copied"; }

private:
    HRESULT m_hr;
};

struct ParInfo {
    // Every member has a default, so ParInfo() is the record "no parameter". The constructor
    // converts value, cache, minimum, maximum and default to the data type (see the .cpp), loads
    // the name from the string resources when a name id is given, and takes the name as the
    // identifier text when none is given. Throws ParInfoCopyError when a copy fails.
    ParInfo(DWORD dwMode = PARMODE_DTM, DWORD dwParID = PARID_NONE, const VARIANT& vAddress = CComVariant(),
            BSTR bsName = nullptr, UINT uNameId = 0, VARTYPE vtDataType = VT_EMPTY,
            const VARIANT& vMinValue = CComVariant(), const VARIANT& vMaxValue = CComVariant(),
            const VARIANT& vDefValue = CComVariant(), const VARIANT& vValue = CComVariant(), BOOL bPersistent = TRUE,
            DWORD dwStatus = PS_DEFAULT, DWORD dwAccessLevel = 1, DWORD dwUserData = 0, BSTR bsUserText = nullptr,
            DWORD dwItemFlags = 0, BSTR bsDescriptor = nullptr, WORD wValueType = VALTYPE_DEFAULT,
            const VARIANT& vEnumRange = CComVariant(), const VARIANT& vUnit = CComVariant(),
            const VARIANT& vRelation = CComVariant(), PFN_PARAM_ACTION pfnBeforeChange = nullptr,
            PFN_PARAM_ACTION pfnBeforeRead = nullptr, PFN_PARAM_ACTION pfnBeforeWrite = nullptr,
            PFN_PARAM_ACTION pfnAfterChange = nullptr, PFN_PARAM_ACTION pfnAfterRead = nullptr,
            PFN_PARAM_ACTION pfnAfterWrite = nullptr, BSTR bsParID = nullptr, DWORD dwItemKind = 0,
            CComVariant vUserData = CComVariant(), CComVariant vPrivateProps = CComVariant());
    ParInfo(const ParInfo& other);
    ParInfo& operator=(const ParInfo& other);
    virtual ~ParInfo() = default;

    // Member-wise deep copy into `target`; throws ParInfoCopyError when a copy fails.
    void CopyTo(ParInfo& target) const;

    // Slot of an action type in m_pfnAction; -1 for a type outside 1..6.
    static int ActionSlot(DWORD dwActionType);
    PFN_PARAM_ACTION ActionFor(DWORD dwActionType) const;

    DWORD m_dwMode = PARMODE_DTM;
    DWORD m_dwParID = PARID_NONE;
    CComBSTR m_bsParID;  // identifier text: the "name" of exported variables
    CComVariant m_vAddress;  // VT_UI4, or empty for no address
    CComBSTR m_bsName;
    UINT m_uNameId = 0;
    CComBSTR m_bsDescriptor;
    VARTYPE m_vtDataType = VT_EMPTY;
    WORD m_wValueType = VALTYPE_DEFAULT;
    // Limits: values of the data type; for a text the lengths as texts, for an array the
    // element counts as VT_UI4.
    CComVariant m_vMinValue;
    CComVariant m_vMaxValue;
    CComVariant m_vDefValue;
    CComVariant m_vValue;
    CComVariant m_vValueCache;  // last value received from the device
    CComVariant m_vEnumRange;  // VT_ARRAY|VT_BSTR of "value;text" entries
    BOOL m_bPersistent = TRUE;
    DWORD m_dwStatus = PS_DEFAULT;
    DWORD m_dwAccessLevel = 1;
    DWORD m_dwUserData = 0;
    CComBSTR m_bsUserText;
    DWORD m_dwItemFlags = 0;
    CComVariant m_vUnit;  // a text, or the VT_UI4 number of the parameter holding the unit
    CComVariant m_vRelation;
    // Action methods in the order of the types 5, 1, 3, 6, 2, 4 (see ActionSlot).
    PFN_PARAM_ACTION m_pfnAction[6] = {};
    DWORD m_dwItemKind = 0;
    CComVariant m_vUserData;
    CComVariant m_vPrivateProps;  // XML text
};
