// The interfaces of BusDTM's own type library: the communication DTM's door for its channel and
// user interfaces, the channel's door for the DTM's user interfaces, and the DTM thread class's
// (which has no methods), and the DTM's private messages. The interfaces are dual; their methods
// follow in DISPID order.
#pragma once

#include "platform/dispatch.h"
#include "platform/variant.h"

namespace xt::busdtm {

// The communication DTM as its channel and user interfaces reach it.
struct IOrvelNexBusDTM : IDispatch {
    static constexpr IID iid = MakeGuid("E23B4A2D-0AC2-4E4C-B8BC-9EFCDBB01B8B");
    // One HART command (a packed request record) to a field device behind I/O card byIoCard; the
    // answer is a packed HART command response.
    virtual HRESULT HartServerRequest(BYTE byIoCard, VARIANT vRequest, VARIANT* pvData) = 0;
    // A device DTM was placed below the channel bsChannelName: the user gives it tag and address.
    virtual HRESULT DeviceDtmAdded(BSTR bsChildSystemTag, BSTR bsChannelName) = 0;
    // The I/O card the controller reports in a unit and slot, with its module type.
    virtual HRESULT GetIoCardID(BYTE byExpansion, BYTE bySlot, ULONG* pdwModuleType, BYTE* pbyID) = 0;

protected:
    ~IOrvelNexBusDTM() = default;
};
inline constexpr const IID& IID_IOrvelNexBusDTM = IOrvelNexBusDTM::iid;

// The gateway channel's list of its child DTMs, as the DTM and its user interfaces reach it.
struct IOrvelNexChannel : IDispatch {
    static constexpr IID iid = MakeGuid("46299F39-6888-4C5B-A00C-7E13D895E61F");
    virtual HRESULT GetChannelName(BSTR* pbsChannelName) = 0;
    virtual HRESULT GetChildDtmInfoBySysTag(BSTR bsSystemTag, BSTR* pbsDtmTag, ULONG* pdwType, LONG* pnAddress) = 0;
    virtual HRESULT SetDeviceDtmInfo(BSTR bsSystemTag, LONG nAddress, BSTR bsTag) = 0;
    virtual HRESULT IsAddressAvailable(BSTR bsSystemTag, LONG nAddress, VARIANT_BOOL* pvbAvailable) = 0;
    virtual HRESULT GetChildDtmInfos(BSTR* pbsInfoStream) = 0;
    virtual HRESULT ChildDtmChanged(BSTR bsSystemTag) = 0;
    virtual HRESULT UpdateChildList() = 0;

protected:
    ~IOrvelNexChannel() = default;
};
inline constexpr const IID& IID_IOrvelNexChannel = IOrvelNexChannel::iid;

// The DTM thread class's own interface: it only names the class; its work is IxtFdtDtmThread's.
struct ICustomDtmThread : IDispatch {
    static constexpr IID iid = MakeGuid("09DCFA70-8A8A-44ED-B355-71634074A560");

protected:
    ~ICustomDtmThread() = default;
};
inline constexpr const IID& IID_ICustomDtmThread = ICustomDtmThread::iid;

// The communication DTM's private messages (IxtFdtDtmEvents::DtmMessage).
inline constexpr DWORD DTM_MSG_CONNECTION_DISTURBED = 0x2000;  // the link is lost for good
inline constexpr DWORD DTM_MSG_CONNECT = 0x2001;               // connect and go online (the channel)
inline constexpr DWORD DTM_MSG_SCAN = 0x2002;                  // read the I/O cards again
}  // namespace xt::busdtm
