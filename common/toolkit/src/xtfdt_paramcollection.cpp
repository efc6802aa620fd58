/*
 * Keeps parameter records in a map ordered by id and guards them with one mutex. Each public
 * method locks for itself and finds records through _get, which does not lock and so must be
 * called with the lock held. Data goes in and out as copies, and a caller never receives a pointer
 * into the map. Records can be reached by id or by index, where the index is the position in
 * ascending id order.
 */
#include "xtfdt_paramcollection.h"

#include <iterator>

#include "xtfdt_paramcopy.h"
#include "xtfdt_defines.h"

using Hold = std::lock_guard<std::mutex>;

// The pointer is valid only while the lock is held, since another thread could remove the record
// afterwards. The mutex is not recursive, so taking it here would block the callers.
const ParInfo* CParamCollection::_get(DWORD dwParID) const {
    auto it = m_Params.find(dwParID);
    return it == m_Params.end() ? nullptr : &it->second;
}

ParInfo* CParamCollection::_get(DWORD dwParID) {
    auto it = m_Params.find(dwParID);
    return it == m_Params.end() ? nullptr : &it->second;
}

// Records are copied outside the lock and exchanged under it, so that no value is copied,
// AddRef'd or released while the lock is held, except the copies a read hands out.

HRESULT CParamCollection::AddParam(const ParInfo& sParInfo) {
    ParInfo incoming(sParInfo);
    // A device parameter starts out marked as not read, on top of whatever status bits the caller
    // passed. Only the stored copy gets the mark.
    if (incoming.m_dwMode == PARMODE_DEVICE) incoming.m_dwStatus |= PS_NOTREAD;
    Hold hold(m_lock);
    // A duplicate id leaves the existing record alone. S_FALSE counts as success, so a caller that
    // needs to know has to test for it.
    if (!XT_ASSERT(0 == _get(sParInfo.m_dwParID))) return S_FALSE;
    // The index operator inserts an empty record, and the swap then fills it without copying any
    // values under the lock.
    xt::param::SwapRecords(m_Params[incoming.m_dwParID], incoming);
    return S_OK;
}

HRESULT CParamCollection::GetCount(LONG* plCount) const {
    if (!XT_ASSERT(plCount != 0)) return E_INVALIDARG;
    Hold hold(m_lock);
    *plCount = static_cast<LONG>(m_Params.size());
    return S_OK;
}

HRESULT CParamCollection::GetParInfo(DWORD dwParID, ParInfo* psParInfo) const {
    if (!XT_ASSERT(psParInfo != 0)) return E_INVALIDARG;
    ParInfo local;
    {
        Hold hold(m_lock);
        const ParInfo* parInfo = _get(dwParID);
        if (!XT_ASSERT(0 != parInfo)) return E_INVALIDARG;
        parInfo->CopyTo(local);
    }
    xt::param::SwapRecords(*psParInfo, local);  // the caller's old content goes with `local`
    return S_OK;
}

HRESULT CParamCollection::GetParInfoByIndex(LONG lIndex, ParInfo* psParInfo) const {
    if (!XT_ASSERT(psParInfo != 0)) return E_INVALIDARG;
    ParInfo local;
    {
        Hold hold(m_lock);
        const LONG lLength = static_cast<LONG>(m_Params.size());
        // Valid indexes run from 0 to the count less one: with three records 2 is the last and 3
        // is refused. A negative index is refused too, but without an assertion.
        if (!XT_ASSERT(lIndex < lLength) || lIndex < 0) return E_INVALIDARG;
        // A map has no direct access by position, so this walks lIndex steps. To read all records,
        // Snapshot needs only one pass.
        std::next(m_Params.begin(), lIndex)->second.CopyTo(local);
    }
    xt::param::SwapRecords(*psParInfo, local);
    return S_OK;
}

HRESULT CParamCollection::GetParamAttributes(DWORD dwParID, DWORD dwMask, ParInfo* psParInfo) const {
    if (!XT_ASSERT(psParInfo != 0)) return E_INVALIDARG;
    ParInfo local;
    {
        Hold hold(m_lock);
        const ParInfo* parInfo = _get(dwParID);
        if (!XT_ASSERT(parInfo)) return E_INVALIDARG;
        // If copying fails half way, only the local record is incomplete; the caller's record is
        // changed by the swap after the lock is released.
        if (const HRESULT hr = xt::param::CopyAttributes(local, *parInfo, dwMask); FAILED(hr)) return hr;
    }
    xt::param::SwapAttributes(*psParInfo, local, dwMask);
    return S_OK;
}

// Changes only the attributes named in dwMask; the others keep their stored values. The new values
// are copied before the lock is taken, so a failed copy leaves the stored record untouched.
HRESULT CParamCollection::SetParamAttributes(DWORD dwParID, DWORD dwMask, const ParInfo& sParInfo) {
    ParInfo incoming;
    if (const HRESULT hr = xt::param::CopyAttributes(incoming, sParInfo, dwMask); FAILED(hr)) return hr;
    Hold hold(m_lock);
    ParInfo* parInfo = _get(dwParID);
    if (!XT_ASSERT(parInfo)) return E_INVALIDARG;
    xt::param::SwapAttributes(*parInfo, incoming, dwMask);  // the old values go with `incoming`
    return S_OK;
}

HRESULT CParamCollection::InvokeActionMethod(DWORD dwParID, DWORD dwActionType, void* pContext) const {
    // Only the function pointer is taken out under the lock. The record may be gone by the time
    // the action runs, which is why the action gets the id and not the record.
    PFN_PARAM_ACTION action = nullptr;
    {
        Hold hold(m_lock);
        const ParInfo* parInfo = _get(dwParID);
        if (!XT_ASSERT(parInfo)) return E_INVALIDARG;
        // An action type that has no slot is an error, whereas a known type with no function set
        // gives S_FALSE below.
        if (ParInfo::ActionSlot(dwActionType) < 0) {
            XT_ASSERT(false);
            return E_INVALIDARG;
        }
        action = parInfo->ActionFor(dwActionType);
    }
    if (!action) return S_FALSE;
    const HRESULT hRes = action(pContext, dwParID);  // outside the lock: actions call back in
    XT_CHECK(SUCCEEDED(hRes), xt::fdt::kSucceededText);
    return hRes;
}

HRESULT CParamCollection::RemoveParam(DWORD dwParID) {
    // Locals are destroyed in reverse order, so gone must be declared before hold: the lock is
    // then released first and the record freed after it.
    std::map<DWORD, ParInfo>::node_type gone;  // freed outside the lock
    Hold hold(m_lock);
    const ParInfo* parInfo = _get(dwParID);
    if (!XT_ASSERT(parInfo)) return E_INVALIDARG;
    gone = m_Params.extract(dwParID);
    return S_OK;
}

HRESULT CParamCollection::RemoveAll() {
    std::map<DWORD, ParInfo> gone;
    {
        Hold hold(m_lock);
        // The swap empties the collection in one short step, whatever the number of records.
        gone.swap(m_Params);
    }
    return S_OK;  // the records are freed outside the lock
}

LONG CParamCollection::GetParamIndex(DWORD dwParID) const {
    Hold hold(m_lock);
    auto it = m_Params.find(dwParID);
    // The index shifts when records with smaller ids come or go. With ids 5, 9 and 20, id 9 has
    // index 1; once 5 is removed it has index 0. An unknown id gives -1.
    return it == m_Params.end() ? -1 : static_cast<LONG>(std::distance(m_Params.begin(), it));
}

bool CParamCollection::IsParamAvailable(DWORD dwParID) const {
    Hold hold(m_lock);
    return _get(dwParID) != nullptr;
}

// All records are copied under a single lock, so the result shows one moment of the collection, in
// id order. Later changes do not reach the copies.
std::vector<ParInfo> CParamCollection::Snapshot() const {
    Hold hold(m_lock);
    std::vector<ParInfo> records;
    records.reserve(m_Params.size());
    for (const auto& [id, record] : m_Params) records.push_back(record);
    return records;
}
