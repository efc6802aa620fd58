// The channel collection component (channel_collection.h): an ordered list of named channels.

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/channel_collection.h"
#include "platform/com_object.h"
#include "platform/com_ptr.h"
#include "platform/variant_convert.h"

namespace {

// One entry of the list. It holds a reference on its channel for as long as it exists.
struct HeldChannel {
    std::u16string name;
    CComPtr<IDispatch> channel;
};

// The name a key holds, or false for a key that is not a text.
bool KeyName(const VARIANT* key, std::u16string& name) {
    // Only a plain BSTR will do: a number is refused, and so is a BSTR passed by reference.
    if (!key || key->vt != VT_BSTR) return false;
    // A null BSTR is the empty name. The length comes from the BSTR, so embedded zeros belong to
    // the name.
    name.assign(key->bstrVal ? key->bstrVal : u"", SysStringLen(key->bstrVal));
    return true;
}

// The query adds the reference that the caller must release. It runs the channel's own code, so
// callers drop lock_ first: the mutex is not recursive, and a channel calling back into the
// collection would deadlock.
HRESULT HandOut(const CComPtr<IDispatch>& channel, IUnknown** out) {
    return channel->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(out));
}

// Keeps the channels in the order they were added, which is the order Item counts in. Names are
// unique, and lock_ guards each access to the list.
class ChannelCollection
    : public xt::ComClass<xt::Dual<IChannelCollectionManagement>, xt::Dual<IChannelCollection>> {
public:
    HRESULT Lookup(VARIANT* pvKey, IUnknown** ppChannel) override {
        if (!ppChannel) return E_POINTER;
        *ppChannel = nullptr;
        std::u16string name;
        if (!KeyName(pvKey, name)) return E_INVALIDARG;
        // This reference keeps the channel alive after the lock is dropped, even if another thread
        // removes it from the list meanwhile.
        CComPtr<IDispatch> channel;
        {
            std::lock_guard hold(lock_);
            const auto it = Find(name);
            if (it == channels_.end()) return E_INVALIDARG;
            channel = it->channel;
        }
        return HandOut(channel, ppChannel);
    }

    // Positions start at 1: with three channels, 1 to 3 reach the indexes 0 to 2, and 0 or 4 is
    // refused.
    HRESULT Item(VARIANT* pvIndex, IUnknown** ppChannel) override {
        if (!ppChannel) return E_POINTER;
        *ppChannel = nullptr;
        if (!pvIndex) return E_INVALIDARG;
        VARIANT position;
        VariantInit(&position);
        // Whatever converts to a 32-bit integer is taken, so the text "2" means the second
        // channel. The result is a plain number and needs no VariantClear.
        if (FAILED(VariantChangeType(&position, pvIndex, 0, VT_I4))) return E_INVALIDARG;
        CComPtr<IDispatch> channel;
        {
            std::lock_guard hold(lock_);
            // Testing for values below 1 first matters, as a negative position would turn into a
            // huge one in the unsigned cast.
            if (position.lVal < 1 || static_cast<std::size_t>(position.lVal) > channels_.size()) return E_INVALIDARG;
            channel = channels_[static_cast<std::size_t>(position.lVal) - 1].channel;
        }
        return HandOut(channel, ppChannel);
    }

    HRESULT get_Count(LONG* plCount) override {
        if (!plCount) return E_POINTER;
        std::lock_guard hold(lock_);
        *plCount = static_cast<LONG>(channels_.size());
        return S_OK;
    }

    HRESULT get__NewEnum(IUnknown** ppEnum) override {
        if (ppEnum) *ppEnum = nullptr;
        return E_NOTIMPL;
    }

    HRESULT Clear() override {
        // Declared outside the locked block so that it outlives the lock. The swap itself releases
        // nothing.
        std::vector<HeldChannel> dropped;
        {
            std::lock_guard hold(lock_);
            dropped.swap(channels_);
        }
        return S_OK;  // the channels are released here, outside the lock
    }

    HRESULT Add(IDispatch* pChannel, VARIANT* pvKey) override {
        if (!pChannel) return E_POINTER;
        std::u16string name;
        if (!KeyName(pvKey, name)) return E_INVALIDARG;
        // One lock spans the search and the insertion, so two threads cannot both add the same
        // name. A duplicate is refused and the channel already held stays.
        std::lock_guard hold(lock_);
        if (Find(name) != channels_.end()) return E_INVALIDARG;
        channels_.push_back({std::move(name), CComPtr<IDispatch>(pChannel)});
        return S_OK;
    }

    HRESULT Remove(VARIANT* pvKey) override {
        std::u16string name;
        if (!KeyName(pvKey, name)) return E_INVALIDARG;
        CComPtr<IDispatch> dropped;
        {
            std::lock_guard hold(lock_);
            const auto it = Find(name);
            if (it == channels_.end()) return E_INVALIDARG;
            // Moved out first, so that erasing the entry does not release the channel under the
            // lock.
            dropped = std::move(it->channel);
            channels_.erase(it);
        }
        return S_OK;  // released here, outside the lock
    }

private:
    // Compares code units exactly, so case matters. Call it with lock_ held, and use the iterator
    // only while the lock lasts.
    std::vector<HeldChannel>::iterator Find(const std::u16string& name) {
        for (auto it = channels_.begin(); it != channels_.end(); ++it)
            if (it->name == name) return it;
        return channels_.end();
    }

    std::mutex lock_;
    std::vector<HeldChannel> channels_;
};

}  // namespace

HRESULT xt::CreateChannelCollection(IUnknown* outer, REFIID riid, void** object) {
    // The collection cannot be aggregated; the out pointer is cleared before the refusal.
    if (outer) {
        if (object) *object = nullptr;
        return CLASS_E_NOAGGREGATION;
    }
    return xt::ComObject<ChannelCollection>::CreateInstance(nullptr, riid, object);
}
