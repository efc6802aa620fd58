// The cyclic reading of the parameters that a DTM's open user interfaces show as changing values
// (included at the end of xtfdt_dtmthreadimpl.h): the table of those parameters, kept by the
// DTM thread object on its own thread, and the tick of its timer that reads the due ones through
// the DTM's parameter handler. A parameter is read again only after its previous read has been
// reported done.
#pragma once

#include <vector>

#include "xtfdt_dtmthreadimpl.h"

template <class T>
HRESULT CxtFDT_DtmThreadImpl<T>::AddParamUpdateEntry(DWORD dwParId, DWORD dwInterval) {
    const auto it = m_ParamUpdateTable.find(dwParId);
    if (it == m_ParamUpdateTable.end()) {
        // The first read is due one interval after the add.
        m_ParamUpdateTable[dwParId] = SParamUpdateEntry{dwParId, dwInterval, dwInterval, false, 1};
        return S_OK;
    }
    SParamUpdateEntry& entry = it->second;
    if (dwInterval < entry.m_dwInterval) {
        entry.m_dwInterval = dwInterval;
        if (entry.m_dwRemaining > dwInterval) entry.m_dwRemaining = dwInterval;
    }
    ++entry.m_dwUsers;
    return S_OK;
}

template <class T>
HRESULT CxtFDT_DtmThreadImpl<T>::RemoveParamUpdateEntry(DWORD dwParId) {
    const auto it = m_ParamUpdateTable.find(dwParId);
    if (!XT_CHECK(it != m_ParamUpdateTable.end(), "it != m_ParamUpdateTable.end()")) return E_FAIL;
    if (--it->second.m_dwUsers == 0) m_ParamUpdateTable.erase(it);
    return S_OK;
}

// Only a shorter interval is taken: another user may still want the shorter one.
template <class T>
HRESULT CxtFDT_DtmThreadImpl<T>::ChangeParamUpdateInterval(DWORD dwParId, DWORD dwInterval) {
    const auto it = m_ParamUpdateTable.find(dwParId);
    if (!XT_CHECK(it != m_ParamUpdateTable.end(), "it != m_ParamUpdateTable.end()")) return E_FAIL;
    SParamUpdateEntry& entry = it->second;
    if (dwInterval < entry.m_dwInterval) {
        entry.m_dwInterval = dwInterval;
        if (entry.m_dwRemaining > dwInterval) entry.m_dwRemaining = dwInterval;
    }
    return S_OK;
}

template <class T>
void CxtFDT_DtmThreadImpl<T>::ParamUpdateDone(DWORD dwParId) {
    const auto it = m_ParamUpdateTable.find(dwParId);
    if (it != m_ParamUpdateTable.end()) it->second.m_bPending = false;
}

template <class T>
bool CxtFDT_DtmThreadImpl<T>::OnTimer(DWORD dwElapsed) {
    if (!m_spDtm) return false;
    // A read may serve calls to this thread while it waits (a table change, a nested tick): the
    // table is walked by id, each entry looked up afresh, and a nested tick waits for the next.
    if (m_bInTick) return false;
    m_bInTick = true;
    std::vector<DWORD> ids;
    for (const auto& [id, entry] : m_ParamUpdateTable) ids.push_back(id);
    for (const DWORD id : ids) {
        auto it = m_ParamUpdateTable.find(id);
        if (it == m_ParamUpdateTable.end()) continue;
        SParamUpdateEntry& entry = it->second;
        if (entry.m_dwRemaining > dwElapsed) {
            entry.m_dwRemaining -= dwElapsed;
            continue;
        }
        if (entry.m_bPending) {
            entry.m_dwRemaining = 0;  // due: read at the first tick after the done report
            continue;
        }
        entry.m_dwRemaining = entry.m_dwInterval;
        CComPtr<IxtFdtParameterHandler4> spParHandler;
        m_spDtm->QueryInterface(IID_IxtFdtParameterHandler4, reinterpret_cast<void**>(&spParHandler));
        if (!XT_CHECK(spParHandler, "spParHandler")) continue;
        entry.m_bPending = true;
        VARIANT_BOOL vbSuccess = VARIANT_FALSE;
        const HRESULT hRes = spParHandler->ReadDeviceParameter(CComVariant(id, VT_UI4), &vbSuccess);
        // A read that was not sent never reports done: the entry must not stay pending.
        if (FAILED(hRes) || vbSuccess == VARIANT_FALSE) {
            it = m_ParamUpdateTable.find(id);
            if (it != m_ParamUpdateTable.end()) it->second.m_bPending = false;
        }
    }
    m_bInTick = false;
    return true;
}
