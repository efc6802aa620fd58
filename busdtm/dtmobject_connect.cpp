// The communication DTM's connection to the controller: the connect procedure, communication set
// and released by the frame, going online when a module DTM connects, the private messages, and
// what happens when the link is lost for good.
#include <string>

#include "dtmobject.h"
#include "platform/handle.h"
#include "platform/pumping_wait.h"
#include "xtfdt_workers.h"

namespace xt::busdtm {

namespace {

// Tells the DTM, from a thread of its own, that the link to the controller is lost: the link
// finds it on a request thread of the channel, whose request must end first.
class CHartServerConnectionLostWorker : public CWorker {
public:
    HRESULT Execute(IFdtContainer*, IxtFdtBaseDTM* pDtm) override {
        XT_TRACE_FUNCTION("CHartServerConnectionLostWorker::Execute()");
        CComPtr<IxtFdtDtmEvents> spEvents;
        if (pDtm) pDtm->QueryInterface(IID_IxtFdtDtmEvents, reinterpret_cast<void**>(&spEvents));
        if (!spEvents) return S_FALSE;
        return spEvents->DtmMessage(CComVariant(static_cast<int>(DTM_MSG_CONNECTION_DISTURBED)), CComVariant());
    }
};

}  // namespace

bool COrvelNexBusDTM::ConnectHartServer(bool* pbEndedByFrame, std::optional<unsigned> askedAt) {
    XT_TRACE_FUNCTION("COrvelNexBusDTM::ConnectHartServer()");
    if (pbEndedByFrame) *pbEndedByFrame = false;
    CComVariant vAddress, vPort, vTimeout, vPrimary;
    if (FAILED(ParameterValue(PAR_ID_Location, vAddress)) || vAddress.vt != VT_UI4) return false;
    if (FAILED(ParameterValue(PAR_ID_Port, vPort)) || vPort.vt != VT_UI2) return false;
    if (FAILED(ParameterValue(PAR_ID_Timeout, vTimeout)) || vTimeout.vt != VT_UI4) return false;
    if (FAILED(ParameterValue(PAR_ID_Primary, vPrimary)) || vPrimary.vt != VT_BOOL) return false;
    // A connect asked now is wanted, whatever ended the starts before it (the DTM taken offline,
    // which a module DTM's connect takes online again): starts are allowed again. The frame's
    // ending of starts from when the connect was asked ends this one: at once where it came
    // first, else as the start runs, and the count tells it once the start is over.
    const unsigned endedBefore = askedAt.value_or(m_StartEndings.Count());
    if (!m_StartEndings.AllowFor(endedBefore)) {
        if (pbEndedByFrame) *pbEndedByFrame = true;
        return false;
    }
    // A session to the same controller is kept: a changed time-out or master mode waits for the
    // next session.
    if (HasSessionTo(vAddress.ulVal, vPort.uiVal)) return true;
    // The scan mark is the user interfaces' to see: set outside the session's lock, which is
    // never held while another object is called.
    SetFlag(PAR_ID_ScanActive, true);
    const SessionStart start =
        StartSession(vAddress.ulVal, vPort.uiVal, vTimeout.ulVal, vPrimary.boolVal != VARIANT_FALSE);
    // What the master mode write met, the start's last request on this thread (nothing where the
    // gateway answered without taking the mode), and what it met on its way to a link lost with it.
    const std::string masterModeFailure =
        start == SessionStart::StartedWithoutMasterMode ? COrvelHartServer::FailureOfLastRequest() : std::string();
    const std::string masterModeLoss =
        start == SessionStart::LostAtMasterMode ? COrvelHartServer::FailureOfRequestLostWithLink() : std::string();
    SetFlag(PAR_ID_ScanActive, false);
    // A start the frame ended, taking the DTM offline meanwhile, failed for nobody's fault.
    const bool bEnded = m_StartEndings.Count() != endedBefore ||
                        (start == SessionStart::NotConnected && m_HartServer.LastStartRefused());
    if (pbEndedByFrame) *pbEndedByFrame = bEnded;
    if (bEnded && (start == SessionStart::Started || start == SessionStart::StartedWithoutMasterMode)) {
        // Opened as the frame ended the start (the master mode given up, say): the session serves
        // nobody, and the DTM must not go online on it.
        DisconnectHartServer();
        return false;
    }
    // What the DTM's own session learnt is the cause the user must hear of: a second session may
    // not learn it (a server of one session at a time still busy with this one's command).
    switch (start) {
        case SessionStart::Kept: return true;
        case SessionStart::NotConnected:
            if (!bEnded) OnError("unable to connect: %s", m_HartServer.LastFailure().c_str());
            return false;
        case SessionStart::NoCards:
            if (!bEnded) OnError("unable to read IO card configuration: %s", m_IoCards.LastProblem().c_str());
            return false;
        case SessionStart::LostAtMasterMode:
            // The link has told the DTM of the loss, which the user hears of as a disturbed
            // connection: going online on the lost session would serve the module DTMs a dead link.
            if (!bEnded)
                OnError("unable to set master mode, the connection to the controller is lost: %s",
                        masterModeLoss.c_str());
            return false;
        case SessionStart::Started:
        case SessionStart::StartedWithoutMasterMode: break;
    }
    SetFlag(PAR_ID_DtmConnected, true);
    ReportCardListProblem();
    // A gateway that does not take the master mode still serves: the user is told, nothing more.
    if (start != SessionStart::StartedWithoutMasterMode) return true;
    if (masterModeFailure.empty()) OnError("unable to set master mode");
    else OnError("unable to set master mode: %s", masterModeFailure.c_str());
    return true;
}

bool COrvelNexBusDTM::HasSessionTo(DWORD dwAddress, WORD wPort) const {
    return m_HartServer.IsSessionOpen() && m_HartServer.IpAddress() == dwAddress && m_HartServer.Port() == wPort;
}

COrvelNexBusDTM::SessionStart COrvelNexBusDTM::StartSession(DWORD dwAddress, WORD wPort, DWORD dwTimeout,
                                                            bool bPrimary) {
    std::lock_guard<std::mutex> hold(m_connectLock);
    // Another connect may have opened it meanwhile.
    if (HasSessionTo(dwAddress, wPort)) return SessionStart::Kept;
    // The card list read and the master mode end with the start when the DTM is taken offline.
    const CHartRequestWanted starting(nullptr, m_HartServer.SessionStartsRefused());
    MarkStartStep(SessionStartStep::SessionRequest);
    const SessionStart start = [&] {
        m_HartServer.Disconnect();
        if (!m_HartServer.Connect(dwAddress, wPort, dwTimeout, this)) return SessionStart::NotConnected;
        // A session is kept only with its cards read: one without them is closed, so the next
        // connect procedure opens a session anew and reads them again.
        MarkStartStep(SessionStartStep::CardRead);
        if (!m_IoCards.ReadIoCardConfig(m_HartServer)) {
            m_HartServer.Disconnect();
            return SessionStart::NoCards;
        }
        MarkStartStep(SessionStartStep::MasterModeWrite);
        if (CControllerIoCards::WriteMasterMode(m_HartServer, bPrimary)) return SessionStart::Started;
        // A gateway that answered without taking the mode still serves; a write the link was lost
        // with leaves no session to serve on.
        if (!COrvelHartServer::LastRequestLostWithLink()) return SessionStart::StartedWithoutMasterMode;
        m_HartServer.Disconnect();
        return SessionStart::LostAtMasterMode;
    }();
    MarkStartStep(SessionStartStep::None);
    return start;
}

bool COrvelNexBusDTM::ReadIoCardConfig() {
    XT_TRACE_FUNCTION("COrvelNexBusDTM::ReadIoCardConfig()");
    SetFlag(PAR_ID_ScanActive, true);
    const bool bRead = m_IoCards.ReadIoCardConfig(m_HartServer);
    SetFlag(PAR_ID_ScanActive, false);
    if (bRead) ReportCardListProblem();
    // The scan that asked answers only "error": the user hears why, or could not tell a refused
    // read from a lost controller. A read lost with the link says so, with what the link met on
    // the way (the read unanswered and the new session too, say): the notice of the disturbed
    // connection names no request.
    else if (CHartRequestWanted::Now() && !m_HartServer.LastStartRefused()) {
        const std::string problem = m_IoCards.LastProblem();
        if (m_HartServer.IsConnectionLost())
            OnError("unable to read IO card configuration, the connection to the controller is lost: %s",
                    problem.c_str());
        else OnError("unable to read IO card configuration: %s", problem.c_str());
    }
    return bRead;
}

void COrvelNexBusDTM::ReportCardListProblem() {
    // A cut-off list is read as far as it goes; the user hears that cards may be missing.
    if (const std::string problem = m_IoCards.LastProblem(); !problem.empty()) OnError("%s", problem.c_str());
}

bool COrvelNexBusDTM::DisconnectHartServer() {
    XT_TRACE_FUNCTION("COrvelNexBusDTM::DisconnectHartServer()");
    std::lock_guard<std::mutex> hold(m_connectLock);
    return XT_CHECK(m_HartServer.Disconnect(), "m_HartServer.Disconnect()");
}

bool COrvelNexBusDTM::ConnectAndGoOnline(std::optional<unsigned> askedAt) {
    XT_TRACE_FUNCTION("COrvelNexBusDTM::ConnectAndGoOnline()");
    // Without the controller the channel has nothing to carry: the DTM stays where it is.
    if (!ConnectHartServer(nullptr, askedAt)) return false;
    GoOnline();
    return true;
}

void COrvelNexBusDTM::GoOnline() {
    HANDLE hDone = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    if (!XT_CHECK(hDone, "hEvent")) return;
    // Only an accepted event has a job that sets the handle.
    if (SUCCEEDED(SendThreadEvent(ETM_GO_ONLINE, CComVariant(xt::HandleId(hDone), VT_UI4))))
        xt::dtm::WaitPumping(hDone, kGoOnlineWaitMs, "WaitWithMessageLoopTimeout(hEvent, 60000)");
    CloseHandle(hDone);
}

HRESULT COrvelNexBusDTM::SetCommunication(IFdtCommunication*, VARIANT_BOOL* pvbResult) {
    XT_TRACE_FUNCTION("COrvelNexBusDTM::SetCommunication()");
    if (!XT_CHECK(pvbResult, "pvbResult")) return E_INVALIDARG;
    *pvbResult = VARIANT_FALSE;
    // The frame may take the DTM offline from another thread while this runs: from here on, that
    // ends the connect.
    const unsigned askedAt = m_StartEndings.Count();
    if (!XT_CHECK(dsCONFIGURED == m_eDtmState.load(), "dsCONFIGURED == m_eDtmState")) return S_FALSE;
    bool bEndedByFrame = false;
    if (!ConnectHartServer(&bEndedByFrame, askedAt)) {
        if (!bEndedByFrame) ReportUserMessage(IDS_UNABLE_TO_CONNECT, u"IDS_UNABLE_TO_CONNECT");
        return S_FALSE;
    }
    SetDTMState(dsCOMMUNICATIONSET);
    SetChannelIndices();
    // The DTM goes online on the start its connect just made, also where that start's failed
    // master mode writes closed the session: started over, every step of it (and its failure)
    // would come twice. Its next request opens a new session, as every request of a connected DTM
    // does. A frame's ending of starts since the connect was asked keeps it from going online.
    // Whether the DTM reached online is the DTM thread's.
    if (m_StartEndings.AllowFor(askedAt)) GoOnline();
    *pvbResult = VARIANT_TRUE;
    return S_OK;
}

HRESULT COrvelNexBusDTM::EndingSessionStarts(VARIANT_BOOL* pvbResult, const std::function<HRESULT()>& step) {
    // A start running now ends at whichever of its waits it is in or reaches next.
    const unsigned ending = m_StartEndings.Begin();
    const HRESULT hRes = step();
    // Refused, the step left the DTM where it was (online, its communication kept): a session
    // that drops then is started again, and a controller lost is told.
    m_StartEndings.End(ending, hRes == S_OK && pvbResult && *pvbResult != VARIANT_FALSE);
    return hRes;
}

HRESULT COrvelNexBusDTM::PrepareToReleaseCommunication(VARIANT_BOOL* pvbResult) {
    XT_TRACE_FUNCTION("COrvelNexBusDTM::PrepareToReleaseCommunication()");
    return EndingSessionStarts(pvbResult, [&] { return Base::PrepareToReleaseCommunication(pvbResult); });
}

HRESULT COrvelNexBusDTM::PrepareToRelease(VARIANT_BOOL* pvbResult) {
    XT_TRACE_FUNCTION("COrvelNexBusDTM::PrepareToRelease()");
    return EndingSessionStarts(pvbResult, [&] { return Base::PrepareToRelease(pvbResult); });
}

HRESULT COrvelNexBusDTM::ReleaseCommunication(VARIANT_BOOL* pvbResult) {
    XT_TRACE_FUNCTION("COrvelNexBusDTM::ReleaseCommunication()");
    if (!XT_CHECK(pvbResult, "pvbResult")) return E_POINTER;
    *pvbResult = VARIANT_FALSE;
    // Before communication was first set nothing can set the event.
    if (m_bOnlineReadyArmed.load())
        xt::dtm::WaitPumping(m_hOnlineReadyEvent, m_dwOnlineTimeout,
                    "WaitWithMessageLoopTimeout(m_hOnlineReadyEvent, m_dwOnlineTimeout)");
    if (!XT_CHECK(dsCOMMUNICATIONSET == m_eDtmState.load(), "dsCOMMUNICATIONSET == m_eDtmState")) return S_FALSE;
    const HRESULT hRes = ChannelContainer::DisableCommunication(pvbResult);
    if (FAILED(hRes)) return hRes;
    DisconnectHartServer();
    SetDTMState(dsCONFIGURED);
    return S_OK;
}

HRESULT COrvelNexBusDTM::DtmMessage(VARIANT vMessageId, VARIANT vMessageData) {
    XT_TRACE_FUNCTION("COrvelNexBusDTM::DtmMessage()");
    CComVariant vId;
    const HRESULT hRes = VariantChangeType(&vId, &vMessageId, 0, VT_UI4);
    if (FAILED(hRes)) return hRes;
    if (vId.vt != VT_UI4) return E_FAIL;
    switch (vId.ulVal) {
        case DTM_MSG_CONNECTION_DISTURBED: return OnConnectionDisturbed();
        case DTM_MSG_CONNECT: {
            // A controller that cannot be reached is the user's to hear of; the DTM stays
            // offline rather than serve a dead link with a stale card list.
            if (!ConnectAndGoOnline()) {
                ReportUserMessage(IDS_UNABLE_TO_CONNECT, u"IDS_UNABLE_TO_CONNECT");
                return S_FALSE;
            }
            // The channel's request thread sets the DTM online after the going-online job; the
            // online-ready event is reset while the DTM is going online and set when it leaves
            // that state, so the wait ends as soon as it is online.
            const ULONGLONG deadline = GetTickCount64() + kOnlineWaitMs;
            while (m_eDtmState.load() == dsGOINGONLINE) {
                const ULONGLONG now = GetTickCount64();
                if (now >= deadline) {
                    LogAssertion(__FILE__, __LINE__, "dsONLINE == m_eDtmState");
                    break;
                }
                xt::PumpingWait(m_hOnlineReadyEvent, static_cast<DWORD>(deadline - now));
            }
            return Base::DtmMessage(vMessageId, vMessageData);
        }
        case DTM_MSG_SCAN:
            // The channel's scan must not take a failed read for a bus without cards.
            return ReadIoCardConfig() ? S_OK : E_FAIL;
        default: return Base::DtmMessage(vMessageId, vMessageData);
    }
}

HRESULT COrvelNexBusDTM::OnConnectionDisturbed() {
    XT_TRACE_FUNCTION("COrvelNexBusDTM::OnConnectionDisturbed()");
    ReportUserMessage(IDS_CONNECTION_DISTURBED, u"IDS_CONNECTION_DISTURBED");
    CloseChannelConnections();
    return SendThreadEvent(ETM_GO_OFFLINE, CComVariant());
}

void COrvelNexBusDTM::CloseChannelConnections() {
    XT_TRACE_FUNCTION("COrvelNexBusDTM::CloseChannelConnections()");
    // A channel without connections is aborted too: a connect it took before the going offline
    // would be left open below the DTM gone offline.
    xt::dtm::VisitBaseChannels(GetControllingUnknown(), [](LONG, IxtFdtBaseChannel* pChannel) {
        HANDLE hDone = CreateEvent(nullptr, TRUE, FALSE, nullptr);
        if (!XT_CHECK(hDone, "hEvent")) return true;
        const HRESULT hRes = pChannel->PostChannelMessage(CComVariant(XTFDT_MSG_ABORT_CONNECTIONS, VT_UI4),
                                                          CComVariant(xt::HandleId(hDone), VT_UI4));
        if (hRes == S_OK) xt::dtm::WaitPumping(hDone, kAbortConnectionsWaitMs, "WaitWithMessageLoopTimeout(hEvent, 5000)");
        CloseHandle(hDone);
        return true;
    });
}

void COrvelNexBusDTM::HartServerConnectionLost() {
    XT_TRACE_FUNCTION("COrvelNexBusDTM::HartServerConnectionLost()");
    auto* pWorker = new CHartServerConnectionLostWorker;
    if (FAILED(ExecuteWorkerThread(pWorker))) delete pWorker;
}

void COrvelNexBusDTM::ReportUserMessage(int nResID, const char16_t* key) {
    CComBSTR bsKey(key);
    CTranslationHelper<COrvelNexBusDTM>::ReportError(nResID, &bsKey.m_str);
}
}  // namespace xt::busdtm
