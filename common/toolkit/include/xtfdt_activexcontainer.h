// The DTM's container of its open user interfaces, as the DTM's own code and its parameter
// handler reach it: messages fanned out to every open user interface, user messages shown by the
// frame, and the numbered messages the user interfaces understand.
#pragma once

#include "platform/dispatch.h"
#include "platform/guid.h"
#include "platform/variant.h"

// Messages to the open user interfaces (the message id travels as VT_UI4).
inline constexpr DWORD AXMSG_PARAM_CHANGED = 9985;         // [id, new value] a stored value changed
inline constexpr DWORD AXMSG_PARAM_STATUS = 9994;          // [id, empty] a status word changed
inline constexpr DWORD AXMSG_ONLINE_PARAM_CHANGED = 9997;  // [id, value] a value arrived from the device
inline constexpr DWORD AXMSG_ENUM_CHANGED = 10002;         // [id, empty] an enumeration's texts changed
inline constexpr DWORD AXMSG_DATASET_STATE = 9999;         // the data-set state as VT_UI2

struct IxtFdtActiveXContainer : IUnknown {
    static constexpr IID iid = MakeGuid("5BB187F6-E852-452E-B82D-2A98B6549F78");
    // The function list fragment of the DTM's user interfaces.
    virtual HRESULT GetActiveXFunctionList(BSTR* pXMLFunctionList) = 0;
    // Older registration of a user interface; a null pointer deregisters it.
    virtual HRESULT SetActiveX(BSTR bsInvokeId, IUnknown* pUnk) = 0;
    virtual HRESULT FireSetDTMState(DWORD eDtmState) = 0;
    // A failed device answer, passed unchanged to every open user interface.
    virtual HRESULT FireErrorDevParResponse(VARIANT vParID, BSTR bsError, VARIANT vValue) = 0;
    // Passes the message to every open user interface in registration order; S_OK when none is
    // open, else the last failure of one of them.
    virtual HRESULT FireActiveXMessage(VARIANT vMessageId, VARIANT vData) = 0;
    virtual HRESULT SendCloseActiveX(BSTR bsInvokeId, VARIANT_BOOL* pvbSuccess) = 0;
    virtual HRESULT SendOpenActiveX(LONG lFunctionId, VARIANT_BOOL* pvbSuccess) = 0;
    virtual HRESULT SetActiveXEnable(LONG lFunctionId, VARIANT_BOOL vbEnable) = 0;
    // Shows a message through the frame; *plResult is the pressed button (6 yes, 7 no).
    virtual HRESULT UserMessage(BSTR bsText, BSTR bsTitle, VARIANT vStyle, LONG* plResult) = 0;

protected:
    ~IxtFdtActiveXContainer() = default;
};
inline constexpr const IID& IID_IxtFdtActiveXContainer = IxtFdtActiveXContainer::iid;
