// The interfaces of SlotDtm's own type library: the module DTM's gateway door for its HART
// channels, the HART channel's door for the module's user interfaces, and the DTM thread class's
// (which has no methods), and the module DTM's private message. The interfaces are dual; their
// methods follow in DISPID order.
#pragma once

#include "platform/dispatch.h"
#include "platform/variant.h"

namespace xt::slotdtm {

// The module DTM as its HART channels reach it: the one way out of the module for a HART command.
struct IHartGateway : IDispatch {
    static constexpr IID iid = MakeGuid("8D8C7F5C-AACC-4610-AEE4-6FC9737C0F9D");
    // One packed HART command request record in, the packed response record the communication
    // DTM sent back out.
    virtual HRESULT Communicate(VARIANT vRequest, VARIANT* pvResponse) = 0;
    // A device DTM was placed below the channel bsChannelName: the user gives it tag and address.
    virtual HRESULT DeviceDtmAdded(BSTR bsChildSystemTag, BSTR bsChannelName) = 0;
    // The address range of a scan, as the user chooses it.
    virtual HRESULT GetScanRangeViaGUI(LONG* plStart, LONG* plEnd) = 0;
    // Scan progress of one channel, or (channel 255) the start of a scan of nPercent channels.
    virtual HRESULT UpdateProgressForScan(BYTE byChannel, LONG bShow, LONG nPercent) = 0;

protected:
    ~IHartGateway() = default;
};
inline constexpr const IID& IID_IHartGateway = IHartGateway::iid;

// The HART channel's device list, scan and child DTMs, as the module's user interfaces reach them.
struct IHartCommChannel : IDispatch {
    static constexpr IID iid = MakeGuid("F4986D15-D624-4132-9AEE-9A82A2AEE36B");
    virtual HRESULT GetNumberOfDevices(LONG* plCount) = 0;
    virtual HRESULT GetDeviceInfo(LONG lDevice, BYTE* pbyPollAddress, LONG* plInUse, BSTR* pbsTag,
                                  BSTR* pbsManufacturer, BSTR* pbsDeviceTypeName, BYTE* pbyDeviceType,
                                  LONG* plDeviceId, BYTE* pbyHardwareRevision, BYTE* pbySoftwareRevision) = 0;
    virtual HRESULT StartScan(BYTE byMaxAddress) = 0;
    // Ends the scan StartScan began, and a ChangeAddress under way (which then answers E_ABORT).
    virtual HRESULT StopScan() = 0;
    virtual HRESULT IsScanFinished(LONG* plFinished, LONG* plDeviceCount) = 0;
    virtual HRESULT ChangeAddress(BYTE byFrom, BYTE byTo) = 0;
    virtual HRESULT GetChildDtmCount(ULONG* pdwCount) = 0;
    virtual HRESULT GetChildDtmInfoByIndex(ULONG dwIndex, BSTR* pbsSystemTag, BSTR* pbsDtmTag, BYTE* pbyAddress) = 0;
    virtual HRESULT GetChildDtmInfoBySysTag(BSTR bsSystemTag, BSTR* pbsDtmTag, BYTE* pbyAddress) = 0;
    virtual HRESULT SetDeviceDtmInfo(BSTR bsSystemTag, BYTE byAddress, BSTR bsTag) = 0;
    virtual HRESULT ChildDtmChanged(BSTR bsSystemTag) = 0;
    virtual HRESULT UpdateChildList() = 0;
    virtual HRESULT GetChannelName(BSTR* pbsName) = 0;

protected:
    ~IHartCommChannel() = default;
};
inline constexpr const IID& IID_IHartCommChannel = IHartCommChannel::iid;

// IHartCommChannel::ChangeAddress's results besides S_OK; the user interfaces show their meaning.
inline constexpr HRESULT E_ChAdd_TargetExists = MakeHResult(0xD0120001u);      // "target address exists"
inline constexpr HRESULT E_ChAdd_NoSource = MakeHResult(0xD0120002u);          // "source not found"
inline constexpr HRESULT E_ChAdd_Failed = MakeHResult(0xD0120003u);
inline constexpr HRESULT E_ChAdd_NoDevAtNewAdd = MakeHResult(0xD0120004u);     // "not found at new address"
inline constexpr HRESULT E_ChAdd_DevHasConnection = MakeHResult(0xD0120005u);  // "device is in use"
inline constexpr HRESULT E_ChAdd_NoChannel = MakeHResult(0xD0120006u);         // "no channel found"

// The DTM thread class's own interface: it only names the class; its work is IxtFdtDtmThread's.
struct ICustomDtmThread : IDispatch {
    static constexpr IID iid = MakeGuid("7BFE6A52-1C46-497A-9369-8DB41B9DE553");

protected:
    ~ICustomDtmThread() = default;
};
inline constexpr const IID& IID_ICustomDtmThread = ICustomDtmThread::iid;

// The module DTM's private message (IxtFdtDtmEvents::DtmMessage): go online now (a HART channel
// got a connect while the module had communication set but was not online).
inline constexpr DWORD DTM_MSG_GO_ONLINE = 0x2000;
// The channel message (toolkit channel messages) that tells a HART channel its DTM is online.
inline constexpr DWORD kChannelMsgGoOnline = 12;
}  // namespace xt::slotdtm
