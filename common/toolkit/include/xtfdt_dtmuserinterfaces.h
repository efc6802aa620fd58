// The DTM base's side of its open user interfaces: what a DTM without a function container
// answers about them, and the bookkeeping of the parameters each open user interface wants read
// cyclically. Included at the end of xtfdt_basedtmimpl.h.
#pragma once

#include <algorithm>

#include "xtfdt_basedtmimpl.h"

template <class T, const CLSID* pClsid, const CLSID* pThreadClsid>
HRESULT CxtFDT_BaseDTMImpl<T, pClsid, pThreadClsid>::GetInfoFromActiveX(BSTR, LONG, VARIANT*) {
    // The function container (a part of the DTM class) answers for the interfaces it lists.
    LogAssertion(__FILE__, __LINE__, "spUnk");
    return E_FAIL;
}

template <class T, const CLSID* pClsid, const CLSID* pThreadClsid>
HRESULT CxtFDT_BaseDTMImpl<T, pClsid, pThreadClsid>::OnDynamicParamChanged(BSTR bsInvokeId,
                                                                          const std::vector<SParamUpdateInfo>& params) {
    XT_TRACE_FUNCTION("CxtFDT_BaseDTMImpl::OnDynamicParamChanged()");
    struct Update {
        DWORD dwEvent;
        SParamUpdateInfo record;
    };
    std::vector<Update> updates;
    {
        std::lock_guard<std::mutex> hold(m_dynParamsLock);
        const std::u16string key(bsInvokeId ? bsInvokeId : u"", SysStringLen(bsInvokeId));
        auto entry = m_DynParams.try_emplace(key).first;
        std::vector<SParamUpdateInfo>& stored = entry->second;
        if (params.empty()) {
            for (const SParamUpdateInfo& record : stored) updates.push_back({ETM_PARAMUPDATE_REMOVE, record});
            m_DynParams.erase(entry);
        } else {
            for (const SParamUpdateInfo& wanted : params) {
                auto found = std::find_if(stored.begin(), stored.end(),
                                          [&](const SParamUpdateInfo& r) { return r.m_dwParID == wanted.m_dwParID; });
                if (found == stored.end()) {
                    stored.push_back(wanted);
                    updates.push_back({ETM_PARAMUPDATE_ADD, wanted});
                } else if (found->m_dwInterval != wanted.m_dwInterval) {
                    found->m_dwInterval = wanted.m_dwInterval;
                    updates.push_back({ETM_PARAMUPDATE_CHANGE, *found});
                }
            }
            for (auto it = stored.begin(); it != stored.end();) {
                const bool bWanted = std::any_of(params.begin(), params.end(), [&](const SParamUpdateInfo& w) {
                    return w.m_dwParID == it->m_dwParID;
                });
                if (bWanted) {
                    ++it;
                } else {
                    updates.push_back({ETM_PARAMUPDATE_REMOVE, *it});
                    it = stored.erase(it);
                }
            }
        }
    }
    // The DTM thread is told outside the lock, in the order the changes were found.
    for (const Update& update : updates) SendParamUpdateInfo(update.dwEvent, update.record);
    return S_OK;
}
