// What the fixtures of the deliverables' DTMs share: a deliverable's three classes served
// in-process with its resources, its translation folder in the test's registry, a DTM's gateway
// channel as the frame hands it out, and the text of a BSTR.
#pragma once

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "platform/ccombstr.h"
#include "platform/ccomvariant.h"
#include "platform/channel_collection.h"
#include "platform/com_creation.h"
#include "platform/com_ptr.h"
#include "platform/handle.h"
#include "platform/registry.h"
#include "platform/resources.h"
#include "platform/sync.h"
#include "wait_bound.h"
#include "xtfdt_channelinterfaces.h"
#include "xtfdt_fdt.h"
#include "xtfdt_fdt_channel.h"
#include "xtfdt_fdt_dtm.h"
#include "xtfdt_module.h"

namespace xt::test {

inline std::u16string Text(BSTR text) { return text ? std::u16string(text, SysStringLen(text)) : std::u16string(); }
inline std::string Narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }

// The translation folder the registry names under a deliverable's key, as the installation
// writes it.
inline void SetTranslationFolder(const char* key, const std::string& folder) {
    HKEY hKey = nullptr;
    RegCreateKeyExA(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &hKey, nullptr);
    RegSetValueExA(hKey, "TranslationPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                   static_cast<DWORD>(folder.size() + 1));
    RegCloseKey(hKey);
}

// Serves a deliverable's DTM, channel and DTM-thread classes by class id, with the deliverable's
// resources, for the life of the object.
template <class Dtm, class Channel, class Thread>
class ServedDeliverable {
public:
    ServedDeliverable(REFCLSID dtm, REFCLSID channel, REFCLSID thread, const xt::ResourceTable* resources)
        : dtm_(xt::RegisterProcessClass(dtm, &xt::CreateModuleObject<Dtm>)),
          channel_(xt::RegisterProcessClass(channel, &xt::CreateModuleObject<Channel>)),
          thread_(xt::RegisterProcessClass(thread, &xt::CreateModuleObject<Thread>)) {
        xt::AttachResources(xt::ThisModule(), resources);
        xt::AddResourceInstance(xt::ThisModule());
    }
    ~ServedDeliverable() {
        xt::RemoveResourceInstance(xt::ThisModule());
        xt::AttachResources(xt::ThisModule(), nullptr);
        xt::RevokeProcessClass(dtm_);
        xt::RevokeProcessClass(channel_);
        xt::RevokeProcessClass(thread_);
    }
    ServedDeliverable(const ServedDeliverable&) = delete;
    ServedDeliverable& operator=(const ServedDeliverable&) = delete;

private:
    DWORD dtm_, channel_, thread_;
};

// The DTM's first channel, as the frame hands it to a child's connection object.
inline CComPtr<IFdtCommunication> FirstChannel(IDtmChannel* dtm) {
    CComPtr<IFdtCommunication> channel;
    CComPtr<IUnknown> channels;
    EXPECT_EQ(S_OK, dtm->GetChannels(&channels));
    CComPtr<IChannelCollection> collection;
    if (channels) channels->QueryInterface(IID_IChannelCollection, reinterpret_cast<void**>(&collection));
    if (!collection) {
        ADD_FAILURE() << "the DTM's channels are no channel collection";
        return channel;
    }
    CComVariant first(1);
    CComPtr<IUnknown> item;
    EXPECT_EQ(S_OK, collection->Item(&first, &item));
    if (item) item->QueryInterface(IID_IFdtCommunication, reinterpret_cast<void**>(&channel));
    return channel;
}

// The connections a channel holds open, as its channel state tells them; a channel without
// channel state fails the test and counts as many.
inline ULONG OpenConnectionCount(IFdtCommunication* channel) {
    CComPtr<IxtFdtBaseChannel> base;
    if (channel) channel->QueryInterface(IID_IxtFdtBaseChannel, reinterpret_cast<void**>(&base));
    if (!base) {
        ADD_FAILURE() << "no channel state";
        return std::numeric_limits<ULONG>::max();
    }
    CComVariant state;
    base->GetChannelState(&state);
    return state.ulVal;
}

// Has the channel abort every connection as its DTM does before going offline (channel message
// 9989 with an event) and waits for the event, which the channel sets once none is left: true when
// it came. Nothing takes the DTM offline here: it stays as it was, its channel's connections
// aborted, for as long as the test likes.
inline bool AbortEveryConnection(IFdtCommunication* channel) {
    CComPtr<IxtFdtBaseChannel> base;
    if (channel) channel->QueryInterface(IID_IxtFdtBaseChannel, reinterpret_cast<void**>(&base));
    if (!base) return false;
    const HANDLE aborted = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    const bool told = base->PostChannelMessage(CComVariant(XTFDT_MSG_ABORT_CONNECTIONS, VT_UI4),
                                               CComVariant(xt::HandleId(aborted), VT_UI4)) == S_OK &&
                      WaitForSingleObject(aborted, kWaitBoundMs) == WAIT_OBJECT_0;
    CloseHandle(aborted);
    return told;
}

}  // namespace xt::test
