// Requests from several threads at once, with the keep-alive thread busy and the card list
// being refilled while it is searched.
#include "link_fixture.h"

#include <thread>
#include <vector>

namespace xt::test {
namespace {

using LinkThreads = LinkFixture;

TEST_F(LinkThreads, RequestsKeepAlivesAndCardLookupsRunTogether) {
    // A granted timer of 1 ms makes the keep-alive thread send on every tick of its own.
    sim.SetInactivityTimer(1);
    ASSERT_TRUE(Open());
    ASSERT_EQ(link.KeepAliveIntervalMs(), 1u);
    ASSERT_TRUE(cards.ReadIoCardConfig(link));
    // The keep-alive thread is sending before the requests start, and goes on among them.
    ASSERT_TRUE(sim.WaitForReceived(sim.Received().size() + 2, kBound));

    constexpr int kThreads = 4;
    constexpr int kRounds = 15;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                BYTE answer[256];
                BYTE length = 255;
                ULONG type = 0;
                BYTE id = 0;
                switch ((t + round) % 3) {
                case 0:
                    if (!link.SendShortCommand0(1, 0, 0, 5, &length, answer) || answer[12] != 0x06) ++failures;
                    break;
                case 1:
                    if (!cards.ReadIoCardConfig(link)) ++failures;
                    break;
                default:
                    // A lookup during a refill sees the old list or the new one, both complete.
                    if (cards.GetIoCardID(2, 5, &type, &id) == S_OK && id != 7) ++failures;
                    break;
                }
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(cards.Config().m_IO.size(), 3u);
    ASSERT_TRUE(link.Disconnect());
    EXPECT_EQ(link.KeepAliveThreads(), 0);
    EXPECT_EQ(sim.ConnectionsAccepted(), 1u);
}

TEST_F(LinkThreads, ReconnectsFromSeveralThreadsStartOneKeepAliveThread) {
    ASSERT_TRUE(Open());
    for (int round = 0; round < 4; ++round) {
        sim.DropConnections();
        std::vector<std::thread> threads;
        std::atomic<int> failures{0};
        for (int t = 0; t < 3; ++t) {
            threads.emplace_back([&] {
                BYTE answer[256];
                BYTE length = 255;
                if (!link.HartServerCommand(HART_CMD_READ_IO_CARD_CONFIG, 0, nullptr, &length, answer)) ++failures;
            });
        }
        for (auto& t : threads) t.join();
        EXPECT_EQ(failures, 0) << round;
        EXPECT_EQ(link.KeepAliveThreads(), 1) << round;
    }
    EXPECT_EQ(owner.lost, 0);
}

}  // namespace
}  // namespace xt::test
