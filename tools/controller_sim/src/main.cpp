// kestro-sim: runs the controller simulator from a configuration file.
//
//   kestro-sim [--port N] [--bind ADDRESS] [--one-session] [--answer COMMAND=CODE]...
//              [--ignore-stdin] CONFIG
//
// Prints "listening on ADDRESS:PORT" once it accepts connections, then one line per message
// it receives (to a terminal only while it runs in the foreground there), and runs until SIGINT
// or SIGTERM, or, run in the foreground of a terminal, until its standard input ends (unless
// --ignore-stdin).
#include "controller_sim/config_parser.h"
#include "controller_sim/controller_sim.h"
#include "controller_sim/stdin_watch.h"
#include "cli/arguments.h"

#include <cerrno>
#include <iostream>
#include <optional>
#include <set>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <arpa/inet.h>
#include <poll.h>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace {

// Turns the command line and a configuration file into a running simulator and holds it until it
// is told to stop. The arguments are parsed before the file is loaded, and what they give is then
// laid over the file's values. The stop signals are blocked and the observer is installed before
// the simulator starts, after which the main thread only waits for a signal or the end of standard
// input. Message lines and the main thread's own lines share one mutex, so they do not mix.
std::string Hex(const xt::sim::Bytes& bytes) {
    std::string out;
    // Exactly enough for two digits, the space and the terminating null that the format below
    // writes.
    char two[4];
    for (std::uint8_t b : bytes) {
        std::snprintf(two, sizeof two, "%02X ", b);
        out += two;
    }
    // Drops the space after the last byte: 82 A6 has become "82 A6 " by now. An empty message must
    // skip this, as pop_back on an empty string is undefined.
    if (!out.empty()) out.pop_back();
    return out;
}

// The ranges named in this text are enforced elsewhere: the port in Parse, COMMAND and CODE in
// CommandAnswer. A change to either side needs the other.
constexpr const char* kUsage =
    "usage: kestro-sim [--port N] [--bind ADDRESS] [--one-session] [--answer COMMAND=CODE]...\n"
    "                  [--ignore-stdin] CONFIG\n"
    "\n"
    "Runs the controller simulator: a HART-IP server answering as the Kestro 7300 controller's\n"
    "gateway, with the I/O cards and field devices of the configuration file CONFIG. Prints\n"
    "\"listening on ADDRESS:PORT\" once it accepts connections, then one line per message it\n"
    "receives: to a file or a pipe always, to a terminal only while it runs in the foreground\n"
    "there. Ends on SIGINT or SIGTERM; run in the foreground of a terminal, also when its\n"
    "standard input ends (Ctrl-D). Started in the background, it never reads the terminal and\n"
    "runs until it is stopped.\n"
    "\n"
    "  --port N          the port, 0 to 65535 (default: the file's, else 0, a free one)\n"
    "  --bind ADDRESS    the IPv4 address to listen on (default 127.0.0.1; 0.0.0.0 for every\n"
    "                    interface, so that a frame on another host reaches it)\n"
    "  --one-session     serve one session at a time, as a field device's HART-IP server does:\n"
    "                    a second Session Initiate gets no answer while a session is open\n"
    "  --answer COMMAND=CODE\n"
    "                    answer the gateway command COMMAND (0, 77, 87 or 128, those the DTMs\n"
    "                    send) with the response code CODE (1 to 255) and no data, as a server\n"
    "                    that is not this gateway does (--answer 128=64: \"command not\n"
    "                    implemented\"); may be repeated\n"
    "  --ignore-stdin    keep running when standard input ends on a terminal\n"
    "  -h, --help        this text\n"
    "      --version     the version\n"
    "\n"
    "Each option but --answer is given once.\n"
    "\n"
    "CONFIG holds sections of \"key = value\" lines ('#' or ';' starts a comment line). [gateway],\n"
    "[card] and [device] describe the controller, its I/O cards and the field devices behind their\n"
    "channels, as the demo's demo.conf shows; [server] and [misbehave] change how it serves:\n"
    "\n"
    "  [server]\n"
    "  port = N                  the port, where --port gives none\n"
    "  inactivity_timer_ms = MS  the inactivity close timer granted to each session (default: the\n"
    "                            one the client asks for)\n"
    "  close_idle = yes          close a session idle for longer than its granted timer\n"
    "  close_after = N           close a connection once it took N messages\n"
    "  refuse = yes              refuse every connection\n"
    "  one_session = yes         as --one-session\n"
    "\n"
    "  [misbehave]               one misbehaviour a section; the first section that matches a\n"
    "                            message applies to it. What it matches (default: every\n"
    "                            Token-Passing PDU):\n"
    "  message_id = N            the HART-IP messages of this id instead (0 Session Initiate,\n"
    "                            1 Session Close, 2 Keep Alive, 3 Token-Passing PDU)\n"
    "  command = N               the gateway command N: 0, 77, 87 or 128, those the DTMs send (a\n"
    "                            field device's command N is command = 77, sub_command = N)\n"
    "  sub_command = N           the field device's command N, carried in a command 77\n"
    "  poll_address = N          a command 77 for the field device at polling address N\n"
    "  times = N                 only the first N messages it matches (default: every one)\n"
    "  What it does:\n"
    "  response_code = N         answer a Token-Passing PDU with response code N and no data\n"
    "  delayed = N               answer a Token-Passing PDU with response code 33, then 34 to\n"
    "                            the next N repeats of it, then answer it (delayed = forever:\n"
    "                            34 for ever)\n"
    "  slow_ms = MS              answer only after MS milliseconds\n"
    "  no_answer = yes           read the message and leave it unanswered\n"
    "  truncate = N              cut the answer to N bytes, its byte count with it\n"
    "  byte_count = N            write N in the answer's byte count\n"
    "  split = N                 send the answer in N parts\n"
    "  split_gap_ms = MS         with MS milliseconds between the parts\n"
    "  merge = yes               hold the answer back and send it with the next one\n"
    "  late = separate           send a copy with the previous sequence number first\n"
    "                            (late = same_segment: in the same send)\n";

// Holds what was given, not the final settings: Run copies a member into the configuration only
// where it was set, so a missing option leaves the file's value alone. For the same reason
// oneSession can switch the mode on but cannot switch off what the file asks for.
struct Options {
    std::string configPath;
    // Optional because 0 is a real request (a free port) and so cannot stand for "not given".
    std::optional<std::uint16_t> port;
    std::optional<std::string> bindAddress;
    bool watchStdin = true;
    bool oneSession = false;
    std::vector<std::pair<std::uint8_t, std::uint8_t>> answers;  // command, response code
};

// "COMMAND=CODE" of --answer.
std::pair<std::uint8_t, std::uint8_t> CommandAnswer(const std::string& text) {
    // Splits at the first '=': "128=64" gives command "128" and code "64". A second '=' would stay
    // in the code's text and be left to NumberIn.
    const auto equals = text.find('=');
    if (equals == std::string::npos)
        throw xt::cli::UsageError("--answer: \"" + text + "\" is not COMMAND=CODE, such as 128=64");
    const auto command = static_cast<std::uint8_t>(xt::cli::NumberIn("--answer command", text.substr(0, equals), 0, 255));
    // Both narrowing casts rely on the upper bound of 255 passed to NumberIn. The code starts at
    // 1, since 0 is HART's success.
    const auto code = static_cast<std::uint8_t>(xt::cli::NumberIn("--answer response code", text.substr(equals + 1), 1, 255));
    // The same rule as the file's misbehaviours: an answer for a command never sent would do nothing.
    if (const std::string problem = xt::sim::UnsentGatewayCommandProblem(command); !problem.empty())
        throw xt::cli::UsageError("--answer " + text + ": " + problem + ", which --answer cannot single out: give "
                                  "the configuration file a [misbehave] section with command = 77, sub_command = " +
                                  std::to_string(command) + ", response_code = " + std::to_string(code));
    return {command, code};
}

// Goes through the arguments from left to right. Take removes one, and an option with a value
// takes that too, so the file name may stand before, between or after the options. It returns only
// with a configuration path set; every other outcome is a UsageError.
Options Parse(xt::cli::Arguments& args) {
    Options o;
    // Filled by the insert in the duplicate test below. That insert runs last in the condition, so
    // file names, short options and --answer are not recorded.
    std::set<std::string> given;
    while (!args.Empty()) {
        const std::string arg = args.Take();
        // A second value would silently replace the first: which one was meant is the person's to say.
        if (arg.starts_with("--") && arg != "--answer" && !given.insert(arg).second)
            throw xt::cli::UsageError(arg + " is given more than once (of the options, only --answer may repeat)");
        if (arg == "--port") {
            o.port = static_cast<std::uint16_t>(args.Number(arg, 0, 65535));
        } else if (arg == "--bind") {
            // The text is parsed only to check it, so that a bad address is reported as a fault of
            // --bind. The text itself is what goes into the configuration.
            const std::string address = args.Value(arg);
            in_addr parsed{};
            if (::inet_pton(AF_INET, address.c_str(), &parsed) != 1)
                throw xt::cli::UsageError("--bind: \"" + address + "\" is not an IPv4 address such as 0.0.0.0");
            o.bindAddress = address;
        } else if (arg == "--one-session") {
            o.oneSession = true;
        } else if (arg == "--answer") {
            o.answers.push_back(CommandAnswer(args.Value(arg)));
        } else if (arg == "--ignore-stdin") {
            o.watchStdin = false;
        } else if (arg.starts_with("-") && arg != "-") {
            // Tested after the known options, so whatever still starts with a dash is unknown. A
            // lone "-" is let through and taken as the configuration path.
            throw xt::cli::UsageError("unknown option \"" + arg + "\"");
        } else if (o.configPath.empty()) {
            // An empty path means none was given yet. An empty argument therefore leaves the state
            // unchanged, and unless a real name follows, it ends in the error after the loop.
            o.configPath = arg;
        } else {
            throw xt::cli::UsageError("one configuration file only (\"" + arg + "\" is a second)");
        }
    }
    if (o.configPath.empty()) throw xt::cli::UsageError("a configuration file is needed");
    return o;
}

// Waits for a stop signal, or for the end of standard input when it is watched; true when
// standard input ended.
bool WaitForEnd(int signals, bool watchStdin) {
    // The signals come first, so that polling with a count of 1 leaves out standard input without
    // changing the array.
    pollfd p[2] = {{signals, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    char buffer[256];
    for (;;) {
        if (::poll(p, watchStdin ? 2 : 1, -1) < 0 && errno != EINTR) return false;
        // Tested before standard input, so a stop signal wins when both are ready. The signal is
        // not read from the descriptor, as the caller stops after this in either case.
        if (p[0].revents) return false;
        if (watchStdin && p[1].revents) {
            // Moved to the background (Ctrl-Z, bg): reading the terminal would stop the program.
            if (!xt::sim::InForegroundOf(STDIN_FILENO)) {
                // Holds for the rest of the run: after a return to the foreground, standard input
                // stays unwatched and only a signal ends the wait.
                watchStdin = false;
                continue;
            }
            // What is typed is thrown away. It has to be read all the same, or poll would report
            // the same input again at once.
            const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
            // Zero is the end of the input. A lasting read error counts as the end too, since the
            // descriptor could stay ready and keep the loop spinning.
            if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) return true;
        }
    }
}

// Gives the exit status: 1 when the configuration cannot be loaded or the simulator cannot start,
// 0 once it has run and been stopped.
int Run(const Options& o) {
    xt::sim::SimConfig config;
    try {
        config = xt::sim::LoadConfigFile(o.configPath);
    } catch (const xt::sim::ConfigError& e) {
        std::fprintf(stderr, "kestro-sim: %s\n", e.what());
        return 1;
    }
    // Tests whether a port was given, not its value, so --port 0 still replaces a port set in the
    // file.
    if (o.port) config.port = *o.port;
    if (o.bindAddress) config.bindAddress = *o.bindAddress;
    if (o.oneSession) config.oneSessionAtATime = true;
    // Each --answer becomes a misbehaviour like one from the file: 128=64 matches command 128 and
    // answers with code 64. They are appended, and the first match applies, so a section of the
    // file that matches the same message goes before them.
    for (const auto& [command, code] : o.answers) {
        xt::sim::Misbehaviour answer;
        answer.match.command = command;
        answer.responseCode = code;
        config.misbehaviours.push_back(answer);
    }
    // Decided once, at the start: a program started in the background does not begin watching its
    // input when it is brought forward later. WaitForEnd can only turn the watching off.
    const bool watchStdin = xt::sim::InputEndStops(STDIN_FILENO, !o.watchStdin);

    // The stop signals are read from a descriptor by the main thread alone: blocked here, before
    // any thread starts, they stay blocked in every thread the simulator starts.
    sigset_t stopSignals;
    ::sigemptyset(&stopSignals);
    ::sigaddset(&stopSignals, SIGINT);
    ::sigaddset(&stopSignals, SIGTERM);
    ::pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // A blocked signal stays pending and makes this descriptor readable, which lets WaitForEnd
    // poll it beside standard input.
    const int signals = ::signalfd(-1, &stopSignals, SFD_CLOEXEC);
    if (signals < 0) return 1;
    ::signal(SIGPIPE, SIG_IGN);

    // Declared before the simulator, so it is destroyed after it: the observer holds a reference
    // to this mutex.
    std::mutex out;
    xt::sim::ControllerSim sim(config);
    // The terminal is asked anew for each message, so the lines cease when the job goes to the
    // background and return when it comes forward.
    sim.SetObserver([&out](const xt::sim::ReceivedMessage& m) {
        if (!xt::sim::MessageLinesShown(STDOUT_FILENO)) return;
        std::lock_guard lock(out);
        std::printf("received connection=%u id=%u seq=%u bytes=%s%s%s\n", m.connection, m.messageId,
                    m.sequenceNumber, Hex(m.message).c_str(), m.note.empty() ? "" : " note=", m.note.c_str());
        // Output to a pipe or a file is buffered in blocks, so without the flush a reader would
        // get the lines late.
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
        // Takes the port from the simulator, because with port 0 the number is known only after
        // Start and the configuration would still say 0.
        std::printf("listening on %s:%u\n", config.bindAddress.c_str(), sim.Port());
        std::fflush(stdout);
    }
    if (WaitForEnd(signals, watchStdin)) {
        // The lock ends with this block, before Stop: held longer, it could block an observer call
        // that Stop may have to wait for.
        std::lock_guard lock(out);
        std::printf("standard input ended: stopping\n");
        std::fflush(stdout);
    }
    sim.Stop();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Parsing and running both happen inside the callback, so a UsageError from Parse is thrown
    // within RunProgram, which has the usage text and the streams.
    return xt::cli::RunProgram("kestro-sim", kUsage, std::cout, std::cerr, [&] {
        xt::cli::Arguments args(argc, argv);
        return Run(Parse(args));
    });
}
