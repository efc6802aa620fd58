// The FDT interfaces of a communication channel: what the frame and the child DTMs below the
// channel call on it. Declared once here; interfaces whose IID the FDT standard publishes carry
// it, the others carry an id of this project's own, defined only here. Method slots follow the
// order the channel parts implement them in (all calls stay in-process and go through the vtable).
#pragma once

#include "platform/dispatch.h"
#include "platform/variant.h"

// The child DTM's callback for the answers of a channel (declared with the communication records).
struct IFdtCommunicationEvents;

// A channel as an FDT object: its path in the topology and its channel-parameter document.
struct IFdtChannel : IDispatch {
    static constexpr IID iid = MakeGuid("036D1488-387B-11D4-86E1-00E0987270B9");
    // The owning DTM's system tag, "/", the channel id.
    virtual HRESULT GetChannelPath(BSTR* pbsChannelPath) = 0;
    // The first two arguments are not read by the toolkit's channels.
    virtual HRESULT GetChannelParameters(BSTR bsParameterPath, BSTR bsProtocolId, BSTR* pbsResult) = 0;
    virtual HRESULT SetChannelParameters(BSTR bsParameterPath, BSTR bsProtocolId, BSTR bsXml,
                                         VARIANT_BOOL* pvbResult) = 0;

protected:
    ~IFdtChannel() = default;
};
inline constexpr const IID& IID_IFdtChannel = IFdtChannel::iid;

// The communication a channel offers to the DTMs below it: connections, transactions, sequences.
struct IFdtCommunication : IDispatch {
    static constexpr IID iid = MakeGuid("039ECFC4-9CA8-44E6-944D-B37F288A34D8");
    virtual HRESULT Abort(BSTR bsFieldbusFrame) = 0;
    virtual HRESULT ConnectRequest(IFdtCommunicationEvents* pCallback, BSTR bsInvokeId, BSTR bsProtocolId,
                                   BSTR bsFieldbusFrame, VARIANT_BOOL* pvbSuccess) = 0;
    virtual HRESULT DisconnectRequest(BSTR bsInvokeId, BSTR bsFieldbusFrame, VARIANT_BOOL* pvbSuccess) = 0;
    virtual HRESULT TransactionRequest(BSTR bsInvokeId, BSTR bsFieldbusFrame, VARIANT_BOOL* pvbSuccess) = 0;
    // The FDT document of the bus categories the channel serves.
    virtual HRESULT GetSupportedProtocols(BSTR* pbsResult) = 0;
    virtual HRESULT SequenceBegin(BSTR bsRequest, VARIANT_BOOL* pvbResult) = 0;
    virtual HRESULT SequenceStart(BSTR bsRequest, VARIANT_BOOL* pvbResult) = 0;
    virtual HRESULT SequenceEnd(BSTR bsRequest, VARIANT_BOOL* pvbResult) = 0;

protected:
    ~IFdtCommunication() = default;
};
inline constexpr const IID& IID_IFdtCommunication = IFdtCommunication::iid;

// The channel's view of the DTMs below it: scan, validation and bookkeeping of children.
struct IFdtChannelSubTopology : IDispatch {
    static constexpr IID iid = MakeGuid("6CCD1247-17D7-4FC3-89B5-D2E7C0DEA5FC");
    virtual HRESULT ScanRequest(BSTR bsInvokeId, VARIANT_BOOL* pvbSuccess) = 0;
    virtual HRESULT ValidateAddChild(BSTR bsChildSystemTag, VARIANT_BOOL* pvbResult) = 0;
    virtual HRESULT ValidateRemoveChild(BSTR bsChildSystemTag, VARIANT_BOOL* pvbSuccess) = 0;
    virtual HRESULT OnAddChild(BSTR bsChildSystemTag) = 0;
    virtual HRESULT OnRemoveChild(BSTR bsChildSystemTag) = 0;

protected:
    ~IFdtChannelSubTopology() = default;
};
inline constexpr const IID& IID_IFdtChannelSubTopology = IFdtChannelSubTopology::iid;

// FDT 1.2.1: a device-list document that gives child DTMs their bus addresses.
struct IFdtChannelSubTopology2 : IDispatch {
    static constexpr IID iid = MakeGuid("C50E1268-292D-4C25-9DE6-BB278C3DB19E");
    virtual HRESULT SetDeviceList(BSTR bsDtmDeviceList, BSTR* pbsResult) = 0;

protected:
    ~IFdtChannelSubTopology2() = default;
};
inline constexpr const IID& IID_IFdtChannelSubTopology2 = IFdtChannelSubTopology2::iid;

// FDT 1.2.1: asynchronous scans under an invoke id; the result goes to the frame's IDtmScanEvents.
struct IFdtChannelScan : IDispatch {
    static constexpr IID iid = MakeGuid("B4B473EF-001C-450F-B0BC-F9BB8198284A");
    virtual HRESULT StartScan(BSTR bsInvokeId, BSTR bsScanRequest, VARIANT_BOOL* pvbResult) = 0;
    virtual HRESULT CancelScan(BSTR bsInvokeId, VARIANT_BOOL* pvbResult) = 0;

protected:
    ~IFdtChannelScan() = default;
};
inline constexpr const IID& IID_IFdtChannelScan = IFdtChannelScan::iid;

// Fail-safe function-block data; the toolkit's channels have none.
struct IFdtFunctionBlockData : IDispatch {
    static constexpr IID iid = MakeGuid("FAFCE405-C51B-4A5B-B794-AF8FD600A226");
    virtual HRESULT SelectFBInstance(BSTR bsInstance, VARIANT_BOOL* pvbResult) = 0;
    virtual HRESULT GetFBInstanceData(BSTR bsInstance, BSTR* pbsResult) = 0;

protected:
    ~IFdtFunctionBlockData() = default;
};
inline constexpr const IID& IID_IFdtFunctionBlockData = IFdtFunctionBlockData::iid;
