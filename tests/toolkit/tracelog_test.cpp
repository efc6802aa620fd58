#include "xtfdt_tracelog.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <thread>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "temp_registry.h"

namespace {

constexpr const char* kPattern = "\\TraceTest_log_%08X_%08X.txt";

class TraceLogTest : public ::testing::Test {
protected:
    void SetFlags(DWORD flags, bool withPath = true) {
        HKEY key = nullptr;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Orvel\\Orvel NEX", 0, nullptr, 0,
                                                 KEY_ALL_ACCESS, nullptr, &key, nullptr));
        RegSetValueExA(key, "LoggingFlags", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&flags), sizeof(flags));
        if (withPath) {
            std::string folder = registry_.Folder().string();
            RegSetValueExA(key, "LoggingPath", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                           static_cast<DWORD>(folder.size() + 1));
        }
        RegCloseKey(key);
    }

    std::vector<std::filesystem::path> LogFiles() const {
        std::vector<std::filesystem::path> files;
        for (auto& entry : std::filesystem::directory_iterator(registry_.Folder()))
            if (entry.path().filename().string().starts_with("TraceTest_log_")) files.push_back(entry.path());
        return files;
    }

    static std::string Read(const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    // The texts after each line's prefix, split at every prefix.
    static std::vector<std::string> Texts(const std::string& content) {
        static const std::regex prefix(R"(\[TID \d+\]\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d:\d{3}\] )");
        std::vector<std::string> texts;
        auto begin = std::sregex_iterator(content.begin(), content.end(), prefix);
        std::vector<std::pair<std::size_t, std::size_t>> marks;
        for (auto it = begin; it != std::sregex_iterator(); ++it)
            marks.emplace_back(static_cast<std::size_t>(it->position()), static_cast<std::size_t>(it->length()));
        for (std::size_t i = 0; i < marks.size(); ++i) {
            std::size_t from = marks[i].first + marks[i].second;
            std::size_t to = i + 1 < marks.size() ? marks[i + 1].first : content.size();
            texts.push_back(content.substr(from, to - from));
        }
        return texts;
    }

    static std::string Hex(const void* p) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%08X", static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(p)));
        return buf;
    }

    xt::test::TempRegistry registry_;
};

TEST_F(TraceLogTest, NoFileWhileFlagsAreZeroOrMissingThenOpensAtTheNextOwner) {
    int a = 0, b = 0;
    TraceLog::Start(&a, kPattern);  // no key at all
    EXPECT_FALSE(TraceLog::IsOpen());
    SetFlags(0);
    TraceLog::Start(&b, kPattern);
    EXPECT_FALSE(TraceLog::IsOpen());
    LogWriteLine("dropped\r\n");
    EXPECT_TRUE(LogFiles().empty());
    EXPECT_EQ(2, TraceLog::InstanceCount());

    SetFlags(0x1);
    int c = 0;
    TraceLog::Start(&c, kPattern);
    EXPECT_TRUE(TraceLog::IsOpen());
    TraceLog::Stop(&c);
    TraceLog::Stop(&b);
    EXPECT_TRUE(TraceLog::IsOpen()) << "closed only by the last owner";
    TraceLog::Stop(&a);
    EXPECT_FALSE(TraceLog::IsOpen());
    EXPECT_EQ(0, TraceLog::InstanceCount());
    EXPECT_EQ(1u, LogFiles().size());
}

TEST_F(TraceLogTest, TwoOwnersShareOneFileInOrder) {
    SetFlags(0x107);
    int first = 0, second = 0;
    TraceLog::Start(&first, kPattern);
    TraceLog::Start(&second, kPattern);
    LogFormat(xt::trace::kStateAndActivity, "Set DTM state %d -> %d\r\n", 4, 5);
    LogAssertion("file.cpp", 12, "0 != p");
    TraceLog::Stop(&first);
    TraceLog::Stop(&second);
    LogWriteLine("after the stop\r\n");

    auto files = LogFiles();
    ASSERT_EQ(1u, files.size());
    std::string name = files[0].filename().string();
    EXPECT_TRUE(std::regex_match(name, std::regex("TraceTest_log_[0-9A-F]{8}_" + Hex(&first) + "\\.txt"))) << name;

    std::string content = Read(files[0]);
    auto texts = Texts(content);
    ASSERT_EQ(7u, texts.size()) << content;
    EXPECT_EQ(" started logging for instance (0x" + Hex(&first) + ") flags=0x00000107\r\n", texts[0]);
    EXPECT_EQ(" starting logging for another instance (0x" + Hex(&second) + ")\r\n", texts[1]);
    EXPECT_EQ(" Set DTM state 4 -> 5\r\n", texts[2]);
    EXPECT_EQ(" ASSERTION in file.cpp (12): 0 != p\r\n", texts[3]);
    EXPECT_EQ(" ending logging for instance (0x" + Hex(&first) + ")\r\n", texts[4]);
    EXPECT_EQ(" ending logging for instance (0x" + Hex(&second) + ")\r\n", texts[5]);
    // Every line has two blanks after the prefix but the final one, which has one.
    EXPECT_EQ("ended logging for instance (0x" + Hex(&second) + ")\r\n", texts[6]);
    EXPECT_EQ(std::string::npos, content.find("after the stop"));
}

TEST_F(TraceLogTest, FlagsSelectTheLinesThatAreWritten) {
    SetFlags(0x1);
    int owner = 0;
    TraceLog::Start(&owner, kPattern);
    {
        XT_TRACE_FUNCTION("Traced::Operation()");
        LogFormat(xt::trace::kStateAndActivity, "category\r\n");
        XT_ASSERT(1 == 2);
    }
    TraceLog::Stop(&owner);
    std::string content = Read(LogFiles().at(0));
    EXPECT_NE(std::string::npos, content.find(") : Traced::Operation()\r\n"));
    EXPECT_NE(std::string::npos, content.find("): 1 == 2\r\n"));
    EXPECT_EQ(std::string::npos, content.find("function start"));
    EXPECT_EQ(std::string::npos, content.find("function end"));
    EXPECT_EQ(std::string::npos, content.find("category"));
}

TEST_F(TraceLogTest, ScopeEndRepeatsItsStartNumber) {
    SetFlags(0x6);
    int owner = 0;
    TraceLog::Start(&owner, kPattern);
    DWORD seq = 0;
    {
        TraceScope scope("Scoped()");
        seq = scope.SequenceNumber();
    }
    EXPECT_EQ(seq + 1, TraceLog::CallCounter());
    TraceLog::Stop(&owner);
    std::string content = Read(LogFiles().at(0));
    std::string n = std::to_string(seq);
    EXPECT_NE(std::string::npos, content.find("  Scoped() function start (" + n + ")\r\n"));
    EXPECT_TRUE(std::regex_search(content, std::regex("  Scoped\\(\\) function end \\(" + n + "\\) \\(\\d+ ms\\)\r\n")));
}

TEST_F(TraceLogTest, LongTextGoesInPiecesOf999) {
    SetFlags(xt::trace::kLongTexts);
    int owner = 0;
    TraceLog::Start(&owner, kPattern);
    std::u16string text(2500, u'x');
    text[0] = u'\u00E9';  // written in the ANSI code page: one byte 0xE9
    LogLongText(text.c_str());
    TraceLog::Stop(&owner);
    auto texts = Texts(Read(LogFiles().at(0)));
    ASSERT_GE(texts.size(), 6u);
    EXPECT_EQ(1 + 999u, texts[1].size());
    EXPECT_EQ('\xE9', texts[1][1]);
    EXPECT_EQ(1 + 999u, texts[2].size());
    EXPECT_EQ(1 + 502u, texts[3].size());
    EXPECT_EQ(" \r\n", texts[4]);
}

TEST_F(TraceLogTest, ANewFileAfterAStopAndLinesFromManyThreadsAllArrive) {
    SetFlags(0x100);
    int owner = 0;
    TraceLog::Start(&owner, kPattern);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i) LogFormat(xt::trace::kStateAndActivity, "thread %d line %d\r\n", t, i);
        });
    for (auto& th : threads) th.join();
    TraceLog::Stop(&owner);
    auto first = LogFiles();
    ASSERT_EQ(1u, first.size());
    std::string content = Read(first[0]);
    for (int t = 0; t < 4; ++t)
        for (int i : {0, 199})
            EXPECT_NE(std::string::npos, content.find("thread " + std::to_string(t) + " line " + std::to_string(i) + "\r\n"));
    EXPECT_EQ(4u * 200 + 3, Texts(content).size());

    int next = 0;
    TraceLog::Start(&next, kPattern);
    TraceLog::Stop(&next);
    EXPECT_EQ(2u, LogFiles().size());
}

// Reads a non-blocking pipe until its writer closes it or the deadline passes.
std::string DrainPipe(int fd, std::chrono::steady_clock::time_point deadline) {
    std::string content;
    char buffer[4096];
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, 100) <= 0) continue;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0) break;  // the log closed its end
        if (n > 0) content.append(buffer, static_cast<std::size_t>(n));
    }
    return content;
}

// A log opened into a pipe that nobody drains yet, by `owner`, and 100 numbered lines of 1000
// characters after its start: they fill the pipe, so its writer blocks with lines still queued.
// The pipe's read end, or -1.
int OpenBehindAPipe(const std::filesystem::path& folder, const void* owner) {
    const std::filesystem::path pipe = folder / "TracePipe_log.txt";
    if (::mkfifo(pipe.c_str(), 0600) != 0) return -1;
    const int readEnd = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);  // lets the log open the pipe
    if (readEnd < 0) return -1;
    TraceLog::Start(owner, "\\TracePipe_log.txt");
    const std::string filler(1000, 'x');
    for (int i = 0; i < 100; ++i) LogFormat(xt::trace::kStateAndActivity, "line %03d %s\r\n", i, filler.c_str());
    return readEnd;
}

// The first log goes into a pipe drained only later, so its writer is still busy with earlier
// lines when the stop posts its wake-up and another thread opens the next log. The old writer
// must still end at its wake-up, so that the stop returns and writes its final line.
TEST_F(TraceLogTest, StopEndsItsWriterWhileAnotherThreadOpensTheNextLog) {
    SetFlags(0x100);
    int first = 0, second = 0;
    const int readEnd = OpenBehindAPipe(registry_.Folder(), &first);
    ASSERT_GE(readEnd, 0);
    ASSERT_TRUE(TraceLog::IsOpen());

    std::promise<void> stopped;
    std::future<void> stoppedFuture = stopped.get_future();
    std::thread stopper([&] {
        TraceLog::Stop(&first);
        stopped.set_value();
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (TraceLog::IsOpen() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    TraceLog::Start(&second, kPattern);
    const std::string content = DrainPipe(readEnd, deadline);
    EXPECT_EQ(std::future_status::ready, stoppedFuture.wait_for(std::chrono::seconds(10)));
    TraceLog::Stop(&second);
    stopper.join();
    ::close(readEnd);
    EXPECT_NE(std::string::npos, content.find("] ended logging for instance (0x" + Hex(&first) + ")\r\n"));
}

// The stop closes the log to new lines, not to the ones already posted: the writer, behind with
// lines still queued when the last owner stops, writes every one of them into the file it took at
// its start, before the stop's final line.
TEST_F(TraceLogTest, LinesQueuedBeforeTheStopAreWrittenByAWriterThatIsBehind) {
    SetFlags(0x100);
    int owner = 0;
    const int readEnd = OpenBehindAPipe(registry_.Folder(), &owner);
    ASSERT_GE(readEnd, 0);
    std::thread stopper([&] { TraceLog::Stop(&owner); });
    // The pipe is drained only once the stop has closed the log (the count is read under the
    // log's lock, which the stop holds while it closes).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (TraceLog::InstanceCount() != 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    const std::string content = DrainPipe(readEnd, deadline);
    stopper.join();
    ::close(readEnd);
    const std::vector<std::string> texts = Texts(content);
    ASSERT_EQ(103u, texts.size());  // started, the 100 lines, ending, ended
    for (int i = 0; i < 100; ++i) EXPECT_EQ(0u, texts[i + 1].find(" line " + std::to_string(1000 + i).substr(1))) << i;
    EXPECT_EQ(" ending logging for instance (0x" + Hex(&owner) + ")\r\n", texts[101]);
    EXPECT_EQ("ended logging for instance (0x" + Hex(&owner) + ")\r\n", texts[102]);
}

}  // namespace
