// kestro-sim: runs the controller simulator from a configuration file.
//
//   kestro-sim [--port N] [--ignore-stdin] CONFIG
//
// Prints "listening on 127.0.0.1:PORT" once it accepts connections, then one line per message
// it receives, and runs until SIGINT or SIGTERM, or until its standard input closes (unless
// --ignore-stdin).
#include "controller_sim/config_parser.h"
#include "controller_sim/controller_sim.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include <poll.h>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace {

std::string Hex(const xt::sim::Bytes& bytes) {
    std::string out;
    char two[4];
    for (std::uint8_t b : bytes) {
        std::snprintf(two, sizeof two, "%02X ", b);
        out += two;
    }
    if (!out.empty()) out.pop_back();
    return out;
}

int Usage() {
    std::fprintf(stderr, "usage: kestro-sim [--port N] [--ignore-stdin] CONFIG\n");
    return 2;
}

// Waits for a stop signal, or for the end of standard input when it is watched.
void WaitForEnd(int signals, bool watchStdin) {
    pollfd p[2] = {{signals, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    char buffer[256];
    for (;;) {
        if (::poll(p, watchStdin ? 2 : 1, -1) < 0 && errno != EINTR) return;
        if (p[0].revents) return;
        if (watchStdin && p[1].revents) {
            const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) return;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::string configPath;
    std::optional<std::uint16_t> port;
    bool watchStdin = true;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--port" && i + 1 < argc) {
            char* end = nullptr;
            const unsigned long value = std::strtoul(argv[++i], &end, 10);
            if (*end != '\0' || value > 65535) return Usage();
            port = static_cast<std::uint16_t>(value);
        } else if (arg == "--ignore-stdin") {
            watchStdin = false;
        } else if (!arg.empty() && arg[0] != '-' && configPath.empty()) {
            configPath = arg;
        } else {
            return Usage();
        }
    }
    if (configPath.empty()) return Usage();

    xt::sim::SimConfig config;
    try {
        config = xt::sim::LoadConfigFile(configPath);
    } catch (const xt::sim::ConfigError& e) {
        std::fprintf(stderr, "kestro-sim: %s\n", e.what());
        return 1;
    }
    if (port) config.port = *port;

    // The stop signals are read from a descriptor by the main thread alone: blocked here, before
    // any thread starts, they stay blocked in every thread the simulator starts.
    sigset_t stopSignals;
    ::sigemptyset(&stopSignals);
    ::sigaddset(&stopSignals, SIGINT);
    ::sigaddset(&stopSignals, SIGTERM);
    ::pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    const int signals = ::signalfd(-1, &stopSignals, SFD_CLOEXEC);
    if (signals < 0) return 1;
    ::signal(SIGPIPE, SIG_IGN);

    std::mutex out;
    xt::sim::ControllerSim sim(config);
    sim.SetObserver([&out](const xt::sim::ReceivedMessage& m) {
        std::lock_guard lock(out);
        std::printf("received connection=%u id=%u seq=%u bytes=%s%s%s\n", m.connection, m.messageId,
                    m.sequenceNumber, Hex(m.message).c_str(), m.note.empty() ? "" : " note=", m.note.c_str());
        std::fflush(stdout);
    });
    try {
        sim.Start();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kestro-sim: %s\n", e.what());
        return 1;
    }
    {
        std::lock_guard lock(out);
        std::printf("listening on 127.0.0.1:%u\n", sim.Port());
        std::fflush(stdout);
    }
    WaitForEnd(signals, watchStdin);
    sim.Stop();
    return 0;
}
