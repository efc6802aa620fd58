// The connections child DTMs open on a channel: the connection record and the channel's table of
// them.
#pragma once

#include <atomic>
#include <deque>
#include <new>
#include <utility>
#include <vector>

#include "platform/ccombstr.h"
#include "platform/clock.h"
#include "platform/com_ptr.h"
#include "platform/stream.h"
#include "platform/sync.h"
#include "xtfdt_fdt.h"
#include "xtfdt_tracelog.h"

// One connection of a child DTM on a channel; each channel derives its own record class.
//
// Records are counted. The channel's table holds one reference while the connection is open,
// and every request that refers to the connection holds one while it is queued or running, so a
// request on a request thread never meets a record that another thread removed and freed, however
// long the request takes. A new record has no reference yet: its first holder (a CComPtr, a
// request record or the table) takes one, and the last Release destroys it.
class baseConnReferenceInfo {
public:
    baseConnReferenceInfo();
    virtual ~baseConnReferenceInfo();
    baseConnReferenceInfo(const baseConnReferenceInfo&) = delete;
    baseConnReferenceInfo& operator=(const baseConnReferenceInfo&) = delete;

    ULONG AddRef();
    ULONG Release();

    // A new GUID as the connection id: 36 upper-case characters without braces.
    HRESULT CreateConnectionID();

    // The connection id, which is also the communication reference the client names.
    CComBSTR m_bsConnRefUUID;
    // 0, or reqABORT once an abort was queued. The frame's thread marks it while request threads
    // test it, hence atomic.
    std::atomic<UINT> m_uRequestState{0};
    // The client's callback, valid in the client's apartment.
    CComPtr<IFdtCommunicationEvents> m_spCallback;
    // The callback marshalled once for the request threads; owned until someone unmarshals it.
    IStream* m_pCallbackStream = nullptr;
    // The callback as the thread that answers this connection uses it.
    CComPtr<IFdtCommunicationEvents> m_spThreadCallback;
    // 1 when the client also answers for IFdtCommunicationEvents2.
    LONG m_bEvents2 = 0;

private:
    std::atomic<ULONG> m_cRef{0};
};

namespace xt::fdt {
// Whether a record's id names the connection: both 36 characters, equal ignoring case. Every
// other pairing fails with the assertion line of the failed check.
bool ConnectionIdMatches(BSTR bsGuid1, BSTR bsGuid2);
// How long a removed record stays in the removed list unless the channel sets another time.
inline constexpr DWORD kDefaultConnectionKeepTimeMs = 30000;
}  // namespace xt::fdt

// The table of a channel's open connections, a base of the channel class T; TConnection is the
// channel's record class. Reached at once from the frame's thread and the channel's request
// threads, so every operation holds the table's lock; no record is destroyed while the lock is
// held (a record's destructor releases interfaces of other objects).
//
// A removed record goes to the removed list for the keep time before the table lets go of it,
// which keeps pointers valid that were taken without a reference.
template <class T, class TConnection>
class CxtFDT_ConnectionMgr {
public:
    // The channel's record class: what a connect request creates.
    using ConnectionRecord = TConnection;

    CxtFDT_ConnectionMgr() { InitializeCriticalSection(&m_csLock); }
    virtual ~CxtFDT_ConnectionMgr() {
        // Whatever its age: the table's references go with the table.
        m_vecConnections.clear();
        m_lstRemoved.clear();
        DeleteCriticalSection(&m_csLock);
    }
    CxtFDT_ConnectionMgr(const CxtFDT_ConnectionMgr&) = delete;
    CxtFDT_ConnectionMgr& operator=(const CxtFDT_ConnectionMgr&) = delete;

    // Appends a record (the table takes a reference of its own) and returns its index; -1 and no
    // change for a null record, an id already in the table, or memory that cannot be had.
    int InsertConnection(TConnection* pRecord) {
        XT_TRACE_FUNCTION("CxtFDT_ConnectionMgr::InsertConnection()");
        if (!pRecord) return -1;
        xt::CriticalSectionLock lock(&m_csLock);
        if (FindLocked(pRecord->m_bsConnRefUUID) != -1) return -1;
        try {
            if (static_cast<int>(m_vecConnections.size()) == m_nCapacity) {
                m_vecConnections.reserve(static_cast<std::size_t>(m_nCapacity) + kGrowBy);
                m_nCapacity += kGrowBy;
            }
            m_vecConnections.emplace_back(pRecord);
        } catch (const std::bad_alloc&) {
            return -1;
        }
        return static_cast<int>(m_vecConnections.size()) - 1;
    }

    // Index of the first record whose id equals bsConnectionId ignoring case, else -1.
    int FindConnection(BSTR bsConnectionId) {
        XT_TRACE_FUNCTION("CxtFDT_ConnectionMgr::FindConnection()");
        xt::CriticalSectionLock lock(&m_csLock);
        return FindLocked(bsConnectionId);
    }

    // The record at an index, with a reference for the caller; E_FAIL outside the table.
    HRESULT GetConnection(int index, TConnection** ppRecord) {
        XT_TRACE_FUNCTION("CxtFDT_ConnectionMgr::GetConnection()");
        if (!XT_ASSERT(0 != ppRecord)) return E_INVALIDARG;
        *ppRecord = nullptr;
        xt::CriticalSectionLock lock(&m_csLock);
        if (index < 0 || index >= static_cast<int>(m_vecConnections.size())) return E_FAIL;
        return m_vecConnections[static_cast<std::size_t>(index)].CopyTo(ppRecord);
    }

    int GetConnectionCount() {
        XT_TRACE_FUNCTION("CxtFDT_ConnectionMgr::GetConnectionCount()");
        xt::CriticalSectionLock lock(&m_csLock);
        return static_cast<int>(m_vecConnections.size());
    }

    // Whether a record in the table satisfies pred, looked at under the table's lock: a record
    // removed meanwhile is no longer looked at, and none is missed for an index that moved.
    template <class Pred>
    bool AnyConnection(Pred pred) {
        xt::CriticalSectionLock lock(&m_csLock);
        for (const CComPtr<TConnection>& spRecord : m_vecConnections)
            if (spRecord && pred(*spRecord)) return true;
        return false;
    }

    // Entries the table can hold before it grows by four.
    int GetConnectionCapacity() {
        xt::CriticalSectionLock lock(&m_csLock);
        return m_nCapacity;
    }

    // The record of a connection id, with a reference for the caller; it stays in the table.
    HRESULT RetrieveConnection(BSTR bsConnectionId, TConnection** ppRecord) {
        XT_TRACE_FUNCTION("CxtFDT_ConnectionMgr::RetrieveConnection()");
        if (!XT_ASSERT(0 != ppRecord)) return E_INVALIDARG;
        *ppRecord = nullptr;
        xt::CriticalSectionLock lock(&m_csLock);
        const int index = FindLocked(bsConnectionId);
        if (index < 0) return E_FAIL;
        return m_vecConnections[static_cast<std::size_t>(index)].CopyTo(ppRecord);
    }

    HRESULT RemoveConnection(BSTR bsConnectionId) {
        XT_TRACE_FUNCTION("CxtFDT_ConnectionMgr::RemoveConnection()");
        if (!XT_ASSERT(0 != SysStringLen(bsConnectionId))) return E_INVALIDARG;
        std::vector<CComPtr<TConnection>> expired;  // released after the lock
        xt::CriticalSectionLock lock(&m_csLock);
        const int index = FindLocked(bsConnectionId);
        if (index < 0) return E_FAIL;
        DeleteLocked(index, expired);
        return S_OK;
    }

    // Moves the record at index to the removed list and lets go of removed records older than
    // the keep time; an index outside the table does nothing.
    void DeleteConnection(int index) {
        XT_TRACE_FUNCTION("CxtFDT_ConnectionMgr::DeleteConnection()");
        std::vector<CComPtr<TConnection>> expired;  // released after the lock
        xt::CriticalSectionLock lock(&m_csLock);
        DeleteLocked(index, expired);
    }

    // Milliseconds a removed record is kept; the channels set it when they are built.
    DWORD m_dwKeepTime = xt::fdt::kDefaultConnectionKeepTimeMs;

private:
    static constexpr int kGrowBy = 4;

    struct SRemovedConnection {
        CComPtr<TConnection> spRecord;
        ULONGLONG ullRemovedAt;
    };

    int FindLocked(BSTR bsConnectionId) {
        for (std::size_t i = 0; i < m_vecConnections.size(); ++i)
            if (xt::fdt::ConnectionIdMatches(m_vecConnections[i]->m_bsConnRefUUID, bsConnectionId))
                return static_cast<int>(i);
        return -1;
    }

    // The records whose keep time ran out go to `expired`, for the caller to release unlocked.
    void DeleteLocked(int index, std::vector<CComPtr<TConnection>>& expired) {
        if (index < 0 || index >= static_cast<int>(m_vecConnections.size())) return;
        const auto at = m_vecConnections.begin() + index;
        try {
            m_lstRemoved.push_back(SRemovedConnection{*at, GetTickCount64()});
        } catch (const std::bad_alloc&) {
            // Not kept, then: its other holders keep it alive as long as they need it.
        }
        const ULONGLONG now = GetTickCount64();
        while (!m_lstRemoved.empty() && now - m_lstRemoved.front().ullRemovedAt > m_dwKeepTime) {
            CComPtr<TConnection> spExpired = std::move(m_lstRemoved.front().spRecord);
            m_lstRemoved.pop_front();
            try {
                expired.push_back(std::move(spExpired));
            } catch (const std::bad_alloc&) {
                // Released here, under the lock, rather than kept for ever.
            }
        }
        m_vecConnections.erase(at);
    }

    CRITICAL_SECTION m_csLock;
    std::vector<CComPtr<TConnection>> m_vecConnections;  // insertion order
    std::deque<SRemovedConnection> m_lstRemoved;          // oldest first
    int m_nCapacity = 0;
};
