/*
 * Serves HART-IP clients over TCP as a simulated controller and spoils selected answers on
 * request. One acceptor thread owns the listening socket and starts a thread per connection. That
 * thread reads a message, has Respond build and log the reply under the simulator's lock, and then
 * Transmit writes it with the lock released. Token-Passing PDUs go through AnswerPdu to the
 * GatewayDevice. The public methods take the same lock, so changed settings reach connections that
 * are already open. Start must come first, and a stopped simulator cannot be started again.
 */
#include "controller_sim/controller_sim.h"

#include "gateway.h"
#include "socket_io.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <condition_variable>
#include <deque>
#include <list>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace xt::sim {

using hartip::MessageId;

// A message of header size or less, such as a Keep Alive or one whose header was rejected, gives
// an empty frame; the check also keeps the begin iterator from passing the end.
Bytes ReceivedMessage::frame() const {
    if (message.size() <= hartip::kHeaderSize) return {};
    return Bytes(message.begin() + hartip::kHeaderSize, message.end());
}

namespace {

// Larger than any message the link sends (its buffers hold 1024 bytes).
constexpr std::uint16_t kMaxMessage = 1024;

// What one received message makes the connection do.
struct Reply {
    // Empty means the client gets nothing and the connection stays open.
    std::optional<Bytes> answer;
    Misbehaviour how;     // the wire behaviours to apply (slow, late, merge, split)
    // Takes effect only together with an answer; see Serve.
    bool closeSession = false;
    std::optional<std::uint32_t> idleLimitMs;  // a session initiated with idle closing on
};

// A delayed response in progress on a connection: the request being polled and the polls so far.
struct DelayedRequest {
    // Compared byte for byte with each later frame to recognise a poll.
    Bytes frame;
    unsigned polls = 0;
    // With 2, the first two polls are answered "running" and the third gets the real answer.
    unsigned pollsAnsweredRunning = 0;
    bool forever = false;  // the answer never comes
};

// Serve runs with a reference to its Connection, so the object must neither move nor be erased
// before its thread is joined.
struct Connection {
    unsigned id = 0;
    int socket = -1;  // written under the simulator's lock
    std::thread thread;
    // Set under the lock as Serve's last step, which tells the acceptor that joining the thread
    // will not block on that lock.
    bool done = false;
};

// Writes the number high byte first into bytes 4 and 5, so 300 becomes 01 2C. A message cut below
// header size is left alone, because those bytes may not exist.
void SetSequenceNumber(Bytes& message, std::uint16_t sequence) {
    if (message.size() < hartip::kHeaderSize) return;
    message[4] = static_cast<std::uint8_t>(sequence >> 8);
    message[5] = static_cast<std::uint8_t>(sequence);
}

void SetByteCount(Bytes& message, std::uint16_t count) {
    if (message.size() < hartip::kHeaderSize) return;
    message[6] = static_cast<std::uint8_t>(count >> 8);
    message[7] = static_cast<std::uint8_t>(count);
}

// Without a message id the match covers Token-Passing PDUs only, so a bare match never spoils a
// Session Initiate or Keep Alive. A criterion that needs a request fails when there is none, or
// when the request lacks that value: a sub-command criterion cannot match a command addressed to
// the gateway itself.
bool Matches(const Match& m, std::uint8_t messageId, const GatewayRequest* request) {
    if (m.messageId ? *m.messageId != messageId : messageId != static_cast<std::uint8_t>(MessageId::TokenPassingPdu))
        return false;
    if (m.command && (!request || request->frame.command != *m.command)) return false;
    if (m.subCommand && (!request || request->subCommand != m.subCommand)) return false;
    if (m.pollAddress && (!request || request->subDevicePollAddress != m.pollAddress)) return false;
    return true;
}

// Cuts `bytes` into `parts` pieces of nearly equal size (each at least one byte).
std::vector<Bytes> Split(const Bytes& bytes, unsigned parts) {
    // Each end is computed from the total, so rounding never loses a byte: 10 bytes in 3 parts end
    // at 3, 6 and 10, giving pieces of 3, 3 and 4. Asking for 5 parts of 2 bytes gives two pieces,
    // and empty input gives none.
    std::vector<Bytes> pieces;
    const std::size_t count = std::min<std::size_t>(parts, bytes.size());
    std::size_t start = 0;
    for (std::size_t k = 0; k < count; ++k) {
        const std::size_t end = bytes.size() * (k + 1) / count;
        pieces.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(start), bytes.begin() + static_cast<std::ptrdiff_t>(end));
        start = end;
    }
    return pieces;
}

}  // namespace

// The lock guards the settings, the gateway with its devices, the logs, the counters and the
// connection list. GatewayDevice does no locking of its own, so it must be called with the lock
// held. No thread may be joined under the lock unless it is known to need it no more.
struct ControllerSim::Impl {
    explicit Impl(SimConfig c) : config(std::move(c)), gateway(config) {}

    mutable std::mutex mu;
    // Notified when a message is logged, a segment is written or the listener changes; the waits
    // recheck their own condition, so one variable serves them all.
    mutable std::condition_variable changed;
    // Must stay declared before the gateway, which is constructed from this member rather than
    // from the moved-from constructor argument.
    SimConfig config;
    GatewayDevice gateway;
    // The latest messages and segments only: a simulator that serves for days must not grow.
    std::deque<ReceivedMessage> received;
    std::deque<SentSegment> sent;
    std::size_t receivedSinceClear = 0;  // counted beyond what is kept, for WaitForReceived
    std::size_t sentSinceClear = 0;      // segments written whole, for WaitForSent
    std::function<void(const ReceivedMessage&)> observer;
    // A list, because adding or erasing one entry leaves the references held by the other
    // connection threads valid.
    std::list<Connection> connections;
    unsigned accepted = 0;
    // 0 means no session; connection ids start at 1, so the two cannot be confused.
    unsigned sessionHolder = 0;  // the connection whose session is open, with one session at a time
    bool listening = false;
    bool started = false;
    bool stopped = false;
    std::uint16_t port = 0;

    StopSignal stop;
    int control = -1;   // eventfd: the acceptor looks at the refuse switch again
    int listener = -1;  // owned by the acceptor thread once it runs
    std::thread acceptor;

    void Accept();
    void ApplyListenerState();
    void Serve(Connection& connection);
    Reply Respond(unsigned connection, const hartip::Header& header, const Bytes& message,
                  std::optional<DelayedRequest>& delayed);
    Reply AnswerPdu(const hartip::Header& header, const Bytes& frame, std::optional<DelayedRequest>& delayed,
                    std::string& note);
    bool Transmit(Connection& connection, const Reply& reply, const Bytes& header, Bytes& held);
    bool SendSegment(Connection& connection, const Bytes& bytes);
    void Log(ReceivedMessage entry);
};

ControllerSim::ControllerSim(SimConfig config) : impl_(std::make_unique<Impl>(std::move(config))) {}

ControllerSim::~ControllerSim() { Stop(); }

// Throws if it was started before, even if stopped since. A failure to listen or to create the
// control event leaves it unstarted, so the call can be repeated.
void ControllerSim::Start() {
    Impl& s = *impl_;
    std::lock_guard lock(s.mu);
    if (s.started) throw std::runtime_error("the controller simulator runs already");
    int error = 0;
    // Binds even when connections are to be refused, because this is how the port number becomes
    // known; the socket is closed again below.
    s.listener = ListenOn(s.config.bindAddress, s.config.port, &s.port, &error);
    if (s.listener < 0)
        throw std::runtime_error("cannot listen on " + s.config.bindAddress + ":" + std::to_string(s.config.port) +
                                 ": " + std::strerror(error));
    s.control = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (s.control < 0) {
        CloseSocket(s.listener);
        throw std::runtime_error("cannot create the acceptor's control event");
    }
    // A refused port stays ours: later reopening binds the same number.
    s.config.port = s.port;
    if (s.config.refuseConnections) CloseSocket(s.listener);
    s.listening = s.listener >= 0;
    s.started = true;
    // The new thread waits for the lock at once, so it sees the state only after this method has
    // finished.
    s.acceptor = std::thread([&s] { s.Accept(); });
}

// Does nothing before Start or on a second call, so the destructor may follow an explicit Stop.
void ControllerSim::Stop() {
    Impl& s = *impl_;
    {
        // The lock is released before the joins below, because the acceptor and the connection
        // threads need it to finish. The flag is set before the wake-up, so the acceptor finds it
        // when it loops.
        std::lock_guard lock(s.mu);
        if (!s.started || s.stopped) return;
        s.stopped = true;
    }
    // The listener closes before any connection does, as when a controller stops: a client that
    // reconnects once its connection ends is refused, not taken into the backlog of a listener
    // about to close, which would reset it instead.
    ::eventfd_write(s.control, 1);
    s.acceptor.join();
    // Ends the waits of the connection threads, which would otherwise sit in a read for as long as
    // their client stays quiet.
    s.stop.Raise();
    // Only the acceptor adds connections, and it has ended.
    for (Connection& c : s.connections) c.thread.join();
    s.connections.clear();
    ::close(s.control);
}

std::uint16_t ControllerSim::Port() const {
    std::lock_guard lock(impl_->mu);
    return impl_->port;
}

// Brings the socket in line with the refuse switch. It runs on the acceptor thread only, so the
// listener cannot be closed while that thread polls it. A failed reopening leaves the listener
// negative, which SetRefuseConnections notices by its timeout.
void ControllerSim::Impl::ApplyListenerState() {
    std::lock_guard lock(mu);
    if (config.refuseConnections && listener >= 0) {
        CloseSocket(listener);
    } else if (!config.refuseConnections && listener < 0) {
        std::uint16_t bound = 0;
        int ignored = 0;
        listener = ListenOn(config.bindAddress, port, &bound, &ignored);
    }
    listening = listener >= 0;
    changed.notify_all();
}

void ControllerSim::Impl::Accept() {
    for (;;) {
        {
            // Checked before the listener state is applied, so a stop never reopens a refused
            // port.
            std::lock_guard lock(mu);
            if (stopped) break;
        }
        ApplyListenerState();
        pollfd p[3] = {{stop.fd(), POLLIN, 0}, {control, POLLIN, 0}, {listener, POLLIN, 0}};
        // While connections are refused there is no listener, so its entry, the last one, is left
        // out of the count.
        const int r = ::poll(p, listener >= 0 ? 3 : 2, -1);
        if (r < 0) continue;  // EINTR
        if (p[0].revents) break;
        // Reading resets the event, without which poll would return at once forever. Several
        // writes may merge into one wake-up, which does no harm since the loop looks at the
        // current state.
        if (p[1].revents) {
            eventfd_t ignored;
            ::eventfd_read(control, &ignored);
            continue;
        }
        const int socket = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (socket < 0) continue;
        // Each answer part leaves as its own segment: split answers must reach the wire split.
        const int on = 1;
        ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        // Finished connections are cleared only when a new one arrives. Joining under the lock
        // cannot deadlock here: done was set under this same lock, so a thread seen as done has
        // already released it.
        std::lock_guard lock(mu);
        for (auto it = connections.begin(); it != connections.end();) {
            if (it->done) {
                it->thread.join();
                it = connections.erase(it);
            } else {
                ++it;
            }
        }
        Connection& c = connections.emplace_back();
        // Id and socket are set before the thread starts, since Serve uses them without taking the
        // lock.
        c.id = ++accepted;
        c.socket = socket;
        c.thread = std::thread([this, &c] { Serve(c); });
    }
    std::lock_guard lock(mu);
    CloseSocket(listener);
}

// The observer is copied under the lock and called after its release, so it may call the
// simulator's own methods. It runs on the connection's thread before the answer is sent, so a slow
// observer delays that answer, and several connections may call it at once.
void ControllerSim::Impl::Log(ReceivedMessage entry) {
    std::function<void(const ReceivedMessage&)> notify;
    {
        std::lock_guard lock(mu);
        received.push_back(entry);
        if (received.size() > config.logLimit) received.pop_front();
        ++receivedSinceClear;
        notify = observer;
        changed.notify_all();
    }
    if (notify) notify(entry);
}

// Runs one connection from accept to close. The delayed request and the held bytes are local, so
// they end with the connection and are never shared with another one.
void ControllerSim::Impl::Serve(Connection& c) {
    std::optional<DelayedRequest> delayed;
    Bytes held;  // an answer merged into the next send
    unsigned count = 0;
    int idleMs = -1;  // the granted inactivity close timer, once a session with idle closing is open
    for (;;) {
        Bytes message(hartip::kHeaderSize);
        // The idle limit applies to the wait for the next header. Any result but Ok, be it a
        // closed peer, a stop or the limit running out, ends the connection.
        if (ReadExact(c.socket, stop, message, idleMs) != IoResult::Ok) break;
        std::string error;
        const auto header = hartip::DecodeHeader(message, &error);
        // Filling the error turns a well-formed header into a rejected one. A count of exactly
        // 1024 still passes.
        if (header && header->byteCount > kMaxMessage) error = "byte count above " + std::to_string(kMaxMessage);
        if (!header || !error.empty()) {
            // Without a trustworthy byte count the stream cannot be followed: end the session.
            Log({c.id, message[2], static_cast<std::uint16_t>((message[4] << 8) | message[5]), message,
                 error + "; session closed"});
            break;
        }
        // The count includes the header, so the bytes already read stay in front. The span below
        // points into this buffer, which must not be resized until the body has been read.
        message.resize(header->byteCount);
        const auto body = std::span(message).subspan(hartip::kHeaderSize);
        if (ReadExact(c.socket, stop, body) != IoResult::Ok) break;
        Reply reply = Respond(c.id, *header, message, delayed);
        // Capped because the timer is an unsigned 32-bit value while the wait takes an int, where
        // a large value would turn negative and mean no limit.
        if (reply.idleLimitMs) idleMs = static_cast<int>(std::min<std::uint32_t>(*reply.idleLimitMs, INT32_MAX));
        if (reply.answer && !Transmit(c, reply, message, held)) break;
        // A Session Close left unanswered leaves the connection open too: a controller fallen
        // silent neither answers nor closes, and the client's wait for the answer is its own.
        if (reply.closeSession && reply.answer) break;
        std::unique_lock lock(mu);
        // Messages are counted whether answered or not, but only while a limit is set. With a
        // limit of 3 the third message is still handled in full before the connection closes.
        if (config.closeAfterMessages != 0 && ++count >= config.closeAfterMessages) break;
    }
    std::lock_guard lock(mu);
    // Frees the session when the client leaves without a Session Close; otherwise no other
    // connection could open one under the one-session rule.
    if (sessionHolder == c.id) sessionHolder = 0;
    ::shutdown(c.socket, SHUT_RDWR);
    // Closed under the lock so that DropConnections cannot shut down a descriptor number that has
    // meanwhile been given to another socket.
    CloseSocket(c.socket);
    c.done = true;
}

// Decides the answer and its misbehaviour under one lock, then logs the message before anything is
// sent. WaitForReceived may therefore return while the answer is still on its way.
Reply ControllerSim::Impl::Respond(unsigned connection, const hartip::Header& header, const Bytes& message,
                                   std::optional<DelayedRequest>& delayed) {
    Reply reply;
    std::string note;
    const Bytes body(message.begin() + hartip::kHeaderSize, message.end());
    const auto answer = [&](const Bytes& answerBody) {
        return hartip::BuildMessage(hartip::MessageType::Response, static_cast<MessageId>(header.messageId),
                                    header.sequenceNumber, answerBody);
    };
    {
        std::lock_guard lock(mu);
        switch (static_cast<MessageId>(header.messageId)) {
        case MessageId::SessionInitiate: {
            // A repeated Session Initiate from the holder itself is accepted; only another
            // connection is kept waiting.
            if (config.oneSessionAtATime && sessionHolder != 0 && sessionHolder != connection) {
                note = "a session is open on connection " + std::to_string(sessionHolder) + ": left unanswered";
                break;
            }
            sessionHolder = connection;
            const std::uint8_t masterType = body.empty() ? 1 : body[0];
            std::uint32_t asked = 0;
            // The timer is four bytes, high byte first, after the master type: 00 00 75 30 asks
            // for 30000 ms. A shorter body counts as asking for 0 and is still answered, with a
            // note in the log.
            if (body.size() >= 5) asked = (std::uint32_t{body[1]} << 24) | (body[2] << 16) | (body[3] << 8) | body[4];
            else note = "Session Initiate without an inactivity timer";
            // A configured timer overrides what the client asked for.
            const std::uint32_t granted = config.inactivityTimerMs.value_or(asked);
            reply.answer = answer(hartip::SessionInitiateBody(masterType, granted));
            if (config.closeIdleSessions) reply.idleLimitMs = granted;
            break;
        }
        case MessageId::SessionClose:
            if (sessionHolder == connection) sessionHolder = 0;
            reply.answer = answer({});
            reply.closeSession = true;
            break;
        case MessageId::KeepAlive:
            reply.answer = answer({});
            break;
        case MessageId::TokenPassingPdu:
            reply = AnswerPdu(header, body, delayed, note);
            break;
        default:
            note = "unknown message id";
            break;
        }
        // Misbehaviours of other message ids than Token-Passing PDUs (which chose theirs).
        if (header.messageId != static_cast<std::uint8_t>(MessageId::TokenPassingPdu) && reply.answer) {
            // The first match in list order wins. A count above 0 is used up by one, 0 is spent
            // and skipped, and a negative count never runs out. Messages that get no answer anyway
            // use up nothing.
            for (Misbehaviour& m : config.misbehaviours) {
                if (m.times == 0 || !Matches(m.match, header.messageId, nullptr)) continue;
                if (m.times > 0) --m.times;
                reply.how = m;
                break;
            }
        }
        if (reply.answer) {
            Bytes& a = *reply.answer;
            const Misbehaviour& how = reply.how;
            // The request has been carried out by now, so a write to a device takes effect
            // although its answer is dropped.
            if (how.noAnswer) reply.answer.reset();
            else {
                // Truncating keeps the byte count consistent: 20 bytes cut to 12 also announce 12.
                // The explicit byte count comes afterwards so that it can contradict the real
                // length, for instance announcing 20 for those 12 bytes.
                if (how.truncateTo && *how.truncateTo < a.size()) {
                    a.resize(*how.truncateTo);
                    SetByteCount(a, static_cast<std::uint16_t>(a.size()));
                }
                if (how.byteCount) SetByteCount(a, *how.byteCount);
            }
        }
    }
    Log({connection, header.messageId, header.sequenceNumber, message, note});
    return reply;
}

// Expects the caller to hold the lock, since it uses the gateway and uses up misbehaviours.
Reply ControllerSim::Impl::AnswerPdu(const hartip::Header& header, const Bytes& frame,
                                     std::optional<DelayedRequest>& delayed, std::string& note) {
    Reply reply;
    const auto pdu = [&](const Bytes& answerFrame) {
        return hartip::BuildMessage(hartip::MessageType::Response, MessageId::TokenPassingPdu, header.sequenceNumber,
                                    answerFrame);
    };
    const auto request = gateway.Inspect(frame, &note);
    if (!request) return reply;  // a HART device stays silent on frames it cannot take
    // The link repeats a delayed request unchanged (but for its sequence number) until it ends.
    if (delayed && delayed->frame == frame) {
        if (delayed->forever || delayed->polls++ < delayed->pollsAnsweredRunning) {
            reply.answer = pdu(gateway.AnswerWithCode(*request, hartip::rc::kDelayedResponseRunning));
            return reply;
        }
        // Ended before answering, so the same frame sent once more counts as a new request. The
        // gateway carries out the command only here, not when the delay began.
        delayed.reset();
        reply.answer = pdu(gateway.Answer(*request));
        return reply;
    }
    for (Misbehaviour& m : config.misbehaviours) {
        if (m.times == 0 || !Matches(m.match, header.messageId, &*request)) continue;
        if (m.times > 0) --m.times;
        reply.how = m;
        break;
    }
    if (reply.how.delayedPolls || reply.how.delayedForever) {
        // With no poll count given, the very first repetition gets the real answer.
        delayed = DelayedRequest{frame, 0, reply.how.delayedPolls.value_or(0), reply.how.delayedForever};
        reply.answer = pdu(gateway.AnswerWithCode(*request, hartip::rc::kDelayedResponseInitiated));
    } else if (reply.how.responseCode) {
        // A forced response code replaces the command altogether: the gateway does not carry it
        // out, so no device changes.
        reply.answer = pdu(gateway.AnswerWithCode(*request, *reply.how.responseCode));
    } else {
        reply.answer = pdu(gateway.Answer(*request));
    }
    return reply;
}

// The segment is logged before it is written, so a client that already has the answer also finds
// it in Sent. After a failed write it stays in that log but is not counted for WaitForSent.
bool ControllerSim::Impl::SendSegment(Connection& c, const Bytes& bytes) {
    {
        std::lock_guard lock(mu);
        sent.push_back({c.id, bytes});
        if (sent.size() > config.logLimit) sent.pop_front();
    }
    if (WriteAll(c.socket, stop, bytes) != IoResult::Ok) return false;
    std::lock_guard lock(mu);
    ++sentSinceClear;
    changed.notify_all();
    return true;
}

// Applies the behaviours in a fixed order: wait, put a stale copy in front, prepend held bytes,
// then hold everything or split and send. False means the connection must end.
bool ControllerSim::Impl::Transmit(Connection& c, const Reply& reply, const Bytes& request, Bytes& held) {
    const Misbehaviour& how = reply.how;
    const Bytes& answer = *reply.answer;
    if (how.slowMs != 0 && !stop.Pause(how.slowMs)) return false;
    std::vector<Bytes> sends;
    // The stale copy carries the sequence number before the request's, like an answer that arrives
    // one request too late. It goes in front of the real answer, either in the same segment or in
    // its own.
    if (how.late != LateAnswer::None && answer.size() >= hartip::kHeaderSize) {
        Bytes stale = answer;
        SetSequenceNumber(stale, hartip::PreviousSequenceNumber(static_cast<std::uint16_t>((request[4] << 8) | request[5])));
        sends.push_back(stale);
        if (how.late == LateAnswer::SameSegment) sends.back().insert(sends.back().end(), answer.begin(), answer.end());
        else sends.push_back(answer);
    } else {
        sends.push_back(answer);
    }
    if (!held.empty()) {
        sends.front().insert(sends.front().begin(), held.begin(), held.end());
        held.clear();
    }
    // Held bytes leave with the next answer on this connection, in front of it. Nothing is counted
    // as sent now, and if no further answer comes they are never sent.
    if (how.mergeWithNext) {
        for (const Bytes& s : sends) held.insert(held.end(), s.begin(), s.end());
        return true;
    }
    // Only the last send is cut, so a stale answer in its own segment stays whole. The gap below
    // is kept between all sends, including that one and the first piece.
    if (how.splitParts >= 2) {
        const Bytes last = sends.back();
        sends.pop_back();
        for (Bytes& piece : Split(last, how.splitParts)) sends.push_back(std::move(piece));
    }
    for (std::size_t k = 0; k < sends.size(); ++k) {
        if (k != 0 && how.splitGapMs != 0 && !stop.Pause(how.splitGapMs)) return false;
        if (!SendSegment(c, sends[k])) return false;
    }
    return true;
}

void ControllerSim::SetCards(std::vector<IoCard> cards) {
    std::lock_guard lock(impl_->mu);
    impl_->gateway.SetCards(std::move(cards));
}

void ControllerSim::SetDevices(std::vector<FieldDevice> devices) {
    std::lock_guard lock(impl_->mu);
    impl_->gateway.SetDevices(std::move(devices));
}

void ControllerSim::SetGateway(const Gateway& gateway) {
    std::lock_guard lock(impl_->mu);
    impl_->gateway.SetIdentity(gateway);
}

// Read at the next Session Initiate; without a value the client is granted what it asks for.
void ControllerSim::SetInactivityTimer(std::optional<std::uint32_t> grantedMs) {
    std::lock_guard lock(impl_->mu);
    impl_->config.inactivityTimerMs = grantedMs;
}

void ControllerSim::AddMisbehaviour(const Misbehaviour& misbehaviour) {
    std::lock_guard lock(impl_->mu);
    impl_->config.misbehaviours.push_back(misbehaviour);
}

// Does not end a delayed response in progress, which keeps its own copy of the settings.
void ControllerSim::ClearMisbehaviours() {
    std::lock_guard lock(impl_->mu);
    impl_->config.misbehaviours.clear();
}

// Looked at when a session is initiated, so switching it on leaves sessions that are already open
// without a limit.
void ControllerSim::SetCloseIdleSessions(bool close) {
    std::lock_guard lock(impl_->mu);
    impl_->config.closeIdleSessions = close;
}

void ControllerSim::SetCloseAfter(unsigned messages) {
    std::lock_guard lock(impl_->mu);
    impl_->config.closeAfterMessages = messages;
}

void ControllerSim::SetRefuseConnections(bool refuse) {
    Impl& s = *impl_;
    std::unique_lock lock(s.mu);
    s.config.refuseConnections = refuse;
    // Before Start the stored switch is enough, because Start itself reads it.
    if (!s.started || s.stopped) return;
    ::eventfd_write(s.control, 1);
    // Bounded: the acceptor answers at once unless the port was taken meanwhile.
    if (!s.changed.wait_for(lock, std::chrono::seconds(5), [&] { return s.listening != refuse; }))
        throw std::runtime_error("the listening socket could not be " + std::string(refuse ? "closed" : "reopened"));
}

// Only shuts the sockets down; each connection thread then sees its read end and closes its own
// descriptor, so this returns before the connections are gone.
void ControllerSim::DropConnections() {
    std::lock_guard lock(impl_->mu);
    for (Connection& c : impl_->connections)
        if (c.socket >= 0) ::shutdown(c.socket, SHUT_RDWR);
}

std::vector<FieldDevice> ControllerSim::Devices() const {
    std::lock_guard lock(impl_->mu);
    return impl_->gateway.Devices();
}

std::vector<ReceivedMessage> ControllerSim::Received() const {
    std::lock_guard lock(impl_->mu);
    return {impl_->received.begin(), impl_->received.end()};
}

std::vector<SentSegment> ControllerSim::Sent() const {
    std::lock_guard lock(impl_->mu);
    return {impl_->sent.begin(), impl_->sent.end()};
}

// Resets the counters with the logs, so later waits count from here. The number of accepted
// connections is kept.
void ControllerSim::ClearLogs() {
    std::lock_guard lock(impl_->mu);
    impl_->received.clear();
    impl_->sent.clear();
    impl_->receivedSinceClear = 0;
    impl_->sentSinceClear = 0;
}

// Counts messages since the last ClearLogs, so it also returns at once for messages that came
// earlier. False means the time ran out first.
bool ControllerSim::WaitForReceived(std::size_t count, std::chrono::milliseconds bound) const {
    std::unique_lock lock(impl_->mu);
    return impl_->changed.wait_for(lock, bound, [&] { return impl_->receivedSinceClear >= count; });
}

bool ControllerSim::WaitForSent(std::size_t count, std::chrono::milliseconds bound) const {
    std::unique_lock lock(impl_->mu);
    return impl_->changed.wait_for(lock, bound, [&] { return impl_->sentSinceClear >= count; });
}

unsigned ControllerSim::ConnectionsAccepted() const {
    std::lock_guard lock(impl_->mu);
    return impl_->accepted;
}

void ControllerSim::SetObserver(std::function<void(const ReceivedMessage&)> observer) {
    std::lock_guard lock(impl_->mu);
    impl_->observer = std::move(observer);
}

}  // namespace xt::sim
