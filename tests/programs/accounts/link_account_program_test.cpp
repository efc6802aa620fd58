// kestro-frame against a controller that leaves a request of the communication DTM's link without
// its answer: the run says what the request met on the link as the link made it, once, with its
// sends, sessions and time-out; an answer delayed for ever with the polls of both sends; a command
// to a field device by its own command number.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <regex>
#include <string>
#include <vector>

#include "controller_sim/controller_sim.h"
#include "program_runner.h"
#include "received_commands.h"
#include "small_controller.h"

namespace xt::test {
namespace {

// The small controller misbehaving so on every request for gateway command `command` (and, where
// given, the field device's `deviceCommand` it carries).
sim::SimConfig ControllerThatHolds(std::uint8_t command, std::optional<std::uint8_t> deviceCommand, bool forever) {
    sim::SimConfig config = SmallController();
    sim::Misbehaviour held;
    held.match.command = command;
    held.match.subCommand = deviceCommand;
    if (forever) held.delayedForever = true;
    else held.noAnswer = true;
    config.misbehaviours.push_back(held);
    return config;
}

// How many requests for gateway command `command` the controller received.
std::size_t Received(const sim::ControllerSim& controller, int command) {
    const std::vector<sim::ReceivedMessage> received = controller.Received();
    return static_cast<std::size_t>(std::count_if(
        received.begin(), received.end(), [&](const sim::ReceivedMessage& m) { return GatewayCommand(m) == command; }));
}

std::size_t Occurrences(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

// The master mode write goes out on three sessions, once each, and the run goes online without a
// second session start: the error names the write's three sends and their time-out, once.
TEST(LinkAccount, AMasterModeNeverAnsweredIsToldOnceWithItsSendsSessionsAndTimeOut) {
    sim::ControllerSim controller(ControllerThatHolds(87, std::nullopt, false));
    controller.Start();
    Program run(XT_KESTRO_FRAME_PROGRAM, {"--controller", "127.0.0.1:" + std::to_string(controller.Port()), "--timeout",
                                          "1000", "--scan-to", "0"});
    const Program::Outcome o = run.RunToEnd();
    EXPECT_EQ(o.status, 0) << o.out << o.err;
    EXPECT_TRUE(Has(o.out,
                    "  [KESTRO-7300] error: unable to set master mode: the master mode write (command 87) went "
                    "unanswered 3 times, on three sessions in turn, each for the time-out of 1.0 s\n"))
        << o.out;
    EXPECT_EQ(Occurrences(o.out, "unable to set master mode"), 1u) << o.out;
    EXPECT_EQ(Received(controller, 87), 3u);
    EXPECT_TRUE(Has(o.out, "\nModules the scan found\n")) << o.out;
}

// A card read the controller delays for ever is polled 120 times on its send and as many on its
// second: the run's failure says both sends' polls and the time they took (measured: only its form
// is read). The link's pace and limit are the protocol's, whatever the time-out: the run lasts two
// minutes and more, and says what it waits for at least every minute.
TEST(LinkAccount, ACardReadDelayedForEverIsToldWithThePollsOfBothSends) {
    sim::ControllerSim controller(ControllerThatHolds(128, std::nullopt, true));
    controller.Start();
    Program run(XT_KESTRO_FRAME_PROGRAM,
                {"--controller", "127.0.0.1:" + std::to_string(controller.Port()), "--timeout", "1000"});
    const Program::Outcome o = run.RunToEnd(3 * kProgramBoundMs);
    EXPECT_EQ(o.status, 1) << o.out << o.err;
    const auto at = o.out.find("Not online: ");
    ASSERT_NE(at, std::string::npos) << o.out;
    const std::string line = o.out.substr(at, o.out.find('\n', at) - at);
    EXPECT_TRUE(std::regex_match(
        line, std::regex("Not online: no final answer \\(a time-out of 1\\.0 s for each answer, on the communication "
                         "DTM's session\\): the controller still delayed its answer to the I/O card read \\(command "
                         "128\\) after 240 polls 500 ms apart, on two sends over [0-9]+\\.[0-9] s \\(response code 34, "
                         "delayed response\\)")))
        << line;
    // Two sends, each asked again at every poll.
    EXPECT_EQ(Received(controller, 128), 2u * (1 + 120));
}

// A command 3 of the device DTM the controller never answers: the failure names the device's
// command and the gateway's command 77 that carried it, with its three sends.
TEST(LinkAccount, AHeldDeviceCommandIsNamedByItsOwnCommand) {
    std::atomic<unsigned> commands3{0};  // outlives the controller, whose thread counts
    sim::ControllerSim controller(ControllerThatHolds(77, 3, false));
    controller.SetObserver([&](const sim::ReceivedMessage& m) {
        if (DeviceCommand(m) == 3) ++commands3;
    });
    controller.Start();
    Program run(XT_KESTRO_FRAME_PROGRAM, {"--controller", "127.0.0.1:" + std::to_string(controller.Port()), "--timeout",
                                          "1000", "--scan-to", "0"});
    const Program::Outcome o = run.RunToEnd();
    EXPECT_EQ(o.status, 1) << o.out << o.err;
    EXPECT_TRUE(Has(o.out, "  command 3 (primary variable and dynamic variables)\n")) << o.out;
    // The last send's wait ends at its time-out or as the device DTM stops waiting, whichever
    // comes first: the rest of the account is not read.
    EXPECT_TRUE(Has(o.out,
                    "    failed: the controller did not answer: the command to a field device (command 3, carried in "
                    "the gateway's command 77) "
                    "went unanswered 3 times, on three sessions in turn"))
        << o.out;
    EXPECT_FALSE(Has(o.out, "(command 77) went unanswered")) << o.out;
    EXPECT_EQ(commands3.load(), 3u);
}

}  // namespace
}  // namespace xt::test
