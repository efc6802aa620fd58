// kestro-frame against a controller that goes away in the middle of a run: killed, stopped, or
// still connected and answering nothing. Whatever the run was doing (going online, placing the
// module DTMs, scanning, moving a device, showing a dialog of either DTM, asking the device,
// releasing), it ends soon after, names the fault and releases every DTM it placed.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "controller_sim/config_parser.h"
#include "controller_sim/controller_sim.h"
#include "program_runner.h"

namespace xt::test {
namespace {

using Clock = std::chrono::steady_clock;

// Far above the run's own bound after the fault (under 30 s at the default time-out of 5 s).
constexpr auto kEndBound = std::chrono::seconds(60);

enum class Fault { Killed, Stopped, Silent };

// What the controller does from the fault on: killed, it drops its connections and takes no new
// one; stopped, it takes connections and answers nothing; silent, it keeps its sessions and answers
// no command.
void Apply(sim::ControllerSim& controller, Fault fault) {
    if (fault == Fault::Killed) {
        controller.SetRefuseConnections(true);
        controller.DropConnections();
        return;
    }
    sim::Misbehaviour unanswered;
    unanswered.noAnswer = true;
    controller.AddMisbehaviour(unanswered);  // the commands
    if (fault == Fault::Silent) return;
    for (std::uint8_t id : {0, 1, 2}) {      // session initiate and close, keep-alive
        unanswered.match.messageId = id;
        controller.AddMisbehaviour(unanswered);
    }
}

// The command a message carries: the gateway's, or the one command 77 embeds for a field device
// on a card and channel (-1 for another message); and whether a command 6 (write polling address)
// went before it in the run.
struct Carried {
    int gateway = -1;
    int card = -1, channel = -1, device = -1, pollAddress = -1;  // pollAddress only by short frame
    bool afterAddressWrite = false;
    bool afterCard7 = false;  // a command to a field device behind card 7 (scanned last) went before it
};
Carried CarriedBy(const sim::ReceivedMessage& m) {
    Carried c;
    const auto frame = m.frame();
    if (m.messageId != 3 || frame.size() < 7 || !(frame[0] & 0x80)) return c;
    c.gateway = frame[6];
    constexpr std::size_t data = 8;  // card, channel, preambles, then the embedded frame
    if (c.gateway != 77 || frame.size() < data + 4) return c;
    const bool longFrame = frame[data + 3] & 0x80;
    const std::size_t command = data + 3 + (longFrame ? 6 : 2);
    if (frame.size() <= command) return c;
    c.card = frame[data];
    c.channel = frame[data + 1];
    c.device = frame[command];
    if (!longFrame) c.pollAddress = frame[data + 4] & 0x3F;
    return c;
}

struct Moment {
    const char* name;
    std::vector<std::string> args;  // besides --controller
    // The fault comes once the run printed a line starting so, or else right after the message.
    std::string line;
    std::function<bool(const Carried&)> message;
    // Whether a step still needs the controller then: a release does not, and ends as it would.
    bool noticed = true;
    // Whether a stopped or silent controller is tried here too: where the run meets it as at
    // another moment (at its next scan), the killed one shows the moment, and the time is saved.
    bool everyFault = true;
    // Lines the run says of the step: each by its start, and the faults it says it at.
    struct Said {
        std::string start;
        std::vector<Fault> faults{Fault::Killed, Fault::Stopped, Fault::Silent};
    };
    std::vector<Said> said{};
    // Whether the communication DTM is online then, so that it tells the loss in its notice of a
    // disturbed connection; while it goes online it tells that it cannot connect instead.
    bool online = true;
};

// How a step the loss ended begins its failure, and what its command met: a killed controller
// closed the connection on it, a stopped one left it unanswered.
const std::string kLost = "the connection to the controller is lost (the communication DTM is offline); ";
const std::string kClosedInstead = "the peer closed the connection instead of answering the command to a field device "
                                   "(command ";
const std::string kTheCommand = "the command to a field device (command ";

const Moment kMoments[] = {
    {"going online", {}, "", [](const Carried& c) { return c.gateway == 128; }, true, true, {}, false},
    // Once the communication DTM is online, the host's first step is the gateway channel's scan.
    {"the module scan", {}, "  [KESTRO-7300] online", nullptr},
    {"placing the module DTMs", {}, "Module DTMs", nullptr, true, false},
    // A step the loss ended names it first, then what its command met on the way there.
    {"the first scan", {}, "",
     [](const Carried& c) { return c.card == 1 && c.channel == 0 && c.device == 0 && c.pollAddress == 2; }, true, true,
     {{"  MODULE-U0-S3 (card 1), channel 0 (HartCommChannel1): scan failed: " + kLost + kClosedInstead,
       {Fault::Killed}},
      {"  MODULE-U0-S3 (card 1), channel 0 (HartCommChannel1): scan failed: " + kLost, {Fault::Stopped}}}},
    {"a later scan", {}, "",
     [](const Carried& c) { return c.card == 1 && c.channel == 3 && c.device == 0 && c.pollAddress == 1; }, true,
     false},
    // The change names the loss first, then what its command met: killed, the controller closes
    // the connection on command 6; stopped or silent, it still answers it, and not the check after
    // it. What is known of the device is said.
    {"the address change", {"--change-address", "5", "9"}, "", [](const Carried& c) { return c.device == 6; }, true,
     true,
     {{"  address change failed: " + kLost + kClosedInstead + "6, carried in the gateway's command 77)",
       {Fault::Killed}},
      {"  address change failed: " + kLost + "the field device at polling address 5 answered command 6 (write polling "
       "address 9), then ",
       {Fault::Stopped, Fault::Silent}},
      {"  whether the device moved to polling address 9 is unknown: without the controller no scan of the bus "
       "follows the change\n"}}},
    // The change asks polling addresses 9 and 5; the module's own scan after it begins at 0.
    {"the scan after the address change", {"--change-address", "5", "9"}, "",
     [](const Carried& c) {
         return c.afterAddressWrite && c.card == 1 && c.channel == 0 && c.device == 0 && c.pollAddress == 0;
     }},
    {"the controller's dialog", {"--show-ui", "controller:1"}, "User interface controller:1", nullptr, true, false},
    // A module's dialog is shown last, once the device was asked: only the release is left after it.
    {"a module's dialog", {"--show-ui", "card:1:2"}, "User interface card:1:2", nullptr, false, false},
    // The device DTM's connect: the step names the lost controller first.
    {"placing the device DTM", {}, "",
     [](const Carried& c) { return c.afterCard7 && c.card == 1 && c.channel == 0 && c.device == 0; }, true, false,
     {{"  not connected: " + kLost + kClosedInstead, {Fault::Killed}},
      {"  not connected: " + kLost + kTheCommand, {Fault::Stopped}}}},
    // Command 3 is the device DTM's alone (the scans ask commands 0 and 13). The controller that
    // stops or falls silent as it comes still answers it, and is met at the release.
    {"the device commands", {}, "", [](const Carried& c) { return c.device == 3; }, true, false,
     {{"    failed: " + kLost + kClosedInstead, {Fault::Killed}}}},
    {"the release", {}, "Released ", nullptr, false},
};

struct Ended {
    std::string out;
    int status = -1;
    Clock::duration afterFault{};
};

// Runs the frame against the demo's controller (scans up to address 3, a time-out of 2 s) and
// brings the fault at the moment.
Ended RunWithFault(const Moment& m, Fault fault) {
    sim::ControllerSim controller(sim::LoadConfigFile(XT_DEMO_CONFIG));
    std::atomic<bool> faulted{false};
    std::atomic<Clock::rep> faultedAt{0};
    const auto bring = [&] {
        if (faulted.exchange(true)) return;
        Apply(controller, fault);
        faultedAt = Clock::now().time_since_epoch().count();
    };
    std::atomic<bool> addressWritten{false};  // each connection's thread observes its messages
    std::atomic<bool> card7Asked{false};
    if (m.message)
        controller.SetObserver([&](const sim::ReceivedMessage& received) {
            Carried carried = CarriedBy(received);
            carried.afterAddressWrite = addressWritten;
            carried.afterCard7 = card7Asked;
            if (carried.device == 6) addressWritten = true;
            if (carried.card == 7) card7Asked = true;
            if (m.message(carried)) bring();
        });
    controller.Start();
    std::vector<std::string> args{"--controller", "127.0.0.1:" + std::to_string(controller.Port()), "--scan-to", "3",
                                  "--timeout", "2000"};
    args.insert(args.end(), m.args.begin(), m.args.end());
    Program frame(XT_KESTRO_FRAME_PROGRAM, args);
    Ended e;
    const auto deadline = Clock::now() + kEndBound;
    while (!faulted && Clock::now() < deadline) {
        const std::optional<std::string> line = frame.ReadLine();
        if (!line) break;
        e.out += *line + "\n";
        if (!m.line.empty() && line->rfind(m.line, 0) == 0) bring();
    }
    const Program::Outcome o = frame.RunToEnd(static_cast<int>(std::chrono::milliseconds(kEndBound).count()));
    e.afterFault = Clock::now() - Clock::time_point(Clock::duration(faultedAt.load()));
    e.out += o.out;
    e.status = o.status;
    // A run that ended before the moment tells why on its error output.
    if (!faulted) e.out += std::string("(the moment never came: ") + frame.NoLineReason() + ")\n" + o.err;
    return e;
}

// The run ended in time with a failure that names the lost controller, every DTM released, and
// no storm of connect attempts.
void ExpectEndedNamingTheFault(const Moment& m, Fault fault, const Ended& e, const std::string& what) {
    EXPECT_LT(e.afterFault, kEndBound) << what << "\n" << e.out;
    if (m.noticed) {
        EXPECT_EQ(1, e.status) << what << "\n" << e.out;
        // Named by the host itself: the DTM's own notice of a disturbed connection is no account
        // of what became of the run's step.
        const bool named = Has(e.out, "the connection to the controller is lost") ||
                           Has(e.out, "the controller did not answer") || Has(e.out, "\nNot online: ");
        EXPECT_TRUE(named) << what << "\n" << e.out;
    }
    for (const Moment::Said& said : m.said)
        if (std::find(said.faults.begin(), said.faults.end(), fault) != said.faults.end()) {
            EXPECT_TRUE(Has(e.out, "\n" + said.start)) << what << "\n" << e.out;
        }
    // A step that still needs the controller meets its loss, which the online communication DTM
    // tells in a notice of a disturbed connection. The notice spans lines: printed in its block,
    // during a scan or not, its second line is indented below the first.
    if (m.noticed && m.online) {
        EXPECT_TRUE(Has(e.out, "seems to be disturbed.\n    All connections will be closed and the communication DTM is "
                               "going offline.\n"))
            << what << "\n" << e.out;
    }
    // Each DTM's notice comes under its own tag, whether a scan held it for its block or not.
    EXPECT_FALSE(Has(e.out, "] [KESTRO-7300]")) << what << "\n" << e.out;
    EXPECT_TRUE(Has(e.out, "\nReleased KESTRO-7300\n")) << what << "\n" << e.out;
    EXPECT_FALSE(Has(e.out, "unreleased")) << what << "\n" << e.out;
    EXPECT_FALSE(Has(e.out, "still alive")) << what << "\n" << e.out;
    const std::string attempt = "Unable to connect";
    std::size_t attempts = 0;
    for (auto at = e.out.find(attempt); at != std::string::npos; at = e.out.find(attempt, at + 1)) ++attempts;
    EXPECT_LE(attempts, 2u) << what << "\n" << e.out;
}

void ExpectEachMomentEnds(Fault fault, const char* how, bool everyMoment) {
    for (const Moment& m : kMoments)
        if (everyMoment || m.everyFault)
            ExpectEndedNamingTheFault(m, fault, RunWithFault(m, fault), std::string(how) + " during " + m.name);
}

TEST(LostController, AKilledControllerEndsTheRunAtEveryMoment) { ExpectEachMomentEnds(Fault::Killed, "killed", true); }

TEST(LostController, AStoppedControllerEndsTheRunAtEachStepThatAsksIt) {
    ExpectEachMomentEnds(Fault::Stopped, "stopped", false);
}

TEST(LostController, ASilentControllerEndsTheRunAtEachStepThatAsksIt) {
    ExpectEachMomentEnds(Fault::Silent, "silent", false);
}

}  // namespace
}  // namespace xt::test
