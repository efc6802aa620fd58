#include "orvelhartserver.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "delayedpolls.h"
#include "failureparts.h"
#include "hartcommands.h"
#include "hartipmessage.h"
#include "platform/clock.h"
#include "requestnames.h"
#include "silencetext.h"
#include "unansweredtries.h"
#include "xtfdt_tracelog.h"

using namespace xt::busdtm;

namespace {

// The session-start command 0 to the gateway: short frame, primary master, polling address 0.
constexpr BYTE kGatewayCommand0[] = {0x02, 0x80, 0x00, 0x00, 0x82};
constexpr WORD kGatewayCommand0Size = kHartIpHeaderSize + sizeof kGatewayCommand0;
// A command 0 answer is longer than this; its bytes 15, 16, 23, 24 and 25 are the long address.
constexpr int kShortestCommand0Answer = 26;
constexpr std::size_t kResponseCodeOffset = 16;
constexpr int kShortestPduAnswer = 17;
constexpr int kMaxTracedBytes = 1000;
// RecvNonBlock: a message began but did not end in time, or its byte count is impossible.
constexpr int kStreamOutOfStep = -2;

// ReceiveResponse: the polling of a delayed answer was given up (the request is no longer wanted).
constexpr int kGivenUp = -9;

constexpr BYTE kRcSuccess = 0;
constexpr BYTE kRcDelayedResponseInitiated = 33;
constexpr BYTE kRcDelayedResponseRunning = 34;

// One trace line with every byte as "%02X " (at most the first 1000), when state tracing is on.
void TraceBytes(const BYTE* bytes, int count) {
    if (!TraceLog::IsEnabled(xt::trace::kStateAndActivity)) return;
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string line;
    const int shown = std::min(count, kMaxTracedBytes);
    line.reserve(static_cast<std::size_t>(shown) * 3 + 2);
    for (int i = 0; i < shown; ++i) {
        line += kDigits[bytes[i] >> 4];
        line += kDigits[bytes[i] & 0xF];
        line += ' ';
    }
    line += "\r\n";
    LogFormat(xt::trace::kStateAndActivity, "%s", line.c_str());
}

// "127.0.0.1:5094": the address is held with its first octet in the least significant byte.
std::string AddressText(DWORD address, WORD port) {
    return std::to_string(address & 0xFF) + "." + std::to_string((address >> 8) & 0xFF) + "." +
           std::to_string((address >> 16) & 0xFF) + "." + std::to_string(address >> 24) + ":" + std::to_string(port);
}

std::string HexText(const BYTE* bytes, int count) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (int i = 0; i < count; ++i) {
        if (i != 0) text += ' ';
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0xF];
    }
    return text;
}

constexpr const char* kSessionRequest = "the session request";
std::string IdentityRead() { return GatewayCommandName(HART_CMD_READ_UNIQUE_IDENTIFIER); }

std::string RequestText(const SHartServerRequest& request) {
    return RequestName(request.m_abyData, std::min<std::size_t>(request.m_wDataLen, sizeof request.m_abyData));
}

// The innermost request scope of this thread.
thread_local const CHartRequestWanted* t_pWanted = nullptr;
// The response code of this thread's last exchange, -1 when it brought none: the link is shared
// by the channel's request threads, and each must learn how its own request ended.
thread_local int t_nResponseCode = -1;
// Whether this thread's last exchange brought an answer too short to hold a response code and
// status: a fault of the controller's, which no byte of it can explain.
thread_local bool t_bAnswerCutOff = false;
// Why this thread's last request failed, as LastFailure words it: the link's own text may by then
// be another thread's. Plain characters: a thread-local with a destructor of its own would run it
// at the thread's end in a library that may be unloaded by then.
thread_local char t_lastFailure[1024];
void KeepThreadFailure(const std::string& text) {
    const std::size_t n = std::min(text.size(), sizeof t_lastFailure - 1);
    std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n), t_lastFailure);
    t_lastFailure[n] = '\0';
}
// Whether this thread's last request ended with the link lost: that loss is told on its own, so
// the request's failure has no words of its own for its caller.
thread_local bool t_bLostWithRequest = false;
// The time-out this thread's last exchange waited its answer for, which its account names.
thread_local DWORD t_timeoutMs = 0;
// Whether this thread's last request was given up by its own caller, for no reason the caller
// gave words to, before it met a failure or a delay on the road: not sent, or its answer still
// awaited.
thread_local bool t_bEndedByCaller = false;

// The failures one request met, in their order (failureparts.h): one repeated at once is told
// once (a refusal of the command sent once more), but for a send that ended its session, which
// the link sends again on a new one: each such send is kept, and told with its count
// (unansweredtries.h). A failure that comes back after another (a refusal, then a time-out, then
// the refusal again on the new session) is told again: the last is what ended the request.
// `later`, where sinceFirstSendMs is given, is what the request met on its second send: an answer
// still delayed on both is told once with the polls of both (delayedpolls.h).
std::string Followed(const std::string& earlier, const std::string& later,
                     std::optional<ULONGLONG> sinceFirstSendMs = std::nullopt) {
    std::vector<std::string> told = FailureParts(earlier);
    const std::size_t before = told.size();
    for (const std::string& part : FailureParts(later)) {
        if (told.size() == before && before != 0 && sinceFirstSendMs)
            if (std::optional<std::string> both = StillDelayedOnBothSends(told.back(), part, *sinceFirstSendMs)) {
                told.back() = std::move(*both);
                continue;
            }
        if (!told.empty() && told.back() == part && !EndedItsSession(part)) continue;
        told.push_back(part);
    }
    std::string text;
    for (const std::string& part : told) text += (text.empty() ? "" : std::string(kThen)) + part;
    return text;
}

}  // namespace

CHartRequestWanted::CHartRequestWanted(std::function<bool()> stillWanted, HANDLE hGivenUp,
                                       std::function<std::string()> whyGivenUp)
    : m_stillWanted(std::move(stillWanted)),
      m_hGivenUp(hGivenUp),
      m_whyGivenUp(std::move(whyGivenUp)),
      m_pOuter(t_pWanted) {
    t_pWanted = this;
}

CHartRequestWanted::~CHartRequestWanted() { t_pWanted = m_pOuter; }

bool CHartRequestWanted::Now() {
    for (const CHartRequestWanted* p = t_pWanted; p; p = p->m_pOuter) {
        if (p->m_stillWanted && !p->m_stillWanted()) return false;
        if (p->m_hGivenUp && WaitForSingleObject(p->m_hGivenUp, 0) == WAIT_OBJECT_0) return false;
    }
    return true;
}

bool CHartRequestWanted::AfterPause(DWORD ms) {
    const std::vector<HANDLE> givenUp = Events();
    if (givenUp.empty()) Sleep(ms);
    else WaitForMultipleObjects(static_cast<DWORD>(givenUp.size()), givenUp.data(), FALSE, ms);
    return Now();
}

std::vector<HANDLE> CHartRequestWanted::Events() {
    std::vector<HANDLE> events;
    for (const CHartRequestWanted* p = t_pWanted; p; p = p->m_pOuter)
        if (p->m_hGivenUp) events.push_back(p->m_hGivenUp);
    return events;
}

std::string CHartRequestWanted::WhyGivenUp() {
    for (const CHartRequestWanted* p = t_pWanted; p; p = p->m_pOuter)
        if (p->m_whyGivenUp)
            if (std::string why = p->m_whyGivenUp(); !why.empty()) return why;
    return {};
}

std::string COrvelHartServer::LastFailure() const {
    std::lock_guard hold(m_failureLock);
    return UnansweredTriesTold(m_lastFailure, m_dwTimeout.load());
}

void COrvelHartServer::NoteFailure(std::string text) {
    if (!text.empty()) LogFormat(xt::trace::kLinkFailures, "%s\r\n", text.c_str());
    KeepThreadFailure(text);
    std::lock_guard hold(m_failureLock);
    m_lastFailure = std::move(text);
}

void COrvelHartServer::NoteFollowingFailure(const std::string& part) {
    LogFormat(xt::trace::kLinkFailures, "%s\r\n", part.c_str());
    const std::string text = t_lastFailure[0] == '\0' ? part : std::string(t_lastFailure) + std::string(kThen) + part;
    KeepThreadFailure(text);
    std::lock_guard hold(m_failureLock);
    m_lastFailure = text;
}

void COrvelHartServer::NoteFailedExchange(const std::string& what, int result) {
    NoteFailure(FailedExchangeText(what, result));
}

std::string COrvelHartServer::FailedExchangeText(const std::string& what, int result) const {
    if (result == -3) return what + " could not be sent: the connection failed" + IdleCloseText();
    switch (m_nLastReceive) {
    case 0: return "the peer closed the connection instead of answering " + what + IdleCloseText();
    case kStreamOutOfStep: {
        const int header = static_cast<int>(kHartIpHeaderSize);
        if (m_nReceived < header)
            return "the answer to " + what + " broke off after " + std::to_string(m_nReceived) + " of its 8 header bytes";
        const WORD count = ByteCountOf(m_abyReceived);
        if (count < kHartIpHeaderSize || count > kHartIpBufferSize)
            // An impossible count in the answer to the session request: the peer speaks another protocol.
            return std::string(what == kSessionRequest ? "not HART-IP: " : "") + "the answer to " + what +
                   " has an impossible byte count (" + std::to_string(count) +
                   ", a HART-IP message holds 8 to 1024 bytes; its first bytes: " + HexText(m_abyReceived, header) + ")";
        return "the answer to " + what + " broke off after " + std::to_string(m_nReceived) + " of its " +
               std::to_string(count) + " bytes";
    }
    default:
        // A reset comes at once: it is the peer's doing, not a time-out.
        if (m_nLastReceiveError == WSAECONNRESET)
            return "the peer reset the connection instead of answering " + what + IdleCloseText();
        return std::string(what == kSessionRequest ? "connected, but " : "") + what + " went unanswered";
    }
}

std::string COrvelHartServer::IdleCloseText() const {
    // A timer of 0 names no time: the server sets no inactivity close.
    if (!m_grantedIdleMs || *m_grantedIdleMs == 0) return {};
    const DWORD granted = *m_grantedIdleMs;
    // The server heard nothing of the session before the request (it may have closed it then) or
    // since (it may close it while the request waits for its answer).
    const ULONGLONG now = GetTickCount64();
    const ULONGLONG silent = std::max(m_ullIdleBeforeSend, now > m_ullLastSendAt ? now - m_ullLastSendAt : 0);
    if (silent >= granted) return SilentPastGrantText(silent, granted);
    // The server counts idle time from its own answer to the arrival of the next message, more
    // than the link sees of it: a time shorter than the link's keep-alive interval (such as 10 ms)
    // may have run out where the link's count says otherwise.
    if (granted <= kShortestKeepAliveIntervalMs)
        return ", in a session the controller granted only " + DurationText(granted) +
               " of inactivity, too little to keep it open";
    return {};
}

COrvelHartServer::COrvelHartServer() {
    InitializeCriticalSection(&m_csLock);
    WSADATA data;
    WSAStartup(MakeWinsockVersion(1, 1), &data);
    m_hStopEvent = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    m_hAliveEvent = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    m_hStartsRefused = CreateEvent(nullptr, TRUE, FALSE, nullptr);
}

COrvelHartServer::~COrvelHartServer() {
    if (IsSessionOpen()) Disconnect();
    {
        std::lock_guard threads(m_threadLock);
        SetEvent(m_hStopEvent);
        JoinKeepAliveThread();
    }
    CloseHandle(m_hStopEvent);
    CloseHandle(m_hAliveEvent);
    CloseHandle(m_hStartsRefused);
    WSACleanup();
    DeleteCriticalSection(&m_csLock);
}

void COrvelHartServer::SetTiming(const SHartLinkTiming& timing) {
    std::lock_guard lock(m_timingLock);
    m_timing = timing;
}

unsigned COrvelHartServer::GivenUpRequests() const {
    std::lock_guard hold(m_givenUpLock);
    return m_nGivenUp;
}

bool COrvelHartServer::WaitForGivenUp(unsigned count, DWORD timeoutMs) const {
    std::unique_lock hold(m_givenUpLock);
    return m_givenUpChanged.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] { return m_nGivenUp >= count; });
}

int COrvelHartServer::WaitingRequests() const {
    std::lock_guard hold(m_waitingLock);
    return m_nWaitingRequests;
}

bool COrvelHartServer::WaitForWaitingRequests(int count, DWORD realBoundMs) const {
    std::unique_lock hold(m_waitingLock);
    return m_waitingChanged.wait_for(hold, std::chrono::milliseconds(realBoundMs),
                                     [&] { return m_nWaitingRequests >= count; });
}

SHartLinkTiming COrvelHartServer::Timing() const {
    std::lock_guard lock(m_timingLock);
    return m_timing;
}

void COrvelHartServer::GetLongAddress(BYTE abyLongAddress[5]) const {
    std::lock_guard hold(m_addressLock);
    std::copy(m_abyLongAddress, m_abyLongAddress + 5, abyLongAddress);
}

DWORD COrvelHartServer::IpAddress() const {
    xt::CriticalSectionLock lock(&m_csLock);
    return m_dwIpAddress;
}

WORD COrvelHartServer::Port() const {
    xt::CriticalSectionLock lock(&m_csLock);
    return m_wPort;
}

bool COrvelHartServer::Connect(DWORD dwIpAddress, WORD wPort, DWORD dwTimeout, COrvelHartServerErrorNotify* pErrorNotify) {
    XT_TRACE_FUNCTION("COrvelHartServer::Connect");
    {
        xt::CriticalSectionLock lock(&m_csLock);
        m_dwIpAddress = dwIpAddress;
        m_wPort = wPort;
        m_dwTimeout = dwTimeout;
        m_pErrorNotify = pErrorNotify;
    }
    return InternalConnect();
}

bool COrvelHartServer::Disconnect() {
    XT_TRACE_FUNCTION("COrvelHartServer::Disconnect");
    if (!IsSessionOpen()) return true;
    std::lock_guard threads(m_threadLock);
    const bool result = InternalDisconnect();
    m_bInitialized = false;
    JoinKeepAliveThread();
    return result;
}

void COrvelHartServer::RefuseSessionStarts() { SetEvent(m_hStartsRefused); }

void COrvelHartServer::AllowSessionStarts() { ResetEvent(m_hStartsRefused); }

bool COrvelHartServer::InternalConnect() {
    XT_TRACE_FUNCTION("COrvelHartServer::InternalConnect");
    std::lock_guard threads(m_threadLock);
    if (!XT_ASSERT(!IsSessionOpen())) return false;
    // The previous session's thread was told to stop when that session closed; it needs the
    // link's lock to see it, so it is joined before the lock is taken.
    JoinKeepAliveThread();
    xt::CriticalSectionLock lock(&m_csLock);
    return StartSessionUnlessRefused() == StartResult::Opened;
}

COrvelHartServer::StartResult COrvelHartServer::StartSessionUnlessRefused() {
    constexpr const char* kRefused = "the session start was given up: the communication DTM is being taken offline";
    if (WaitForSingleObject(m_hStartsRefused, 0) == WAIT_OBJECT_0) {
        m_bLastStartRefused = true;
        NoteFailure(kRefused);
        return StartResult::Refused;
    }
    const xt::net::WaitsEndOn refused(&m_hStartsRefused, 1);
    m_bStartingSession = true;
    const bool opened = OpenSession();
    m_bStartingSession = false;
    m_bLastStartRefused = !opened && refused.Ended();
    if (opened) return StartResult::Opened;
    if (!m_bLastStartRefused) return StartResult::Failed;
    // What the cut wait would be told as (a connect that failed, a request unanswered) is not
    // what happened.
    NoteFailure(kRefused);
    return StartResult::Refused;
}

COrvelHartServer::ReconnectResult COrvelHartServer::Reconnect(unsigned failedBefore) {
    std::lock_guard threads(m_threadLock);
    // Another request thread may have reopened the session while this one waited.
    if (IsSessionOpen()) return ReconnectResult::Reopened;
    // Or found the controller gone: trying again at once would cost each waiting request a
    // connect time-out, and tell the owner once more.
    if (m_nFailedReconnects.load() != failedBefore) return ReconnectResult::LostMeanwhile;
    JoinKeepAliveThread();
    xt::CriticalSectionLock lock(&m_csLock);
    switch (StartSessionUnlessRefused()) {
        case StartResult::Opened: return ReconnectResult::Reopened;
        // Nobody is to be told of a controller lost: the session was not wanted.
        case StartResult::Refused: return ReconnectResult::Refused;
        case StartResult::Failed: break;
    }
    // Marked before the lock is left: a waiting request must not send its command once more.
    m_bConnectionLost = true;
    ++m_nFailedReconnects;
    return ReconnectResult::Failed;
}

void COrvelHartServer::JoinKeepAliveThread() {
    if (m_keepAliveThread.joinable()) m_keepAliveThread.join();
}

void COrvelHartServer::CloseSocket(SOCKET s, bool shutdownFirst) {
    if (shutdownFirst) xt::net::ShutdownBoth(s);
    closesocket(s);
}

bool COrvelHartServer::OpenSession() {
    m_wSequenceNumber = 1;
    m_nReceived = 0;
    m_grantedIdleMs.reset();
    SOCKET s = xt::net::OpenTcpSocket();
    if (!XT_ASSERT(s != INVALID_SOCKET)) return false;
    TouchTraffic();
    if (!ConnectNonBlock(s)) {
        // A socket whose connect failed or timed out cannot connect again: try on a new one.
        closesocket(s);
        s = xt::net::OpenTcpSocket();
        if (s == INVALID_SOCKET) {
            NoteFailure("cannot open a socket (socket error " + std::to_string(WSAGetLastError()) + ")");
            return false;
        }
        if (!ConnectNonBlock(s)) {
            NoteFailure(WhyNotConnected(WSAGetLastError()));
            closesocket(s);
            return false;
        }
    }
    BYTE request[kSessionInitiateSize];
    WriteSessionInitiate(request);
    BYTE answer[kHartIpBufferSize] = {};
    int received = Exchange(s, request, kSessionInitiateSize, answer);
    if (!XT_ASSERT(received > 0) || received < static_cast<int>(kSessionInitiateSize)) {
        if (received > 0)
            NoteFailure("the answer to the session request is too short (" + std::to_string(received) + " bytes)");
        else
            NoteFailedExchange(kSessionRequest, received);
        closesocket(s);
        return false;
    }
    m_grantedIdleMs = ReadBigEndian32(answer + 9);
    m_dwKeepAliveIntervalMs = KeepAliveIntervalAfterGrant(m_dwKeepAliveIntervalMs, *m_grantedIdleMs);
    // The server's inactivity timer runs from its answer: a server that grants a tiny time may
    // close the session before the identity read reaches it.
    const ULONGLONG grantedAt = GetTickCount64();

    BYTE identity[kGatewayCommand0Size];
    WriteRequestHeader(identity, kMsgTokenPassingPdu, kGatewayCommand0Size);
    std::copy(std::begin(kGatewayCommand0), std::end(kGatewayCommand0), identity + kHartIpHeaderSize);
    std::fill(std::begin(answer), std::end(answer), BYTE{0});
    m_ullLastSendAt = GetTickCount64();
    m_ullIdleBeforeSend = m_ullLastSendAt - grantedAt;
    received = Exchange(s, identity, kGatewayCommand0Size, answer);
    if (!XT_ASSERT(received > kShortestCommand0Answer)) {
        if (received > 0)
            NoteFailure("the session opened, but the answer to " + IdentityRead() + " is too short (" +
                        std::to_string(received) + " bytes, more than 26 needed)");
        else NoteFailure("the session opened, but " + FailedExchangeText(IdentityRead(), received));
        closesocket(s);
        return false;
    }
    NoteFailure({});
    m_hHartServerSocket = s;
    const BYTE longAddress[5] = {answer[15], answer[16], answer[23], answer[24], answer[25]};
    {
        std::lock_guard hold(m_addressLock);
        std::copy(longAddress, longAddress + 5, m_abyLongAddress);
    }

    ResetEvent(m_hStopEvent);
    ResetEvent(m_hAliveEvent);
    m_keepAliveThread = std::thread(HartServerThreadFunc, this);
    WaitForSingleObject(m_hAliveEvent, Timing().aliveWaitMs);
    m_bConnectionLost = false;
    m_bInitialized = true;
    return true;
}

std::string COrvelHartServer::WhyNotConnected(int error) const {
    const std::string where = AddressText(m_dwIpAddress, m_wPort);
    switch (error) {
    case WSAECONNREFUSED: return "connection refused: nothing listens on " + where;
    case WSAETIMEDOUT: return "the connection to " + where + " was not accepted";
    case WSAENETUNREACH: return "the network of " + where + " cannot be reached";
    case WSAEHOSTUNREACH: return "the host of " + where + " cannot be reached";
    default: return "cannot connect to " + where + " (socket error " + std::to_string(error) + ")";
    }
}

bool COrvelHartServer::InternalDisconnect(DWORD* pdwCloseUnansweredMs) {
    XT_TRACE_FUNCTION("COrvelHartServer::InternalDisconnect");
    if (pdwCloseUnansweredMs) *pdwCloseUnansweredMs = 0;
    // The keep-alive thread ends once it sees this; whoever opens the next session joins it.
    SetEvent(m_hStopEvent);
    xt::CriticalSectionLock lock(&m_csLock);
    const SOCKET s = m_hHartServerSocket;
    if (s == INVALID_SOCKET) return true;
    BYTE request[kHartIpHeaderSize];
    WriteRequestHeader(request, kMsgSessionClose, kHartIpHeaderSize);
    const WORD sequence = SetSequenceNumber(request);
    bool result = true;
    if (SendNonBlock(s, request, kHartIpHeaderSize) == static_cast<int>(kHartIpHeaderSize)) {
        BYTE answer[kHartIpBufferSize] = {};
        const DWORD waitMs = std::min(StepWaitMs(), kSessionCloseAnswerWaitMs);
        const int received = RecvNonBlock(s, answer, sequence, kSessionCloseAnswerWaitMs);
        if (received <= 0) result = false;
        // Only a wait that ran its course is the controller's silence: a peer that closed or reset
        // the connection ended it at once, and a request given up ended it early.
        const bool ranOut =
            received == SOCKET_ERROR && (m_nLastReceiveError == 0 || m_nLastReceiveError == WSAETIMEDOUT);
        if (ranOut && pdwCloseUnansweredMs) *pdwCloseUnansweredMs = waitMs;
    }
    CloseSocket(s, result);
    m_hHartServerSocket = INVALID_SOCKET;
    return result;
}

WORD COrvelHartServer::SetSequenceNumber(BYTE* message) {
    XT_TRACE_FUNCTION("COrvelHartServer::SetSequenceNumber");
    const WORD sequence = m_wSequenceNumber;
    WriteBigEndian16(message + 4, sequence);
    m_wSequenceNumber = NextSequenceNumber(sequence);
    return sequence;
}

void COrvelHartServer::TouchTraffic() { m_ullLastTraffic = GetTickCount64(); }

int COrvelHartServer::Exchange(SOCKET s, BYTE* message, WORD length, BYTE* answer) {
    const WORD sequence = SetSequenceNumber(message);
    if (SendNonBlock(s, message, length) != length) return -3;
    const int received = RecvNonBlock(s, answer, sequence);
    m_nLastReceive = received;
    return received > 0 ? received : -4;
}

int COrvelHartServer::SendNonBlock(SOCKET s, const BYTE* buf, int len) {
    XT_TRACE_FUNCTION("COrvelHartServer::SendNonBlock");
    return xt::net::SendBefore(s, buf, len, xt::net::DeadlineAfter(StepWaitMs()));
}

int COrvelHartServer::RecvNonBlock(SOCKET s, BYTE* buf, WORD wSequenceNumber, DWORD longestWaitMs) {
    XT_TRACE_FUNCTION("COrvelHartServer::RecvNonBlock");
    // A message is its header and then the rest of the header's byte count; an answer to an
    // earlier request (after a time-out, say) is read whole and dropped. Each read takes what
    // has arrived, so an answer that came whole is read at once. The inactivity time the server
    // granted does not shorten the wait: an answer within the time-out is an answer, and a server
    // that closes the session meanwhile ends the wait itself.
    const auto deadline = xt::net::DeadlineAfter(std::min(StepWaitMs(), longestWaitMs));
    m_nLastReceiveError = 0;
    for (;;) {
        // The deadline is looked at before every message, not only while waiting for bytes: a
        // peer that always has another stale answer ready must not hold the exchange (and the
        // link's lock) past it.
        if (xt::net::Clock::now() >= deadline) return SOCKET_ERROR;
        // Until the first byte of a message comes the stream stays between two messages, so a
        // time-out there leaves it usable; once a message has begun, it must end in time.
        if (m_nReceived == 0) {
            const int first = ReceiveAtLeast(s, 1, deadline);
            if (first <= 0) return first;
        }
        if (ReceiveAtLeast(s, kHartIpHeaderSize, deadline) <= 0) return kStreamOutOfStep;
        const WORD count = ByteCountOf(m_abyReceived);
        if (!XT_ASSERT(count >= kHartIpHeaderSize && count <= kHartIpBufferSize)) return kStreamOutOfStep;
        if (ReceiveAtLeast(s, count, deadline) <= 0) return kStreamOutOfStep;
        std::copy(m_abyReceived, m_abyReceived + count, buf);
        std::copy(m_abyReceived + count, m_abyReceived + m_nReceived, m_abyReceived);
        m_nReceived -= count;
        if (SequenceNumberOf(buf) == wSequenceNumber) return count;
    }
}

int COrvelHartServer::ReceiveAtLeast(SOCKET s, int needed, xt::net::Deadline deadline) {
    static_assert(kReceiveBufferSize >= 2 * static_cast<int>(kHartIpBufferSize));
    while (m_nReceived < needed) {
        const int n = xt::net::RecvSomeBefore(s, m_abyReceived + m_nReceived,
                                              static_cast<int>(sizeof m_abyReceived) - m_nReceived, deadline);
        if (n < 0) m_nLastReceiveError = WSAGetLastError();
        if (n <= 0) return n;
        m_nReceived += n;
    }
    return m_nReceived;
}

bool COrvelHartServer::ConnectNonBlock(SOCKET s) {
    XT_TRACE_FUNCTION("COrvelHartServer::ConnectNonBlock");
    ++m_nConnectAttempts;
    return xt::net::ConnectBefore(s, m_dwIpAddress, m_wPort, xt::net::DeadlineAfter(StepWaitMs()));
}

DWORD COrvelHartServer::StepWaitMs() const {
    const DWORD startWait = m_bStartingSession ? Timing().sessionStartWaitMs : 0;
    return startWait != 0 ? startWait : m_dwTimeout.load();
}

int COrvelHartServer::PerformRequest(SHartServerRequest* pReq) {
    XT_TRACE_FUNCTION("COrvelHartServer::PerformRequest");
    m_nLastResponseCode = -1;
    t_nResponseCode = -1;
    t_bAnswerCutOff = false;
    t_lastFailure[0] = '\0';
    t_bLostWithRequest = false;
    t_bEndedByCaller = false;
    if (!XT_ASSERT(pReq != nullptr)) return -1;
    if (!XT_ASSERT(pReq->m_wDataLen >= kHartIpHeaderSize && pReq->m_wDataLen <= kHartIpBufferSize)) return -1;
    if (!XT_ASSERT(IsSessionOpen())) return -2;
    {
        std::lock_guard hold(m_waitingLock);
        ++m_nWaitingRequests;
        m_waitingChanged.notify_all();
    }
    xt::CriticalSectionLock lock(&m_csLock);
    {
        std::lock_guard hold(m_waitingLock);
        --m_nWaitingRequests;
    }
    t_timeoutMs = m_dwTimeout;
    // The session may have closed between the look above and the lock.
    const SOCKET s = m_hHartServerSocket;
    if (s == INVALID_SOCKET) return -2;
    // A request given up while it waited for the link (or for a new session) is not sent.
    if (!CHartRequestWanted::Now()) {
        const std::string why = CHartRequestWanted::WhyGivenUp();
        NoteFailure(RequestText(*pReq) + " was not sent: " + (why.empty() ? "the request was given up" : why));
        t_bEndedByCaller = why.empty();
        return kGivenUp;
    }
    // The exchange's waits end as the request is given up.
    const std::vector<HANDLE> givenUp = CHartRequestWanted::Events();
    std::optional<xt::net::WaitsEndOn> ends;
    if (!givenUp.empty()) ends.emplace(givenUp.data(), static_cast<DWORD>(givenUp.size()));
    const WORD sequence = SetSequenceNumber(pReq->m_abyData);
    TraceBytes(pReq->m_abyData, pReq->m_wDataLen);
    m_ullLastSendAt = GetTickCount64();
    const ULONGLONG lastTraffic = m_ullLastTraffic.load();
    m_ullIdleBeforeSend = m_ullLastSendAt > lastTraffic ? m_ullLastSendAt - lastTraffic : 0;
    const int sent = SendNonBlock(s, pReq->m_abyData, pReq->m_wDataLen);
    const auto sentAt = xt::net::Clock::now();
    TouchTraffic();
    if (sent != pReq->m_wDataLen) {
        NoteFailedExchange(RequestText(*pReq), -3);
        InternalDisconnect();
        return -3;
    }
    BYTE answer[kHartIpBufferSize];
    const int received = RecvNonBlock(s, answer, sequence);
    if (received <= 0 && m_nLastReceiveError == WSAEINTR && ends && ends->Ended()) {
        // The session goes on: the stream is where the wait left it, and the answer, should it
        // come, is read and dropped by its sequence number.
        const auto waitedMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(xt::net::Clock::now() - sentAt).count();
        const std::string why = CHartRequestWanted::WhyGivenUp();
        NoteFailure(RequestText(*pReq) + " went unanswered for " + SecondsText(static_cast<DWORD>(waitedMs)) +
                    ", when " + (why.empty() ? "the request was given up" : why));
        t_bEndedByCaller = why.empty();
        return kGivenUp;
    }
    if (received <= 0) {
        // Noted before the close, which reads the stream again.
        m_nLastReceive = received;
        NoteFailedExchange(RequestText(*pReq), -4);
        // A close the controller leaves unanswered is waited for too: the request's account tells
        // those seconds where it adds up its sends' waits.
        DWORD closeUnansweredMs = 0;
        InternalDisconnect(&closeUnansweredMs);
        if (closeUnansweredMs != 0) NoteFollowingFailure(UnansweredCloseText(closeUnansweredMs));
        return -4;
    }
    TraceBytes(answer, received);
    if (received > static_cast<int>(kResponseCodeOffset)) m_nLastResponseCode = answer[kResponseCodeOffset];
    if (!XT_ASSERT(received > kShortestPduAnswer)) {
        t_bAnswerCutOff = true;
        NoteFailure("the answer to " + RequestText(*pReq) + " is too short (" + std::to_string(received) +
                    " bytes, a HART answer has at least 18)");
        return -5;
    }
    // Only a whole answer can be the gateway's refusal; a cut-off one is a failed request.
    t_nResponseCode = answer[kResponseCodeOffset];
    switch (answer[kResponseCodeOffset]) {
    case kRcDelayedResponseRunning: return 2;
    case kRcDelayedResponseInitiated: return 1;
    case kRcSuccess:
        NoteFailure({});
        std::copy(answer, answer + received, pReq->m_abyData);
        pReq->m_wDataLen = static_cast<WORD>(received);
        return 0;
    default:
        NoteFailure("the controller answered " + RequestText(*pReq) + " with response code " +
                    std::to_string(answer[kResponseCodeOffset]));
        return -8;
    }
}

int COrvelHartServer::ResponseCodeOfLastRequest() { return t_nResponseCode; }

bool COrvelHartServer::LastAnswerCutOff() { return t_bAnswerCutOff; }

std::string COrvelHartServer::FailureOfLastRequest() {
    return t_bLostWithRequest ? std::string() : UnansweredTriesTold(t_lastFailure, t_timeoutMs);
}

std::string COrvelHartServer::FailureOfRequestLostWithLink() {
    return t_bLostWithRequest ? UnansweredTriesTold(t_lastFailure, t_timeoutMs) : std::string();
}

bool COrvelHartServer::LastRequestLostWithLink() { return t_bLostWithRequest; }

bool COrvelHartServer::LastRequestEndedByCaller() { return t_bEndedByCaller; }

void COrvelHartServer::NoteFailureOrDelayMet() { t_bEndedByCaller = false; }

std::string COrvelHartServer::FailuresOfThisRequest() { return std::string(t_lastFailure); }

void COrvelHartServer::KeepFailuresAfter(const std::string& earlier, std::optional<ULONGLONG> sinceFirstSendMs) {
    // Each failure was written to the trace as it came: the account of the whole is kept only.
    const std::string text = Followed(earlier, t_lastFailure, sinceFirstSendMs);
    if (text == t_lastFailure) return;
    KeepThreadFailure(text);
    std::lock_guard hold(m_failureLock);
    m_lastFailure = text;
}

bool COrvelHartServer::GatewayRefusedLastRequest() {
    // A delayed answer given up or polled past its limit never came: that is no refusal.
    return t_nResponseCode > kRcSuccess && t_nResponseCode != kRcDelayedResponseInitiated &&
           t_nResponseCode != kRcDelayedResponseRunning;
}

bool COrvelHartServer::ReceiveResponse(SHartServerRequest* pReq, BYTE* pbyLength, BYTE* pbyData,
                                       bool* pbFailureOrDelayMet) {
    XT_TRACE_FUNCTION("COrvelHartServer::ReceiveResponse");
    if (!XT_ASSERT(pbyLength != nullptr && pbyData != nullptr)) return false;
    const unsigned failedBefore = m_nFailedReconnects.load();
    const auto failureOrDelayMet = [pbFailureOrDelayMet] {
        NoteFailureOrDelayMet();
        if (pbFailureOrDelayMet) *pbFailureOrDelayMet = true;
    };
    int r = PerformRequest(pReq);
    // What failed first leads the request's account, whatever follows it.
    const std::string firstFailure = r < 0 ? FailuresOfThisRequest() : std::string();
    if (r < 0 && !IsSessionOpen()) {
        const ReconnectResult reconnect = Reconnect(failedBefore);
        if (reconnect == ReconnectResult::Refused) {
            KeepFailuresAfter(firstFailure);
            LogFormat(xt::trace::kLinkFailures, "no new session: session starts are refused\r\n");
            return false;
        }
        // The lost link is told as such, not as the failure of this one request.
        if (reconnect != ReconnectResult::Reopened) t_bLostWithRequest = true;
        if (reconnect == ReconnectResult::LostMeanwhile) {
            LogFormat(xt::trace::kLinkFailures, "the link was lost while the request waited\r\n");
            return false;
        }
        if (reconnect == ReconnectResult::Failed) {
            KeepFailuresAfter(firstFailure);
            COrvelHartServerErrorNotify* notify;
            {
                xt::CriticalSectionLock lock(&m_csLock);
                notify = m_pErrorNotify;
            }
            if (notify) notify->HartServerConnectionLost();
            LogFormat(xt::trace::kLinkFailures, "reconnect failed\r\n");
            return false;
        }
        r = PerformRequest(pReq);
        // The first send failed: its account is told, however the second ends.
        failureOrDelayMet();
    }
    // Delayed responses are asked for again, outside the lock so that keep-alives and other
    // requests pass between two polls, up to the limit and while the request is wanted: it is
    // looked at before and after each pause, and a pause ends as its request is given up.
    const SHartLinkTiming timing = Timing();
    unsigned polls = 0;
    const bool delayed = r > 0;
    const auto stillDelayed = [&] {
        return StillDelayedText(RequestText(*pReq), polls, timing.delayedPollMs, LastResponseCode());
    };
    for (; r > 0; ++polls) {
        if (polls == timing.delayedPollLimit) {
            NoteFailure(stillDelayed());
            r = -8;
            break;
        }
        if (!CHartRequestWanted::Now() || !CHartRequestWanted::AfterPause(timing.delayedPollMs)) {
            r = kGivenUp;
            break;
        }
        r = PerformRequest(pReq);
    }
    // The controller delayed its answer: its account is told, however the polls ended.
    if (delayed) failureOrDelayMet();
    // Given up, the request still failed for the controller's delay: the words say so.
    if (r == kGivenUp && delayed) {
        const std::string why = CHartRequestWanted::WhyGivenUp();
        NoteFailure(stillDelayed() + " when " + (why.empty() ? "the request was given up" : why));
    }
    if (r == kGivenUp) {
        std::lock_guard hold(m_givenUpLock);
        ++m_nGivenUp;
        m_givenUpChanged.notify_all();
    }
    if (r < 0) {
        KeepFailuresAfter(firstFailure);
        LogFormat(xt::trace::kLinkFailures, "HART request failed (%d)\r\n", r);
        return false;
    }
    const WORD messageLength = pReq->m_wDataLen;
    if (!XT_ASSERT(messageLength > 18)) return false;
    const WORD frameLength = static_cast<WORD>(messageLength - kHartIpHeaderSize);
    if (!XT_ASSERT(frameLength <= 255)) return false;
    const BYTE capacity = *pbyLength;
    *pbyLength = static_cast<BYTE>(frameLength);
    const BYTE* frame = pReq->m_abyData + kHartIpHeaderSize;
    if (capacity < frameLength) {
        std::copy(frame, frame + capacity, pbyData);
        LogFormat(xt::trace::kStateAndActivity, "receive buffer too small\r\n");
        return false;
    }
    std::copy(frame, frame + frameLength, pbyData);
    return true;
}

DWORD COrvelHartServer::HartServerThreadFunc(LPVOID pParam) {
    XT_TRACE_FUNCTION("COrvelHartServer::HartServerThreadFunc");
    if (pParam) static_cast<COrvelHartServer*>(pParam)->HartServerKeepAlive();
    return 0;
}

void COrvelHartServer::HartServerKeepAlive() {
    XT_TRACE_FUNCTION("COrvelHartServer::HartServerKeepAlive");
    ++m_nKeepAliveThreads;
    SetEvent(m_hAliveEvent);
    // The thread sleeps until the session will have been idle for the interval; traffic
    // meanwhile moves that moment on, and the thread, waking at the old one, sleeps again until
    // the new one. A keep-alive that could not go out leaves the idle time as it is and is tried
    // again a tick later.
    bool retry = false;
    for (;;) {
        const ULONGLONG due = m_ullLastTraffic.load() + m_dwKeepAliveIntervalMs.load();
        const ULONGLONG now = GetTickCount64();
        DWORD sleepMs = 0;
        if (retry)
            sleepMs = Timing().keepAliveTickMs;
        else if (due > now)
            sleepMs = static_cast<DWORD>(std::min<ULONGLONG>(due - now, INFINITE - 1));
        if (WaitForSingleObject(m_hStopEvent, sleepMs) != WAIT_TIMEOUT) break;
        ++m_nKeepAliveWakeUps;
        const ULONGLONG before = m_ullLastTraffic.load();
        retry = false;
        if (GetTickCount64() - before >= m_dwKeepAliveIntervalMs.load()) {
            SendKeepAlive();
            retry = m_ullLastTraffic.load() == before;
        }
    }
    --m_nKeepAliveThreads;
    SetEvent(m_hAliveEvent);
}

void COrvelHartServer::SendKeepAlive() {
    XT_TRACE_FUNCTION("COrvelHartServer::SendKeepAlive");
    xt::CriticalSectionLock lock(&m_csLock);
    // Only an open session is kept alive; one that is closing is left alone.
    const SOCKET s = m_hHartServerSocket;
    if (s == INVALID_SOCKET || WaitForSingleObject(m_hStopEvent, 0) == WAIT_OBJECT_0) return;
    BYTE request[kHartIpHeaderSize];
    WriteRequestHeader(request, kMsgKeepAlive, kHartIpHeaderSize);
    const WORD sequence = SetSequenceNumber(request);
    // A failed send leaves the idle time as it is, so the next tick tries again.
    if (SendNonBlock(s, request, kHartIpHeaderSize) != static_cast<int>(kHartIpHeaderSize)) return;
    BYTE answer[kHartIpBufferSize];
    // A late or missing answer is harmless (it is dropped by its sequence number when it comes),
    // but after part of a message, or an impossible byte count, the next request would read from
    // the middle of a message: the session is closed and the next request opens a new one. The
    // close of the session (a release, a stopped run) ends the wait: nobody needs the answer, and
    // the close, which waits for the link, must not wait out the time-out behind it.
    int received = 0;
    {
        const xt::net::WaitsEndOn closing(&m_hStopEvent, 1);
        received = RecvNonBlock(s, answer, sequence);
    }
    if (received == kStreamOutOfStep) InternalDisconnect();
    TouchTraffic();
}
