// Further interfaces of the frame that DTM parts call, each asked of the frame container the DTM
// was given (or of the container of the calling thread). The frame implements them; the method
// slots hold what the DTM parts call, in the order given here.
#pragma once

#include "platform/dispatch.h"
#include "xtfdt_fdt.h"

// The frame's audit trail of a DTM: a transaction around the recorded events.
struct IDtmAuditTrailEvents : IDispatch {
    static constexpr IID iid = MakeGuid("036D1479-387B-11D4-86E1-00E0987270B9");
    virtual HRESULT StartTransaction(BSTR bsSystemTag, VARIANT_BOOL* pvbAccepted) = 0;
    // Records one audit-trail document.
    virtual HRESULT AuditTrailEvent(BSTR bsSystemTag, BSTR bsDocument) = 0;
    virtual HRESULT EndTransaction(BSTR bsSystemTag, VARIANT_BOOL* pvbAccepted) = 0;

protected:
    ~IDtmAuditTrailEvents() = default;
};
inline constexpr const IID& IID_IDtmAuditTrailEvents = IDtmAuditTrailEvents::iid;

// FDT 1.2.1: the result of an asynchronous channel scan.
struct IDtmScanEvents : IDispatch {
    static constexpr IID iid = MakeGuid("515590B9-5177-474A-9310-708A3E785B2B");
    virtual HRESULT OnScanResponse(BSTR bsInvokeId, BSTR bsResult) = 0;

protected:
    ~IDtmScanEvents() = default;
};
inline constexpr const IID& IID_IDtmScanEvents = IDtmScanEvents::iid;

// The frame's hosting of a DTM's user interfaces in its own windows.
struct FrameActiveXInterface : IDispatch {
    static constexpr IID iid = MakeGuid("5959F485-2C51-4A55-80A7-DD3C45D8BAF2");
    // Opens the user interface of the function the call document names.
    virtual HRESULT OpenActiveXControlRequest(BSTR bsSystemTag, BSTR bsFunctionCall, VARIANT_BOOL* pvbSuccess) = 0;
    virtual HRESULT CloseActiveXControlRequest(BSTR bsInvokeId, VARIANT_BOOL* pvbSuccess) = 0;

protected:
    ~FrameActiveXInterface() = default;
};
inline constexpr const IID& IID_FrameActiveXInterface = FrameActiveXInterface::iid;

// The frame's modal hosting of a DTM's user interface.
struct FrameDialogActiveXInterface : IDispatch {
    static constexpr IID iid = MakeGuid("1922C2DE-4EE7-4085-878A-80AC6C6728AD");
    virtual HRESULT OpenDialogActiveXControlRequest(BSTR bsSystemTag, BSTR bsFunctionCall,
                                                    VARIANT_BOOL* pvbResult) = 0;

protected:
    ~FrameDialogActiveXInterface() = default;
};
inline constexpr const IID& IID_FrameDialogActiveXInterface = FrameDialogActiveXInterface::iid;

// Message boxes of a DTM, shown by the frame as FDT user-message documents.
struct FrameUserDialogInterface : IDispatch {
    static constexpr IID iid = MakeGuid("15C19931-6161-11D4-A0A9-005004011A04");
    // *pbsAnswer: the frame's answer document with the pressed button.
    virtual HRESULT UserDialog(BSTR bsSystemTag, BSTR bsUserMessage, BSTR* pbsAnswer) = 0;

protected:
    ~FrameUserDialogInterface() = default;
};
inline constexpr const IID& IID_FrameUserDialogInterface = FrameUserDialogInterface::iid;

// The answers to a DTM's single-device-data-access requests.
struct FrameDataAccessEventsInterface : IDispatch {
    static constexpr IID iid = MakeGuid("2357691C-E69A-4E0A-A8AA-EB7F1D080CEF");
    virtual HRESULT OnItemListResponse(BSTR bsInvokeId, BSTR bsItemInfoList) = 0;
    // Not called by the toolkit.
    virtual HRESULT OnItemListChanged(BSTR bsSystemTag) = 0;
    virtual HRESULT OnReadResponse(BSTR bsInvokeId, BSTR bsItemList) = 0;
    virtual HRESULT OnWriteResponse(BSTR bsInvokeId, BSTR bsItemList) = 0;

protected:
    ~FrameDataAccessEventsInterface() = default;
};
inline constexpr const IID& IID_FrameDataAccessEventsInterface = FrameDataAccessEventsInterface::iid;
