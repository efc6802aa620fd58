/*
 * Tracks tasks by invoke id, so one thread can cancel a task while another polls the flag or waits
 * on an event, and turns bus address text into numbers. A task is added first; Cancel marks it and
 * signals its event if one was requested, and Remove forgets it. One mutex guards the task list.
 */
#include "xtfdt_channeltopology.h"

#include <limits>
#include <string_view>
#include <utility>

#include "platform/sync.h"

namespace {
// The length comes from the BSTR, so embedded zeros count as text, and null equals empty.
std::u16string_view TextOf(BSTR bsText) { return {bsText ? bsText : u"", SysStringLen(bsText)}; }
}  // namespace

HRESULT CxtFdtScanTasks::Add(BSTR bsInvokeId) {
    SxtFdtScanTask task;
    task.m_bsInvokeId = CComBSTR(static_cast<int>(SysStringLen(bsInvokeId)), bsInvokeId);
    if (!task.m_bsInvokeId) return E_OUTOFMEMORY;
    return xt::channel::AppendLocked(m_lock, m_tasks, std::move(task));
}

bool CxtFdtScanTasks::Cancel(BSTR bsInvokeId) {
    std::lock_guard<std::mutex> hold(m_lock);
    const auto found = FindLocked(bsInvokeId);
    if (found == m_tasks.end()) return false;
    // FindLocked gives a const iterator; its offset leads to the same element in modifiable form.
    SxtFdtScanTask& task = m_tasks[static_cast<std::size_t>(found - m_tasks.begin())];
    task.m_bCancelled = true;
    if (task.m_spCancelledEvent) SetEvent(task.m_spCancelledEvent.get());
    return true;
}

bool CxtFdtScanTasks::Contains(BSTR bsInvokeId) const {
    std::lock_guard<std::mutex> hold(m_lock);
    return FindLocked(bsInvokeId) != m_tasks.end();
}

bool CxtFdtScanTasks::IsCancelled(BSTR bsInvokeId) const {
    std::lock_guard<std::mutex> hold(m_lock);
    const auto found = FindLocked(bsInvokeId);
    return found != m_tasks.end() && found->m_bCancelled;
}

// The event is made on first request and shared afterwards. A waiter's copy keeps the handle open
// even after Remove.
std::shared_ptr<void> CxtFdtScanTasks::CancelledEvent(BSTR bsInvokeId) {
    std::lock_guard<std::mutex> hold(m_lock);
    const auto found = FindLocked(bsInvokeId);
    if (found == m_tasks.end()) return nullptr;
    SxtFdtScanTask& task = m_tasks[static_cast<std::size_t>(found - m_tasks.begin())];
    if (task.m_spCancelledEvent) return task.m_spCancelledEvent;
    // Manual reset, so it stays signalled for all waiters. It starts signalled if the task is
    // already cancelled, so a Cancel that came first is not lost.
    const HANDLE hEvent = CreateEvent(nullptr, TRUE, task.m_bCancelled ? TRUE : FALSE, nullptr);
    if (!hEvent) return nullptr;
    try {
        task.m_spCancelledEvent.reset(hEvent, [](void* h) { CloseHandle(h); });
    } catch (const std::bad_alloc&) {
        return nullptr;  // the event is closed by then
    }
    return task.m_spCancelledEvent;
}

bool CxtFdtScanTasks::Remove(BSTR bsInvokeId) {
    SxtFdtScanTask gone;  // freed after the lock
    std::lock_guard<std::mutex> hold(m_lock);
    const auto found = FindLocked(bsInvokeId);
    if (found == m_tasks.end()) return false;
    gone = std::move(m_tasks[static_cast<std::size_t>(found - m_tasks.begin())]);
    m_tasks.erase(found);
    return true;
}

std::size_t CxtFdtScanTasks::Count() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_tasks.size();
}

// The caller must hold m_lock for as long as it uses the iterator.
std::vector<SxtFdtScanTask>::const_iterator CxtFdtScanTasks::FindLocked(BSTR bsInvokeId) const {
    for (auto it = m_tasks.begin(); it != m_tasks.end(); ++it)
        if (TextOf(it->m_bsInvokeId) == TextOf(bsInvokeId)) return it;
    return m_tasks.end();
}

// Reads leading blanks, one sign and digits, and stops at the first other character: " -12a" gives
// -12, while "abc" and null give 0.
LONG xt::channel::BusAddressNumber(BSTR bsAddress) {
    const std::u16string_view text = TextOf(bsAddress);
    std::size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t' || text[i] == u'\r' || text[i] == u'\n')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
    constexpr long long kLimit = static_cast<long long>(std::numeric_limits<LONG>::max()) + 1;
    long long value = 0;
    // Growth stops once the value exceeds 2147483648, so the 64-bit number cannot overflow. Eleven
    // nines stop at 9999999999 and are then clamped to 2147483647, while -2147483648 still passes
    // exactly.
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
        if (value <= kLimit) value = value * 10 + (text[i] - u'0');
    if (negative) value = -value;
    if (value > std::numeric_limits<LONG>::max()) return std::numeric_limits<LONG>::max();
    if (value < std::numeric_limits<LONG>::min()) return std::numeric_limits<LONG>::min();
    return static_cast<LONG>(value);
}
