// The channel collection component: holds a DTM's channel objects under their names, in the
// order they were added, and hands them out by name or by position. On the original platform it
// is a component of its own; here the platform serves it in-process (com_creation.h), like the
// other classes it stands in for. Both interfaces are dual; the slots the toolkit does not call
// keep their places.
//
// Free-threaded: the DTM's threads and the frame's reach one collection at once, so one lock
// guards the channels. It is never held while a channel is released: a channel's last release
// may run code that calls back in.
#pragma once

#include "platform/dispatch.h"
#include "platform/variant.h"

inline constexpr CLSID CLSID_ChannelCollection = MakeGuid("A19BD674-58D5-4F76-A399-2A94BC5F2D23");

struct IChannelCollectionManagement : IDispatch {
    static constexpr IID iid = MakeGuid("97A37160-0F4F-11D6-8F3E-00105AD83182");
    // The channel held under a VT_BSTR name; E_INVALIDARG for another key type or a name not held.
    virtual HRESULT Lookup(VARIANT* pvKey, IUnknown** ppChannel) = 0;
    // Not called by the toolkit.
    virtual HRESULT get_Count(LONG* plCount) = 0;
    virtual HRESULT get__NewEnum(IUnknown** ppEnum) = 0;
    virtual HRESULT Clear() = 0;
    // Keeps a reference to the channel (the toolkit hands over its IFdtChannel; the component
    // holds any dispatch object) under a VT_BSTR name that no other channel holds.
    virtual HRESULT Add(IDispatch* pChannel, VARIANT* pvKey) = 0;
    // Lets go of the channel held under a VT_BSTR name.
    virtual HRESULT Remove(VARIANT* pvKey) = 0;

protected:
    ~IChannelCollectionManagement() = default;
};
inline constexpr const IID& IID_IChannelCollectionManagement = IChannelCollectionManagement::iid;

// What IDtmChannel::GetChannels hands out.
struct IChannelCollection : IDispatch {
    static constexpr IID iid = MakeGuid("E4F31A10-45BF-11D4-BBB3-0060080993FF");
    // The channel at a position from 1 to the count (any integer VARIANT); E_INVALIDARG outside.
    virtual HRESULT Item(VARIANT* pvIndex, IUnknown** ppChannel) = 0;
    virtual HRESULT get_Count(LONG* plCount) = 0;

protected:
    ~IChannelCollection() = default;
};
inline constexpr const IID& IID_IChannelCollection = IChannelCollection::iid;

namespace xt {
// Creates the platform's channel collection (the process-local class behind
// CLSID_ChannelCollection); it cannot be aggregated.
XT_EXPORT HRESULT CreateChannelCollection(IUnknown* outer, REFIID riid, void** object);
}  // namespace xt
