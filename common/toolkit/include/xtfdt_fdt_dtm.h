// The FDT interfaces of a DTM object: what the frame calls on a DTM. Declared once here;
// interfaces whose IID the FDT standard publishes carry it, the others carry an id of this
// project's own, defined only here. Method slots follow the order the DTM parts implement them in
// (all calls stay in-process and go through the vtable). Which of them a DTM hands out is its
// class's interface map's business.
#pragma once

#include "platform/dispatch.h"
#include "platform/stream.h"
#include "platform/variant.h"
#include "xtfdt_fdt.h"
#include "xtfdt_fdt_channel.h"

// The life cycle of a DTM in the frame's project, and its functions.
struct IDtm : IDispatch {
    static constexpr IID iid = MakeGuid("036D1481-387B-11D4-86E1-00E0987270B9");
    virtual HRESULT Environment(BSTR bsSystemTag, IFdtContainer* pContainer, VARIANT_BOOL* pvbResult) = 0;
    // bsDeviceType: the frame's document naming the device type (FDT/fdt:DtmDeviceType).
    virtual HRESULT InitNew(BSTR bsDeviceType, VARIANT_BOOL* pvbResult) = 0;
    // bsUserInfo: the FDTUserInformation document with the user level.
    virtual HRESULT Config(BSTR bsUserInfo, VARIANT_BOOL* pvbResult) = 0;
    virtual HRESULT SetCommunication(IFdtCommunication* pCommunication, VARIANT_BOOL* pvbResult) = 0;
    virtual HRESULT PrepareToRelease(VARIANT_BOOL* pvbResult) = 0;
    virtual HRESULT PrepareToReleaseCommunication(VARIANT_BOOL* pvbResult) = 0;
    virtual HRESULT ReleaseCommunication(VARIANT_BOOL* pvbResult) = 0;
    virtual HRESULT PrepareToDelete(VARIANT_BOOL* pvbResult) = 0;
    virtual HRESULT SetLanguage(LONG lLanguageId, VARIANT_BOOL* pvbResult) = 0;
    // The function document for the operation phase named in bsOperationState.
    virtual HRESULT GetFunctions(BSTR bsOperationState, BSTR* pbsResult) = 0;
    virtual HRESULT InvokeFunctionRequest(BSTR bsInvokeId, BSTR bsFunctionCall, VARIANT_BOOL* pvbResult) = 0;
    virtual HRESULT PrivateDialogEnabled(VARIANT_BOOL vbEnabled, VARIANT_BOOL* pvbResult) = 0;

protected:
    ~IDtm() = default;
};
inline constexpr const IID& IID_IDtm = IDtm::iid;

// FDT 1.2.1: the environment with the frame's version, and the frame's label of the DTM.
struct IDtm2 : IDispatch {
    static constexpr IID iid = MakeGuid("51E1F44B-D6A1-423D-B11F-AD38EDE78047");
    virtual HRESULT Environment2(BSTR bsSystemTag, IFdtContainer* pContainer, BSTR bsFrameInfo,
                                 VARIANT_BOOL* pvbResult) = 0;
    virtual HRESULT SetSystemGuiLabel(BSTR bsSystemGuiLabel, VARIANT_BOOL* pvbResult) = 0;

protected:
    ~IDtm2() = default;
};
inline constexpr const IID& IID_IDtm2 = IDtm2::iid;

struct IDtmInformation : IDispatch {
    static constexpr IID iid = MakeGuid("647B9E35-2415-4D11-AB56-BF35AEA4BDF0");
    // The DTM information document.
    virtual HRESULT GetInformation(BSTR* pbsResult) = 0;

protected:
    ~IDtmInformation() = default;
};
inline constexpr const IID& IID_IDtmInformation = IDtmInformation::iid;

// FDT 1.2.1: how a device of one of the DTM's device types identifies itself on a bus.
struct IDtmInformation2 : IDispatch {
    static constexpr IID iid = MakeGuid("F25F4A49-B17E-45C9-8660-7D9BC106BB67");
    virtual HRESULT GetDeviceIdentificationInformation(BSTR bsDeviceTypeId, BSTR bsProtocolId, BSTR* pbsResult) = 0;

protected:
    ~IDtmInformation2() = default;
};
inline constexpr const IID& IID_IDtmInformation2 = IDtmInformation2::iid;

struct IDtmParameter : IDispatch {
    static constexpr IID iid = MakeGuid("D22F8CB5-EEDA-41CF-94DB-7795CCF152F8");
    virtual HRESULT GetParameters(BSTR bsParameterPath, BSTR* pbsResult) = 0;
    virtual HRESULT SetParameters(BSTR bsParameterPath, BSTR bsParameters, VARIANT_BOOL* pvbResult) = 0;

protected:
    ~IDtmParameter() = default;
};
inline constexpr const IID& IID_IDtmParameter = IDtmParameter::iid;

// Transfer of the data set to and from the device; the end is told through IDtmEvents.
struct IDtmOnlineParameter : IDispatch {
    static constexpr IID iid = MakeGuid("1C9F4BA7-D470-4F70-BD81-0A3DF2573144");
    virtual HRESULT CancelAction(BSTR bsInvokeId, VARIANT_BOOL* pvbResult) = 0;
    virtual HRESULT DownloadRequest(BSTR bsInvokeId, BSTR bsParameterPath, VARIANT_BOOL* pvbResult) = 0;
    virtual HRESULT UploadRequest(BSTR bsInvokeId, BSTR bsParameterPath, VARIANT_BOOL* pvbResult) = 0;

protected:
    ~IDtmOnlineParameter() = default;
};
inline constexpr const IID& IID_IDtmOnlineParameter = IDtmOnlineParameter::iid;

// Offline diagnosis: validity of the data set and comparison with another DTM's.
struct IDtmDiagnosis : IDispatch {
    static constexpr IID iid = MakeGuid("158FDF2A-10B8-42B1-841C-D954E4E09596");
    virtual HRESULT Verify(VARIANT_BOOL* pvbResult) = 0;
    virtual HRESULT InitCompare(BSTR bsSystemTag, VARIANT_BOOL* pvbResult) = 0;
    virtual HRESULT Compare(VARIANT_BOOL* pvbResult) = 0;
    virtual HRESULT ReleaseCompare(VARIANT_BOOL* pvbResult) = 0;

protected:
    ~IDtmDiagnosis() = default;
};
inline constexpr const IID& IID_IDtmDiagnosis = IDtmDiagnosis::iid;

// Online diagnosis: the data set against the device, and the device's status.
struct IDtmOnlineDiagnosis : IDispatch {
    static constexpr IID iid = MakeGuid("7BB4E103-8AE5-4979-8DDF-D1FB91047FA0");
    virtual HRESULT Compare(BSTR* pbsResult) = 0;
    virtual HRESULT GetDeviceStatus(BSTR* pbsResult) = 0;

protected:
    ~IDtmOnlineDiagnosis() = default;
};
inline constexpr const IID& IID_IDtmOnlineDiagnosis = IDtmOnlineDiagnosis::iid;

// The parameter values to and from a stream of the frame's choice.
struct IDtmImportExport : IDispatch {
    static constexpr IID iid = MakeGuid("7E0DA443-4089-4D9D-A103-01BCAC2FD00D");
    virtual HRESULT Import(IStream* pStream, VARIANT_BOOL* pvbResult) = 0;
    virtual HRESULT Export(IStream* pStream, VARIANT_BOOL* pvbResult) = 0;

protected:
    ~IDtmImportExport() = default;
};
inline constexpr const IID& IID_IDtmImportExport = IDtmImportExport::iid;

// The DTM's channels: the channel collection (its collection interface, xtfdt_channelinterfaces.h).
struct IDtmChannel : IDispatch {
    static constexpr IID iid = MakeGuid("036D1489-387B-11D4-86E1-00E0987270B9");
    virtual HRESULT GetChannels(IUnknown** ppChannels) = 0;

protected:
    ~IDtmChannel() = default;
};
inline constexpr const IID& IID_IDtmChannel = IDtmChannel::iid;

// The user interface of a function call, by class id and ProgID.
struct IDtmActiveXInformation : IDispatch {
    static constexpr IID iid = MakeGuid("036D1480-387B-11D4-86E1-00E0987270B9");
    virtual HRESULT GetActiveXGuid(BSTR bsFunctionCall, BSTR* pbsGuid) = 0;
    virtual HRESULT GetActiveXProgId(BSTR bsFunctionCall, BSTR* pbsProgId) = 0;

protected:
    ~IDtmActiveXInformation() = default;
};
inline constexpr const IID& IID_IDtmActiveXInformation = IDtmActiveXInformation::iid;

struct IDtmDocumentation : IDispatch {
    static constexpr IID iid = MakeGuid("036D147C-387B-11D4-86E1-00E0987270B9");
    virtual HRESULT GetDocumentation(BSTR bsFunctionCall, BSTR* pbsResult) = 0;

protected:
    ~IDtmDocumentation() = default;
};
inline constexpr const IID& IID_IDtmDocumentation = IDtmDocumentation::iid;

// Functions run as applications of their own.
struct IDtmApplication : IDispatch {
    static constexpr IID iid = MakeGuid("036D147E-387B-11D4-86E1-00E0987270B9");
    virtual HRESULT StartApplication(BSTR bsInvokeId, BSTR bsFunctionCall, BSTR bsWindowTitle,
                                     VARIANT_BOOL* pvbResult) = 0;
    virtual HRESULT ExitApplication(BSTR bsInvokeId, VARIANT_BOOL* pvbResult) = 0;

protected:
    ~IDtmApplication() = default;
};
inline constexpr const IID& IID_IDtmApplication = IDtmApplication::iid;

// Single items of the device, asked for now and answered later through the frame's data-access
// events interface (xtfdt_fdt_frame.h).
struct IDtmSingleDeviceDataAccess : IDispatch {
    static constexpr IID iid = MakeGuid("AD97BFA6-2ED8-497E-898F-0D4A6578DC9F");
    virtual HRESULT CancelRequest(BSTR bsInvokeId, VARIANT_BOOL* pvbResult) = 0;
    virtual HRESULT ItemListRequest(BSTR bsInvokeId) = 0;
    virtual HRESULT ReadRequest(BSTR bsInvokeId, BSTR bsItemSelectionList) = 0;
    virtual HRESULT WriteRequest(BSTR bsInvokeId, BSTR bsItemList) = 0;

protected:
    ~IDtmSingleDeviceDataAccess() = default;
};
inline constexpr const IID& IID_IDtmSingleDeviceDataAccess = IDtmSingleDeviceDataAccess::iid;

// Single items of the data set, answered at once.
struct IDtmSingleInstanceDataAccess : IDispatch {
    static constexpr IID iid = MakeGuid("07BCDFF2-1BA4-4648-8FA1-E0B7623E9FA9");
    virtual HRESULT GetItemList(BSTR* pbsResult) = 0;
    virtual HRESULT Read(BSTR bsItemSelectionList, BSTR* pbsResult) = 0;
    virtual HRESULT Write(BSTR bsItemList, BSTR* pbsResult) = 0;

protected:
    ~IDtmSingleInstanceDataAccess() = default;
};
inline constexpr const IID& IID_IDtmSingleInstanceDataAccess = IDtmSingleInstanceDataAccess::iid;

// The frame's events to a DTM: changes made elsewhere to its data set and its children's.
struct IFdtEvents : IDispatch {
    static constexpr IID iid = MakeGuid("036D1478-387B-11D4-86E1-00E0987270B9");
    virtual HRESULT OnChildParameterChanged(BSTR bsSystemTag) = 0;
    virtual HRESULT OnParameterChanged(BSTR bsSystemTag, BSTR bsParameterDocument) = 0;
    // The data set is locked by another party; neither argument is read.
    virtual HRESULT OnLockDataSet(BSTR bsSystemTag, BSTR bsLockInfo) = 0;
    // The other party's lock has ended; the first two arguments are not read.
    virtual HRESULT OnUnlockDataSet(BSTR bsSystemTag, BSTR bsLockInfo, VARIANT_BOOL* pvbResult) = 0;

protected:
    ~IFdtEvents() = default;
};
inline constexpr const IID& IID_IFdtEvents = IFdtEvents::iid;
