// kestro-demo tells why a step failed: connection refused, no answer within the time-out, a peer
// that does not speak HART-IP, or the gateway's response code with its meaning; it goes on where
// it can and closes the session it opened.
#include "program_runner.h"
#include "test_peers.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <thread>

#include "controller_sim/controller_sim.h"
#include "small_controller.h"

namespace xt::test {
namespace {

Program::Outcome Demo(std::vector<std::string> args) {
    Program run(XT_KESTRO_DEMO_PROGRAM, std::move(args));
    return run.RunToEnd();
}

std::string Controller(std::uint16_t port) { return "127.0.0.1:" + std::to_string(port); }

bool Has(const std::string& text, const std::string& line) { return text.find(line) != std::string::npos; }

TEST(DemoProgram, NamesWhyNoSessionOpened) {
    Listener closed;
    const std::uint16_t refusedPort = closed.port();
    closed.Close();
    Listener silent;
    OtherProtocolPeer other;
    struct Case {
        std::uint16_t port;
        std::string why;
    };
    for (const Case& c : {
             Case{refusedPort, "  no session: connection refused (nothing listens on that port)\n"},
             Case{silent.port(), "  no session: connected, but no answer within the time-out of 100 ms\n"},
             Case{other.port(),
                  "  no session: the peer answered, but not with HART-IP (its first bytes: 53 53 48 2D 32 2E 30 2D)\n"},
         }) {
        const Program::Outcome o = Demo({"--controller", Controller(c.port), "--timeout", "100"});
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.out, "HART-IP session with " + Controller(c.port) + "\n" + c.why);
        EXPECT_EQ(o.err, "");
    }
}

// The card list is refused with response code 64: the demo names it and, given a card, still
// asks the field device; the session is closed at the end either way.
TEST(DemoProgram, NamesTheGatewaysResponseCodeAndGoesOnWithTheCardGiven) {
    sim::SimConfig config = SmallController();
    sim::Misbehaviour refuse;
    refuse.match.command = 128;
    refuse.responseCode = 64;
    config.misbehaviours.push_back(refuse);
    sim::ControllerSim controller(config);
    controller.Start();
    const std::string where = "localhost:" + std::to_string(controller.Port());
    const std::string refused =
        "  unable to read the I/O card configuration: the gateway answered with response code 64 (command not "
        "implemented)\n";

    Program::Outcome o = Demo({"--controller", where});
    EXPECT_EQ(o.status, 1);
    EXPECT_TRUE(Has(o.out, "HART-IP session with localhost (127.0.0.1):" + std::to_string(controller.Port()) + "\n"))
        << o.out;
    EXPECT_TRUE(Has(o.out, refused)) << o.out;
    EXPECT_TRUE(Has(o.out, "No HART gateway module to reach a field device through (give one with --card).\n"));
    EXPECT_TRUE(Has(o.out, "\nSession closed cleanly\n")) << o.out;

    const sim::FieldDevice& device = config.devices.front();
    o = Demo(
        {"--controller", where, "--card", std::to_string(device.card), "--channel", std::to_string(device.channel)});
    EXPECT_EQ(o.status, 1) << "a step failed";
    EXPECT_TRUE(Has(o.out, refused)) << o.out;
    EXPECT_TRUE(Has(o.out, "  got:  ")) << o.out;
    EXPECT_TRUE(Has(o.out, "  short frame, response code 0, device status 0x00\n")) << o.out;
    EXPECT_TRUE(Has(o.out, "\nSession closed cleanly\n")) << o.out;
}

}  // namespace
}  // namespace xt::test
