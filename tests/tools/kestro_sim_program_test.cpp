// The kestro-sim program: where it listens, what it logs, how it ends, what its help tells.
#include "controller_sim/config_parser.h"
#include "controller_sim/stdin_watch.h"
#include "hartip_test_client.h"
#include "program_runner.h"
#include "test_peers.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace xt::test {
namespace {

// The port a first line "listening on ADDRESS:PORT" names; 0 for another line or none.
std::uint16_t ListeningPort(const std::optional<std::string>& line, const std::string& address = "127.0.0.1") {
    const std::string prefix = "listening on " + address + ":";
    if (!line || line->rfind(prefix, 0) != 0) return 0;
    return static_cast<std::uint16_t>(std::stoul(line->substr(prefix.size())));
}

// Started without a terminal (here on a pipe), the simulator keeps serving once its standard input
// closed, as one started in the background must, and ends on SIGTERM.
TEST(KestroSimProgram, PrintsWhereItListensAndEveryMessageAndOutlivesAClosedStdin) {
    Program program(XT_KESTRO_SIM_PROGRAM, {XT_DEMO_CONFIG});
    ASSERT_TRUE(program.started());
    const std::optional<std::string> first = program.ReadLine();
    const std::uint16_t port = ListeningPort(first);
    ASSERT_NE(port, 0) << first.value_or(std::string("(") + program.NoLineReason() + ")");
    HartIpTestClient client;
    ASSERT_TRUE(client.Connect(port));
    EXPECT_EQ(client.Exchange(HexBytes("01 00 02 00 00 03 00 08")), HexBytes("01 01 02 00 00 03 00 08"));
    EXPECT_EQ(program.ReadLine(), "received connection=1 id=2 seq=3 bytes=01 00 02 00 00 03 00 08");
    program.CloseStdin();
    EXPECT_EQ(client.Exchange(HexBytes("01 00 02 00 00 04 00 08")), HexBytes("01 01 02 00 00 04 00 08"));
    EXPECT_EQ(program.ReadLine(), "received connection=1 id=2 seq=4 bytes=01 00 02 00 00 04 00 08");
    program.Signal(SIGTERM);
    EXPECT_EQ(program.WaitExit(), 0);
}

// --answer makes the gateway answer a command with a response code of its choosing, and no data.
TEST(KestroSimProgram, AnswersTheChosenCommandWithTheChosenResponseCode) {
    Program program(XT_KESTRO_SIM_PROGRAM, {"--answer", "128=64", XT_DEMO_CONFIG});
    const std::uint16_t port = ListeningPort(program.ReadLine());
    ASSERT_NE(port, 0);
    HartIpTestClient client;
    ASSERT_TRUE(client.Connect(port));
    EXPECT_EQ(client.Exchange(HexBytes("01 00 03 00 00 05 00 11 82 A6 3A 01 02 03 80 00 9E")),
              HexBytes("01 01 03 00 00 05 00 13 86 A6 3A 01 02 03 80 02 40 00 D8"));
    program.Signal(SIGTERM);
    EXPECT_EQ(program.WaitExit(), 0);
}

// What the program makes of the terminal it was started from, seen from a session of its own
// whose controlling terminal is a pseudo-terminal: in the foreground its end stops the program and
// its lines go there; in a background process group (`kestro-sim ... &`) it neither reads it
// (which would stop it with SIGTTIN) nor writes a line per message to it. A pipe's or a file's end
// stops nothing, and their lines always go out.
TEST(KestroSimProgram, OnlyTheForegroundReadsAndFillsTheTerminal) {
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    EXPECT_FALSE(sim::InputEndStops(pipeEnds[0], false));
    EXPECT_TRUE(sim::MessageLinesShown(pipeEnds[1]));
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0) GTEST_SKIP() << "no pseudo-terminal here";
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const std::string slave = ::ptsname(master);
    // Each check is one bit of the exit status of the process that made it.
    const auto checks = [](int terminal) {
        return (sim::InputEndStops(terminal, false) ? 1 : 0) | (sim::InputEndStops(terminal, true) ? 2 : 0) |
               (sim::MessageLinesShown(terminal) ? 4 : 0);
    };
    const pid_t leader = ::fork();
    ASSERT_GE(leader, 0);
    if (leader == 0) {
        // The session's leader: the pseudo-terminal becomes its controlling terminal, and its
        // process group the foreground one.
        if (::setsid() < 0) ::_exit(100);
        const int terminal = ::open(slave.c_str(), O_RDWR);
        if (terminal < 0) ::_exit(101);
        const int foreground = checks(terminal);
        const pid_t job = ::fork();
        if (job < 0) ::_exit(102);
        if (job == 0) ::_exit(::setpgid(0, 0) == 0 ? checks(terminal) : 103);
        int status = 0;
        if (::waitpid(job, &status, 0) != job || !WIFEXITED(status)) ::_exit(104);
        ::_exit(foreground << 3 | WEXITSTATUS(status));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(leader, &status, 0), leader);
    ::close(master);
    ASSERT_TRUE(WIFEXITED(status));
    const int foreground = WEXITSTATUS(status) >> 3;
    const int background = WEXITSTATUS(status) & 7;
    EXPECT_EQ(foreground, 1 | 4) << "in the foreground: its end stops it unless ignored, its lines go there";
    EXPECT_EQ(background, 0) << "in the background: neither read nor written a line per message";
}

TEST(KestroSimProgram, EndsOnSigterm) {
    Program program(XT_KESTRO_SIM_PROGRAM, {"--ignore-stdin", XT_DEMO_CONFIG});
    ASSERT_NE(ListeningPort(program.ReadLine()), 0);
    program.Signal(SIGTERM);
    EXPECT_EQ(program.WaitExit(), 0);
}

TEST(KestroSimProgram, MalformedConfigurationIsReported) {
    Program program(XT_KESTRO_SIM_PROGRAM, {"/nonexistent/sim.conf"});
    EXPECT_EQ(program.ReadErrorLine(), "kestro-sim: /nonexistent/sim.conf: cannot be read: No such file or directory");
    EXPECT_EQ(program.WaitExit(), 1);
}

// --bind puts the listener on another address: here a second loopback address, which the
// default 127.0.0.1 is not. The simulator takes the port the test holds on 127.0.0.1 with a
// listener of its own, so that no other process can be there: one listening on 127.0.0.1 (or on
// every address) could not start, and a connection to 127.0.0.1 reaches the test's listener.
TEST(KestroSimProgram, ListensOnTheAddressBound) {
    Listener own;
    ASSERT_NE(own.port(), 0);
    const std::string port = std::to_string(own.port());
    Program program(XT_KESTRO_SIM_PROGRAM, {"--bind", "127.0.0.2", "--port", port, XT_DEMO_CONFIG});
    const std::optional<std::string> first = program.ReadLine();
    ASSERT_EQ(ListeningPort(first, "127.0.0.2"), own.port())
        << first.value_or(std::string("(") + program.NoLineReason() + ") " + program.ReadErrorLine().value_or(""));
    HartIpTestClient elsewhere;
    ASSERT_TRUE(elsewhere.Connect(own.port(), "127.0.0.1"));
    pollfd waiting{own.fd(), POLLIN, 0};
    ASSERT_EQ(::poll(&waiting, 1, kProgramBoundMs), 1) << "the connection to 127.0.0.1:" << port << " went elsewhere";
    const int accepted = ::accept4(own.fd(), nullptr, nullptr, SOCK_CLOEXEC);
    EXPECT_GE(accepted, 0);
    if (accepted >= 0) ::close(accepted);
    HartIpTestClient client;
    ASSERT_TRUE(client.Connect(own.port(), "127.0.0.2"));
    EXPECT_EQ(client.Exchange(HexBytes("01 00 02 00 00 03 00 08")), HexBytes("01 01 02 00 00 03 00 08"));
    program.Signal(SIGTERM);
    EXPECT_EQ(program.WaitExit(), 0);
}

// "[section] key" for each key line of `text` ("key = ..." after `indent`), in order, the section
// being that of the latest line "[section]" after `indent`.
std::vector<std::string> SectionKeys(const std::string& text, const std::string& indent) {
    std::vector<std::string> keys;
    std::string section;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (!line.starts_with(indent) || line.size() == indent.size()) continue;
        const std::string rest = line.substr(indent.size());
        if (rest.front() == '[' && rest.find(']') != std::string::npos) {
            section = rest.substr(0, rest.find(']') + 1);
        } else if (rest.front() >= 'a' && rest.front() <= 'z' && rest.find(' ') != std::string::npos &&
                   rest.compare(rest.find(' '), 3, " = ") == 0) {
            keys.push_back(section + " " + rest.substr(0, rest.find(' ')));
        }
    }
    return keys;
}

// The keys that change how the simulator serves, which the demo's configuration shows in part
// only, are each listed in the help under their section; each one listed is a key the file takes.
TEST(KestroSimProgram, HelpListsEveryKeyOfTheServerAndMisbehaviourSections) {
    const std::string everyKey =
        "[server]\nport = 5094\ninactivity_timer_ms = 60000\nclose_idle = yes\nclose_after = 4\nrefuse = no\n"
        "one_session = yes\n"
        "[misbehave]\nmessage_id = 3\ncommand = 77\nsub_command = 3\npoll_address = 0\ntimes = 1\n"
        "response_code = 64\ndelayed = 2\nslow_ms = 10\nno_answer = no\ntruncate = 17\nbyte_count = 7\nsplit = 2\n"
        "split_gap_ms = 5\nmerge = no\nlate = separate\n";
    EXPECT_NO_THROW(sim::ParseConfig(everyKey));
    Program program(XT_KESTRO_SIM_PROGRAM, {"--help"});
    const Program::Outcome o = program.RunToEnd();
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(SectionKeys(o.out, "  "), SectionKeys(everyKey, "")) << o.out;
}

TEST(KestroSimProgram, APortInUseGivesTheSystemsReason) {
    Program first(XT_KESTRO_SIM_PROGRAM, {XT_DEMO_CONFIG});
    const std::uint16_t port = ListeningPort(first.ReadLine());
    ASSERT_NE(port, 0);
    Program second(XT_KESTRO_SIM_PROGRAM, {"--port", std::to_string(port), XT_DEMO_CONFIG});
    EXPECT_EQ(second.ReadErrorLine(),
              "kestro-sim: cannot listen on 127.0.0.1:" + std::to_string(port) + ": Address already in use");
    EXPECT_EQ(second.WaitExit(), 1);
}

}  // namespace
}  // namespace xt::test
