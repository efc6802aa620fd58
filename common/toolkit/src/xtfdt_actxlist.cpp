/*
 * Keeps a list of running ActiveX functions, one item per invoke id, behind a single mutex. Items
 * come in through Insert, are looked up by id or index, and leave through Remove, which reports
 * the item's flags so that its caller can do the matching cleanup. Beside the items runs a
 * separate counter, m_dwCounted: MarkCounted raises it together with an item's flag, and
 * LowerCount lowers it without naming an item. The locking methods must not call one another,
 * because std::mutex is not recursive; what they share sits in helpers that expect the lock to be
 * held.
 */
#include "xtfdt_actxlist.h"

#include <string_view>

#include "xtfdt_defines.h"

namespace {
// A null BSTR becomes the empty text, so a null id and a zero-length id are the same key. The
// length comes from the BSTR itself, so embedded null characters take part in comparisons. The
// view borrows the string and must not outlive it.
std::u16string_view TextOf(BSTR bs) { return {bs ? bs : u"", SysStringLen(bs)}; }
}  // namespace

// Takes no lock itself: the caller must hold m_lock, and the index is good only until that lock is
// released. Returns -1 when no item has the id.
long CActXList::IndexOf(BSTR bsInvokeId) const {
    const std::u16string_view key = TextOf(bsInvokeId);
    for (std::size_t i = 0; i < m_items.size(); ++i)
        if (m_items[i].bsInvokeId.View() == key) return static_cast<long>(i);
    return -1;
}

// The item is filled before the lock is taken, so copying the strings and taking the interface
// reference do not hold up other threads.
HRESULT CActXList::Insert(BSTR bsInvokeId, BSTR bsFunctionCall, int nFunctionId, IUnknown* pUnk, DWORD dwMode,
                          VARIANT_BOOL* pvbSuccess) {
    if (!XT_ASSERT(pvbSuccess)) return E_POINTER;
    *pvbSuccess = VARIANT_FALSE;
    // Declared before the lock guard, so on a duplicate id it is destroyed after the mutex is free
    // again, and its interface reference is released outside the lock.
    Item item;
    item.bsInvokeId = bsInvokeId;
    item.bsFunctionCall = bsFunctionCall;
    item.nFunctionId = nFunctionId;
    item.spUnk = pUnk;
    item.dwMode = dwMode;
    std::lock_guard<std::mutex> hold(m_lock);
    // The first item with an id wins. S_FALSE passes a SUCCEEDED test, so a caller has to look at
    // *pvbSuccess to tell a duplicate from a real insert.
    if (IndexOf(bsInvokeId) != -1) return S_FALSE;
    m_items.push_back(std::move(item));
    *pvbSuccess = VARIANT_TRUE;
    return S_OK;
}

// The flags are handed back because the item is gone afterwards. m_dwCounted is not touched here;
// a caller that sees *pbCounted set lowers it through LowerCount. Both out pointers may be null,
// and both values are false when the id is unknown.
bool CActXList::Remove(BSTR bsInvokeId, bool* pbCounted, bool* pbHoldsLock) {
    if (pbCounted) *pbCounted = false;
    if (pbHoldsLock) *pbHoldsLock = false;
    Item removed;  // released after the lock is gone: the interface's release may call back
    {
        std::lock_guard<std::mutex> hold(m_lock);
        const long lIndex = IndexOf(bsInvokeId);
        if (lIndex == -1) return false;
        removed = std::move(m_items[static_cast<std::size_t>(lIndex)]);
        // Later items move down by one, so an index used with ActiveXAt before this call may now
        // mean another item.
        m_items.erase(m_items.begin() + lIndex);
    }
    if (pbCounted) *pbCounted = removed.bCounted;
    if (pbHoldsLock) *pbHoldsLock = removed.bHoldsLock;
    return true;
}

// Needs m_lock held and out pointers already checked. The caller receives its own copy of the
// string and its own interface reference, and has to release both.
HRESULT CActXList::CopyOut(const Item& item, BSTR* pbsFunctionCall, int* pnFunctionId, IUnknown** ppUnk,
                           DWORD* pdwMode) {
    *pbsFunctionCall = item.bsFunctionCall.Copy();
    *pnFunctionId = item.nFunctionId;
    *pdwMode = item.dwMode;
    *ppUnk = nullptr;
    return item.spUnk.CopyTo(ppUnk);
}

// Together with GetCount this walks the list by index. The lock is free between the two calls, so
// an index below the count just read can still be out of range here and give E_FAIL.
HRESULT CActXList::ActiveXAt(DWORD dwIndex, BSTR* pbsInvokeId, BSTR* pbsFunctionCall, int* pnFunctionId,
                             IUnknown** ppUnk, DWORD* pdwMode) {
    if (!XT_CHECK(pbsInvokeId, "pbsInvokeId != 0")) return E_POINTER;
    if (!XT_CHECK(pbsFunctionCall, "pbsFunctionCall != 0")) return E_POINTER;
    if (!XT_CHECK(pnFunctionId, "pnFunctionId != 0")) return E_POINTER;
    if (!XT_CHECK(ppUnk, "ppUnk != 0")) return E_POINTER;
    if (!XT_CHECK(pdwMode, "pdwMode != 0")) return E_POINTER;
    std::lock_guard<std::mutex> hold(m_lock);
    const bool bInRange = dwIndex < m_items.size();
    if (!XT_ASSERT(bInRange)) return E_FAIL;
    const Item& item = m_items[dwIndex];
    *pbsInvokeId = item.bsInvokeId.Copy();
    return CopyOut(item, pbsFunctionCall, pnFunctionId, ppUnk, pdwMode);
}

HRESULT CActXList::Find(BSTR bsInvokeId, BSTR* pbsFunctionCall, int* pnFunctionId, IUnknown** ppUnk,
                        DWORD* pdwMode) {
    if (!XT_CHECK(pbsFunctionCall, "pbsFunctionCall != 0")) return E_POINTER;
    if (!XT_CHECK(pnFunctionId, "pnFunctionId != 0")) return E_POINTER;
    if (!XT_CHECK(ppUnk, "ppUnk != 0")) return E_POINTER;
    if (!XT_CHECK(pdwMode, "pdwMode != 0")) return E_POINTER;
    std::lock_guard<std::mutex> hold(m_lock);
    const long lIndex = IndexOf(bsInvokeId);
    // An unknown id is reported as a failed assertion here; Contains is the quiet way to ask.
    if (!XT_ASSERT(-1 != lIndex)) return E_FAIL;
    const HRESULT hRes = CopyOut(m_items[static_cast<std::size_t>(lIndex)], pbsFunctionCall, pnFunctionId, ppUnk,
                                 pdwMode);
    XT_CHECK(SUCCEEDED(hRes), "spUnkFound.QueryInterface(ppUnk)");
    return hRes;
}

HRESULT CActXList::GetCount(DWORD* pdwCount) {
    if (!XT_ASSERT(pdwCount)) return E_POINTER;
    std::lock_guard<std::mutex> hold(m_lock);
    *pdwCount = static_cast<DWORD>(m_items.size());
    return S_OK;
}

bool CActXList::Contains(BSTR bsInvokeId) {
    std::lock_guard<std::mutex> hold(m_lock);
    return IndexOf(bsInvokeId) != -1;
}

// Returns copies, so the caller can work through them without the lock and may change the list
// meanwhile. Later changes do not show in the copies.
std::vector<CActXList::Entry> CActXList::Snapshot() {
    std::lock_guard<std::mutex> hold(m_lock);
    std::vector<Entry> entries;
    entries.reserve(m_items.size());
    for (const Item& item : m_items) entries.push_back(item);
    return entries;
}

// The mask excludes: an id is returned when its mode has none of the mask's bits. With mask 2,
// mode 1 is returned and mode 3 is not; mask 0 returns every id.
std::vector<CComBSTR> CActXList::InvokeIds(DWORD dwModeMask) {
    std::lock_guard<std::mutex> hold(m_lock);
    std::vector<CComBSTR> ids;
    for (const Item& item : m_items)
        if ((item.dwMode & dwModeMask) == 0) ids.push_back(item.bsInvokeId);
    return ids;
}

// The flag and the counter change under one lock, and an item already flagged is refused, so an
// item raises the counter at most once.
bool CActXList::MarkCounted(BSTR bsInvokeId) {
    std::lock_guard<std::mutex> hold(m_lock);
    const long lIndex = IndexOf(bsInvokeId);
    if (lIndex == -1 || m_items[static_cast<std::size_t>(lIndex)].bCounted) return false;
    m_items[static_cast<std::size_t>(lIndex)].bCounted = true;
    ++m_dwCounted;
    return true;
}

// Stops at zero: with one counted, the first call returns true with 0 left, the next returns false
// with 0 left. No item's bCounted flag is changed.
bool CActXList::LowerCount(DWORD* pdwLeft) {
    std::lock_guard<std::mutex> hold(m_lock);
    const bool bLowered = m_dwCounted > 0;
    if (bLowered) --m_dwCounted;
    if (pdwLeft) *pdwLeft = m_dwCounted;
    return bLowered;
}

DWORD CActXList::CountedCount() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_dwCounted;
}

// Counts from the flags of the items still listed, not from m_dwCounted, so an item already
// removed has no part in it even if the counter has not been lowered yet.
DWORD CActXList::CountedWithoutLock() {
    std::lock_guard<std::mutex> hold(m_lock);
    DWORD dwCount = 0;
    for (const Item& item : m_items)
        if (item.bCounted && !item.bHoldsLock) ++dwCount;
    return dwCount;
}

// True only when the flag really changed, so of two callers setting the same state just one is
// told to act on it.
bool CActXList::SetHoldsLock(BSTR bsInvokeId, bool bHolds) {
    std::lock_guard<std::mutex> hold(m_lock);
    const long lIndex = IndexOf(bsInvokeId);
    if (lIndex == -1 || m_items[static_cast<std::size_t>(lIndex)].bHoldsLock == bHolds) return false;
    m_items[static_cast<std::size_t>(lIndex)].bHoldsLock = bHolds;
    return true;
}
