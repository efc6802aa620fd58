// The HART tables component: names of HART manufacturers and of their device types. On the
// original platform it is a component of its own with tables of its own; here the platform serves
// the class in-process (com_creation.h) with no table at all, so a fresh registry works and its
// callers fall back to their own texts. A program or a test gives it entries.
//
// Free-threaded: one process-wide table under a lock.
#pragma once

#include <string>

#include "platform/dispatch.h"

inline constexpr CLSID CLSID_xtHartTables = MakeGuid("227EA741-29E7-11D7-8CAB-005004F60084");

// Manufacturer names by their 8-bit identification code.
struct IxtHartTables : IDispatch {
    static constexpr IID iid = MakeGuid("227EA740-29E7-11D7-8CAB-005004F60084");
    // S_OK and the name; E_FAIL (*pbsName null) for a code the table does not hold.
    virtual HRESULT GetManufacturerName(ULONG ulManufacturerId, BSTR* pbsName) = 0;

protected:
    ~IxtHartTables() = default;
};
inline constexpr const IID& IID_IxtHartTables = IxtHartTables::iid;

// Entries of the named tables by key and column ("Devices": key manufacturer x 256 + device
// type, column 1 the device type's name).
struct IxtHartTableLookup : IDispatch {
    static constexpr IID iid = MakeGuid("B7137860-84A2-41C9-A1EF-97D0A18A1F56");
    // S_OK and the text; E_FAIL (*pbsText null) for an entry the table does not hold.
    virtual HRESULT LookUp(BSTR bsTable, ULONG ulKey, LONG lColumn, BSTR* pbsText) = 0;

protected:
    ~IxtHartTableLookup() = default;
};
inline constexpr const IID& IID_IxtHartTableLookup = IxtHartTableLookup::iid;

namespace xt {
// Creates the platform's HART tables object; it cannot be aggregated.
XT_EXPORT HRESULT CreateHartTables(IUnknown* outer, REFIID riid, void** object);
// Entries of the process-wide table (a second entry under the same key replaces the first).
XT_EXPORT void SetHartManufacturerName(ULONG ulManufacturerId, const std::u16string& name);
XT_EXPORT void SetHartTableEntry(const std::u16string& table, ULONG ulKey, LONG lColumn, const std::u16string& text);
// Empties the table again.
XT_EXPORT void ClearHartTables();
}  // namespace xt
