// The toolkit's interfaces between a DTM and its channels: the DTM's channel container (dual,
// called inside the DTM and by its channels), the channel base every channel offers its DTM, the
// channel collection component that holds the channel objects (served by the platform, declared
// with it), the toolkit channel messages with the block that carries one to a channel's request
// thread, and the states of a channel's communication.
#pragma once

#include "platform/channel_collection.h"
#include "platform/dispatch.h"
#include "platform/variant.h"
#include "xtfdt_fdt_channel.h"

// Toolkit channel messages (ChannelMessage / PostChannelMessage; the id travels as a VARIANT that
// the channel converts to VT_UI4). They share one number space with the messages to user
// interfaces; XTFDT_MSG_SET_LANGUAGE (9984) is declared with the DTM's interfaces.
inline constexpr DWORD XTFDT_MSG_ASYNC_SCAN = 13;               // {invoke id, scan request}
inline constexpr DWORD XTFDT_MSG_SET_CHANNEL_INDEX = 15;        // the channel's index, counting from 0
inline constexpr DWORD XTFDT_MSG_COMMUNICATION_ENABLED = 9986;  // none: the channel sets its DTM online
inline constexpr DWORD XTFDT_MSG_GET_DTM = 9987;                // VT_BYREF|VT_UNKNOWN
inline constexpr DWORD XTFDT_MSG_ABORT_CONNECTIONS = 9989;      // VT_UI4 event set once no connection is left
inline constexpr DWORD XTFDT_MSG_REMOVE_CONNECTION = 9990;      // BSTR communication reference
inline constexpr DWORD XTFDT_MSG_INIT_CHILD_TAGS = 9991;        // none
inline constexpr DWORD XTFDT_MSG_FRAME_VERSION = 10006;         // VT_I4, 1 for an FDT 1.2.1 frame

// The state of a channel's communication, kept by the channel base in m_eChannelState; the
// request handler moves it through starting, running and stopped, the channel's abort of all its
// connections through aborting and aborted.
enum EChannelState : LONG {
    chsSTOPPED = 0,
    chsSTARTING = 1,
    chsRUNNING = 2,
    chsABORTING = 3,
    chsABORTED = 4,
};

// A toolkit channel message on its way to the channel's request thread (PostChannelMessage). Its
// sender makes it with new and hands it to the channel's request handler with
// SendMessage(WM_XTFDT_MSG, 0, block) (deleting it itself when that fails); the handler's main
// thread passes it to the channel's ChannelMessage and deletes it.
struct SChannelMessage {
    SChannelMessage(DWORD id, const VARIANT& data) : dwMessageId(id) {
        VariantInit(&vData);
        hrCopy = VariantCopy(&vData, &data);
    }
    ~SChannelMessage() { VariantClear(&vData); }
    SChannelMessage(const SChannelMessage&) = delete;
    SChannelMessage& operator=(const SChannelMessage&) = delete;

    DWORD dwMessageId;
    VARIANT vData;
    HRESULT hrCopy;  // the copy's status: a block whose copy failed is not worth sending
};

// The DTM's channels as the DTM itself and its jobs use them.
struct IxtFdtChannelContainer4 : IDispatch {
    static constexpr IID iid = MakeGuid("9E107180-DA71-4C93-B1BC-4691B0A31DB5");
    // Ends every channel's communication.
    virtual HRESULT DisableCommunication(VARIANT_BOOL* pvbSuccess) = 0;
    virtual HRESULT CreateChannels(VARIANT_BOOL* pvbSuccess) = 0;
    virtual HRESULT EnableCommunication() = 0;
    virtual HRESULT ReleaseChannels(VARIANT_BOOL* pvbSuccess) = 0;
    // Passes a toolkit message to every channel.
    virtual HRESULT Broadcast(VARIANT vMessageId, VARIANT vData) = 0;
    // One channel by its name (VT_BSTR).
    virtual HRESULT GetChannel(VARIANT* pvChannel, IUnknown** ppUnk) = 0;
    virtual HRESULT InitNewChannelContainer(VARIANT_BOOL* pvbSuccess) = 0;
    // pStm must answer IStream.
    virtual HRESULT LoadChannelContainer(IUnknown* pStm, VARIANT_BOOL* pvbSuccess) = 0;
    virtual HRESULT SaveChannelContainer(IUnknown* pStm, VARIANT_BOOL* pvbSuccess) = 0;
    // The fdt:ChannelReferences of the DTM's parameter document.
    virtual HRESULT PrepareXmlChannelRefs(BSTR* pbsResult) = 0;

protected:
    ~IxtFdtChannelContainer4() = default;
};
inline constexpr const IID& IID_IxtFdtChannelContainer4 = IxtFdtChannelContainer4::iid;

// For DTMs whose channels change at run time.
struct IxtFdtChannelManagement : IDispatch {
    static constexpr IID iid = MakeGuid("5BB187F9-E852-452E-B82D-2A98B6549F78");
    // bsClsid: the channel class's id without braces.
    virtual HRESULT InsertChannel(BSTR bsName, BSTR bsClsid, VARIANT_BOOL* pvbSuccess) = 0;
    virtual HRESULT RemoveChannel(BSTR bsName, VARIANT_BOOL* pvbSuccess) = 0;
    // The status word as VT_UI4 (CHST_EXISTS 0x1, CHST_HASCHILDREN 0x2).
    virtual HRESULT GetChannelStatus(BSTR bsName, VARIANT* pvChannelStatus) = 0;
    virtual HRESULT GetChannelCount(VARIANT* pvChannels) = 0;

protected:
    ~IxtFdtChannelManagement() = default;
};
inline constexpr const IID& IID_IxtFdtChannelManagement = IxtFdtChannelManagement::iid;

// The channel collection XML, and whether the channels changed since the data set was stored.
struct IxtFdtChannelPersist : IDispatch {
    static constexpr IID iid = MakeGuid("B2A9882F-93AD-4392-8C2F-29D08B1AB5CB");
    virtual HRESULT PutChannelsToXml(BSTR* pbsChannelXml) = 0;
    virtual HRESULT GetChannelsFromXml(BSTR bsXml) = 0;
    virtual HRESULT SetChannelsTransient(VARIANT_BOOL vbTransient) = 0;

protected:
    ~IxtFdtChannelPersist() = default;
};
inline constexpr const IID& IID_IxtFdtChannelPersist = IxtFdtChannelPersist::iid;

// What every toolkit channel offers its DTM.
struct IxtFdtBaseChannel : IDispatch {
    static constexpr IID iid = MakeGuid("5BB187F2-E852-452E-B82D-2A98B6549F78");
    // The number of open connections as VT_UI4.
    virtual HRESULT GetChannelState(VARIANT* pvState) = 0;
    virtual HRESULT SetDtm(IUnknown* pDtm) = 0;
    virtual HRESULT SetContainer(IUnknown* pContainer) = 0;
    virtual HRESULT SetChannelId(BSTR bsId) = 0;
    virtual HRESULT EndCommunication(VARIANT_BOOL* pvbSuccess) = 0;
    virtual HRESULT EnableCommunication() = 0;
    // Handles a toolkit message at once on the calling thread.
    virtual HRESULT ChannelMessage(VARIANT vMessageId, VARIANT vData) = 0;
    // Queues a toolkit message for the channel's own request thread.
    virtual HRESULT PostChannelMessage(VARIANT vMessageId, VARIANT vData) = 0;
    // The text of a string resource of the channel's library (ids 1 to 0xFFFF). Callers outside
    // the library can hand over numbers only, so nothing else is read as a text.
    virtual HRESULT GetString(DWORD dwID, BSTR* pbsString) = 0;

protected:
    ~IxtFdtBaseChannel() = default;
};
inline constexpr const IID& IID_IxtFdtBaseChannel = IxtFdtBaseChannel::iid;

// Optional, offered by no class of this system: a DTM's channels grouped in modules.
struct ChannelModulesInterface : IDispatch {
    static constexpr IID iid = MakeGuid("35EEB492-A12D-458E-9821-E4FAC87CD347");
    virtual HRESULT PrepareXmlChannelModuleRefs(BSTR* pbsChannelRefs, BSTR* pbsModuleRefs) = 0;

protected:
    ~ChannelModulesInterface() = default;
};
inline constexpr const IID& IID_ChannelModulesInterface = ChannelModulesInterface::iid;

// Optional, offered by no class of this system: a channel bound to a process channel.
struct ProcessChannelInterface : IDispatch {
    static constexpr IID iid = MakeGuid("5BB187A8-E852-452E-B82D-2A98B6549F78");
    // The channel list entry's process-channel name and value (VT_UI4).
    virtual HRESULT SetProcessChannel(BSTR bsName, VARIANT vValue) = 0;
    // A negative index: the channel belongs to no module.
    virtual HRESULT GetModuleIndex(LONG* plIndex) = 0;

protected:
    ~ProcessChannelInterface() = default;
};
inline constexpr const IID& IID_ProcessChannelInterface = ProcessChannelInterface::iid;
