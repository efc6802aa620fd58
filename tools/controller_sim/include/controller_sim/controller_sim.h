#pragma once
// The controller simulator: a HART-IP server (on 127.0.0.1 unless told otherwise) that answers
// as the controller's gateway. Tests start it in-process on an ephemeral port; the program
// kestro-sim runs it from a configuration file. Every public member is safe to call from any thread.
#include "controller_sim/sim_config.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace xt::sim {

// One HART-IP message as the simulator read it.
struct ReceivedMessage {
    unsigned connection = 0;  // 1 for the first accepted connection, and so on
    std::uint8_t messageId = 0;
    std::uint16_t sequenceNumber = 0;
    Bytes message;            // the whole message, header included
    std::string note;         // why it was left unanswered or the session closed; empty when answered

    Bytes frame() const;      // the message without its 8-byte header
};

// The bytes of one send call.
struct SentSegment {
    unsigned connection = 0;
    Bytes bytes;
};

class ControllerSim {
public:
    explicit ControllerSim(SimConfig config = {});
    ~ControllerSim();  // stops
    ControllerSim(const ControllerSim&) = delete;
    ControllerSim& operator=(const ControllerSim&) = delete;

    // Listens and starts serving; throws std::runtime_error when the port cannot be bound
    // ("cannot listen on ADDRESS:PORT: the system's reason").
    void Start();
    // Ends every thread and closes every socket; returns promptly even with a client connected
    // in the middle of a message or an answer being delayed.
    void Stop();
    std::uint16_t Port() const;

    void SetCards(std::vector<IoCard> cards);
    void SetDevices(std::vector<FieldDevice> devices);
    void SetGateway(const Gateway& gateway);
    void SetInactivityTimer(std::optional<std::uint32_t> grantedMs);
    void AddMisbehaviour(const Misbehaviour& misbehaviour);
    void ClearMisbehaviours();
    // Sessions initiated from now on close after the granted inactivity timer passes idle.
    void SetCloseIdleSessions(bool close);
    void SetCloseAfter(unsigned messages);
    // Closes (true) or reopens (false) the listening socket on the same port; returns when done.
    // Open sessions go on; a connection still waiting in the listener's backlog is reset.
    void SetRefuseConnections(bool refuse);
    // Closes every open connection now (the controller vanishing mid-session).
    void DropConnections();
    // Field devices as they are now (command 6 changes polling addresses).
    std::vector<FieldDevice> Devices() const;

    // The latest messages received and segments sent, oldest first (at most SimConfig::logLimit).
    std::vector<ReceivedMessage> Received() const;
    std::vector<SentSegment> Sent() const;
    void ClearLogs();
    // Waits up to `bound` until at least `count` messages were received since the start or the
    // last ClearLogs (kept or not).
    bool WaitForReceived(std::size_t count, std::chrono::milliseconds bound) const;
    // Waits up to `bound` until at least `count` segments were sent whole since the start or the
    // last ClearLogs: the peer has them to read then.
    bool WaitForSent(std::size_t count, std::chrono::milliseconds bound) const;
    unsigned ConnectionsAccepted() const;
    // Called on the connection's thread for every received message (set before Start).
    void SetObserver(std::function<void(const ReceivedMessage&)> observer);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace xt::sim
