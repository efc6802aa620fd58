// A simulator that serves for days keeps only the latest messages it received and segments it
// sent: its memory must not grow with every session it serves.
#include "controller_sim/controller_sim.h"
#include "hartip_test_client.h"
#include "small_controller.h"

#include <gtest/gtest.h>

namespace xt::test {
namespace {

TEST(SimLogBound, ManySessionsKeepOnlyTheLatestMessagesAndSegments) {
    sim::SimConfig config = SmallController();
    config.logLimit = 16;
    sim::ControllerSim sim(config);
    sim.Start();
    constexpr int kSessions = 200;
    for (int session = 0; session < kSessions; ++session) {
        HartIpTestClient client;
        ASSERT_TRUE(client.Connect(sim.Port()));
        ASSERT_TRUE(client.Exchange(HexBytes("01 00 02 00 00 03 00 08")));                 // keep alive
        ASSERT_TRUE(client.Exchange(HexBytes("01 00 03 00 00 05 00 0D 02 80 00 00 82")));  // command 0
        ASSERT_TRUE(client.Exchange(HexBytes("01 00 01 00 00 07 00 08")));                 // close
        ASSERT_TRUE(client.WaitClosed());
    }
    const std::vector<sim::ReceivedMessage> received = sim.Received();
    EXPECT_EQ(received.size(), 16u);
    EXPECT_EQ(sim.Sent().size(), 16u);
    // The latest are kept: the last session's close ends the log.
    ASSERT_FALSE(received.empty());
    EXPECT_EQ(received.back().connection, static_cast<unsigned>(kSessions));
    EXPECT_EQ(received.back().message, HexBytes("01 00 01 00 00 07 00 08"));
    // What was received is still counted, kept or not.
    EXPECT_TRUE(sim.WaitForReceived(3 * kSessions, std::chrono::milliseconds(0)));
}

}  // namespace
}  // namespace xt::test
