/*
 * Keeps an ordered list of channels in two places that must agree: a COM collection holding the
 * channel objects by name, and a vector of entries with their names, classes and process data.
 * Insert and Remove change the collection first and the vector second, and an index is resolved
 * through the entry's name. Create or a successful Load must come before channels can be added or
 * fetched. Save writes the entries, not the objects; Load rebuilds the objects in a second list
 * and takes it over only when all entries succeeded. One mutex guards the members, while adding,
 * removing and looking up channels run outside it.
 */
#include "xtfdt_channellist.h"

#include <algorithm>
#include <utility>

#include "platform/apartment.h"
#include "platform/ccomvariant.h"
#include "platform/com_creation.h"
#include "platform/variant_convert.h"
#include "xtfdt_defines.h"
#include "xtfdt_fdt_channel.h"
#include "xtfdt_functions_guid.h"
#include "xtfdt_serialization.h"
#include "xtfdt_stream_form.h"

using xt::fdt::kSucceededText;

namespace {
// A stored process-channel value: the low 32 bits of its integer value (a negative number in
// two's complement), whatever numeric type it was stored as.
HRESULT ProcChannelValueOf(const VARIANT& stored, DWORD* pdwValue) {
    // VT_I8 has room for both readings of a 32-bit value. A stored -1 becomes -1 as a 64-bit
    // number and 0xFFFFFFFF after the cut, and a stored unsigned 4294967295 ends as the same
    // DWORD.
    CComVariant converted;
    const HRESULT hRes = VariantChangeType(&converted, &stored, 0, VT_I8);
    if (FAILED(hRes)) return hRes;
    *pdwValue = static_cast<DWORD>(static_cast<ULONGLONG>(converted.llVal));
    return S_OK;
}
}  // namespace

CChannelList::~CChannelList() { ReleaseCollection(); }

// Replaces the whole set of classes that Load may create; classes A, B, A in the table give A, B.
// It has to run before Load, because with an empty set every stored entry is refused.
void CChannelList::SetChannelClasses(std::span<const ChannelTableRecord> table) {
    std::vector<CLSID> classes;
    for (const ChannelTableRecord& record : table)
        if (std::find(classes.begin(), classes.end(), record.clsid) == classes.end()) classes.push_back(record.clsid);
    std::lock_guard<std::mutex> hold(m_lock);
    m_channelClasses = std::move(classes);
}

bool CChannelList::IsChannelClass(const CLSID& clsid) const {
    std::lock_guard<std::mutex> hold(m_lock);
    return std::find(m_channelClasses.begin(), m_channelClasses.end(), clsid) != m_channelClasses.end();
}

// Starts an empty list with a new collection. The old entries and collection stay in place until
// the new one exists, so a failed creation changes nothing.
HRESULT CChannelList::Create() {
    CComPtr<IChannelCollectionManagement> spChannels;
    HRESULT hRes = CoCreateInstance(CLSID_ChannelCollection, nullptr, CLSCTX_ALL, IID_IChannelCollectionManagement,
                                    reinterpret_cast<void**>(&spChannels));
    if (!XT_CHECK(SUCCEEDED(hRes), kSucceededText)) return hRes;
    if (!XT_CHECK(spChannels, "m_spChannels")) return E_FAIL;
    CComPtr<IStream> spStream;
    // An interface pointer is valid only in its own apartment. The marshalled form made here is
    // what GetChannelCollectionFromStream unmarshals on the calling thread.
    hRes = CoMarshalInterThreadInterfaceInStream(IID_IUnknown, spChannels, &spStream);
    Install({}, std::move(spChannels), std::move(spStream));
    return hRes;
}

// Exchanges entries, collection and stream as a unit, so no reader can meet the entries of one
// collection together with another. Releasing the old objects may run foreign code that calls back
// into this list, which would block if the mutex were still held.
void CChannelList::Install(std::vector<Entry> entries, CComPtr<IChannelCollectionManagement> spChannels,
                           CComPtr<IStream> spStream) {
    std::lock_guard<std::mutex> hold(m_lock);
    std::swap(m_entries, entries);
    std::swap(m_spChannels, spChannels);
    std::swap(m_pChannelsStream, spStream);
}  // the arguments, now holding what was replaced, go after the lock

// Creates the channel object, adds it to the collection under its name and then records the entry.
// A name already listed gives S_FALSE with *pvbSuccess false, which a plain SUCCEEDED test would
// take for success, so callers must look at the flag. The lock is not held while the object is
// created, because that runs the channel's own code.
HRESULT CChannelList::Insert(LPCOLESTR name, const CLSID& clsid, LPCOLESTR procChannelName, DWORD procChannelValue,
                             LPCOLESTR infoString, VARIANT_BOOL* pvbSuccess) {
    if (!XT_CHECK(pvbSuccess, "pvbSuccess")) return E_POINTER;
    *pvbSuccess = VARIANT_FALSE;
    if (IndexOf(name) >= 0) return S_FALSE;
    CComPtr<IChannelCollectionManagement> spChannels = Component();
    if (!XT_CHECK(spChannels, "m_spChannels")) return E_FAIL;
    CComPtr<IUnknown> spUnk;
    HRESULT hRes = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&spUnk));
    if (!XT_CHECK(SUCCEEDED(hRes), kSucceededText)) return hRes;
    if (!XT_CHECK(spUnk, "spUnk")) return E_FAIL;
    CComPtr<IFdtChannel> spChannel;
    spUnk.QueryInterface(&spChannel);
    if (!XT_CHECK(spChannel, "spChannel")) return E_FAIL;
    CComVariant vKey(name);
    // The collection decides first: if it refuses the channel, no entry is written, and the vector
    // does not name a channel that cannot be looked up.
    hRes = spChannels->Add(spChannel, &vKey);
    if (!XT_CHECK(SUCCEEDED(hRes), kSucceededText)) return hRes;
    Entry entry{CComBSTR(name), clsid, CComBSTR(procChannelName), procChannelValue, CComBSTR(infoString)};
    // Decided under the lock by comparing pointers. The reference in spChannels keeps the earlier
    // collection alive, so a new one cannot have the same address and pass for it.
    bool bListed = false;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // A component replaced meanwhile (a new or loaded data set) took the channel with it.
        bListed = m_spChannels.p == spChannels.p;
        if (bListed) m_entries.push_back(std::move(entry));
    }
    if (!XT_CHECK(bListed, "m_spChannels")) return E_FAIL;
    *pvbSuccess = VARIANT_TRUE;
    return S_OK;
}

HRESULT CChannelList::Insert(LPCOLESTR name, const CLSID& clsid, VARIANT_BOOL* pvbSuccess) {
    return Insert(name, clsid, nullptr, 0, nullptr, pvbSuccess);
}

// Takes the channel out of the collection first; if that fails, the entry stays and both sides
// still agree. An unknown name gives S_FALSE with the flag false.
HRESULT CChannelList::Remove(LPCOLESTR name, VARIANT_BOOL* pvbSuccess) {
    if (!XT_CHECK(pvbSuccess, "pvbSuccess")) return E_POINTER;
    *pvbSuccess = VARIANT_FALSE;
    if (IndexOf(name) < 0) return S_FALSE;
    CComPtr<IChannelCollectionManagement> spChannels = Component();
    if (!XT_CHECK(spChannels, "m_spChannels")) return E_FAIL;
    CComVariant vKey(name);
    const HRESULT hRes = spChannels->Remove(&vKey);
    if (!XT_CHECK(SUCCEEDED(hRes), kSucceededText)) return hRes;
    // Declared outside the lock's block so that the strings of the removed entry are freed after
    // the mutex is released.
    Entry removed{};
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // The position is looked up again, since other threads may have changed the vector after
        // the first check. An entry that has gone meanwhile is no error.
        const LONG index = IndexOfLocked(name);
        if (index >= 0) {
            removed = std::move(m_entries[static_cast<std::size_t>(index)]);
            // Later entries move down by one: with four channels, removing index 1 turns index 2
            // into 1 and 3 into 2. Indices a caller kept are stale after this.
            m_entries.erase(m_entries.begin() + index);
        }
    }
    *pvbSuccess = VARIANT_TRUE;
    return S_OK;
}

void CChannelList::Clear() {
    // Declared before the lock and therefore destroyed after it, so the entries are freed with the
    // mutex open.
    std::vector<Entry> oldEntries;
    std::lock_guard<std::mutex> hold(m_lock);
    oldEntries.swap(m_entries);
}

void CChannelList::ReleaseCollection() { Install({}, nullptr, nullptr); }

// Runs the callback on one entry while the lock is held. The callback must copy what it needs and
// must not call a method that locks, because the mutex is not recursive. With three entries the
// valid indices are 0 to 2; others give E_FAIL and the callback does not run.
template <class Read>
HRESULT CChannelList::ReadEntry(LONG index, Read read) const {
    std::lock_guard<std::mutex> hold(m_lock);
    const bool bInRange = index >= 0 && static_cast<std::size_t>(index) < m_entries.size();
    if (!XT_ASSERT(bInRange)) return E_FAIL;
    read(m_entries[static_cast<std::size_t>(index)]);
    return S_OK;
}

// Goes from index to name to object. The name is copied under the lock and looked up in the
// collection after it, so a channel removed in between can make the lookup fail. On success the
// caller owns a reference and must release it.
HRESULT CChannelList::ChannelAt(LONG index, IUnknown** ppChannel) {
    if (!XT_CHECK(ppChannel, "ppChannel")) return E_POINTER;
    CComVariant vKey;
    HRESULT hRes = ReadEntry(index, [&](const Entry& entry) { vKey = CComVariant(entry.m_bsName); });
    if (FAILED(hRes)) return hRes;
    CComPtr<IChannelCollectionManagement> spChannels = Component();
    if (!XT_CHECK(spChannels, "m_spChannels")) return E_FAIL;
    CComPtr<IUnknown> spChannel;
    hRes = spChannels->Lookup(&vKey, &spChannel);
    if (!XT_CHECK(SUCCEEDED(hRes) && spChannel != nullptr, "(((HRESULT)(hRes)) >= 0) && spChannel != 0"))
        return FAILED(hRes) ? hRes : E_FAIL;
    *ppChannel = nullptr;
    // Asking for IUnknown yields the object's identity pointer, the only one COM allows to be
    // compared for sameness.
    hRes = spChannel->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(ppChannel));
    if (!XT_CHECK(SUCCEEDED(hRes), kSucceededText)) return hRes;
    if (!XT_CHECK(*ppChannel, "*ppChannel")) return E_FAIL;
    return S_OK;
}

// The name is a copy the caller must free. The previous value of *pbsName is overwritten without
// being freed.
HRESULT CChannelList::ChannelInfoAt(LONG index, BSTR* pbsName, CLSID* pClsid) {
    if (!XT_CHECK(pbsName, "pbsName")) return E_POINTER;
    if (!XT_CHECK(pClsid, "pClsid")) return E_POINTER;
    return ReadEntry(index, [&](const Entry& entry) {
        *pbsName = entry.m_bsName.Copy();
        *pClsid = entry.m_clsid;
    });
}

HRESULT CChannelList::InfoStringAt(LONG index, BSTR* pbsInfoString) {
    if (!XT_CHECK(pbsInfoString, "pbsInfoString")) return E_POINTER;
    return ReadEntry(index, [&](const Entry& entry) { *pbsInfoString = entry.m_bsInfoString.Copy(); });
}

HRESULT CChannelList::ProcChannelAt(LONG index, BSTR* pbsProcChannelName, DWORD* pdwProcChannelValue) {
    if (!XT_CHECK(pbsProcChannelName, "pbsProcChannelName")) return E_POINTER;
    if (!XT_CHECK(pdwProcChannelValue, "pdwProcChannelValue")) return E_POINTER;
    return ReadEntry(index, [&](const Entry& entry) {
        *pbsProcChannelName = entry.m_bsProcChannelName.Copy();
        *pdwProcChannelValue = entry.m_dwProcChannelValue;
    });
}

LONG CChannelList::IndexOf(LPCOLESTR name) const {
    std::lock_guard<std::mutex> hold(m_lock);
    return IndexOfLocked(name);
}

// The caller must hold m_lock. Names are compared under the user's locale with no flags, so case
// counts. The first match wins, and -1 means not found.
LONG CChannelList::IndexOfLocked(LPCOLESTR name) const {
    const CComBSTR bsName(name);
    for (std::size_t i = 0; i < m_entries.size(); ++i)
        if (VarBstrCmp(m_entries[i].m_bsName, bsName, LOCALE_USER_DEFAULT, 0) == VARCMP_EQ) return static_cast<LONG>(i);
    return -1;
}

HRESULT CChannelList::GetCount(DWORD* pdwCount) const {
    if (!XT_CHECK(pdwCount, "pdwCount")) return E_POINTER;
    std::lock_guard<std::mutex> hold(m_lock);
    *pdwCount = static_cast<DWORD>(m_entries.size());
    return S_OK;
}

// Works on a snapshot, so a slow stream does not block other threads. The layout is the count,
// then for each entry name, class, process channel name, value and info string; two entries make
// eleven items. ReadInto expects the same order, so both must change together. A failed write
// leaves a partial record in the stream and the flag false.
HRESULT CChannelList::Save(IStream* pStm, VARIANT_BOOL* pvbSuccess) {
    if (!XT_CHECK(pvbSuccess, "pvbSuccess")) return E_POINTER;
    *pvbSuccess = VARIANT_FALSE;
    if (!XT_CHECK(pStm, "pStm")) return E_POINTER;
    std::vector<Entry> entries;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        entries = m_entries;
    }
    HRESULT hRes = WriteVariantToStream(pStm, CComVariant(static_cast<int>(entries.size())));
    if (!XT_CHECK(SUCCEEDED(hRes), kSucceededText)) return hRes;
    for (const Entry& entry : entries) {
        CComBSTR bsClsid;
        hRes = xt::fdt::WriteStringBlock(pStm, entry.m_bsName);
        // Once a step fails the rest are skipped, so hRes still holds the first error at the check
        // below.
        if (SUCCEEDED(hRes)) hRes = UuidToBSTR(&entry.m_clsid, &bsClsid);
        if (SUCCEEDED(hRes)) hRes = xt::fdt::WriteStringBlock(pStm, bsClsid);
        if (SUCCEEDED(hRes)) hRes = xt::fdt::WriteStringBlock(pStm, entry.m_bsProcChannelName);
        if (SUCCEEDED(hRes)) hRes = WriteVariantToStream(pStm, CComVariant(entry.m_dwProcChannelValue, VT_UI4));
        if (SUCCEEDED(hRes)) hRes = xt::fdt::WriteStringBlock(pStm, entry.m_bsInfoString);
        if (!XT_CHECK(SUCCEEDED(hRes), kSucceededText)) return hRes;
    }
    *pvbSuccess = VARIANT_TRUE;
    return S_OK;
}

// Either the whole stored list replaces the current one or the current one stays untouched. The
// stream position has moved in both cases.
HRESULT CChannelList::Load(IStream* pStm, VARIANT_BOOL* pvbSuccess) {
    if (!XT_CHECK(pvbSuccess, "pvbSuccess")) return E_POINTER;
    *pvbSuccess = VARIANT_FALSE;
    if (!XT_CHECK(pStm, "pStm")) return E_POINTER;
    CChannelList staged;
    const HRESULT hRes = ReadInto(pStm, staged);
    if (FAILED(hRes)) return hRes;  // the staged channels go with `staged`
    TakeOver(staged);
    *pvbSuccess = VARIANT_TRUE;
    return S_OK;
}

// Empties the staged list under its lock and fills this one under its own. The two locks are not
// held together, so no locking order is needed. The allowed classes are not moved; this list keeps
// its own.
void CChannelList::TakeOver(CChannelList& staged) {
    std::vector<Entry> entries;
    CComPtr<IChannelCollectionManagement> spChannels;
    CComPtr<IStream> spStream;
    {
        std::lock_guard<std::mutex> hold(staged.m_lock);
        std::swap(entries, staged.m_entries);
        std::swap(spChannels, staged.m_spChannels);
        std::swap(spStream, staged.m_pChannelsStream);
    }
    Install(std::move(entries), std::move(spChannels), std::move(spStream));
}

// Fills only the staged list and leaves this one unchanged. The allowed classes are copied over
// because the test on each stored class is made against the staged list.
HRESULT CChannelList::ReadInto(IStream* pStm, CChannelList& staged) const {
    if (!XT_CHECK(pStm, "pStm")) return E_POINTER;
    std::vector<CLSID> classes;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        classes = m_channelClasses;
    }
    {
        std::lock_guard<std::mutex> hold(staged.m_lock);
        staged.m_channelClasses = std::move(classes);
    }
    HRESULT hRes = staged.Create();
    if (!XT_CHECK(SUCCEEDED(hRes), kSucceededText)) return hRes;
    CComVariant vCount;
    hRes = ReadVariantFromStream(pStm, &vCount);
    if (!XT_CHECK(SUCCEEDED(hRes), kSucceededText)) return hRes;
    // The count is converted in place, whatever numeric type was stored. Zero or a negative count
    // skips the loop and gives an empty list with S_OK.
    hRes = VariantChangeType(&vCount, &vCount, 0, VT_I4);
    if (!XT_CHECK(SUCCEEDED(hRes), kSucceededText)) return hRes;
    // Each entry is read from the stream before anything is made of it, so a count beyond what
    // the stream holds ends at the stream's end.
    for (LONG i = 0; i < vCount.lVal; ++i) {
        CComBSTR bsName, bsClsid, bsProcChannelName, bsInfoString;
        CComVariant vProcChannelValue;
        CLSID clsid{};
        DWORD dwProcChannelValue = 0;
        hRes = xt::fdt::ReadStringBlock(pStm, &bsName);
        if (SUCCEEDED(hRes)) hRes = xt::fdt::ReadStringBlock(pStm, &bsClsid);
        if (SUCCEEDED(hRes)) hRes = BSTRToUuid(bsClsid, &clsid);
        if (SUCCEEDED(hRes)) hRes = xt::fdt::ReadStringBlock(pStm, &bsProcChannelName);
        if (SUCCEEDED(hRes)) hRes = ReadVariantFromStream(pStm, &vProcChannelValue);
        if (SUCCEEDED(hRes)) hRes = ProcChannelValueOf(vProcChannelValue, &dwProcChannelValue);
        if (SUCCEEDED(hRes)) hRes = xt::fdt::ReadStringBlock(pStm, &bsInfoString);
        if (!XT_CHECK(SUCCEEDED(hRes), kSucceededText)) return hRes;
        // Stored data never chooses which code is loaded: only the DTM's own channel classes.
        if (!XT_CHECK(staged.IsChannelClass(clsid), "IsChannelClass(clsid)")) return REGDB_E_CLASSNOTREG;
        VARIANT_BOOL vbSuccess = VARIANT_FALSE;
        hRes = staged.Insert(bsName, clsid, bsProcChannelName, dwProcChannelValue, bsInfoString, &vbSuccess);
        if (!XT_CHECK(SUCCEEDED(hRes), kSucceededText)) return hRes;
        // A repeated name makes Insert answer S_FALSE, which passes the check above. The flag
        // turns it into a failure, so a stream naming a channel twice is refused as a whole.
        if (!XT_CHECK(vbSuccess != VARIANT_FALSE, "((VARIANT_BOOL)0) != vbSuccess")) return E_FAIL;
    }
    return S_OK;
}

// Gives out the collection's own pointer, without marshalling. A caller in another apartment needs
// GetChannelCollectionFromStream.
HRESULT CChannelList::GetChannelCollection(IUnknown** ppChannelCollection) {
    if (!XT_CHECK(ppChannelCollection, "ppChannelCollection")) return E_POINTER;
    CComPtr<IChannelCollectionManagement> spChannels = Component();
    if (!XT_CHECK(spChannels, "m_spChannels")) return E_UNEXPECTED;
    return spChannels->QueryInterface(IID_IChannelCollection, reinterpret_cast<void**>(ppChannelCollection));
}

HRESULT CChannelList::GetChannelCollectionFromStream(IUnknown** ppChannelCollection) {
    if (!XT_CHECK(ppChannelCollection, "ppChannelCollection")) return E_POINTER;
    // Declared outside the block so that the last QueryInterface and the release happen after the
    // lock.
    CComPtr<IUnknown> spUnk;
    {
        // Rewinding and reading the one stream is a unit: two threads must not interleave.
        std::lock_guard<std::mutex> hold(m_lock);
        if (!XT_CHECK(m_spChannels, "m_spChannels")) return E_UNEXPECTED;
        if (!XT_CHECK(m_pChannelsStream, "m_pChannelsStream")) return E_UNEXPECTED;
        m_pChannelsStream->Seek(LARGE_INTEGER{0}, STREAM_SEEK_SET, nullptr);
        const HRESULT hRes = CoUnmarshalInterface(m_pChannelsStream, IID_IUnknown, reinterpret_cast<void**>(&spUnk));
        if (!XT_CHECK(SUCCEEDED(hRes), "CoUnmarshalInterface(m_pChannelsStream, IID_IUnknown, (void**)&spUnk)"))
            return hRes;
    }
    if (!XT_CHECK(spUnk, "spUnk")) return E_UNEXPECTED;
    return spUnk->QueryInterface(IID_IChannelCollection, reinterpret_cast<void**>(ppChannelCollection));
}

// Returns a counted reference, so the collection survives a replacement by Install while a caller
// still works with it. It is null before Create and after ReleaseCollection.
CComPtr<IChannelCollectionManagement> CChannelList::Component() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_spChannels;
}
