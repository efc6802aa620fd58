// The HART channel's connect: command 0 to the device the request names (short or long address,
// or the HART FSK request's address mode), the device's identity stored in the connection and
// the device list, and the connect response with the device's own long address.
#include <algorithm>

#include "gatewaycallerscope.h"
#include "hartcommchannel.h"
#include "hartfskrequestinfo.h"
#include "xtfdt_fdt_data.h"
#include "xtfdt_functions_hex.h"
#include "xtfdt_hart_responseinfo.h"

namespace xt::slotdtm {

namespace {
// The failure reaches the requester as a document: the returned HRESULT is that of building it,
// and the code inside is a fixed E_FAIL, so only the descriptor tells one failed connect from
// another.
HRESULT AnswerCommError(BSTR* pbsReturn, CommErrorKind kind, const char16_t* tag, const char16_t* descriptor) {
    return PrepareCommErrorDoc(pbsReturn, kind, CComBSTR(tag), static_cast<DWORD>(E_FAIL), CComBSTR(descriptor));
}
// The descriptor of a failed connect: a device that gave no identity, or a command that got no
// answer through the controller.
const char16_t* ConnectFailure(HRESULT hRes) {
    // Just this one code selects the controller's text. Every other failure, such as an answer
    // that could not be parsed, ends as kConnectingFailed.
    return hRes == E_GATEWAY_REQUEST_FAILED ? kNoAnswerThroughTheController : kConnectingFailed;
}
}  // namespace

// The event is manual-reset and starts unsignalled: once End has set it, it stays set, so a wait
// that begins later sees the end too. CreateEvent can fail and leave a null handle, hence the
// checks in End and the destructor.
CHartCommChannelConnection::CHartCommChannelConnection() : m_hEnded(CreateEvent(nullptr, TRUE, FALSE, nullptr)) {}

CHartCommChannelConnection::~CHartCommChannelConnection() {
    if (m_hEnded) CloseHandle(m_hEnded);
}

void CHartCommChannelConnection::End() const {
    if (m_hEnded) SetEvent(m_hEnded);
}

// The connect's commands are given up, down to the controller, once its connection ends: the
// channel's abort of every connection (the module DTM taken offline or released) ends a connect
// as it ends a connection's command.
class CHartCommChannel::ConnectUnderWay {
public:
    // The connection is listed first and the channel state read afterwards. With the two swapped,
    // an abort starting in between would find no entry to end, and this connect would have read
    // the old state.
    ConnectUnderWay(CHartCommChannel& channel, CHartCommChannelConnection* pConnection)
        : m_channel(channel), m_spConnection(pConnection), m_caller(pConnection->m_hEnded) {
        {
            std::lock_guard<std::mutex> hold(m_channel.m_connectsLock);
            m_channel.m_connectsUnderWay.push_back(m_spConnection);
        }
        // An abort that began before this connect was listed has passed it by.
        if (m_channel.m_eChannelState.load() == chsABORTING) m_spConnection->End();
    }
    // The body runs before the members are destroyed, so m_spConnection still identifies the entry
    // to take out of the list.
    ~ConnectUnderWay() {
        std::lock_guard<std::mutex> hold(m_channel.m_connectsLock);
        std::erase(m_channel.m_connectsUnderWay, m_spConnection);
    }
    ConnectUnderWay(const ConnectUnderWay&) = delete;
    ConnectUnderWay& operator=(const ConnectUnderWay&) = delete;

private:
    CHartCommChannel& m_channel;
    // This reference keeps the connection, and with it the event handle m_caller was given, alive.
    // Members are destroyed in reverse order, so it must stay declared before m_caller.
    CComPtr<CHartCommChannelConnection> m_spConnection;
    const CGatewayCallerScope m_caller;
};

void CHartCommChannel::EndConnectsUnderWay() {
    // The lock keeps connects from entering or leaving the list during the loop. End only sets an
    // event, so it is held briefly; the entries stay until each connect's ConnectUnderWay removes
    // its own.
    std::lock_guard<std::mutex> hold(m_connectsLock);
    for (const auto& spConnection : m_connectsUnderWay) spConnection->End();
}

HRESULT CHartCommChannel::ExecuteConnect(UINT uRequestID, baseRequestInfo* pRequest, BSTR* pbsReturn) {
    XT_TRACE_FUNCTION("CHartCommChannel::ExecuteConnect()");
    if (!XT_CHECK(reqCONNECT == uRequestID, "reqCONNECT == uRequestID")) return E_INVALIDARG;
    if (!XT_CHECK(pRequest, "0 != pReq") || !XT_CHECK(pbsReturn, "0 != pbsReturn")) return E_INVALIDARG;
    // FSK requests are sorted out first, as they have an address mode and take their own path.
    // What remains must be a HARTConnectRequestInfo whose connection object is this channel's own
    // type, or the request is rejected before anything is sent.
    if (auto* pFsk = dynamic_cast<HartFskConnectRequestInfo*>(pRequest)) return ExecuteConnectFSK(pFsk, pbsReturn);
    auto* pInfo = dynamic_cast<HARTConnectRequestInfo*>(pRequest);
    auto* pConnection = dynamic_cast<CHartCommChannelConnection*>(pRequest->m_pConnection.p);
    if (!XT_CHECK(pInfo && pConnection, "0 != pReq")) return E_INVALIDARG;
    // This count serves the connect's own command 0 only. StoreConnectInfo then puts the count the
    // device reports into the connection.
    const BYTE byPreambles = pInfo->m_bValidPreambleCount ? xt::hart::ClampPreambles(pInfo->m_byPreambleCount)
                                                          : xt::hart::kMinPreambles;
    // A null long address selects the short frame. The short address is passed in both cases,
    // because the device record and the response carry it.
    const HRESULT hRes = ConnectDevice(pConnection, pInfo->m_byShortAddress, byPreambles,
                                       pInfo->m_bValidLongAddress ? &pInfo->m_sLongAddress : nullptr);
    if (FAILED(hRes)) return AnswerCommError(pbsReturn, ceNoConnection, u"tag", ConnectFailure(hRes));
    // A request that does not state its master role counts as not primary.
    return AnswerConnected(pConnection, pInfo->m_bsTag, pInfo->m_bValidPrimaryMaster && pInfo->m_bPrimaryMaster,
                           pInfo->m_byShortAddress, pbsReturn);
}

HRESULT CHartCommChannel::ExecuteConnectFSK(HartFskConnectRequestInfo* pInfo, BSTR* pbsReturn) {
    XT_TRACE_FUNCTION("CHartCommChannel::ExecuteConnectFSK()");
    if (!XT_CHECK(pInfo && pbsReturn, "0 != pReq")) return E_INVALIDARG;
    auto* pConnection = dynamic_cast<CHartCommChannelConnection*>(pInfo->m_pConnection.p);
    if (!XT_CHECK(pConnection, "0 != pConn")) return E_INVALIDARG;
    const BYTE byMode = pInfo->m_byAddressingMode;
    // A mode that is neither short nor long is answered with an error document, without any
    // command to the device.
    if (byMode != HartFskConnectRequestInfo::shortAddress && byMode != HartFskConnectRequestInfo::longAddress)
        return AnswerCommError(pbsReturn, ceNoConnection, kUnsupportedAddressingMode, kUnsupportedAddressingMode);
    const BYTE byPreambles = pInfo->m_bValidPreambleCount ? xt::hart::ClampPreambles(pInfo->m_byPreambleCount)
                                                          : xt::hart::kMinPreambles;
    // The mode alone decides the frame: a long address filled in under shortAddress is ignored.
    const bool bLong = byMode == HartFskConnectRequestInfo::longAddress;
    const HRESULT hRes =
        ConnectDevice(pConnection, pInfo->m_byShortAddress, byPreambles, bLong ? &pInfo->m_sLongAddress : nullptr);
    if (FAILED(hRes)) return AnswerCommError(pbsReturn, ceNoConnection, u"tag", ConnectFailure(hRes));
    return AnswerConnected(pConnection, pInfo->m_bsShortTag, pInfo->m_bValidPrimaryMaster && pInfo->m_bPrimaryMaster,
                           pInfo->m_byShortAddress, pbsReturn);
}

HRESULT CHartCommChannel::ConnectDevice(CHartCommChannelConnection* pConnection, BYTE byPollAddress,
                                        BYTE byPreambles, const SxtFDT_HART_LongAddress* pLongAddress) {
    // Lives until the function returns, so it covers the tag commands StoreConnectInfo may send
    // through IdentifyDevice as well as command 0.
    const ConnectUnderWay underWay(*this, pConnection);
    SHartCommand command;
    command.dwCommand = 0;
    command.byPollAddress = byPollAddress;
    command.byPreambleCount = byPreambles;
    if (pLongAddress) {
        // The device is addressed by its long address; the poll address is only carried along.
        command.bLongFrame = true;
        command.byManufacturerId = pLongAddress->m_byManufacturerId;
        command.byDeviceTypeId = pLongAddress->m_byDeviceTypeId;
        command.byAddress1 = pLongAddress->m_byAddress1;
        command.byAddress2 = pLongAddress->m_byAddress2;
        command.byAddress3 = pLongAddress->m_byAddress3;
    }
    CComVariant vAnswer;
    // The bytes returned here are not evaluated; StoreConnectInfo decodes the identity from
    // vAnswer.
    BYTE answer[xt::hart::kAnswerBufferSize] = {};
    DWORD dwLength = sizeof(answer);
    HRESULT hRes = GatewayCommand(command, &dwLength, answer, &vAnswer);
    if (!XT_CHECK(SUCCEEDED(hRes), "(((HRESULT)(spGateway->Communicate(vRequest, &vAnswer))) >= 0)")) return hRes;
    // The frame type goes along because ReadCommand0Answer needs it to read the answer.
    hRes = StoreConnectInfo(pConnection, command.bLongFrame, byPollAddress, vAnswer);
    XT_CHECK(SUCCEEDED(hRes), "(((HRESULT)(StoreConnectInfo(pConn, bLongFrame, byShortAddress, vAnswer))) >= 0)");
    return hRes;
}

// Relies on StoreConnectInfo having succeeded for this connection, since the preamble count and
// long address are copied from the fields it filled.
HRESULT CHartCommChannel::AnswerConnected(CHartCommChannelConnection* pConnection, BSTR bsTag, bool bPrimaryMaster,
                                          BYTE byShortAddress, BSTR* pbsReturn) {
    HARTConnectResponseInfo response;
    response.m_bsTag = bsTag;
    response.m_byPreambleCount = pConnection->byPreambleCount;
    response.m_bPrimaryMaster = bPrimaryMaster;
    response.m_bsCommReference = pConnection->m_bsConnRefUUID;
    // Set even if the request named only a short address: command 0 has supplied the long one by
    // now.
    response.m_bValidLongAddress = true;
    response.m_sLongAddress.m_byManufacturerId = pConnection->byManufacturerId;
    response.m_sLongAddress.m_byDeviceTypeId = pConnection->byDeviceTypeId;
    response.m_sLongAddress.m_byAddress1 = pConnection->byAddress1;
    response.m_sLongAddress.m_byAddress2 = pConnection->byAddress2;
    response.m_sLongAddress.m_byAddress3 = pConnection->byAddress3;
    response.m_byShortAddress = byShortAddress;
    // The connection is entered before the response is exported, so its reference is already
    // listed when the requester receives it. The result of the child-changed event does not affect
    // the connect.
    InsertConnection(pConnection);
    SendChildChangedEvent();
    return response.ExportResponseDocument(pbsReturn);
}

HRESULT CHartCommChannel::StoreConnectInfo(CHartCommChannelConnection* pConnection, bool bLongFrame,
                                           BYTE byPollAddress, const VARIANT& vAnswer) {
    XT_TRACE_FUNCTION("CHartCommChannel::StoreConnectInfo()");
    if (!XT_CHECK(pConnection, "0 != pConn")) return E_INVALIDARG;
    COrvelNexResponse response;
    // Only a HART command response with a body is accepted; an answer of another type fails the
    // connect.
    if (!response.FromVariant(vAnswer) || response.m_lReqType != OrvelNex_ctHartCmdRsp || !response.m_pRsp)
        return E_FAIL;
    BYTE answer[xt::hart::kAnswerBufferSize] = {};
    DWORD dwLength = sizeof(answer);
    HRESULT hRes = HexBstrToByteArray(answer, &dwLength, response.m_pRsp->m_bsResultData);
    if (FAILED(hRes)) return hRes;
    xt::hart::SCommand0Identity id;
    if (FAILED(hRes = xt::hart::ReadCommand0Answer(answer, dwLength, bLongFrame, &id))) return hRes;

    // The connection is filled before the device list is consulted, so these fields may be set
    // although a later step fails. Callers must go by the result.
    pConnection->byManufacturerId = id.byManufacturerId;
    pConnection->byDeviceTypeId = id.byDeviceTypeId;
    pConnection->byAddress1 = id.byAddress1;
    pConnection->byAddress2 = id.byAddress2;
    pConnection->byAddress3 = id.byAddress3;
    pConnection->byPreambleCount = xt::hart::ClampPreambles(id.byPreambleCount);
    pConnection->byUniversalRevision = id.byUniversalRevision;
    // The three id bytes are packed with the first one highest: 0x01, 0x02, 0x03 give 0x010203.
    // IdentifyDevice must pack them the same way, or find would miss the records it creates.
    const DWORD dwDeviceId = (static_cast<DWORD>(id.byAddress1) << 16) | (static_cast<DWORD>(id.byAddress2) << 8) |
                             id.byAddress3;
    // Call it with m_devicesLock held, and use the pointer only under that same hold. The match is
    // by manufacturer, type and device id, not by poll address, so a known device is found again
    // at another address.
    auto find = [&]() -> SHartSlaveProps* {
        for (const auto& spDevice : m_lstDevices)
            if (spDevice->byManufacturer == id.byManufacturerId && spDevice->byDeviceType == id.byDeviceTypeId &&
                spDevice->dwDeviceId == dwDeviceId)
                return spDevice.get();
        return nullptr;
    };
    bool bKnown = false;
    {
        std::lock_guard<std::mutex> hold(m_devicesLock);
        // Only the yes or no leaves the lock, since the record itself may be gone by the second
        // lookup.
        bKnown = find() != nullptr;
    }
    // A device met for the first time is identified outside the lock: that is HART traffic.
    std::unique_ptr<SHartSlaveProps> spNew;
    if (!bKnown) {
        hRes = IdentifyDevice(byPollAddress, id.byManufacturerId, id.byDeviceTypeId, pConnection->byPreambleCount,
                              id.byHardwareRevision, id.bySoftwareRevision, id.byAddress1, id.byAddress2, id.byAddress3,
                              id.byUniversalRevision, id.byDeviceRevision, id.byFlags, id.byPhysicalSignaling,
                              id.wManufacturerCode, &spNew);
        if (FAILED(hRes)) return hRes;
        if (!spNew) return E_POINTER;
    }
    {
        std::lock_guard<std::mutex> hold(m_devicesLock);
        SHartSlaveProps* pDevice = find();  // another connect may have added it meanwhile
        if (!pDevice) {
            // Reached without a new record if the device was known at the first lookup but has
            // left the list since. Nothing was identified then, so there is nothing to add.
            if (!spNew) return E_POINTER;
            m_lstDevices.push_back(std::move(spNew));
            pDevice = m_lstDevices.back().get();
        }
        // Set directly because this connection is inserted only later, in AnswerConnected.
        // GetDeviceInfo works the flag out anew when asked.
        pDevice->bInUse = 1;
    }
    // Open user interfaces refresh their device lists on this change.
    SetParVal(kLastScanTimeParId, CComVariant(static_cast<ULONG>(GetTickCount()), VT_UI4));
    return S_OK;
}

// Builds a device record from the identity of a command 0 answer, which the caller passes in, and
// the tags it reads itself. *ppDevice is assigned only on success.
HRESULT CHartCommChannel::IdentifyDevice(BYTE byPollAddress, BYTE byManufacturerId, BYTE byDeviceType,
                                         BYTE byPreambleCount, BYTE byHardwareRevision, BYTE bySoftwareRevision,
                                         BYTE byAddress1, BYTE byAddress2, BYTE byAddress3, BYTE byUniversalRevision,
                                         BYTE byDeviceRevision, BYTE byFlags, BYTE byPhysicalSignaling,
                                         WORD wManufacturerCode, std::unique_ptr<SHartSlaveProps>* ppDevice,
                                         BYTE* pbyUnanswered) {
    XT_TRACE_FUNCTION("CHartCommChannel::IdentifyDevice()");
    if (!XT_CHECK(ppDevice, "0 != ppDevice")) return E_INVALIDARG;
    constexpr BYTE kReadTag = 13;
    constexpr BYTE kReadLongTag = 20;
    constexpr BYTE kLongTagRevision = 6;
    // Names the command in progress: 13, then 20, then 0 once the needed answers are read. After a
    // failure it still holds the command that got no answer or an unreadable one.
    if (pbyUnanswered) *pbyUnanswered = kReadTag;
    BYTE answer[xt::hart::kAnswerBufferSize] = {};
    DWORD dwLength = sizeof(answer);
    HRESULT hRes = LongFrameComm(&dwLength, answer, kReadTag, byManufacturerId, byDeviceType, byPreambleCount,
                                 byAddress1, byAddress2, byAddress3, nullptr);
    if (FAILED(hRes)) return hRes;
    std::u16string tag;
    if (FAILED(hRes = xt::hart::ReadTagAnswer(answer, dwLength, &tag))) return hRes;
    // The short tag stands in for the long one on older devices. Revision 5 is asked command 13
    // only and gets the same text twice; revision 7 is asked command 20 as well.
    std::u16string longTag = tag;
    if (byUniversalRevision >= kLongTagRevision) {
        if (pbyUnanswered) *pbyUnanswered = kReadLongTag;
        // The length is both input and output: after command 13 it no longer holds the buffer
        // size, so it is reset.
        dwLength = sizeof(answer);
        hRes = LongFrameComm(&dwLength, answer, kReadLongTag, byManufacturerId, byDeviceType, byPreambleCount,
                             byAddress1, byAddress2, byAddress3, nullptr);
        if (FAILED(hRes)) return hRes;
        if (FAILED(hRes = xt::hart::ReadLongTagAnswer(answer, dwLength, &longTag))) return hRes;
    }
    if (pbyUnanswered) *pbyUnanswered = 0;
    auto spDevice = std::make_unique<SHartSlaveProps>();
    spDevice->dwDeviceId = (static_cast<DWORD>(byAddress1) << 16) | (static_cast<DWORD>(byAddress2) << 8) | byAddress3;
    spDevice->byPollAddress = byPollAddress;
    spDevice->bsTag = CComBSTR(static_cast<int>(tag.size()), tag.data());
    spDevice->bsLongTag = CComBSTR(static_cast<int>(longTag.size()), longTag.data());
    spDevice->byManufacturer = byManufacturerId;
    spDevice->byDeviceType = byDeviceType;
    spDevice->wManufacturerCode = wManufacturerCode;
    spDevice->byHardwareRevision = byHardwareRevision;
    spDevice->bySoftwareRevision = bySoftwareRevision;
    spDevice->byPreambleCount = byPreambleCount;
    spDevice->byUniversalRevision = byUniversalRevision;
    spDevice->byDeviceRevision = byDeviceRevision;
    spDevice->byFlags = byFlags;
    spDevice->byPhysicalSignaling = byPhysicalSignaling;
    spDevice->bInUse = DeviceIsConnected(byManufacturerId, byDeviceType, byAddress1, byAddress2, byAddress3) ? 1 : 0;
    // A null string for a non-empty tag means its allocation failed. An empty tag may be null
    // without being an error.
    if ((!tag.empty() && !spDevice->bsTag) || (!longTag.empty() && !spDevice->bsLongTag)) return E_OUTOFMEMORY;
    *ppDevice = std::move(spDevice);
    return S_OK;
}
}  // namespace xt::slotdtm
