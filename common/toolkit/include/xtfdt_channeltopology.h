// What a channel keeps of its sub-topology: the child DTMs below it and the asynchronous scans
// the frame started on it. Both lists are reached from the frame's thread and the channel's
// request threads, so each guards itself.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "platform/ccombstr.h"

// One child DTM below a channel.
struct SxtFdtChildInfo {
    CComBSTR m_bsSystemTag;
    CComBSTR m_bsTag;
    CComBSTR m_bsName;
    LONG m_lAddress = -1;  // -1 while unknown
};

// One asynchronous scan the frame started, until the channel's scan has finished.
struct SxtFdtScanTask {
    CComBSTR m_bsInvokeId;
    bool m_bCancelled = false;
    // Made when a scan first asks for it; set with the cancelled flag.
    std::shared_ptr<void> m_spCancelledEvent;
};

// The running asynchronous scans in the order they were started. The frame's thread adds and
// cancels them; the channel's scan, on the request handler's main thread, reads the cancelled
// flag (or waits on the cancelled event) and removes its task when it has finished. A task is
// found by the first entry whose invoke id is the same text.
class CxtFdtScanTasks {
public:
    HRESULT Add(BSTR bsInvokeId);
    // Marks the task cancelled; false when no task has that invoke id.
    bool Cancel(BSTR bsInvokeId);
    // Whether the task is listed, and whether it was cancelled.
    bool Contains(BSTR bsInvokeId) const;
    bool IsCancelled(BSTR bsInvokeId) const;
    // An event (manual reset) that the task's cancel sets, set already when it was cancelled: a
    // scan's wait for what it asked ends on it. The caller holds it for as long as it waits, task
    // or none; null when no task has that invoke id (or no event could be made).
    std::shared_ptr<void> CancelledEvent(BSTR bsInvokeId);
    // Takes the task out; false when no task has that invoke id.
    bool Remove(BSTR bsInvokeId);
    std::size_t Count() const;

private:
    std::vector<SxtFdtScanTask>::const_iterator FindLocked(BSTR bsInvokeId) const;

    mutable std::mutex m_lock;
    std::vector<SxtFdtScanTask> m_tasks;
};

namespace xt::channel {
// Ends a scan task when its scan ends, whichever way (a task left behind would stay in the table
// for the channel's life); the scan removes it itself before its last answer goes out, so a frame
// that has the answer finds the task gone.
class ScanTaskEnd {
public:
    ScanTaskEnd(CxtFdtScanTasks& tasks, BSTR bsInvokeId) : m_tasks(tasks), m_bsInvokeId(bsInvokeId) {}
    ~ScanTaskEnd() { m_tasks.Remove(m_bsInvokeId); }
    ScanTaskEnd(const ScanTaskEnd&) = delete;
    ScanTaskEnd& operator=(const ScanTaskEnd&) = delete;

private:
    CxtFdtScanTasks& m_tasks;
    BSTR m_bsInvokeId;
};

// Appends to a list that a lock guards; E_OUTOFMEMORY, and the list as it was, when it cannot grow.
template <class E>
HRESULT AppendLocked(std::mutex& lock, std::vector<E>& list, E&& entry) {
    try {
        std::lock_guard<std::mutex> hold(lock);
        list.push_back(std::move(entry));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

// The bus addresses a device list may give the children of a channel.
inline constexpr LONG kLowestBusAddress = 0;
inline constexpr LONG kHighestBusAddress = 63;
// A bus address text of a device list as a number: leading blanks, a sign and the digits that
// follow; a text without digits reads as 0. Numbers beyond the LONG range stop at its ends (they
// are out of range either way).
LONG BusAddressNumber(BSTR bsAddress);
}  // namespace xt::channel
