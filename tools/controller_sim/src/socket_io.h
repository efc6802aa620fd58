#pragma once
// Socket waits of the simulator's threads. Every wait also watches the stop pipe, so stopping the
// server ends any read, write or pause at once.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace xt::sim {

// A pipe that, once signalled, stays readable: every poll that includes it wakes for good.
class StopSignal {
public:
    StopSignal();
    ~StopSignal();
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;

    void Raise();
    int fd() const { return fds_[0]; }
    // Pauses up to `ms`; false when the stop signal came first.
    bool Pause(unsigned ms) const;

private:
    int fds_[2] = {-1, -1};
};

enum class IoResult { Ok, Closed, Stopped, Failed, TimedOut };

// Reads exactly `out.size()` bytes from the non-blocking socket; with `idleMs` >= 0 it gives up
// when no byte comes for that long.
IoResult ReadExact(int socket, const StopSignal& stop, std::span<std::uint8_t> out, int idleMs = -1);
// Writes every byte in one send call where the socket takes them, the rest as it drains.
IoResult WriteAll(int socket, const StopSignal& stop, std::span<const std::uint8_t> bytes);

// A non-blocking listener on the IPv4 address `ipv4` (dotted) and `port` (0: ephemeral); -1 on
// failure, with the errno value in *error.
int ListenOn(const std::string& ipv4, std::uint16_t port, std::uint16_t* boundPort, int* error);
void CloseSocket(int& socket);

}  // namespace xt::sim
