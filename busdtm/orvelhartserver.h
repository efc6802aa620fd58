// The communication DTM's HART-IP client of the controller's gateway: one TCP session, opened
// and closed on the DTM's request, kept alive by a thread of its own, one HART exchange at a
// time. Every HART command that leaves the communication DTM travels through it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/handle.h"
#include "platform/sockets.h"
#include "platform/sync.h"
#include "platform/types.h"

// One HART-IP message in either direction: the request before an exchange, the answer after a
// successful one.
struct SHartServerRequest {
    WORD m_wDataLen = 0;
    BYTE m_abyData[1024] = {};
};

// Told when the link is lost: a reconnect after a failed exchange did not succeed. Called on the
// thread that found the link dead, with no lock of the link held.
class COrvelHartServerErrorNotify {
public:
    virtual void HartServerConnectionLost() = 0;

protected:
    ~COrvelHartServerErrorNotify() = default;
};

// Whether the request the calling thread makes through the link is still wanted: asked before
// it is sent and before each poll of a delayed answer, so a caller that has stopped waiting, a
// channel that aborts or a DTM that goes offline ends the request, and it fails at once, without a
// repeat. The scopes of one thread nest (the channel's inside the DTM's, say): all of them must
// agree.
class CHartRequestWanted {
public:
    // hGivenUp, where given, is set once the request is given up: the wait for its answer and the
    // pause between two polls end on it rather than run their course. whyGivenUp, where given,
    // says (once the request was given up) what ended it, as the end of a sentence ("the module
    // DTM stopped waiting ..."); empty: the scope has no words for it.
    explicit CHartRequestWanted(std::function<bool()> stillWanted, HANDLE hGivenUp = nullptr,
                                std::function<std::string()> whyGivenUp = {});
    ~CHartRequestWanted();
    CHartRequestWanted(const CHartRequestWanted&) = delete;
    CHartRequestWanted& operator=(const CHartRequestWanted&) = delete;

    // True when no scope on this thread has given the request up (its test says so, or its
    // event is set).
    static bool Now();
    // Waits ms, or less once an event of this thread's scopes is set; then Now().
    static bool AfterPause(DWORD ms);
    // The events of this thread's scopes.
    static std::vector<HANDLE> Events();
    // What the innermost scope that has words for it says ended the request; empty when none.
    static std::string WhyGivenUp();

private:
    std::function<bool()> m_stillWanted;
    HANDLE m_hGivenUp;
    std::function<std::string()> m_whyGivenUp;
    const CHartRequestWanted* m_pOuter;
};

// Pacing of the link. The defaults are the protocol's; tests shorten them.
struct SHartLinkTiming {
    DWORD keepAliveTickMs = 100;      // how soon a keep-alive that could not go out is tried again
    DWORD delayedPollMs = 500;        // pause before asking again after response code 33 or 34
    // A gateway answering "delayed response running" forever would hold a request thread for
    // ever: after this many polls (one minute) the request fails as any other response code.
    unsigned delayedPollLimit = 120;
    DWORD aliveWaitMs = 500;          // how long a session start waits for its keep-alive thread
    // How long each step of a session start (the connect, the session request, the identity read)
    // waits; 0: the time-out. A test gives the starts it is not about a bound no loaded machine
    // reaches, and its exchanges the time-out they are about.
    DWORD sessionStartWaitMs = 0;
};

class COrvelHartServer {
public:
    COrvelHartServer();
    ~COrvelHartServer();
    COrvelHartServer(const COrvelHartServer&) = delete;
    COrvelHartServer& operator=(const COrvelHartServer&) = delete;

    // Stores the controller's address (first octet in the least significant byte), port,
    // time-out (ms, of the connect and of each send and receive) and whom to tell about a lost
    // link, then opens a session.
    bool Connect(DWORD dwIpAddress, WORD wPort, DWORD dwTimeout, COrvelHartServerErrorNotify* pErrorNotify);
    // Closes the session, if any; true when there was none.
    bool Disconnect();
    // Ends a session start that runs on another thread (its connect, session request and
    // identity read stop waiting) and refuses the starts that begin, until AllowSessionStarts:
    // while the DTM is taken offline or released, a session opened would serve nobody. A
    // refused start fails with words that say so; a request whose reconnect is refused fails,
    // and the link does not count as lost for it.
    void RefuseSessionStarts();
    void AllowSessionStarts();
    // Set while session starts are refused: what else a start waits for may end on it too.
    HANDLE SessionStartsRefused() const { return m_hStartsRefused; }
    // Whether the last session start was refused or ended so.
    bool LastStartRefused() const { return m_bLastStartRefused.load(); }

    // One exchange: 0 answer (copied into pReq), 1 delayed response initiated (33), 2 delayed
    // response running (34), -1 no request, -2 no session, -3 send failed, -4 receive failed
    // (both close the session), -5 answer of 17 bytes or less, -8 any other response code, -9
    // the request was given up (CHartRequestWanted) before it went out or while its answer was
    // awaited: the session stays, and an answer that comes later is read and dropped.
    int PerformRequest(SHartServerRequest* pReq);
    // An exchange with one reconnect and delayed-response polling while the request is wanted
    // (CHartRequestWanted; one given up fails as -9). *pbyLength holds the capacity of pbyData
    // on entry and the answer frame's length on return. *pbFailureOrDelayMet, where given, is set
    // once the request met a failure or a delay on the road (a failed send or session, a delayed
    // answer; the controller's answer with a response code is none).
    bool ReceiveResponse(SHartServerRequest* pReq, BYTE* pbyLength, BYTE* pbyData, bool* pbFailureOrDelayMet = nullptr);

    // Controller commands (sent to the gateway; field-device commands through command 77). The
    // answer frame goes to the caller's buffer as ReceiveResponse puts it there.
    bool HartServerCommand(BYTE byCmd, BYTE byLength, const BYTE* pbyData, BYTE* pbyResultLength, BYTE* pbyResultData);
    bool SendLongFrame(BYTE byIoCard, BYTE byChannel, BYTE byCommand, BYTE byAddress1, BYTE byAddress2, BYTE byAddress3,
                       BYTE byAddress4, BYTE byAddress5, BYTE byPreambles, BYTE byLength, const BYTE* pbyData,
                       BYTE* pbyResultLength, BYTE* pbyResultData);
    bool SendShortCommand0(BYTE byIoCard, BYTE byChannel, BYTE byPollAddress, BYTE byPreambles, BYTE* pbyLength,
                           BYTE* pbyData);
    // Completes a command 77 message whose embedded frame is in place from offset 19.
    std::unique_ptr<SHartServerRequest> CreateHartServerRequest(BYTE byIoCard, BYTE byChannel, BYTE byPreambles,
                                                                BYTE* pbyCmdBuffer, WORD wLen);

    bool IsSessionOpen() const { return m_hHartServerSocket.load() != INVALID_SOCKET; }
    bool IsInitialized() const { return m_bInitialized.load(); }
    bool IsConnectionLost() const { return m_bConnectionLost.load(); }
    DWORD KeepAliveIntervalMs() const { return m_dwKeepAliveIntervalMs.load(); }
    void GetLongAddress(BYTE abyLongAddress[5]) const;
    // The controller's address and port the last Connect was given.
    DWORD IpAddress() const;
    WORD Port() const;
    // The gateway's response code in the answer to the last PerformRequest exchange, or -1 when
    // that exchange brought no answer holding one: a caller tells from it why a command failed
    // (64, command not implemented, for one). Nothing the link does depends on it.
    int LastResponseCode() const { return m_nLastResponseCode.load(); }
    // Whether the last request the calling thread made through any link ended with the gateway's
    // answer refusing it (a response code other than success or a delayed answer): the
    // controller answered, so the request did not fail for want of the controller.
    static bool GatewayRefusedLastRequest();
    // The response code of the whole answer that ended the last request the calling thread made
    // through any link, or -1 when none came (a cut-off answer holds none).
    static int ResponseCodeOfLastRequest();
    // Whether that request ended with an answer too short to hold a response code and status.
    static bool LastAnswerCutOff();
    // Why the last request the calling thread made through any link failed, in LastFailure's
    // words; empty when it did not, when the link was lost with it (that loss is told on its
    // own), or when its failure has no words.
    static std::string FailureOfLastRequest();
    // The account of that request where the link was lost with it (what it met on its way there:
    // its sends, the new session that could not be started), in LastFailure's words; empty
    // otherwise. The loss itself names no request.
    static std::string FailureOfRequestLostWithLink();
    // Whether the link was lost with that request: its reconnect failed, here or on another thread
    // while it waited, and the owner is told of the loss.
    static bool LastRequestLostWithLink();
    // Whether that request was given up by its caller, for no reason the caller gave words to (it
    // aborted, or stopped), before it met a failure or a delay on the road (not sent, or its
    // answer still awaited; the controller's answer to an earlier send with a response code is no
    // such failure): nothing of it is a failure to tell, and its caller knows why it ended.
    static bool LastRequestEndedByCaller();
    // Why the last session start or exchange failed, in words a person at the plant can act on
    // ("the session opened, but the gateway identity read (command 0) went unanswered"); empty
    // after one that succeeded. A request that went on after a failure (a new session, the
    // command sent once more) and failed again names each failure it met in turn ("the peer
    // reset the connection instead of answering ...; then connected, but the session request
    // went unanswered"); a command that went unanswered on one session after another is told
    // once, with how often and how long it was awaited (unansweredtries.h). What the link learnt
    // on its own session: a second session may not learn it (a server of one session at a time
    // still busy with the first).
    std::string LastFailure() const;
    // Keep-alive threads of this link that are running (one per open session, at most).
    int KeepAliveThreads() const { return m_nKeepAliveThreads.load(); }
    // Connect attempts made so far (a session start makes one or two).
    unsigned ConnectAttempts() const { return m_nConnectAttempts.load(); }
    // Requests given up so far (CHartRequestWanted: while their answer was awaited or polled for,
    // or before they went out), and a wait of at most timeoutMs until that many were.
    unsigned GivenUpRequests() const;
    bool WaitForGivenUp(unsigned count, DWORD timeoutMs) const;
    // Requests waiting for the link's lock (another holds it for its exchange), and a wait of at
    // most realBoundMs, on the real clock, until that many are.
    int WaitingRequests() const;
    bool WaitForWaitingRequests(int count, DWORD realBoundMs) const;
    // How often keep-alive threads have woken to look at the idle time (not counting their ends).
    unsigned KeepAliveWakeUps() const { return m_nKeepAliveWakeUps.load(); }
    void SetTiming(const SHartLinkTiming& timing);
    SHartLinkTiming Timing() const;

private:
    bool InternalConnect();
    // Closes the session, if any; true when there was none or its close was answered.
    // *pdwCloseUnansweredMs, where given, gets the whole wait of a close the controller left
    // unanswered, else 0.
    bool InternalDisconnect(DWORD* pdwCloseUnansweredMs = nullptr);
    enum class ReconnectResult { Reopened, Failed, LostMeanwhile, Refused };
    // Opens a session unless another thread opened one meanwhile (Reopened in both cases). A
    // request that waited while another's reconnect failed (failedBefore is the count of failed
    // reconnects when it began) fails with it, LostMeanwhile, without a reconnect of its own.
    // Refused: session starts are refused (RefuseSessionStarts); the link is not lost for it.
    ReconnectResult Reconnect(unsigned failedBefore);
    // OpenSession unless session starts are refused, its waits ending as they are refused
    // (Refused then, also when starts are allowed again by the time it ended).
    enum class StartResult { Opened, Failed, Refused };
    StartResult StartSessionUnlessRefused();
    bool OpenSession();
    // How long a step waits now: a send, a receive, a connect (under m_csLock).
    DWORD StepWaitMs() const;
    void JoinKeepAliveThread();
    // The exchange of a built message on `s`: one send, then the answer with the same sequence
    // number into `answer` (kHartIpBufferSize bytes). Returns the answer's length, or -3 / -4.
    int Exchange(SOCKET s, BYTE* message, WORD length, BYTE* answer);
    int SendNonBlock(SOCKET s, const BYTE* buf, int len);
    // The answer with this sequence number (others are read and dropped): its length; 0 when the
    // peer closed; SOCKET_ERROR on an error or time-out between messages; -2 when a message began
    // and did not end in time or announced an impossible length (the stream cannot be followed).
    // It waits the time-out, or longestWaitMs where that is shorter.
    int RecvNonBlock(SOCKET s, BYTE* buf, WORD wSequenceNumber, DWORD longestWaitMs = INFINITE);
    // Reads until `needed` bytes of the stream are at hand in m_abyReceived.
    int ReceiveAtLeast(SOCKET s, int needed, xt::net::Deadline deadline);
    bool ConnectNonBlock(SOCKET s);
    WORD SetSequenceNumber(BYTE* message);
    bool SendWithRetry(SHartServerRequest& request, BYTE* pbyResultLength, BYTE* pbyResultData);
    void CloseSocket(SOCKET s, bool shutdownFirst);
    // Why an exchange of `what` on the socket failed, from Exchange's or RecvNonBlock's result and
    // the bytes of the stream at hand: one sentence, which a caller may lead into ("the session
    // opened, but ...").
    std::string FailedExchangeText(const std::string& what, int result) const;
    // Where the connection closed or failed once the session had been silent (before the last
    // request or since) for the inactivity time the server granted, or in a session granted a time
    // too short to keep, the words that name that time (the server's idle close, then), for the
    // end of FailedExchangeText's sentence; empty otherwise.
    std::string IdleCloseText() const;
    void NoteFailedExchange(const std::string& what, int result);
    void NoteFailure(std::string text);
    // Adds `part` to the failures this thread's request met so far, after them.
    void NoteFollowingFailure(const std::string& part);
    // This thread's account of the request it makes, also when the link was lost with it.
    static std::string FailuresOfThisRequest();
    // This thread's request met a failure or a delay before it was given up (a send failed, or
    // the controller delayed its answer): its account is told, however it ended.
    static void NoteFailureOrDelayMet();
    // Keeps, as the failure of this thread's request, what it met last told after `earlier`,
    // what it met before (nothing when that is empty). sinceFirstSendMs, where given, says that
    // what it met last was its second send's, that long after its first send.
    void KeepFailuresAfter(const std::string& earlier, std::optional<ULONGLONG> sinceFirstSendMs = std::nullopt);
    std::string WhyNotConnected(int error) const;

    static DWORD HartServerThreadFunc(LPVOID pParam);
    void HartServerKeepAlive();
    void SendKeepAlive();
    void TouchTraffic();

    std::atomic<bool> m_bConnectionLost{false};
    std::atomic<bool> m_bInitialized{false};
    // The long address has a lock of its own: a request reads it before it waits for the link's
    // lock, so every request that waits for the link waits in PerformRequest.
    mutable std::mutex m_addressLock;
    BYTE m_abyLongAddress[5] = {};  // under m_addressLock
    COrvelHartServerErrorNotify* m_pErrorNotify = nullptr;
    mutable CRITICAL_SECTION m_csLock;
    // Idle time is measured on the monotonic tick count: a change of the wall clock must not
    // stop or flood keep-alives.
    std::atomic<DWORD> m_dwKeepAliveIntervalMs{170000};
    std::atomic<ULONGLONG> m_ullLastTraffic{0};
    HANDLE m_hStopEvent = nullptr;   // manual reset: set to end the session's keep-alive thread
    HANDLE m_hAliveEvent = nullptr;  // signalled by the keep-alive thread when it starts and ends
    HANDLE m_hStartsRefused = nullptr;  // manual reset: set while session starts are refused
    std::atomic<SOCKET> m_hHartServerSocket{INVALID_SOCKET};
    WORD m_wSequenceNumber = 1;      // under m_csLock
    // Bytes of the session's stream read and not yet taken: a read takes whatever has arrived,
    // which may be the start of the next message (under m_csLock; emptied for each new session).
    static constexpr int kReceiveBufferSize = 2048;  // two of the longest messages
    BYTE m_abyReceived[kReceiveBufferSize] = {};
    int m_nReceived = 0;
    DWORD m_dwIpAddress = 0;
    // Written under m_csLock; read without it where a failure's account names it.
    std::atomic<DWORD> m_dwTimeout{2000};
    bool m_bStartingSession = false;  // while OpenSession runs (under m_csLock)
    WORD m_wPort = 5094;

    // Session starts and ends are serialised by m_threadLock, taken before m_csLock and never
    // inside it, so the keep-alive thread (which takes only m_csLock) can always be joined.
    std::mutex m_threadLock;
    std::thread m_keepAliveThread;
    std::atomic<int> m_nKeepAliveThreads{0};
    std::atomic<unsigned> m_nConnectAttempts{0};
    std::atomic<bool> m_bLastStartRefused{false};
    std::atomic<unsigned> m_nKeepAliveWakeUps{0};
    std::atomic<int> m_nLastResponseCode{-1};
    // The inactivity close timer the server granted this session, once it answered the session
    // request (under m_csLock).
    std::optional<DWORD> m_grantedIdleMs;
    // When the last request went out, and how long the session had been silent then (under m_csLock).
    ULONGLONG m_ullLastSendAt = 0;
    ULONGLONG m_ullIdleBeforeSend = 0;
    int m_nLastReceive = 0;        // RecvNonBlock's last result (under m_csLock)
    int m_nLastReceiveError = 0;   // the socket error that ended RecvNonBlock's last read, or 0 (under m_csLock)
    mutable std::mutex m_failureLock;
    std::string m_lastFailure;     // under m_failureLock
    mutable std::mutex m_timingLock;
    SHartLinkTiming m_timing;
    mutable std::mutex m_givenUpLock;
    mutable std::condition_variable m_givenUpChanged;
    unsigned m_nGivenUp = 0;  // under m_givenUpLock
    std::atomic<unsigned> m_nFailedReconnects{0};  // written under m_threadLock
    mutable std::mutex m_waitingLock;
    mutable std::condition_variable m_waitingChanged;
    int m_nWaitingRequests = 0;  // under m_waitingLock
};
