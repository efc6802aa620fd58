// The link's controller commands: direct gateway commands and field-device commands wrapped in
// command 77.
#include <algorithm>
#include <memory>
#include <new>
#include <string>

#include "hartcommands.h"
#include "hartipmessage.h"
#include "orvelhartserver.h"
#include "platform/clock.h"
#include "xtfdt_tracelog.h"

using namespace xt::busdtm;

bool COrvelHartServer::SendWithRetry(SHartServerRequest& request, BYTE* pbyResultLength, BYTE* pbyResultData) {
    const auto firstBuilt = std::make_unique<SHartServerRequest>(request);
    const BYTE capacity = *pbyResultLength;
    // The account of an answer delayed on both sends names the time they took together.
    const ULONGLONG firstSentAt = GetTickCount64();
    bool firstMetTheRoad = false;
    if (ReceiveResponse(&request, pbyResultLength, pbyResultData, &firstMetTheRoad)) return true;
    // A lost link has cost one reconnect already; a second attempt would only cost another. A
    // request given up is not sent again.
    if (m_bConnectionLost || !CHartRequestWanted::Now()) return false;
    // The controller's answer with a response code (no device at a polling address, for one) is
    // no failure on the road: a second send its caller gives up ends as its caller's, as a first
    // would. What the first met on the road (a failed send, a cut-off or delayed answer) is told,
    // whatever became of the second.
    firstMetTheRoad = firstMetTheRoad || !GatewayRefusedLastRequest();
    const std::string firstFailures = FailuresOfThisRequest();
    request = *firstBuilt;
    *pbyResultLength = capacity;
    if (ReceiveResponse(&request, pbyResultLength, pbyResultData)) return true;
    KeepFailuresAfter(firstFailures, GetTickCount64() - firstSentAt);
    if (firstMetTheRoad) NoteFailureOrDelayMet();
    return false;
}

bool COrvelHartServer::HartServerCommand(BYTE byCmd, BYTE byLength, const BYTE* pbyData, BYTE* pbyResultLength,
                                         BYTE* pbyResultData) {
    XT_TRACE_FUNCTION("COrvelHartServer::HartServerCommand");
    if (!XT_ASSERT(m_bInitialized)) return false;
    if (!XT_ASSERT(pbyResultLength != nullptr && pbyResultData != nullptr)) return false;
    if (!XT_ASSERT(byLength == 0 || pbyData != nullptr)) return false;
    std::unique_ptr<SHartServerRequest> pReq(new (std::nothrow) SHartServerRequest());
    if (!XT_ASSERT(0 != pReq)) return false;
    BYTE longAddress[5];
    GetLongAddress(longAddress);
    pReq->m_wDataLen = BuildGatewayCommand(pReq->m_abyData, longAddress, byCmd, byLength, pbyData);
    return SendWithRetry(*pReq, pbyResultLength, pbyResultData);
}

std::unique_ptr<SHartServerRequest> COrvelHartServer::CreateHartServerRequest(BYTE byIoCard, BYTE byChannel,
                                                                              BYTE byPreambles, BYTE* pbyCmdBuffer,
                                                                              WORD wLen) {
    XT_TRACE_FUNCTION("COrvelHartServer::CreateHartServerRequest");
    if (!XT_ASSERT(pbyCmdBuffer != nullptr && wLen > kEmbeddedFrameOffset)) return nullptr;
    // The frame's byte count is one byte: a longer command would go out with a wrapped count.
    if (!XT_ASSERT(wLen - kGatewayFrameOverhead <= 255)) return nullptr;
    BYTE longAddress[5];
    GetLongAddress(longAddress);
    CompleteSubDeviceRequest(pbyCmdBuffer, wLen, longAddress, byIoCard, byChannel, byPreambles);
    std::unique_ptr<SHartServerRequest> pReq(new (std::nothrow) SHartServerRequest());
    if (!XT_ASSERT(0 != pReq)) return nullptr;
    std::copy(pbyCmdBuffer, pbyCmdBuffer + wLen, pReq->m_abyData);
    pReq->m_wDataLen = wLen;
    return pReq;
}

bool COrvelHartServer::SendLongFrame(BYTE byIoCard, BYTE byChannel, BYTE byCommand, BYTE byAddress1, BYTE byAddress2,
                                     BYTE byAddress3, BYTE byAddress4, BYTE byAddress5, BYTE byPreambles, BYTE byLength,
                                     const BYTE* pbyData, BYTE* pbyResultLength, BYTE* pbyResultData) {
    XT_TRACE_FUNCTION("COrvelHartServer::SendLongFrame");
    if (!XT_ASSERT(m_bInitialized)) return false;
    if (!XT_ASSERT(pbyResultLength != nullptr && pbyResultData != nullptr)) return false;
    if (!XT_ASSERT(byLength == 0 || pbyData != nullptr)) return false;
    // Refused before anything is sent: the command 77 byte count (11 + data) must fit one byte.
    if (!XT_ASSERT(byLength <= kMaxEmbeddedDataLength)) return false;
    std::unique_ptr<BYTE[]> byCommBuffer(new (std::nothrow) BYTE[kEmbeddedLongFrameOverhead + byLength]());
    if (!XT_ASSERT(0 != byCommBuffer)) return false;
    const BYTE address[5] = {byAddress1, byAddress2, byAddress3, byAddress4, byAddress5};
    const WORD length = PlaceEmbeddedLongFrame(byCommBuffer.get(), byCommand, address, byLength, pbyData);
    auto pReq = CreateHartServerRequest(byIoCard, byChannel, byPreambles, byCommBuffer.get(), length);
    if (!XT_ASSERT(0 != pReq)) return false;
    return SendWithRetry(*pReq, pbyResultLength, pbyResultData);
}

bool COrvelHartServer::SendShortCommand0(BYTE byIoCard, BYTE byChannel, BYTE byPollAddress, BYTE byPreambles,
                                         BYTE* pbyLength, BYTE* pbyData) {
    XT_TRACE_FUNCTION("COrvelHartServer::SendShortCommand0");
    if (!XT_ASSERT(m_bInitialized)) return false;
    if (!XT_ASSERT(pbyLength != nullptr && pbyData != nullptr)) return false;
    BYTE byCommBuffer[kEmbeddedCommand0Size] = {};
    const WORD length = PlaceEmbeddedCommand0(byCommBuffer, byPollAddress);
    auto pReq = CreateHartServerRequest(byIoCard, byChannel, byPreambles, byCommBuffer, length);
    if (!XT_ASSERT(0 != pReq)) return false;
    return SendWithRetry(*pReq, pbyLength, pbyData);
}
