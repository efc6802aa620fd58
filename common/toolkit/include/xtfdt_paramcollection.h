// The parameters of one DTM or channel: an ordered map from the parameter number to its record,
// kept in ascending numeric order. "Index" means the 0-based position in that order. The
// collection owns its records; callers always receive copies.
//
// The handler that owns a collection is called from the frame's thread, user interfaces, the
// DTM thread, request threads and the connection's answer thread, so the collection guards its
// map with a lock of its own. Under the lock records are only looked up, exchanged and copied
// out: values are copied in before it is taken and the values a write displaces are released
// after it is let go, and an action method runs outside it, so code that the collection calls
// (an object's Release, an action) may call back into it. A read or write that fails part-way
// (out of memory) leaves the target record as it was.
#pragma once

#include <map>
#include <mutex>
#include <vector>

#include "xtfdt_paraminfo.h"

class CParamCollection {
public:
    CParamCollection() = default;
    CParamCollection(const CParamCollection&) = delete;
    CParamCollection& operator=(const CParamCollection&) = delete;
    virtual ~CParamCollection() = default;

    // Inserts a copy under its number; a device parameter's copy gets PS_NOTREAD. S_FALSE (and
    // the stored record unchanged) for a number already present.
    HRESULT AddParam(const ParInfo& sParInfo);
    HRESULT GetCount(LONG* plCount) const;
    // Copies the whole record out. E_INVALIDARG for a null pointer or an absent number.
    HRESULT GetParInfo(DWORD dwParID, ParInfo* psParInfo) const;
    // Copies the record at a position. E_INVALIDARG for a null pointer or an index outside
    // 0..count-1.
    HRESULT GetParInfoByIndex(LONG lIndex, ParInfo* psParInfo) const;
    // Copies the members `dwMask` selects into the caller's record (its number stays its own).
    HRESULT GetParamAttributes(DWORD dwParID, DWORD dwMask, ParInfo* psParInfo) const;
    // Copies the members `dwMask` selects from `sParInfo` into the stored record.
    HRESULT SetParamAttributes(DWORD dwParID, DWORD dwMask, const ParInfo& sParInfo);
    // Runs the record's action method of type 1..6 with (pContext, number) and returns its
    // status; S_FALSE when the record has none.
    HRESULT InvokeActionMethod(DWORD dwParID, DWORD dwActionType, void* pContext) const;
    HRESULT RemoveParam(DWORD dwParID);
    HRESULT RemoveAll();
    // Position of the number in ascending order, -1 when absent.
    LONG GetParamIndex(DWORD dwParID) const;
    bool IsParamAvailable(DWORD dwParID) const;
    // Copies of every record in ascending order, taken at one moment.
    std::vector<ParInfo> Snapshot() const;

private:
    // The stored record of a number, null when absent. The caller holds m_lock.
    const ParInfo* _get(DWORD dwParID) const;
    ParInfo* _get(DWORD dwParID);

    mutable std::mutex m_lock;
    std::map<DWORD, ParInfo> m_Params;
};
