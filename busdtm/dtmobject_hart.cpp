// What the communication DTM does for its channel and its children: one HART command of a module
// DTM through the controller, the I/O card of a unit and slot, a newly added device DTM, and a
// child whose parameters changed.
#include <memory>

#include "dtmobject.h"
#include "hartcommands.h"
#include "orvelkestro7300_commandrecords.h"
#include "xtfdt_dtmuserlevel.h"
#include "xtfdt_functions_hex.h"

namespace xt::busdtm {

namespace {
// The link's answer buffer: one byte more than the capacity it is given.
constexpr BYTE kAnswerCapacity = 255;
// Where the field device's answer starts in the answer frame of command 77 (after delimiter,
// address, command, byte count, response code, status, card and channel).
constexpr BYTE kDeviceAnswerOffset = 12;
constexpr int kRcCommandNotImplemented = 64;

// A field device by its card, channel and long address (manufacturer, device type, device id).
std::uint64_t LongAddressedDevice(BYTE byIoCard, const COrvelNexHartCmdRequest& command) {
    std::uint64_t key = 0;
    for (BYTE part : {byIoCard, command.m_byChannel, command.m_byManufacturerId, command.m_byDeviceTypeId,
                      command.m_byAddress1, command.m_byAddress2, command.m_byAddress3})
        key = key << 8 | part;
    return key;
}
}  // namespace

void COrvelNexBusDTM::ReportGatewayRefusal(std::optional<std::uint64_t> device) {
    // Told in this thread's own words: the link's text may by then be another request's.
    // A cut-off answer holds no response code, whatever byte stands at its place: it is told as
    // what it is, once until a command passes again, and leaves the refusal's report to come.
    if (COrvelHartServer::LastAnswerCutOff()) {
        if (!m_bCutOffAnswerReported.exchange(true)) TellFrameOnThisThread(COrvelHartServer::FailureOfLastRequest());
        return;
    }
    // "Not implemented" is the gateway's for the command itself, whatever the device.
    if (COrvelHartServer::ResponseCodeOfLastRequest() == kRcCommandNotImplemented) {
        if (!m_bGatewayRefusalReported.exchange(true)) TellFrameOnThisThread(COrvelHartServer::FailureOfLastRequest());
        return;
    }
    // A polling address without a device is answered with a response code of its own, and a scan
    // asks many such: those stay untold. A long address names a device found before, so a refusal
    // there is the failure of that device's command, and its caller hears only that it failed.
    if (!device || !COrvelHartServer::GatewayRefusedLastRequest()) return;
    bool bFirst = false;
    {
        std::lock_guard<std::mutex> hold(m_refusalsToldLock);
        bFirst = m_refusalsTold.insert(*device).second;
    }
    if (bFirst) TellFrameOnThisThread(COrvelHartServer::FailureOfLastRequest());
}

void COrvelNexBusDTM::TellFrameOnThisThread(const std::string& text) {
    if (text.empty()) return;
    // Straight to the frame on the request's thread, not through the DTM's queue of
    // notifications: the frame has it before the module DTM hears how its command ended, and
    // reads it beside that command, as it reads the gateway channel's report of a failed request.
    CComPtr<IFdtContainer> spContainer = GetFrameContainer();
    if (!spContainer) return;
    CComBSTR bsSystemTag;
    if (FAILED(GetSystemTag(&bsSystemTag))) return;
    CComPtr<IDtmEvents> spEvents;
    spContainer->QueryInterface(IID_IDtmEvents, reinterpret_cast<void**>(&spEvents));
    if (spEvents) spEvents->OnErrorMessage(bsSystemTag, CComBSTR(text.c_str()));
}

HRESULT COrvelNexBusDTM::HartServerRequest(BYTE byIoCard, VARIANT vRequest, VARIANT* pvData) {
    COrvelNexRequest request;
    if (!XT_CHECK(request.FromVariant(vRequest), "ncReq.FromVariant(vRequest)")) return E_INVALIDARG;
    if (!XT_CHECK(request.m_lReqType == OrvelNex_ctHartCmdReq, "OrvelNex_ctHartCmdReq == ncReq.m_lReqType"))
        return E_INVALIDARG;
    if (!XT_CHECK(request.m_pReq, "0 != ncReq.m_pReq")) return E_POINTER;
    if (!XT_CHECK(pvData, "0 != pvData")) return E_POINTER;
    const COrvelNexHartCmdRequest& command = *request.m_pReq;
    // A delayed answer is polled only while the DTM is online: going offline and the release end
    // the request instead of waiting it out.
    const CHartRequestWanted online([this] {
        const EDtmState eState = m_eDtmState.load();
        return eState == dsONLINE || eState == dsGOINGONLINE;
    });

    BYTE answer[kAnswerCapacity + 1] = {};
    BYTE length = kAnswerCapacity;
    bool bSent = false;
    const bool bByPollAddress = command.m_dwCommand == HART_CMD_READ_UNIQUE_IDENTIFIER && !command.m_bLongFrame;
    if (bByPollAddress) {
        bSent = m_HartServer.SendShortCommand0(byIoCard, command.m_byChannel, command.m_byPollingAddress,
                                               command.m_byPreambleCount, &length, answer);
    } else {
        BYTE data[256] = {};
        DWORD dwSize = 0;
        if (const UINT digits = command.m_bsData.Length(); digits > 0) {
            // The command 77 frame's byte count is one byte: more data than fits is refused
            // before anything is sent, as the link refuses it.
            if (!XT_CHECK(digits / 2 <= kMaxEmbeddedDataLength, "nDataLen <= 244")) return E_INVALIDARG;
            dwSize = sizeof(data);
            if (!XT_CHECK(SUCCEEDED(HexBstrToByteArray(data, &dwSize, command.m_bsData)),
                          "HexBstrToByteArray(byData, &dwLen, pReq->m_bsData)"))
                return E_FAIL;
        }
        bSent = m_HartServer.SendLongFrame(byIoCard, command.m_byChannel, static_cast<BYTE>(command.m_dwCommand & 0xFF),
                                           command.m_byManufacturerId, command.m_byDeviceTypeId, command.m_byAddress1,
                                           command.m_byAddress2, command.m_byAddress3, command.m_byPreambleCount,
                                           static_cast<BYTE>(dwSize), data, &length, answer);
    }
    // A field device that does not answer is told by the gateway's response code: the controller
    // answered, and the request is answered without the device's bytes. Only a request the
    // controller left unanswered fails.
    const std::optional<std::uint64_t> device =
        bByPollAddress ? std::nullopt : std::optional<std::uint64_t>(LongAddressedDevice(byIoCard, command));
    if (!bSent) {
        ReportGatewayRefusal(device);
        if (!COrvelHartServer::GatewayRefusedLastRequest()) return E_FAIL;
        length = 0;
    } else {
        m_bGatewayRefusalReported = false;
        m_bCutOffAnswerReported = false;
        if (device) {
            std::lock_guard<std::mutex> hold(m_refusalsToldLock);
            m_refusalsTold.erase(*device);
        }
    }

    COrvelNexHartCmdResponse response;
    if (length > kDeviceAnswerOffset) {
        const HRESULT hRes =
            ByteArrayToHexBstr(answer + kDeviceAnswerOffset, length - kDeviceAnswerOffset, std::addressof(response.m_bsResultData));
        if (FAILED(hRes)) return hRes;
    }
    if (!XT_CHECK(response.ToVariant(pvData), "ncRsp.ToVariant(pvData)")) return E_UNEXPECTED;
    return S_OK;
}

HRESULT COrvelNexBusDTM::GetIoCardID(BYTE byExpansion, BYTE bySlot, ULONG* pdwModuleType, BYTE* pbyID) {
    return m_IoCards.GetIoCardID(byExpansion, bySlot, pdwModuleType, pbyID);
}

HRESULT COrvelNexBusDTM::DeviceDtmAdded(BSTR bsChildSystemTag, BSTR bsChannelName) {
    XT_TRACE_FUNCTION("COrvelNexBusDTM::DeviceDtmAdded()");
    const EDtmState eState = m_eDtmState.load();
    if (eState != dsRUNNING && eState != dsCONFIGURED) return S_OK;
    if (m_dwUserLevel <= xt::dtm::FUR_OBSERVER) return S_OK;
    {
        std::lock_guard<std::mutex> hold(m_dataSetLock);
        if (m_bDataSetLocked) return S_OK;
    }
    // The set-address user interface reads which child and channel it is opened for.
    SetParameterValue(CComVariant(static_cast<int>(PAR_ID_NewDeviceDtmId)), CComVariant(CComBSTR(bsChildSystemTag)));
    SetParameterValue(CComVariant(static_cast<int>(PAR_ID_SelectedChannel)), CComVariant(CComBSTR(bsChannelName)));
    VARIANT_BOOL vbOpened = VARIANT_FALSE;
    SendOpenActiveX(kSetDeviceDtmAddressFunction, &vbOpened);
    return S_OK;
}

HRESULT COrvelNexBusDTM::OnChildParameterChanged(BSTR bsSystemTag) {
    XT_TRACE_FUNCTION("COrvelNexBusDTM::OnChildParameterChanged()");
    CComPtr<IUnknown> spUnk;
    if (GetChannels(&spUnk) != S_OK || !spUnk) return E_POINTER;
    CComPtr<IChannelCollection> spChannels;
    spUnk->QueryInterface(IID_IChannelCollection, reinterpret_cast<void**>(&spChannels));
    LONG lCount = 0;
    if (!spChannels || FAILED(spChannels->get_Count(&lCount))) return E_POINTER;
    // The channel that has the child takes the change.
    for (LONG i = 1; i <= lCount; ++i) {
        CComVariant vIndex(static_cast<int>(i));
        CComPtr<IUnknown> spItem;
        if (FAILED(spChannels->Item(&vIndex, &spItem)) || !spItem) continue;
        CComPtr<IOrvelNexChannel> spChannel;
        spItem->QueryInterface(IID_IOrvelNexChannel, reinterpret_cast<void**>(&spChannel));
        if (spChannel && SUCCEEDED(spChannel->ChildDtmChanged(bsSystemTag))) break;
    }
    return S_OK;
}
}  // namespace xt::busdtm
