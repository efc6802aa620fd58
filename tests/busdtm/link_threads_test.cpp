// Requests from several threads at once, with the keep-alive thread busy and the card list
// being refilled while it is searched.
#include "link_fixture.h"

#include <atomic>
#include <thread>
#include <vector>

#include "platform/clock.h"

namespace xt::test {
namespace {

using LinkThreads = LinkFixture;

TEST_F(LinkThreads, RequestsKeepAlivesAndCardLookupsRunTogether) {
    // The keep-alive thread's idle time runs on the test's clock, which passes the interval again
    // and again (at most once for each message the controller receives), while answers are
    // awaited in real time: keep-alives are due all the time, however fast the requests come.
    xt::TestClock clock;
    sim.SetInactivityTimer(60000);
    ASSERT_TRUE(Open());
    ASSERT_TRUE(cards.ReadIoCardConfig(link));
    std::atomic<bool> requesting{true};
    std::thread ticking([&] {
        while (requesting) {
            const std::size_t seen = sim.Received().size();
            if (!clock.WaitForTimedWaiters(1, kWaitBoundMs)) break;
            clock.Advance(link.KeepAliveIntervalMs());
            sim.WaitForReceived(seen + 1, kBound);
        }
    });
    // The keep-alive thread is sending before the requests start, and goes on among them. (No
    // assertion may leave before the ticking is joined.)
    EXPECT_TRUE(sim.WaitForReceived(sim.Received().size() + 2, kBound));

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
    requesting = false;
    // A message of its own ends the ticking's wait for one, if it waits.
    EXPECT_TRUE(cards.ReadIoCardConfig(link));
    ticking.join();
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
