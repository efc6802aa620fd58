// The FDT interfaces of the frame that the toolkit calls most: topology, container and the
// DTM events. Each FDT interface is declared once: the frame's further ones in
// xtfdt_fdt_frame.h, a DTM's in xtfdt_fdt_dtm.h, a channel's in xtfdt_fdt_channel.h.
// Interfaces whose IID the FDT standard publishes carry that IID; their method slots hold the
// methods this system calls, in the order given here (all calls stay in-process and go through
// the vtable).
#pragma once

#include "platform/dispatch.h"

// The frame's view of the project topology: hands out the DTM object of a system tag for the
// length of one operation and takes it back.
struct IFdtTopology : IDispatch {
    static constexpr IID iid = MakeGuid("036D147A-387B-11D4-86E1-00E0987270B9");
    // The FDT topology document of the child nodes below a DTM's channel.
    virtual HRESULT GetChildNodes(BSTR systemTag, BSTR channelPath, BSTR* nodes) = 0;
    // The DTM object of a system tag, with a reference for the caller; null when there is none.
    virtual HRESULT GetDtmForSystemTag(BSTR systemTag, IUnknown** dtm) = 0;
    // Gives back a DTM handed out by GetDtmForSystemTag; *released tells whether the frame took it.
    virtual HRESULT ReleaseDtmForSystemTag(BSTR systemTag, VARIANT_BOOL* released) = 0;

protected:
    ~IFdtTopology() = default;
};
inline constexpr const IID& IID_IFdtTopology = IFdtTopology::iid;

// The frame container: schema folder, data-set lock and save requests of the frame's project.
// The FDT standard's IID of this interface is not one the system relies on; this id is ours and
// defined here only.
struct IFdtContainer : IDispatch {
    static constexpr IID iid = MakeGuid("6B1E9C42-7F35-4E0B-9A61-2C8D4F7E1A53");
    // The folder the frame keeps its FDT schemas in.
    virtual HRESULT GetXmlSchemaPath(BSTR* path) = 0;
    // Asks the frame for the lock on the DTM's data set; *granted tells whether it was given.
    virtual HRESULT LockDataSet(BSTR systemTag, VARIANT_BOOL* granted) = 0;
    // Asks the frame to store the DTM's data set; *accepted tells whether it will.
    virtual HRESULT SaveRequest(BSTR systemTag, VARIANT_BOOL* accepted) = 0;
    // Gives the data-set lock back; *released tells whether the frame took it.
    virtual HRESULT UnlockDataSet(BSTR systemTag, VARIANT_BOOL* released) = 0;

protected:
    ~IFdtContainer() = default;
};
inline constexpr const IID& IID_IFdtContainer = IFdtContainer::iid;

// The frame's notifications from a DTM. All fifteen slots are declared because callers reach
// them by position: the scan response is the fifteenth; the frame-event thread's event 13 lands
// on the notification just before OnOnlineStateChanged (system tag only) and event 19 on the one
// just after OnChannelFunctionChanged (system tag and a text).
struct IDtmEvents : IDispatch {
    static constexpr IID iid = MakeGuid("F15BA42E-BBF1-42ED-8009-7F664A002CFB");
    virtual HRESULT OnApplicationClosed(BSTR invokeId) = 0;
    virtual HRESULT OnChannelFunctionChanged(BSTR systemTag, BSTR channelPath) = 0;
    virtual HRESULT OnNavigation(BSTR systemTag, BSTR navigation) = 0;
    virtual HRESULT OnDownloadFinished(BSTR invokeId, VARIANT_BOOL success) = 0;
    virtual HRESULT OnErrorMessage(BSTR systemTag, BSTR errorMessage) = 0;
    virtual HRESULT OnFunctionChanged(BSTR systemTag) = 0;
    virtual HRESULT OnInvokedFunctionFinished(BSTR invokeId, VARIANT_BOOL success) = 0;
    // The DTM asks the frame to print its data set.
    virtual HRESULT OnPrint(BSTR systemTag) = 0;
    virtual HRESULT OnOnlineStateChanged(BSTR systemTag, VARIANT_BOOL online) = 0;
    virtual HRESULT OnParameterChanged(BSTR systemTag, BSTR parameters) = 0;
    virtual HRESULT OnPreparedToRelease(BSTR systemTag) = 0;
    virtual HRESULT OnPreparedToReleaseCommunication(BSTR systemTag) = 0;
    virtual HRESULT OnProgress(BSTR systemTag, BSTR title, SHORT percent, VARIANT_BOOL show) = 0;
    virtual HRESULT OnUploadFinished(BSTR invokeId, VARIANT_BOOL success) = 0;
    virtual HRESULT OnScanResponse(BSTR invokeId, BSTR response) = 0;

protected:
    ~IDtmEvents() = default;
};
inline constexpr const IID& IID_IDtmEvents = IDtmEvents::iid;

// The FDT 1.2.1 frame's further notifications; the first tells the DTM's state transitions.
struct IDtmEvents2 : IDispatch {
    static constexpr IID iid = MakeGuid("494FFD2B-6E58-4E42-80DB-85EBDF6E2CF5");
    virtual HRESULT OnStateChanged(BSTR systemTag, BSTR stateTransition) = 0;

protected:
    ~IDtmEvents2() = default;
};
inline constexpr const IID& IID_IDtmEvents2 = IDtmEvents2::iid;

// The DTM's translation: texts of its translation document in the selected language.
struct IxtFdtTranslation : IDispatch {
    static constexpr IID iid = MakeGuid("7A2E43D0-9033-11D7-9094-00105AD83182");
    // S_OK with *translated true and the text (the caller's) when the path's element has a text
    // in the selected language; S_FALSE when not; E_FAIL without a document.
    virtual HRESULT TranslateString(BSTR path, BSTR* text, VARIANT_BOOL* translated) = 0;
    virtual HRESULT GetSupportedLanguageCount(LONG* count) = 0;
    virtual HRESULT GetSupportedLanguageByIndex(LONG index, DWORD* lcid) = 0;
    virtual HRESULT SelectLanguage(DWORD lcid, VARIANT_BOOL* success) = 0;
    virtual HRESULT SetLanguageDocument(BSTR xml, VARIANT_BOOL* success) = 0;
    virtual HRESULT ValidatePath(BSTR path, VARIANT_BOOL* valid) = 0;

protected:
    ~IxtFdtTranslation() = default;
};
inline constexpr const IID& IID_IxtFdtTranslation = IxtFdtTranslation::iid;

// A communication client's callback: the channel answers the client's connect, disconnect and
// transaction requests through it and tells it of an abort of its connection.
struct IFdtCommunicationEvents : IDispatch {
    static constexpr IID iid = MakeGuid("036D1485-387B-11D4-86E1-00E0987270B9");
    virtual HRESULT OnAbort(BSTR communicationReference) = 0;
    virtual HRESULT OnConnectResponse(BSTR invokeId, BSTR response) = 0;
    virtual HRESULT OnDisconnectResponse(BSTR invokeId, BSTR response) = 0;
    virtual HRESULT OnTransactionResponse(BSTR invokeId, BSTR response) = 0;

protected:
    ~IFdtCommunicationEvents() = default;
};
inline constexpr const IID& IID_IFdtCommunicationEvents = IFdtCommunicationEvents::iid;

// The FDT 1.2.1 client's connect answer, which also carries the parent's FDT version document.
struct IFdtCommunicationEvents2 : IDispatch {
    static constexpr IID iid = MakeGuid("7A0AEF6A-A9E7-4673-8F45-01B8AC28F55D");
    virtual HRESULT OnConnectResponse2(BSTR invokeId, BSTR parentVersion, BSTR response) = 0;

protected:
    ~IFdtCommunicationEvents2() = default;
};
inline constexpr const IID& IID_IFdtCommunicationEvents2 = IFdtCommunicationEvents2::iid;
