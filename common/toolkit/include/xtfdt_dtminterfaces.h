// The toolkit's own interfaces between a DTM object, its DTM thread and its channels and user
// interfaces, with the numbers they exchange: DTM states, thread events, private DTM messages.
#pragma once

#include "platform/dispatch.h"
#include "platform/message.h"
#include "platform/variant.h"

// The FDT state of a DTM; the numbers are fixed.
enum EDtmState : LONG {
    dsNOTHING = 0,
    dsUP = 1,
    dsDESTROYED = 2,
    dsZOMBIE = 3,
    dsNEWCREATED = 4,
    dsEXISTINGCREATED = 5,
    dsNEWENABLED = 6,
    dsRUNNING = 7,
    dsCONFIGURED = 8,
    dsCOMMUNICATIONSET = 9,
    dsGOINGONLINE = 10,
    dsGOINGOFFLINE = 11,
    dsONLINE = 12,
};

// FDT version of the hosting frame.
inline constexpr LONG vsFDT_1_2 = 0;
inline constexpr LONG vsFDT_1_2_1 = 1;

// Thread events: what the DTM hands its DTM thread (data and state gates in xtfdt_dtmthreadimpl.h).
inline constexpr DWORD ETM_SET_DTM = 1;
inline constexpr DWORD ETM_SET_FRAME = 2;
inline constexpr DWORD ETM_UPLOAD = 3;
inline constexpr DWORD ETM_DOWNLOAD = 4;
inline constexpr DWORD ETM_CANCELUPDOWNLOAD = 5;
inline constexpr DWORD ETM_PARAMUPDATE_ADD = 6;
inline constexpr DWORD ETM_PARAMUPDATE_REMOVE = 7;
inline constexpr DWORD ETM_PARAMUPDATE_CHANGE = 8;
inline constexpr DWORD ETM_PARAMUPDATE_DONE = 9;
inline constexpr DWORD ETM_GO_ONLINE = 10;
inline constexpr DWORD ETM_GO_OFFLINE = 11;
inline constexpr DWORD ETM_FRAMEEVENT_ONFUNCTIONCHANGED = 12;
inline constexpr DWORD ETM_FRAMEEVENT_ONPRINT = 13;  // the notification before OnOnlineStateChanged
inline constexpr DWORD ETM_FRAMEEVENT_ONPREPAREDTORELEASE = 14;
inline constexpr DWORD ETM_FRAMEEVENT_ONPREPAREDTORELEASECOMMUNICATION = 15;
inline constexpr DWORD ETM_FRAMEEVENT_ONPARAMETERCHANGED = 16;
inline constexpr DWORD ETM_FRAMEEVENT_ONERRORMESSAGE = 17;
inline constexpr DWORD ETM_FRAMEEVENT_CHANNEL = 18;
inline constexpr DWORD ETM_FRAMEEVENT_ONNAVIGATION = 19;  // the notification after OnChannelFunctionChanged
inline constexpr DWORD ETM_FRAMEEVENT_ONONLINESTATECHANGED = 21;
inline constexpr DWORD ETM_FRAMEEVENT_ONAPPLICATIONCLOSED = 22;
inline constexpr DWORD ETM_DEVDATA_LIST = 24;
inline constexpr DWORD ETM_DEVDATA_READ = 25;
inline constexpr DWORD ETM_DEVDATA_WRITE = 26;
inline constexpr DWORD ETM_DEVDATA_CANCEL = 27;
inline constexpr DWORD ETM_STATEREACHED_RUNNING = 28;
inline constexpr DWORD ETM_STATEREACHED_CONFIGURED = 29;
inline constexpr DWORD ETM_STATEREACHED_COMMUNICATIONSET = 30;
inline constexpr DWORD ETM_STATEREACHED_ONLINE = 31;
inline constexpr DWORD ETM_STATEREACHED_DESTROYED = 32;
inline constexpr DWORD ETM_FRAMEEVENT_ONSTATECHANGED = 33;
inline constexpr DWORD ETM_LAST = 33;

// Private DTM messages (IxtFdtDtmEvents::DtmMessage) the DTM core sends itself.
inline constexpr DWORD DTMEVENT_PARAMUPDATE_DONE = 9;  // the parameter handler: a device answer came
inline constexpr DWORD DTMEVENT_SET_CANCEL = 48;
inline constexpr DWORD DTMEVENT_UPLOAD_DATASET = 51;  // the parameter handler: upload the data set now
inline constexpr DWORD DTMEVENT_STATEREACHED_RUNNING = 64;
inline constexpr DWORD DTMEVENT_STATEREACHED_CONFIGURED = 65;
inline constexpr DWORD DTMEVENT_STATEREACHED_COMMUNICATIONSET = 66;
inline constexpr DWORD DTMEVENT_STATEREACHED_ONLINE = 67;
inline constexpr DWORD DTMEVENT_STATEREACHED_DESTROYED = 68;
// A state-reached thread event comes back to the DTM as the message this far above it.
inline constexpr DWORD kStateReachedMessageOffset = 36;

// Toolkit messages broadcast to channels and user interfaces.
inline constexpr DWORD XTFDT_MSG_SET_LANGUAGE = 9984;

// The thread message that carries a job to the DTM thread and a notification to the
// frame-event thread; lParam is a CoTaskMem XtFdtMessageBlock.
inline constexpr UINT WM_XTFDT_MSG = WM_USER + 105;
struct XtFdtMessageBlock {
    DWORD dwMessageId;
    VARIANT vData;
};

// The primary interface of every DTM object.
struct IxtFdtBaseDTM : IDispatch {
    static constexpr IID iid = MakeGuid("5BB187F0-E852-452E-B82D-2A98B6549F78");
    virtual HRESULT SetDTMState(EDtmState eNewState) = 0;
    virtual HRESULT GetDTMState(EDtmState* pState) = 0;
    virtual HRESULT Broadcast(VARIANT vMessageId, VARIANT vMessageData) = 0;
    virtual HRESULT GetCurLanguageId(LONG* pLanguageId) = 0;
    virtual HRESULT GetSystemTag(BSTR* pbsSystemTag) = 0;
    // A device answer for the parameter handler.
    virtual HRESULT OnDevParResponse(VARIANT_BOOL bSuccess, DWORD dwParID, VARIANT vValue, BSTR bsError) = 0;

protected:
    ~IxtFdtBaseDTM() = default;
};
inline constexpr const IID& IID_IxtFdtBaseDTM = IxtFdtBaseDTM::iid;

// Private messages to a DTM from its DTM thread, channels and user interfaces.
struct IxtFdtDtmEvents : IDispatch {
    static constexpr IID iid = MakeGuid("99A15750-EED8-4B97-B8CE-AC4E2DD0CF3B");
    virtual HRESULT DtmMessage(VARIANT vMessageId, VARIANT vData) = 0;

protected:
    ~IxtFdtDtmEvents() = default;
};
inline constexpr const IID& IID_IxtFdtDtmEvents = IxtFdtDtmEvents::iid;

// The DTM thread object: takes thread events and runs the DTM thread's loop.
struct IxtFdtDtmThread : IDispatch {
    static constexpr IID iid = MakeGuid("AA18E16F-74E8-4E04-8881-4D03C4934931");
    virtual HRESULT HandleEvent(VARIANT vEvent, VARIANT vData, VARIANT* pvResult) = 0;
    virtual HRESULT RunMessageLoop() = 0;
    virtual HRESULT SetUpdateTimer(VARIANT vInterval) = 0;

protected:
    ~IxtFdtDtmThread() = default;
};
inline constexpr const IID& IID_IxtFdtDtmThread = IxtFdtDtmThread::iid;

// The storage state of the DTM's data set (0 persistent, 1 transient: changed since it was
// stored), set by the parameter handler and by channels whose own data changed.
struct IxtFdtStorageState : IDispatch {
    static constexpr IID iid = MakeGuid("EE506FD1-EE5F-435A-8DC9-0080F56DB1E7");
    virtual HRESULT SetDtmStorageState(LONG eStorageState) = 0;
    virtual HRESULT GetDtmStorageState(LONG* peStorageState) = 0;

protected:
    ~IxtFdtStorageState() = default;
};
inline constexpr const IID& IID_IxtFdtStorageState = IxtFdtStorageState::iid;

// The DTM's audit trail: events recorded at the frame while a transaction is on.
struct IxtFdtAuditTrail : IDispatch {
    static constexpr IID iid = MakeGuid("A8ECFA50-91E0-11D8-9180-00105AD83182");
    virtual HRESULT EnableTransaction(VARIANT_BOOL vbEnable, VARIANT_BOOL* pvbResult) = 0;
    // A ready audit-trail document.
    virtual HRESULT AddEvent(BSTR bsDocument) = 0;
    virtual HRESULT AddDeviceStatusEvent(BSTR bsDescriptor, VARIANT vStatusFlag, VARIANT vIndex, BSTR bsEntryName,
                                         BSTR bsEntryDescriptor) = 0;
    virtual HRESULT AddFunctionEvent(BSTR bsDescriptor, BSTR bsDisplay) = 0;
    virtual HRESULT AddVariableEvent(BSTR bsDescriptor, BSTR bsVariableName, BSTR bsOldValue, BSTR bsNewValue) = 0;

protected:
    ~IxtFdtAuditTrail() = default;
};
inline constexpr const IID& IID_IxtFdtAuditTrail = IxtFdtAuditTrail::iid;

// The external documents, bitmaps and icons of a device type (an empty id: every device type);
// each answer is the fragments of the matching entries, or null when none matched.
struct IxtFdtExtDocument : IDispatch {
    static constexpr IID iid = MakeGuid("2D40B384-E622-4C40-B199-1A3D4BCD04D9");
    virtual HRESULT GetDtmDocuments(BSTR* pbsResult, BSTR bsDeviceTypeId) = 0;
    virtual HRESULT GetDeviceBitmaps(BSTR* pbsResult, BSTR bsDeviceTypeId) = 0;
    virtual HRESULT GetDeviceIcons(BSTR* pbsResult, BSTR bsDeviceTypeId) = 0;

protected:
    ~IxtFdtExtDocument() = default;
};
inline constexpr const IID& IID_IxtFdtExtDocument = IxtFdtExtDocument::iid;

// The DTM's handlers of single-device-data-access requests, run on the DTM thread.
struct IxtSdaHandler : IDispatch {
    static constexpr IID iid = MakeGuid("F5854484-E139-40E8-9DF1-803AC6D38793");
    virtual HRESULT HandleItemListRequest(BSTR bsInvokeId) = 0;
    // vData: the packed request {invoke id, request document}.
    virtual HRESULT HandleReadRequest(VARIANT vData) = 0;
    virtual HRESULT HandleWriteRequest(VARIANT vData) = 0;
    virtual HRESULT HandleCancelRequest(BSTR bsInvokeId) = 0;

protected:
    ~IxtSdaHandler() = default;
};
inline constexpr const IID& IID_IxtSdaHandler = IxtSdaHandler::iid;

// Optional, offered by no class of this system: the DTM's parameters in a tree of named lists.
// Every method ends with a success flag; a list is addressed by a VARIANT id (the toolkit passes
// texts).
struct ParameterListInterface : IDispatch {
    static constexpr IID iid = MakeGuid("684766E4-6DBE-45D4-ABD6-74C4DFD05B26");
    virtual HRESULT AddList(VARIANT vListId, VARIANT vParentListId, VARIANT vPropertyNames, VARIANT vPropertyValues,
                            VARIANT_BOOL* pvbSuccess) = 0;
    virtual HRESULT RemoveList(VARIANT vListId, VARIANT_BOOL* pvbSuccess) = 0;
    virtual HRESULT ListExists(VARIANT vListId, VARIANT_BOOL* pvbExists, VARIANT_BOOL* pvbSuccess) = 0;
    // The ids of the list's sub-lists (an empty id: the top-level lists).
    virtual HRESULT GetListIDs(VARIANT vListId, VARIANT* pvListIds, VARIANT_BOOL* pvbSuccess) = 0;
    virtual HRESULT AddParamIDs(VARIANT vListId, VARIANT vParamIds, VARIANT_BOOL* pvbSuccess) = 0;
    virtual HRESULT RemoveParamIDs(VARIANT vListId, VARIANT vParamIds, VARIANT_BOOL* pvbSuccess) = 0;
    virtual HRESULT GetParamIDs(VARIANT vListId, VARIANT* pvParamIds, VARIANT_BOOL* pvbSuccess) = 0;
    virtual HRESULT SetListProperties(VARIANT vListId, VARIANT vPropertyNames, VARIANT vPropertyValues,
                                      VARIANT_BOOL* pvbSuccess) = 0;
    virtual HRESULT GetListProperties(VARIANT vListId, VARIANT vPropertyNames, VARIANT* pvPropertyValues,
                                      VARIANT_BOOL* pvbSuccess) = 0;

protected:
    ~ParameterListInterface() = default;
};
inline constexpr const IID& IID_ParameterListInterface = ParameterListInterface::iid;

// Optional, offered by no class of this system: moves the parameters of a list of the
// parameter-list part to or from the device in one transaction. vbWait TRUE returns once the
// transfer has ended; *pvbResult tells whether every parameter went through.
struct ParameterTransferInterface : IDispatch {
    static constexpr IID iid = MakeGuid("BEBAF517-4D00-42C2-A028-CFA320528F80");
    virtual HRESULT UploadParamList(VARIANT vListId, VARIANT_BOOL vbWait, VARIANT_BOOL* pvbResult) = 0;
    virtual HRESULT DownloadParamList(VARIANT vListId, VARIANT_BOOL vbWait, VARIANT_BOOL* pvbResult) = 0;

protected:
    ~ParameterTransferInterface() = default;
};
inline constexpr const IID& IID_ParameterTransferInterface = ParameterTransferInterface::iid;
