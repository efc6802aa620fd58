// The interfaces between a DTM and its user interfaces beside the DTM's container of them
// (xtfdt_activexcontainer.h): registration of an opened user interface with its DTM, what the DTM
// calls on an open user interface, and the FDT interface through which the frame connects one.
#pragma once

#include "platform/dispatch.h"
#include "platform/variant.h"
#include "xtfdt_activexcontainer.h"
#include "xtfdt_dtminterfaces.h"

// Further messages to the open user interfaces (ActiveXMessage, the id as VT_UI4).
inline constexpr DWORD AXMSG_USER_LEVEL = 9988;        // VT_UI4 user level
inline constexpr DWORD AXMSG_SCHEMA_PATH = 9992;       // BSTR schema folder
inline constexpr DWORD AXMSG_DATASET_LOCK = 9993;      // VT_BOOL the data set may be edited
inline constexpr DWORD AXMSG_TRANSLATION_PATH = 9995;  // BSTR translation folder
inline constexpr DWORD AXMSG_DTM_STRING = 9996;        // BSTR device type
inline constexpr DWORD AXMSG_PRIVATE_DIALOGS = 9998;   // private dialogs enabled
inline constexpr DWORD AXMSG_RELOAD_ALL = 10003;       // DWORD: show every value again

// Kinds of information a user interface gives (GetActiveXInformation).
inline constexpr LONG ACTINFO_FUNCTIONCALL = 1;  // VT_BSTR its function call document
inline constexpr LONG ACTINFO_PARAMIDS = 16;     // VT_ARRAY|VT_UI4 the ids of the parameters it shows
inline constexpr LONG ACTINFO_DYNPARAMS = 32;    // packed SParamUpdateInfo list of its cyclic reads

// Registration of an opened user interface with its DTM.
struct IxtFdtActiveXManagement : IDispatch {
    static constexpr IID iid = MakeGuid("0599B4C8-561B-4D6A-9F95-A4FD233E0254");
    // dwMode bit 0x1: passive (not counted, no function call document asked for).
    virtual HRESULT RegisterActiveX(BSTR bsInvokeId, IUnknown* pUnk, DWORD dwMode) = 0;
    virtual HRESULT UnregisterActiveX(BSTR bsInvokeId) = 0;

protected:
    ~IxtFdtActiveXManagement() = default;
};
inline constexpr const IID& IID_IxtFdtActiveXManagement = IxtFdtActiveXManagement::iid;

// What the DTM calls on an open user interface.
struct IxtFdtActiveX4 : IDispatch {
    static constexpr IID iid = MakeGuid("12E5FE80-4B26-43C5-8DC8-DCEED2916149");
    virtual HRESULT SetDTMState(EDtmState eState) = 0;
    virtual HRESULT SetOutputString(BSTR bsText) = 0;
    // Shows the error text; the two VARIANTs are not read.
    virtual HRESULT ErrorDevParResponse(VARIANT vParId, BSTR bsError, VARIANT vValue) = 0;
    // S_OK when handled, S_FALSE when not.
    virtual HRESULT ActiveXMessage(VARIANT vMessageId, VARIANT vData) = 0;
    virtual HRESULT ActiveX_Initialize(IUnknown* pParamHandlerUnk, VARIANT_BOOL* pvbSuccess) = 0;
    virtual HRESULT ActiveX_Release(VARIANT_BOOL* pvbSuccess) = 0;

protected:
    ~IxtFdtActiveX4() = default;
};
inline constexpr const IID& IID_IxtFdtActiveX4 = IxtFdtActiveX4::iid;

// Information a user interface gives its DTM, and the frame container it works with.
struct IxtFdtActiveXInfo : IDispatch {
    static constexpr IID iid = MakeGuid("1AADB901-C6A7-11D7-90C7-00105AD83182");
    virtual HRESULT GetActiveXInformation(VARIANT vInfoKind, VARIANT* pvInfo) = 0;
    virtual HRESULT SetActiveXInformation(VARIANT vInfoKind, VARIANT vInfo) = 0;
    virtual HRESULT SetContainer(IUnknown* pContainer) = 0;

protected:
    ~IxtFdtActiveXInfo() = default;
};
inline constexpr const IID& IID_IxtFdtActiveXInfo = IxtFdtActiveXInfo::iid;

// The frame connects a user interface it created to its DTM, and lets it go.
struct IDtmActiveXControl : IDispatch {
    static constexpr IID iid = MakeGuid("036D1486-387B-11D4-86E1-00E0987270B9");
    virtual HRESULT Init(BSTR bsInvokeId, BSTR bsFunctionCall, IUnknown* pDtm, VARIANT_BOOL* pvbResult) = 0;
    virtual HRESULT PrepareToRelease(VARIANT_BOOL* pvbResult) = 0;

protected:
    ~IDtmActiveXControl() = default;
};
inline constexpr const IID& IID_IDtmActiveXControl = IDtmActiveXControl::iid;
