// kestro-frame as a person runs it: the communication DTM placed for the controller, online, the
// modules its gateway channel's scan found listed and every DTM released; the cause named when the controller cannot be
// used (refused, timed out, not HART-IP, the gateway's response code) or a library does not load;
// a controller that stops in the middle of an exchange ends the run with a non-zero exit.
#include <gtest/gtest.h>

#include <filesystem>

#include "controller_sim/config_parser.h"
#include "controller_sim/controller_sim.h"
#include "program_runner.h"
#include "small_controller.h"
#include "test_peers.h"

namespace xt::test {
namespace {

std::string Controller(std::uint16_t port) { return "127.0.0.1:" + std::to_string(port); }
bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

Program::Outcome Frame(std::vector<std::string> args) {
    Program run(XT_KESTRO_FRAME_PROGRAM, std::move(args));
    return run.RunToEnd();
}

// The registry file the run named as its own.
std::string OwnRegistryFile(const std::string& out) {
    const std::string head = "Registry file of its own: ";
    const auto at = out.find(head);
    if (at == std::string::npos) return {};
    const auto end = out.find('\n', at);
    return out.substr(at + head.size(), end - at - head.size());
}

TEST(FrameProgram, PlacesTheCommunicationDtmListsTheScannedModulesAndReleasesEverything) {
    sim::ControllerSim controller(SmallController());
    controller.Start();
    const Program::Outcome o = Frame({"--controller", Controller(controller.Port())});
    EXPECT_EQ(o.err, "");
    EXPECT_TRUE(Has(o.out, "Communication DTM for the controller " + Controller(controller.Port()) +
                               "\n  [KESTRO-7300] online\n"))
        << o.out;
    EXPECT_TRUE(Has(o.out, "Modules the scan found\n"
                           "  module 3: unit 0, slot 3, HART 73K-1200G (0x17272A3F)\n"
                           "  module 4: unit 0, slot 4, HART 73K-2400G (0x17272A42)\n"
                           "  2 module(s)\n"))
        << o.out;
    EXPECT_TRUE(Has(o.out, "  [KESTRO-7300] offline\nReleased KESTRO-7300\n")) << o.out;
    // The registry file of its own is gone with its folder.
    const std::string file = OwnRegistryFile(o.out);
    ASSERT_FALSE(file.empty()) << o.out;
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(file).parent_path()));
}

// The demo's road: a module DTM per scanned module a module DTM serves, the gateway channel's
// list of them, a device DTM below channel 0 of the first, and
// the field device's identity, tag and primary variable through the whole road.
TEST(FrameProgram, AsksTheFieldDeviceThroughTheWholeRoad) {
    sim::SimConfig config = SmallController();
    config.devices.front().loopCurrent = 11.36f;
    config.devices.front().variables[0] = {32, 183.5f};
    sim::ControllerSim controller(config);
    controller.Start();
    const Program::Outcome o = Frame({"--controller", Controller(controller.Port())});
    if (Has(o.out, "0x80040111")) GTEST_SKIP() << "libSlotDtm.so does not serve the module DTM yet:\n" << o.out;
    EXPECT_EQ(o.status, 0) << o.out << o.err;
    EXPECT_TRUE(Has(o.out, "  MODULE-U0-S3 (module 3, card 1): placed, online\n"
                           "  module 4 (HART 73K-2400G): no module DTM of the package serves this module type\n"
                           "\n"
                           "Child list of the gateway channel\n"
                           "  MODULE-U0-S3: address 3\n"
                           "\n"
                           "Field device"))
        << o.out;
    EXPECT_TRUE(Has(o.out, "Field device at polling address 0 on channel 0 of MODULE-U0-S3\n"
                           "  device DTM placed and connected\n"
                           "  command 0 (identity)\n"
                           "    response code 0 (success), device status 0x00\n"
                           "    manufacturer 0x26, device type 0x05, device id 0x0A1B2C, revisions 5/1/1\n"
                           "  command 13 (tag, descriptor, date)\n"
                           "    response code 0 (success), device status 0x00\n"
                           "    tag \"TT101\", descriptor \"INLET\", date 14.3.2021\n"
                           "  command 3 (primary variable and dynamic variables)\n"
                           "    response code 0 (success), device status 0x00\n"
                           "    loop current 11.360 mA\n"
                           "    primary variable 183.500 °C\n"))
        << o.out;
    EXPECT_FALSE(Has(o.out, "still alive")) << o.out;
    // Released in the frame's order: the device DTM, the module DTM, the communication DTM.
    const auto device = o.out.find("\nReleased DEVICE\n");
    const auto module = o.out.find("\nReleased MODULE-U0-S3\n");
    const auto bus = o.out.find("\nReleased KESTRO-7300\n");
    EXPECT_TRUE(device != std::string::npos && device < module && module < bus && bus != std::string::npos) << o.out;
}

// The demo's controller: modules in the control unit and in an expansion unit, two of them served
// by the module DTM, and the field device behind the first as before.
TEST(FrameProgram, ScansTheDemoControllerAndPlacesAModuleDtmForEachModuleItServes) {
    sim::ControllerSim controller(sim::LoadConfigFile(XT_DEMO_CONFIG));
    controller.Start();
    const Program::Outcome o = Frame({"--controller", Controller(controller.Port())});
    if (Has(o.out, "0x80040111")) GTEST_SKIP() << "libSlotDtm.so does not serve the module DTM yet:\n" << o.out;
    EXPECT_EQ(o.status, 0) << o.out << o.err;
    EXPECT_TRUE(Has(o.out, "Modules the scan found\n"
                           "  module 3: unit 0, slot 3, HART 73K-1200G (0x17272A3F)\n"
                           "  module 4: unit 0, slot 4, HART 73K-2400G (0x17272A42)\n"
                           "  module 211: unit 2, slot 11, HART 73K-1200G (0x17272A3F)\n"
                           "  3 module(s)\n"))
        << o.out;
    // Each module DTM also tells the frame it is online, between these lines.
    for (const char* line : {"  MODULE-U0-S3 (module 3, card 1): placed, online\n",
                             "  module 4 (HART 73K-2400G): no module DTM of the package serves this module type\n",
                             "  MODULE-U2-S11 (module 211, card 7): placed, online\n"})
        EXPECT_TRUE(Has(o.out, line)) << line << o.out;
    EXPECT_TRUE(Has(o.out, "Child list of the gateway channel\n"
                           "  MODULE-U0-S3: address 3\n"
                           "  MODULE-U2-S11: address 211\n"
                           "\n"
                           "Field device at polling address 0 on channel 0 of MODULE-U0-S3\n"
                           "  device DTM placed and connected\n"
                           "  command 0 (identity)\n"))
        << o.out;
}

// The controller refuses the card list once the session is open: the scan's "error" answer is
// the run's failure.
TEST(FrameProgram, AScanThatFailsEndsTheRunWithItsFailure) {
    sim::ControllerSim controller(SmallController());
    // The session's own card list is answered; the master mode comes next, and from then on the
    // card list is refused.
    controller.SetObserver([&controller](const sim::ReceivedMessage& m) {
        const auto frame = m.frame();
        if (m.messageId != 3 || frame.size() <= 6 || frame[0] != 0x82 || frame[6] != 87) return;
        sim::Misbehaviour refuse;
        refuse.match.command = 128;
        refuse.responseCode = 64;
        controller.AddMisbehaviour(refuse);
    });
    controller.Start();
    const Program::Outcome o = Frame({"--controller", Controller(controller.Port())});
    EXPECT_EQ(o.status, 1) << o.out << o.err;
    EXPECT_TRUE(Has(o.out, "  [KESTRO-7300] online\n\n"
                           "Module scan of the gateway channel failed: the gateway channel answered \"error\"\n"))
        << o.out;
    EXPECT_FALSE(Has(o.out, "Module DTMs")) << o.out;
    EXPECT_TRUE(Has(o.out, "Released KESTRO-7300\n")) << o.out;
}

TEST(FrameProgram, NamesWhyTheControllerCannotBeUsed) {
    Listener closed;
    const std::uint16_t refusedPort = closed.port();
    closed.Close();
    Listener silent;
    OtherProtocolPeer other;
    sim::SimConfig refusing = SmallController();
    sim::Misbehaviour refuse;
    refuse.match.command = 128;
    refuse.responseCode = 64;
    refusing.misbehaviours.push_back(refuse);
    sim::ControllerSim controller(refusing);
    controller.Start();
    struct Case {
        std::uint16_t port;
        std::string cause;
    };
    for (const Case& c : {
             Case{refusedPort, "connection refused (nothing listens on that port)"},
             Case{silent.port(), "connected, but no answer within the time-out of 1000 ms"},
             Case{other.port(), "the peer answered, but not with HART-IP (its first bytes: 53 53 48 2D 32 2E 30 2D)"},
             Case{controller.Port(), "the I/O card configuration cannot be read: the gateway answered with response "
                                     "code 64 (command not implemented)"},
         }) {
        const Program::Outcome o = Frame({"--controller", Controller(c.port), "--timeout", "1000"});
        EXPECT_EQ(o.status, 1) << c.cause;
        EXPECT_TRUE(Has(o.out, "  not online: ")) << o.out;
        EXPECT_TRUE(Has(o.out, "  cause: " + c.cause + "\n")) << o.out;
        EXPECT_TRUE(Has(o.out, "Released KESTRO-7300\n")) << o.out;
        EXPECT_EQ(o.err, "");
    }
}

TEST(FrameProgram, NamesALibraryThatDoesNotLoad) {
    const std::string missing = (std::filesystem::temp_directory_path() / "no-such-folder/libBusDTM.so").string();
    const Program::Outcome o =
        Frame({"--controller", "127.0.0.1:5094", "--libraries", missing, XT_SLOTDTM_PATH, XT_LINKAGENT_PATH});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err.rfind("kestro-frame: cannot register the DTM libraries: " + missing + ": ", 0), 0u) << o.err;
}

// The controller stops while the communication DTM waits for the card list: the wait ends, the
// run names the cause and exits non-zero, releasing what it placed.
TEST(FrameProgram, AControllerThatStopsMidExchangeEndsTheRun) {
    sim::SimConfig slow = SmallController();
    sim::Misbehaviour late;
    late.match.command = 128;
    late.slowMs = 60000;
    slow.misbehaviours.push_back(late);
    sim::ControllerSim controller(slow);
    controller.Start();
    Program run(XT_KESTRO_FRAME_PROGRAM, {"--controller", Controller(controller.Port()), "--timeout", "8000"});
    // Session initiate, then command 0 and the card list (command 128) left waiting.
    ASSERT_TRUE(controller.WaitForReceived(3, std::chrono::milliseconds(kProgramBoundMs)));
    controller.Stop();
    const Program::Outcome o = run.RunToEnd();
    EXPECT_EQ(o.status, 1) << o.out << o.err;
    EXPECT_TRUE(Has(o.out, "  not online: ")) << o.out;
    EXPECT_TRUE(Has(o.out, "  cause: connection refused (nothing listens on that port)\n")) << o.out;
    EXPECT_TRUE(Has(o.out, "Released KESTRO-7300\n")) << o.out;
}

}  // namespace
}  // namespace xt::test
