// The trace lines of the link: hex dumps of each exchange under 0x100, link failures under 0x400.
#include "link_fixture.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "hartcommands.h"
#include "platform/registry.h"
#include "temp_registry.h"
#include "xtfdt_tracelog.h"

namespace xt::test {
namespace {

class LinkTrace : public LinkFixture {
protected:
    void StartLog(DWORD flags) {
        HKEY key = nullptr;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Orvel\\Orvel NEX", 0, nullptr, 0,
                                                 KEY_ALL_ACCESS, nullptr, &key, nullptr));
        RegSetValueExA(key, "LoggingFlags", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&flags), sizeof flags);
        const std::string folder = registry_.Folder().string();
        RegSetValueExA(key, "LoggingPath", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                       static_cast<DWORD>(folder.size() + 1));
        RegCloseKey(key);
        TraceLog::Start(this, "\\LinkTrace_log_%08X_%08X.txt");
        ASSERT_TRUE(TraceLog::IsOpen());
    }

    // Stops the log and returns what it wrote. The link's keep-alive thread ends first, so every
    // line it writes is handed over; the test is the log's last owner, so its stop waits for the
    // writer to write them all and closes the file before it is read.
    std::string StopLog() {
        link.Disconnect();
        EXPECT_EQ(1, TraceLog::InstanceCount()) << "another owner holds the log open";
        TraceLog::Stop(this);
        for (auto& entry : std::filesystem::directory_iterator(registry_.Folder())) {
            if (!entry.path().filename().string().starts_with("LinkTrace_log_")) continue;
            std::ifstream in(entry.path(), std::ios::binary);
            std::stringstream text;
            text << in.rdbuf();
            return text.str();
        }
        return {};
    }

    bool Command128(BYTE capacity = 255) {
        BYTE answer[256];
        BYTE length = capacity;
        return link.HartServerCommand(HART_CMD_READ_IO_CARD_CONFIG, 0, nullptr, &length, answer);
    }

    TempRegistry registry_;
};

// The keep-alive thread's entry writes its function line before the loop's own.
TEST_F(LinkTrace, TheKeepAliveThreadWritesItsEntryLines) {
    StartLog(xt::trace::kFunctionEntry);
    ASSERT_TRUE(Open());
    const std::string log = StopLog();
    const auto entry = log.find(") : COrvelHartServer::HartServerThreadFunc\r\n");
    const auto loop = log.find(") : COrvelHartServer::HartServerKeepAlive\r\n");
    ASSERT_NE(entry, std::string::npos) << log;
    ASSERT_NE(loop, std::string::npos) << log;
    EXPECT_LT(entry, loop);
}

TEST_F(LinkTrace, ExchangesAreDumpedInHexUnderStateFlag) {
    ASSERT_TRUE(Open());
    StartLog(xt::trace::kStateAndActivity);
    ASSERT_TRUE(Command128());
    EXPECT_FALSE(Command128(4));
    const std::string log = StopLog();
    EXPECT_NE(log.find(" 01 00 03 00 00 05 00 11 82 A6 3A 01 02 03 80 00 9E \r\n"), std::string::npos) << log;
    EXPECT_NE(log.find(" 01 01 03 00 00 05 00 29 86 A6 3A 01 02 03 80 18 00 00 03 01 17 27 2A 3F "), std::string::npos) << log;
    EXPECT_NE(log.find(" receive buffer too small\r\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("HART request failed"), std::string::npos) << log;
}

TEST_F(LinkTrace, FailuresAreWrittenUnderLinkFlag) {
    // Every failure here is an answer or a refused connect: none waits for the time-out, which a
    // loaded machine must not reach while the session opens.
    ASSERT_TRUE(Open(60000));
    StartLog(xt::trace::kLinkFailures);
    sim::Misbehaviour m;
    m.match.command = HART_CMD_READ_IO_CARD_CONFIG;
    m.responseCode = 0x41;
    sim.AddMisbehaviour(m);
    EXPECT_FALSE(Command128());
    sim.SetRefuseConnections(true);
    sim.DropConnections();
    EXPECT_FALSE(Command128());
    const std::string log = StopLog();
    EXPECT_NE(log.find(" HART request failed (-8)\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find(" reconnect failed\r\n"), std::string::npos) << log;
    EXPECT_EQ(log.find(" 01 00 03 00"), std::string::npos) << log;
}

}  // namespace
}  // namespace xt::test
