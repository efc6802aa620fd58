// A program the shell starts owes nothing to the signal set-up of the process that started it: a
// frame host blocks its stop signals on every thread but its own signal thread and ignores
// SIGPIPE, and a program it starts must still stop on SIGTERM and end with its closed reader.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/shell.h"

namespace {

namespace fs = std::filesystem;

// A folder of the test's own, removed with it.
class Folder {
public:
    Folder() {
        std::string pattern = (fs::temp_directory_path() / "xt-shell-XXXXXX").string();
        if (::mkdtemp(pattern.data())) path_ = pattern;
    }
    ~Folder() {
        std::error_code ignored;
        if (!path_.empty()) fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Everything written into the FIFO until its writer closes it, or what came within the bound.
std::string ReadUntilClosed(const fs::path& fifo, std::chrono::milliseconds bound) {
    const int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd < 0) return "cannot open the FIFO";
    std::string text;
    const auto end = std::chrono::steady_clock::now() + bound;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        pollfd ready{fd, POLLIN, 0};
        // Before a writer has opened the FIFO, it is neither readable nor hung up.
        if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0) {
            text += "(no end within the bound)";
            break;
        }
        char buffer[512];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return text;
}

// The standard signals (1 to 31) of a "Name:\tHEX" signal set line of /proc/PID/status as the
// program wrote it; the C library keeps real-time signals of its own, which no caller sets.
std::string StandardSignals(const std::string& status, const std::string& name) {
    const auto at = status.find(name + ":\t");
    if (at == std::string::npos) return "(missing)";
    const auto from = at + name.size() + 2;
    const unsigned long long set = std::strtoull(status.substr(from, 16).c_str(), nullptr, 16);
    char text[16];
    std::snprintf(text, sizeof text, "%08llX", set & 0x7FFFFFFFull);
    return text;
}

TEST(Shell, AStartedProgramHasEverySignalAtItsDefaultAndNoneBlocked) {
    Folder folder;
    ASSERT_FALSE(folder.path().empty());
    const fs::path fifo = folder.path() / "status";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path script = folder.path() / "report-signals";
    {
        std::ofstream out(script);
        out << "#!/bin/sh\nexec grep -E '^Sig(Blk|Ign):' /proc/self/status > '" << fifo.string() << "'\n";
    }
    fs::permissions(script, fs::perms::owner_all);

    // As the frame host starts it: stop signals blocked on the calling thread, SIGPIPE ignored.
    struct sigaction ignore {};
    struct sigaction before {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &before), 0);
    INT_PTR started = 0;
    std::thread starter([&] {
        sigset_t stops;
        sigemptyset(&stops);
        sigaddset(&stops, SIGINT);
        sigaddset(&stops, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &stops, nullptr);
        started = reinterpret_cast<INT_PTR>(ShellExecuteA(nullptr, "open", script.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    });
    starter.join();
    ::sigaction(SIGPIPE, &before, nullptr);
    ASSERT_GT(started, 32);

    const std::string status = ReadUntilClosed(fifo, std::chrono::seconds(30));
    EXPECT_EQ(StandardSignals(status, "SigBlk"), "00000000") << status;
    EXPECT_EQ(StandardSignals(status, "SigIgn"), "00000000") << status;
}

}  // namespace
