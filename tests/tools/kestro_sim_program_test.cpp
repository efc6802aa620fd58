// The kestro-sim program: where it listens, what it logs, how it ends.
#include "hartip_test_client.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace xt::test {
namespace {

constexpr int kBoundMs = 10000;

// The program with its standard input, output and error on pipes.
class Program {
public:
    explicit Program(std::vector<std::string> args) {
        int in[2], out[2], err[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        args.insert(args.begin(), XT_KESTRO_SIM_PROGRAM);
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        ::close(err[1]);
        stdin_ = in[1];
        stdout_ = out[0];
        stderr_ = err[0];
    }
    ~Program() {
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        CloseStdin();
        ::close(stdout_);
        ::close(stderr_);
    }

    bool started() const { return pid_ > 0; }
    void CloseStdin() {
        if (stdin_ >= 0) ::close(stdin_);
        stdin_ = -1;
    }
    void Signal(int signal) { ::kill(pid_, signal); }

    // One line of standard output, without its newline; empty when none came within the bound.
    std::string ReadLine() { return ReadLineFrom(stdout_, outBuffer_); }
    std::string ReadErrorLine() { return ReadLineFrom(stderr_, errBuffer_); }

    // The exit status once the program ended within the bound; -1 otherwise.
    int WaitExit() {
        const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
        if (pidfd < 0) return -1;
        pollfd p{pidfd, POLLIN, 0};
        const int ready = ::poll(&p, 1, kBoundMs);
        ::close(pidfd);
        if (ready != 1) return -1;
        int status = 0;
        if (::waitpid(pid_, &status, 0) != pid_) return -1;
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    static std::string ReadLineFrom(int fd, std::string& buffer) {
        for (;;) {
            if (const auto newline = buffer.find('\n'); newline != std::string::npos) {
                std::string line = buffer.substr(0, newline);
                buffer.erase(0, newline + 1);
                return line;
            }
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, kBoundMs) != 1) return {};
            char chunk[512];
            const ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n <= 0) return {};
            buffer.append(chunk, static_cast<std::size_t>(n));
        }
    }

    pid_t pid_ = -1;
    bool exited_ = false;
    int stdin_ = -1, stdout_ = -1, stderr_ = -1;
    std::string outBuffer_, errBuffer_;
};

std::uint16_t ListeningPort(const std::string& line) {
    const std::string prefix = "listening on 127.0.0.1:";
    if (line.rfind(prefix, 0) != 0) return 0;
    return static_cast<std::uint16_t>(std::stoul(line.substr(prefix.size())));
}

TEST(KestroSimProgram, PrintsWhereItListensAndEveryMessageUntilStdinCloses) {
    Program program({XT_DEMO_CONFIG});
    ASSERT_TRUE(program.started());
    const std::string first = program.ReadLine();
    const std::uint16_t port = ListeningPort(first);
    ASSERT_NE(port, 0) << first;
    HartIpTestClient client;
    ASSERT_TRUE(client.Connect(port));
    EXPECT_EQ(client.Exchange(HexBytes("01 00 02 00 00 03 00 08")), HexBytes("01 01 02 00 00 03 00 08"));
    EXPECT_EQ(program.ReadLine(), "received connection=1 id=2 seq=3 bytes=01 00 02 00 00 03 00 08");
    program.CloseStdin();
    EXPECT_EQ(program.WaitExit(), 0);
}

TEST(KestroSimProgram, EndsOnSigterm) {
    Program program({"--ignore-stdin", XT_DEMO_CONFIG});
    ASSERT_NE(ListeningPort(program.ReadLine()), 0);
    program.Signal(SIGTERM);
    EXPECT_EQ(program.WaitExit(), 0);
}

TEST(KestroSimProgram, MalformedConfigurationIsReported) {
    Program program({"/nonexistent/sim.conf"});
    EXPECT_EQ(program.ReadErrorLine(), "kestro-sim: /nonexistent/sim.conf: cannot be read");
    EXPECT_EQ(program.WaitExit(), 1);
}

}  // namespace
}  // namespace xt::test
