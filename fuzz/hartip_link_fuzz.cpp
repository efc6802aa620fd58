// The communication DTM's HART-IP link reading what a controller sends. A loopback peer accepts
// the link's connection, sends the input as the controller's whole byte stream, ends its side and
// reads until the link closes; later connections (the link's reconnects) are closed at once. The
// link opens a session, reads the I/O card configuration (command 128), sets the master mode
// (command 87) and closes the session.
//
// Rules, checked against a model of the stream (messages one after another, each as long as its
// header's byte count; a count below 8 or above 1024, or a message cut short, ends what can be
// read):
// - the session opens exactly when the first message numbered 1 has at least 13 bytes and the
//   first message numbered 3 after it more than 26, whatever timer the former grants; then the
//   long address comes from bytes 15, 16, 23, 24, 25 of the latter and the keep-alive interval
//   from the granted timer of the former;
// - when the first answer numbered 5 is a success of 19 to 263 bytes, command 128 succeeds with
//   its frame and the card list holds the complete 7-byte entries its count names;
// - whatever a command answers comes whole from one message of the stream, numbered as a request
//   of the link (odd, from 5).
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <thread>
#include <vector>

#include "fuzz_check.h"
#include "hartipmessage.h"
#include "iocardconfig.h"
#include "orvelhartserver.h"

using namespace xt::busdtm;

namespace {

constexpr DWORD kLoopback = 0x0100007F;  // 127.0.0.1, first octet in the least significant byte
constexpr DWORD kTimeoutMs = 2000;

struct Message {
    std::size_t offset;
    WORD count;
    WORD sequence;
};

// The messages the link can read from the stream, in order.
std::vector<Message> Messages(const std::uint8_t* data, std::size_t size) {
    std::vector<Message> out;
    for (std::size_t at = 0; at + kHartIpHeaderSize <= size;) {
        const WORD count = ByteCountOf(data + at);
        if (count < kHartIpHeaderSize || count > kHartIpBufferSize || at + count > size) break;
        out.push_back({at, count, SequenceNumberOf(data + at)});
        at += count;
    }
    return out;
}

// The first message numbered `sequence` at or after `from`.
std::optional<std::size_t> Find(const std::vector<Message>& messages, std::size_t from, WORD sequence) {
    for (std::size_t i = from; i < messages.size(); ++i)
        if (messages[i].sequence == sequence) return i;
    return std::nullopt;
}

// The controller's side: a listening socket kept for the whole run.
class Peer {
public:
    Peer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof a;
        FUZZ_CHECK(::bind(listener_, reinterpret_cast<sockaddr*>(&a), size) == 0 && ::listen(listener_, 8) == 0,
                   "the peer listens on loopback");
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &size);
        port_ = ntohs(a.sin_port);
    }
    WORD Port() const { return port_; }

    // Serves connections until `stop` is signalled: the first gets `bytes`, the others nothing.
    void Serve(const std::uint8_t* bytes, std::size_t size, int stop) const {
        bool first = true;
        for (;;) {
            pollfd fds[2] = {{listener_, POLLIN, 0}, {stop, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) continue;
            if (fds[1].revents & POLLIN) return;
            const int s = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (s < 0) continue;
            if (first) {
                first = false;
                const timeval bound{5, 0};
                ::setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
                ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
                for (std::size_t sent = 0; sent < size;) {
                    const ssize_t n = ::send(s, bytes + sent, size - sent, MSG_NOSIGNAL);
                    if (n <= 0) break;
                    sent += static_cast<std::size_t>(n);
                }
                ::shutdown(s, SHUT_WR);
                char sink[4096];
                while (::recv(s, sink, sizeof sink, 0) > 0) {
                }
            }
            ::close(s);
        }
    }

private:
    int listener_ = -1;
    WORD port_ = 0;
};

class Owner : public COrvelHartServerErrorNotify {
public:
    void HartServerConnectionLost() override {}
};

// A command's answer frame must be the body of one message of the stream numbered as a request.
void CheckFromStream(const std::vector<Message>& messages, const std::uint8_t* data, BYTE length, const BYTE* frame) {
    const bool found = std::any_of(messages.begin(), messages.end(), [&](const Message& m) {
        return m.sequence >= 5 && (m.sequence & 1) && m.count == length + kHartIpHeaderSize &&
               std::equal(frame, frame + length, data + m.offset + kHartIpHeaderSize);
    });
    FUZZ_CHECK(found, "an answer is one whole message of the stream, numbered as a request");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Peer peer;
    const int stop = ::eventfd(0, EFD_CLOEXEC);
    std::thread controller([&] { peer.Serve(data, size, stop); });

    const std::vector<Message> messages = Messages(data, size);
    const auto initiate = Find(messages, 0, 1);
    const auto identity = initiate ? Find(messages, *initiate + 1, 3) : std::nullopt;
    const bool opens = initiate && messages[*initiate].count >= kSessionInitiateSize && identity &&
                       messages[*identity].count > 26;

    Owner owner;
    {
        COrvelHartServer link;
        SHartLinkTiming timing;
        timing.keepAliveTickMs = 60000;  // no keep-alive reads from the stream meanwhile
        timing.delayedPollMs = 0;
        timing.delayedPollLimit = 3;
        link.SetTiming(timing);
        const bool opened = link.Connect(kLoopback, peer.Port(), kTimeoutMs, &owner);
        FUZZ_CHECK(opened == opens, "the session opens exactly on a full Session Initiate and command 0 answer");
        // An open session had both answers (checked above); g++ is told so.
        if (opened && initiate && identity) {
            const std::uint8_t* init = data + messages[*initiate].offset;
            const std::uint8_t* id = data + messages[*identity].offset;
            BYTE address[5];
            link.GetLongAddress(address);
            const BYTE expected[5] = {id[15], id[16], id[23], id[24], id[25]};
            FUZZ_CHECK(std::equal(address, address + 5, expected), "the long address comes from the command 0 answer");
            FUZZ_CHECK(link.KeepAliveIntervalMs() == KeepAliveIntervalAfterGrant(170000, ReadBigEndian32(init + 9)),
                       "the keep-alive interval follows the granted timer");

// g++ 12 does not follow that the test above makes `identity` engaged.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
            const auto first = Find(messages, *identity + 1, 5);
#pragma GCC diagnostic pop
            const bool answered = first && messages[*first].count >= 19 && messages[*first].count <= 263 &&
                                  data[messages[*first].offset + 16] == 0;
            CControllerIoCards cards;
            const bool read = cards.ReadIoCardConfig(link);
            if (answered) {
                FUZZ_CHECK(read, "command 128 succeeds on a success answer");
                const std::uint8_t* frame = data + messages[*first].offset + kHartIpHeaderSize;
                const std::size_t length = messages[*first].count - kHartIpHeaderSize;
                const std::size_t count = std::min<std::size_t>(frame[10], (length - 11) / 7);
                const auto list = cards.Config().m_IO;
                FUZZ_CHECK(list.size() == count, "the card list holds the complete entries the count names");
                for (std::size_t k = 0; k < count; ++k) {
                    const std::uint8_t* e = frame + 11 + 7 * k;
                    FUZZ_CHECK(list[k].m_byID == e[0] && list[k].m_dwModuleType == ReadBigEndian32(e + 1) &&
                                   list[k].m_byUnit == e[5] && list[k].m_bySlot == e[6],
                               "each card entry is read from its 7 bytes");
                }
            }
            const BYTE mode = 1;
            BYTE answer[256] = {};
            BYTE length = 255;
            if (link.HartServerCommand(87, 1, &mode, &length, answer)) CheckFromStream(messages, data, length, answer);
            link.Disconnect();
        }
    }

    const std::uint64_t one = 1;
    FUZZ_CHECK(::write(stop, &one, sizeof one) == sizeof one, "the peer is told to stop");
    controller.join();
    ::close(stop);
    return 0;
}
