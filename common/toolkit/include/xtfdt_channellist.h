// The channel list of a DTM's channel container: the channel objects live in the channel
// collection component (which the frame gets through IDtmChannel), and beside it the list keeps
// its own ordered table of entries, one per channel, which gives the channels their order and is
// what the DTM stores in its data set.
//
// Stream part (string blocks and the VARIANT stream form of xtfdt_stream_form.h, little-endian):
//   count            VARIANT VT_I4
//   per entry:  name                string block
//               class id            string block, 36 upper-case characters without braces
//               process-channel     string block (0 when null)
//               process value       VARIANT VT_UI4 (read from any numeric type: its low 32 bits)
//               info string         string block (0 when null)
// The channels' own data follow in the DTM's stream (written by the channel container).
//
// A stored list is outside input: it creates only channels of the classes the DTM's channel
// table names, and a list that fails to load part-way leaves the list as it was.
//
// Threads: the DTM's threads and the frame's use one list; a lock of its own guards the table
// and the component pointers, never held while another object is called (the component's
// marshalled form excepted: a memory stream, which calls nobody back).
#pragma once

#include <mutex>
#include <span>
#include <vector>

#include "platform/ccombstr.h"
#include "platform/channel_collection.h"
#include "platform/com_ptr.h"
#include "platform/stream.h"

// One record of a DTM class's channel table: a channel of a new data set.
struct ChannelTableRecord {
    LPCOLESTR pszName;
    CLSID clsid;
    LPCOLESTR pszProcChannelName;  // may be null
    DWORD dwProcChannelValue;
    LPCOLESTR pszInfoString;  // the channel's fdt:ChannelInformation fragment; may be null
};

class CChannelList {
public:
    CChannelList() = default;
    ~CChannelList();
    CChannelList(const CChannelList&) = delete;
    CChannelList& operator=(const CChannelList&) = delete;

    // The classes a stored list may create (the DTM class's channel table); none before this.
    void SetChannelClasses(std::span<const ChannelTableRecord> table);
    bool IsChannelClass(const CLSID& clsid) const;

    // A new collection component and its marshalled form. The table's entries named channels of
    // the component it replaces, so they go with it.
    HRESULT Create();
    // Creates a channel object by class id and adds it under its name; S_FALSE with
    // *pvbSuccess false, and nothing created, for a name already listed.
    HRESULT Insert(LPCOLESTR name, const CLSID& clsid, LPCOLESTR procChannelName, DWORD procChannelValue,
                   LPCOLESTR infoString, VARIANT_BOOL* pvbSuccess);
    HRESULT Insert(LPCOLESTR name, const CLSID& clsid, VARIANT_BOOL* pvbSuccess);
    // S_FALSE with *pvbSuccess false for a name not listed.
    HRESULT Remove(LPCOLESTR name, VARIANT_BOOL* pvbSuccess);
    // Empties the table; the component and its channels are not touched.
    void Clear();
    // Empties the table and lets go of the component (and with it the channels) and its
    // marshalled form.
    void ReleaseCollection();

    HRESULT ChannelAt(LONG index, IUnknown** ppChannel);
    HRESULT ChannelInfoAt(LONG index, BSTR* pbsName, CLSID* pClsid);
    HRESULT InfoStringAt(LONG index, BSTR* pbsInfoString);
    // The process-channel name (null stays null) and value of an entry.
    HRESULT ProcChannelAt(LONG index, BSTR* pbsProcChannelName, DWORD* pdwProcChannelValue);
    // The index of the entry of that name (letter case counts), or -1.
    LONG IndexOf(LPCOLESTR name) const;
    HRESULT GetCount(DWORD* pdwCount) const;

    // Reads a stored list into a new component; the list changes only when the whole part was
    // read and every channel created.
    HRESULT Load(IStream* pStm, VARIANT_BOOL* pvbSuccess);
    // Load in two steps, for a reader that has more to read before it takes the list over: reads
    // the stored list into `staged` (a new, empty list, which gets a component and channels of
    // its own and this list's channel classes) without touching this list ...
    HRESULT ReadInto(IStream* pStm, CChannelList& staged) const;
    // ... and puts the staged entries, component and channels in place of this list's; `staged`
    // is left empty.
    void TakeOver(CChannelList& staged);
    HRESULT Save(IStream* pStm, VARIANT_BOOL* pvbSuccess);

    // The component's collection interface, asked of the component directly / unmarshalled
    // from its marshalled form.
    HRESULT GetChannelCollection(IUnknown** ppChannelCollection);
    HRESULT GetChannelCollectionFromStream(IUnknown** ppChannelCollection);

private:
    struct Entry {
        CComBSTR m_bsName;
        CLSID m_clsid;
        CComBSTR m_bsProcChannelName;
        DWORD m_dwProcChannelValue;
        CComBSTR m_bsInfoString;
    };

    LONG IndexOfLocked(LPCOLESTR name) const;
    // Runs `read` on entry `index` under the lock; E_FAIL after an assertion when there is none.
    template <class Read>
    HRESULT ReadEntry(LONG index, Read read) const;
    CComPtr<IChannelCollectionManagement> Component() const;
    // Puts entries, a component (null: none) and its marshalled form in place; what they replace
    // is released outside the lock.
    void Install(std::vector<Entry> entries, CComPtr<IChannelCollectionManagement> spChannels,
                 CComPtr<IStream> spStream);

    mutable std::mutex m_lock;
    std::vector<Entry> m_entries;
    CComPtr<IChannelCollectionManagement> m_spChannels;
    CComPtr<IStream> m_pChannelsStream;
    std::vector<CLSID> m_channelClasses;
};
