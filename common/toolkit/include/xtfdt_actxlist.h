// The list of a DTM's open user interfaces, in registration order: each entry holds the
// interface's invoke id (the key, compared exactly; a null and an empty text are equal), the
// function call document it was opened with, the function id read from it, the interface itself
// (one reference) and its registration mode (bit 0x1: passive, only told of changes).
//
// The list also keeps the number of registered interfaces that want the data-set lock: an entry
// is counted at most once (when its registration completed) and gives its count back at most
// once, so the number never goes below zero and never counts an interface twice. An entry may
// also hold one lock user of its own at the DTM (it asked for the lock under its invoke id),
// which it gives back when it leaves.
//
// Threads: the frame, the user interfaces and the DTM's own threads call in at once. Every
// operation takes the list's lock for its own work only; what it hands out (copies of the texts,
// added references) stays valid after the lock is gone.
#pragma once

#include <mutex>
#include <vector>

#include "platform/ccombstr.h"
#include "platform/com_ptr.h"

// Mode bit of a passive interface: no function call read, not counted, never asked to close.
inline constexpr DWORD ACTX_MODE_PASSIVE = 0x1;

class CActXList {
public:
    // One entry as a snapshot hands it out.
    struct Entry {
        CComBSTR bsInvokeId;
        CComBSTR bsFunctionCall;
        int nFunctionId = 0;
        CComPtr<IUnknown> spUnk;
        DWORD dwMode = 0;
    };

    CActXList() = default;
    CActXList(const CActXList&) = delete;
    CActXList& operator=(const CActXList&) = delete;

    // Appends an entry; S_FALSE with *pvbSuccess false when the invoke id is listed already.
    HRESULT Insert(BSTR bsInvokeId, BSTR bsFunctionCall, int nFunctionId, IUnknown* pUnk, DWORD dwMode,
                   VARIANT_BOOL* pvbSuccess);
    // Removes the entry; false when the invoke id is not listed. *pbCounted and *pbHoldsLock
    // (when given) tell whether the entry was counted and whether it held a lock user.
    bool Remove(BSTR bsInvokeId, bool* pbCounted = nullptr, bool* pbHoldsLock = nullptr);
    HRESULT ActiveXAt(DWORD dwIndex, BSTR* pbsInvokeId, BSTR* pbsFunctionCall, int* pnFunctionId, IUnknown** ppUnk,
                      DWORD* pdwMode);
    // The entry of an invoke id; E_FAIL when it is not listed.
    HRESULT Find(BSTR bsInvokeId, BSTR* pbsFunctionCall, int* pnFunctionId, IUnknown** ppUnk, DWORD* pdwMode);
    HRESULT GetCount(DWORD* pdwCount);
    bool Contains(BSTR bsInvokeId);

    // Every entry, in list order.
    std::vector<Entry> Snapshot();
    // The invoke ids of the entries whose mode has none of the bits of dwModeMask, in list order.
    std::vector<CComBSTR> InvokeIds(DWORD dwModeMask);

    // Counts the listed entry once; false when it is not listed or counted already.
    bool MarkCounted(BSTR bsInvokeId);
    // Gives one count back (never below zero); *pdwLeft is the number left. False when there was
    // none to give back.
    bool LowerCount(DWORD* pdwLeft);
    DWORD CountedCount();
    // The counted entries that hold no lock user of their own.
    DWORD CountedWithoutLock();
    // Marks (or unmarks) the listed entry as holding a lock user; false when it is not listed or
    // the mark is as asked already.
    bool SetHoldsLock(BSTR bsInvokeId, bool bHolds);

private:
    struct Item : Entry {
        bool bCounted = false;
        bool bHoldsLock = false;
    };

    // Index of the entry with the invoke id, or -1 (under m_lock).
    long IndexOf(BSTR bsInvokeId) const;
    static HRESULT CopyOut(const Item& item, BSTR* pbsFunctionCall, int* pnFunctionId, IUnknown** ppUnk,
                           DWORD* pdwMode);

    std::mutex m_lock;
    std::vector<Item> m_items;
    DWORD m_dwCounted = 0;
};
