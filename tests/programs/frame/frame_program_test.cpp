// kestro-frame as a person runs it: the communication DTM placed for the controller, online, the
// modules its gateway channel's scan found listed, the field devices the scans of their HART
// channels found listed, a device moved to another polling address, and every DTM released; what failed named first
// when the controller cannot be used (refused, timed out, not HART-IP, the gateway's response
// code), a class is not registered or a library does not load; a card the controller lacks, a
// device's error response code, a failed scan and a controller that stops in the middle of an
// exchange end the run with a non-zero exit.
#include <gtest/gtest.h>

#include <netdb.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "controller_sim/config_parser.h"
#include "controller_sim/controller_sim.h"
#include "program_runner.h"
#include "received_commands.h"
#include "small_controller.h"
#include "test_peers.h"

namespace xt::test {
namespace {

std::string Controller(std::uint16_t port) { return "127.0.0.1:" + std::to_string(port); }
std::size_t Indentation(const std::string& line) { return std::min(line.find_first_not_of(' '), line.size()); }

// A line the host says once a wait has lasted a second, or a minute more: whether it comes depends
// on the machine's speed.
bool IsWaitNotice(const std::string& line) {
    const std::string text = line.substr(Indentation(line));
    for (const char* start : {"waiting for ", "asking the controller once more"})
        if (text.starts_with(start) || text.starts_with(std::string("still ") + start)) return true;
    return false;
}

// The small controller, misbehaving so on every request for gateway command `command`.
sim::SimConfig SmallControllerWith(std::uint8_t command, const std::function<void(sim::Misbehaviour&)>& how) {
    sim::SimConfig config = SmallController();
    sim::Misbehaviour m;
    m.match.command = command;
    how(m);
    config.misbehaviours.push_back(m);
    return config;
}

// The run's outcome as it wrote it.
Program::Outcome FrameAsWritten(std::vector<std::string> args) {
    Program run(XT_KESTRO_FRAME_PROGRAM, std::move(args));
    return run.RunToEnd();
}

// The run's output without its wait notices, a wrapped one's further lines (indented two further
// than its first) with it.
std::string WithoutWaitNotices(const Program::Outcome& o) {
    std::string kept;
    std::size_t further = std::string::npos;  // the indentation of the notice's further lines
    for (std::size_t at = 0; at < o.out.size();) {
        const std::size_t end = std::min(o.out.find('\n', at), o.out.size());
        const std::string line = o.out.substr(at, end - at);
        at = end + 1;
        if (IsWaitNotice(line)) {
            further = Indentation(line) + 2;
            continue;
        }
        if (Indentation(line) == further) continue;
        further = std::string::npos;
        kept += line + (end < o.out.size() ? "\n" : "");
    }
    return kept;
}

// The run's outcome without its wait notices, for the tests that are not about them.
Program::Outcome Frame(std::vector<std::string> args) {
    Program::Outcome o = FrameAsWritten(std::move(args));
    o.out = WithoutWaitNotices(o);
    return o;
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
    EXPECT_EQ(o.status, 0) << o.out << o.err;
    // The module DTM's own line, from its thread, comes before the host's that it is online.
    EXPECT_TRUE(Has(o.out, "  [MODULE-U0-S3] online\n  MODULE-U0-S3 (module 3, card 1): placed, online\n"
                           "  module 4 (HART 73K-2400G): no module DTM of the package serves this module type\n"
                           "\n"
                           "Child list of the gateway channel\n"
                           "  MODULE-U0-S3: address 3\n"
                           "\n"
                           "HART devices the scans found (polling addresses 0 to 20)\n"))
        << o.out;
    // The device DTM sits on the device the scan found, listed by the channel with the tag and
    // address its parameter document holds.
    EXPECT_TRUE(Has(o.out,
                    "Field device at polling address 0 on channel 0 (HartCommChannel1) of MODULE-U0-S3\n"
                    "  device DTM placed and connected\n"
                    "  child list of MODULE-U0-S3 (card 1), channel 0 (HartCommChannel1)\n"
                    "    DEVICE: tag \"TT101\", address 0\n"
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

// A command of the device DTM that fails on the whole road is named by what the controller did,
// first, once, inside the command's block: an answer cut off before its status (whatever byte
// stands at the response code's place: 64 there is no refusal), the gateway's refusal with its
// response code, an answer the controller delays until the device DTM stops waiting. Where the
// controller answered, the run asks on without waiting to learn whether it is gone.
TEST(FrameProgram, NamesWhatTheControllerDidWhereACommandOfTheDeviceDtmFailed) {
    // The gateway's answer to the command 77 that carried the device DTM's command.
    const auto refused = [](int command) {
        return "the controller answered the command to a field device (command " + std::to_string(command) +
               ", carried in the gateway's command 77) with response code ";
    };
    const std::string carried3 = "the command to a field device (command 3, carried in the gateway's command 77)";
    const std::string command3 = "  command 3 (primary variable and dynamic variables)\n";
    struct Case {
        const char* name;
        std::uint8_t command;  // the device DTM's command the controller spoils
        std::function<void(sim::Misbehaviour&)> spoil;
        std::string block;  // from the command's heading on
        std::string once;   // what the run names once
        const char* timeout = "5000";
    };
    const Case cases[] = {
        {"cut off, 5 in the place of the response code", 3, [](sim::Misbehaviour& m) { m.responseCode = 5; m.truncateTo = 17; },
         command3 + "    failed: the answer to " + carried3 +
             " is too short (17 bytes, a HART answer has at least 18)\n",
         "too short"},
        {"cut off, 64 in the place of the response code", 3, [](sim::Misbehaviour& m) { m.responseCode = 64; m.truncateTo = 17; },
         command3 + "    failed: the answer to " + carried3 +
             " is too short (17 bytes, a HART answer has at least 18)\n",
         "too short"},
        {"refused with 5", 3, [](sim::Misbehaviour& m) { m.responseCode = 5; },
         command3 + "    failed: " + refused(3) + "5, too few data bytes received\n", refused(3)},
        {"refused with 22", 3, [](sim::Misbehaviour& m) { m.responseCode = 22; },
         command3 + "    failed: " + refused(3) + "22, a code of the command's own\n", refused(3)},
        // The gateway carried the commands before: one refusal does not make it another server.
        {"refused with 64", 3, [](sim::Misbehaviour& m) { m.responseCode = 64; },
         command3 + "    failed: " + refused(3) + "64, command not implemented\n", refused(3)},
        // The controller answered: the run goes on at once, though it would wait its minute's
        // time-out to learn whether the controller is gone; the channel ended the connection.
        {"command 13 refused", 13, [](sim::Misbehaviour& m) { m.responseCode = 5; },
         "  command 13 (tag, descriptor, date)\n    failed: " + refused(13) +
             "5, too few data bytes received\n  stopped: the device DTM is no longer connected (a command that fails "
             "on its way ends the connection it went on, also one the controller refused)\n",
         refused(13), "60000"},
        // The device DTM stops waiting after three time-outs: the communication DTM stops asking
        // the controller and names the delay.
        {"delayed for ever", 3, [](sim::Misbehaviour& m) { m.delayedForever = true; },
         command3 + "    failed: the controller still delayed its answer to " + carried3 + " after ",
         "still delayed", "1000"},
    };
    for (const Case& c : cases) {
        sim::ControllerSim controller(SmallController());
        // Spoiled from the device DTM's own command 0 on (a long frame), so the scan finds the device.
        controller.SetObserver([&controller, &c](const sim::ReceivedMessage& m) {
            const auto frame = m.frame();
            constexpr std::size_t kEmbedded = 8 + 3;  // command 77's long frame and card, channel, preambles
            if (m.messageId != 3 || frame.size() <= kEmbedded + 6 || frame[6] != 77 || frame[kEmbedded] != 0x82 ||
                frame[kEmbedded + 6] != 0)
                return;
            sim::Misbehaviour spoiled;
            spoiled.match.command = 77;
            spoiled.match.subCommand = c.command;
            c.spoil(spoiled);
            controller.AddMisbehaviour(spoiled);
        });
        controller.Start();
        const Program::Outcome o =
            FrameAsWritten({"--controller", Controller(controller.Port()), "--scan-to", "0", "--timeout", c.timeout});
        EXPECT_EQ(o.status, 1) << c.name << o.out << o.err;
        EXPECT_TRUE(Has(WithoutWaitNotices(o), c.block)) << c.name << o.out;
        EXPECT_EQ(o.out.find(c.once), o.out.rfind(c.once)) << c.name << o.out;
        // Not told as a command the controller left unanswered.
        EXPECT_FALSE(Has(o.out, "    no answer: ")) << c.name << o.out;
        EXPECT_FALSE(Has(o.out, "waiting for the communication DTM to go offline")) << c.name << o.out;
        EXPECT_TRUE(Has(o.out, "\nReleased DEVICE\n")) << c.name << o.out;
    }
}

// The demo's controller: modules in the control unit and in an expansion unit, two of them served
// by the module DTM, and the field device behind the first as before.
TEST(FrameProgram, ScansTheDemoControllerAndPlacesAModuleDtmForEachModuleItServes) {
    sim::ControllerSim controller(sim::LoadConfigFile(XT_DEMO_CONFIG));
    controller.Start();
    const Program::Outcome o = Frame({"--controller", Controller(controller.Port())});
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
                           "HART devices the scans found (polling addresses 0 to 20)\n"))
        << o.out;
}

// The scans of the demo's HART channels: the devices at 0, 5 and 20 of card 1's channel 0 (HART 5,
// 6 and 7) and not the HART 5 device at 17, the others on their channels; the device DTM on the
// first device found, commands 0, 13 and 3 answered.
TEST(FrameProgram, ScansTheHartChannelsAndPlacesTheDeviceDtmOnADeviceFound) {
    sim::ControllerSim controller(sim::LoadConfigFile(XT_DEMO_CONFIG));
    controller.Start();
    const Program::Outcome o = Frame({"--controller", Controller(controller.Port())});
    EXPECT_EQ(o.status, 0) << o.out << o.err;
    EXPECT_TRUE(
        Has(o.out,
            "  MODULE-U0-S3 (card 1), channel 0 (HartCommChannel1): 3 device(s)\n"
            // A HART 5 device has no long tag of its own: the short tag stands in.
            "    polling address 0: tag \"TT101\", long tag \"TT101\", manufacturer 0x26, device type 0x05, device "
            "id 0x0A1B2C, universal revision 5\n"
            "    polling address 5: tag \"LT102\", long tag \"Reactor level\", manufacturer 0x11, device type 0x31, "
            "device id 0x004D2A, universal revision 6\n"
            "    polling address 20: tag \"FT103\", long tag \"Reactor outlet flow\", manufacturer 0x26, device type "
            "0x0A, device id 0x5E0714, universal revision 7\n"))
        << o.out;
    EXPECT_FALSE(Has(o.out, "polling address 17")) << o.out;
    for (const char* line :
         {"  MODULE-U0-S3 (card 1), channel 1 (HartCommChannel2): no device\n",
          "  MODULE-U0-S3 (card 1), channel 3 (HartCommChannel4): 1 device(s)\n    polling address 0: tag \"PT205\"",
          "  MODULE-U2-S11 (card 7), channel 1 (HartCommChannel2): 1 device(s)\n    polling address 2: tag \"FV310\""})
        EXPECT_TRUE(Has(o.out, line)) << line << o.out;
    EXPECT_TRUE(Has(o.out,
                    "Field device at polling address 0 on channel 0 (HartCommChannel1) of MODULE-U0-S3\n"
                    "  device DTM placed and connected\n"))
        << o.out;
    for (const char* line : {"    manufacturer 0x26, device type 0x05, device id 0x0A1B2C, revisions 5/1/1\n",
                             "    tag \"TT101\", descriptor \"REACTOR INLET\", date 14.3.2021\n",
                             "    primary variable 183.500 °C\n"})
        EXPECT_TRUE(Has(o.out, line)) << line << o.out;
}

// What the module DTMs tell while the host scans their HART channels (the start of a scan's
// progress, each provisional answer) comes in a fixed order, each line with its module and
// channel, before that scan's result; and nothing of a scan after it.
TEST(FrameProgram, PrintsWhatTheModuleDtmsTellDuringEachScanWithItsChannelBeforeTheScansResult) {
    sim::ControllerSim controller(sim::LoadConfigFile(XT_DEMO_CONFIG));
    controller.Start();
    const Program::Outcome o = Frame({"--controller", Controller(controller.Port())});
    EXPECT_EQ(o.status, 0) << o.out << o.err;
    const auto first = o.out.find("HART devices the scans found (polling addresses 0 to 20)\n");
    ASSERT_NE(first, std::string::npos) << o.out;
    const std::string scans = o.out.substr(first, o.out.find("\n\n", first) + 1 - first);
    // Devices found, by module and channel: their polling addresses and tags.
    const std::map<std::pair<std::string, int>, std::vector<std::pair<int, std::string>>> found = {
        {{"MODULE-U0-S3 (card 1)", 0}, {{0, "TT101"}, {5, "LT102"}, {20, "FT103"}}},
        {{"MODULE-U0-S3 (card 1)", 3}, {{0, "PT205"}}},
        {{"MODULE-U2-S11 (card 7)", 1}, {{2, "FV310"}}},
    };
    std::string expected = "HART devices the scans found (polling addresses 0 to 20)\n";
    for (const char* module : {"MODULE-U0-S3 (card 1)", "MODULE-U2-S11 (card 7)"})
        for (int channel = 0; channel < 8; ++channel) {
            const std::string where = std::string(module) + ", channel " + std::to_string(channel) +
                                      " (HartCommChannel" + std::to_string(channel + 1) + ")";
            expected += "  [" + where + "] Scanning ...\n";
            const auto devices = found.find({module, channel});
            const std::size_t n = devices == found.end() ? 0 : devices->second.size();
            for (std::size_t k = 1; k <= n; ++k)
                expected += "  [" + where + "] provisional answer, " + std::to_string(k) + " device(s) so far\n";
            expected += "  " + where + ": " + (n == 0 ? std::string("no device") : std::to_string(n) + " device(s)") + "\n";
            for (std::size_t k = 0; k < n; ++k)
                expected += "    polling address " + std::to_string(devices->second[k].first) + ": tag \"" +
                            devices->second[k].second + "\"\n";
        }
    // The device lines are compared up to their tags.
    std::string shortened;
    for (std::size_t at = 0; at < scans.size();) {
        const std::size_t end = scans.find('\n', at);
        std::string line = scans.substr(at, end - at);
        if (line.starts_with("    polling address ")) line = line.substr(0, line.find('"', line.find('"') + 1) + 1);
        shortened += line + "\n";
        at = end + 1;
    }
    EXPECT_EQ(expected, shortened);
    EXPECT_FALSE(Has(o.out.substr(first + scans.size()), "Scanning ...")) << o.out;
    EXPECT_FALSE(Has(o.out.substr(first + scans.size()), "provisional answer")) << o.out;
}

// Without --poll the device DTM goes on the first device the scan of the chosen channel found (a
// HART 5 device above 15 is none, nor is one that answers command 0 but not command 13); a
// channel without one ends the run with the reason: a device the scan left out, as the module DTM
// told it, what came instead of a device's identity, as the DTMs told it, or a gateway that does
// not implement the command to field devices.
TEST(FrameProgram, PlacesTheDeviceDtmOnTheFirstDeviceFoundOrNamesItsAbsence) {
    enum class Trouble { None, NoTag, GatewayRefuses, GatewayRefusesTag, CutIdentity, NoDeviceBytes };
    struct Case {
        std::vector<std::pair<std::uint8_t, std::uint8_t>> devices;
        Trouble trouble;
        int status;
        std::string line;
    };
    const std::string none =
        "\nNo field device on MODULE-U0-S3 (card 1), channel 0 (HartCommChannel1): the scan found none to place a "
        "device DTM on";
    const std::string lists = " (it lists a device that answers command 0 at a polling address 0 to 15, or up to 20 "
                              "from HART 6 on, and then command 13, its tag, and from HART 6 on command 20, its long "
                              "tag; a device that answers command 0 alone is not listed)\n";
    const Case cases[] = {
        {{{17, 5}, {7, 6}},
         Trouble::None,
         0,
         "Field device at polling address 7 on channel 0 (HartCommChannel1) of MODULE-U0-S3\n  device DTM placed and "
         "connected\n"},
        {{{17, 5}}, Trouble::None, 1, none + lists},
        {{{7, 6}},
         Trouble::NoTag,
         1,
         none + ": the field device at polling address 7 answered command 0 but not command 13 (read tag): the scan "
                "does not list it\n"},
        // The gateway refuses the tag read with a code of its own: which one is named.
        {{{7, 6}},
         Trouble::GatewayRefusesTag,
         1,
         none + ": the controller answered the command to a field device (command 13, carried in the gateway's "
                "command 77) with response code 22, a code of the command's own; the field device at polling "
                "address 7 answered command 0 but not command 13 (read tag): the scan does not list it\n"},
        {{{7, 6}},
         Trouble::GatewayRefuses,
         1,
         none + ": the controller answered the command to a field device (command 0, carried in the gateway's command "
                "77) with response code 64, command not implemented: a HART-IP server, but not a Kestro 7300 "
                "gateway\n"},
        // Answers to command 0 cut in the device's part, the gateway's header intact.
        {{{7, 6}}, Trouble::CutIdentity, 1,
         none + ": the answer to command 0 at polling address 7 holds 4 bytes (06 87 00 0E, cut off: its byte count "
                "announces 14 bytes after it), fewer than an identity needs (19): the scan does not list it\n"},
        {{{7, 6}}, Trouble::NoDeviceBytes, 1,
         none + ": the controller answered command 0 to polling address 7 on card 1, channel 0 with response code 0 "
                "(success), but without the field device's answer\n"},
    };
    for (const Case& c : cases) {
        sim::SimConfig config = SmallController();
        const sim::FieldDevice model = config.devices.front();
        config.devices.clear();
        for (const auto& [address, revision] : c.devices) {
            sim::FieldDevice d = model;
            d.pollAddress = address;
            d.universalRevision = revision;
            d.deviceId += address;
            if (c.trouble == Trouble::NoTag) {
                d.scripted[13] = {};
                d.scriptedStatus[13] = {64, 0};
            }
            config.devices.push_back(d);
        }
        if (c.trouble == Trouble::GatewayRefuses || c.trouble == Trouble::GatewayRefusesTag) {
            sim::Misbehaviour refused;
            refused.match.command = 77;
            if (c.trouble == Trouble::GatewayRefusesTag) refused.match.subCommand = 13;
            refused.responseCode = c.trouble == Trouble::GatewayRefuses ? 64 : 22;
            config.misbehaviours.push_back(refused);
        }
        if (c.trouble == Trouble::CutIdentity || c.trouble == Trouble::NoDeviceBytes) {
            sim::Misbehaviour cut;
            cut.match.command = 77;
            cut.match.subCommand = 0;
            cut.truncateTo = c.trouble == Trouble::CutIdentity ? 24 : 19;
            config.misbehaviours.push_back(cut);
        }
        sim::ControllerSim controller(config);
        controller.Start();
        const Program::Outcome o = Frame({"--controller", Controller(controller.Port())});
        EXPECT_EQ(o.status, c.status) << o.out << o.err;
        EXPECT_TRUE(Has(o.out, c.line)) << o.out;
    }
}

// The address change moves the simulator's device and the scan after it finds it there; a target
// that a device answers at is named as a failed change, with its code and what became of the
// device, and fails the run.
TEST(FrameProgram, MovesAFieldDeviceAndTheScanAfterFindsItThere) {
    struct Case { const char* to; int status; const char* meaning; std::uint8_t at; };
    for (const Case& c : {Case{"9", 0, "address change successful", 9},
                          Case{"20", 1,
                               "address change failed: target address exists (a field device answers at polling "
                               "address 20) (result 0xD0120001)\n  no device moved: the change ended before its command "
                               "6 (write polling address 20), which never went out",
                               5}}) {
        sim::ControllerSim controller(sim::LoadConfigFile(XT_DEMO_CONFIG));
        controller.Start();
        const Program::Outcome o = Frame({"--controller", Controller(controller.Port()), "--change-address", "5", c.to});
        EXPECT_EQ(o.status, c.status) << o.out << o.err;
        const auto change = o.out.find(
            std::string(
                "Address change on MODULE-U0-S3 (card 1), channel 0 (HartCommChannel1): polling address 5 to ") +
            c.to + "\n  " + c.meaning +
            "\nScan of the bus after the address change (the module's own scan of polling "
            "addresses 0 to 20)\n");
        ASSERT_NE(change, std::string::npos) << o.out;
        const std::string after = o.out.substr(change);
        EXPECT_TRUE(Has(after, "  MODULE-U0-S3 (card 1), channel 0 (HartCommChannel1): 3 device(s)\n")) << after;
        EXPECT_TRUE(Has(after, "    polling address " + std::to_string(c.at) + ": tag \"LT102\"")) << after;
        for (const sim::FieldDevice& d : controller.Devices())
            if (d.tag == "LT102") {
                EXPECT_EQ(d.pollAddress, c.at);
            }
    }
}

// What the DTMs' answers leave unsaid, the run says: a device moved (or perhaps moved) above the
// polling addresses the scan after the change asks, and a polling address where no field device
// answered the device DTM's connect, scanned before or not (where the scan met a device, the
// channel's answer stands).
TEST(FrameProgram, SaysWhatTheDtmsAnswersLeaveUnsaid) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string line;
        std::function<void(sim::ControllerSim&)> setUp{};
    };
    const std::string noConnection = "the channel answered communication error \"noConnection\": connecting failed)\n";
    const Case cases[] = {
        {"moved above the scan", {"--scan-to", "3", "--change-address", "0", "9"},
         "\n  address change successful\n  polling address 9 is above the scan of the bus after the change, which asks "
         "polling addresses 0 to 3: it does not show the device there (--scan-to 9 does)\n"},
        // The device's answer at the new address is cut: whether it moved, the scan after cannot show.
        {"perhaps moved above the scan", {"--scan-to", "3", "--change-address", "0", "9"},
         "\n  address change failed: not found at new address (after command 6 the answer at polling address 9 is "
         "too short for a field device's identity) (result 0xD0120004)\n  whether the device moved to polling "
         "address 9 is unknown: the scan of the bus after the change asks polling addresses 0 to 3 only\n",
         [](sim::ControllerSim& controller) {
             controller.SetObserver([&controller](const sim::ReceivedMessage& m) {
                 const auto frame = m.frame();
                 if (m.messageId != 3 || frame.size() < 18 || frame[6] != 77 || !(frame[11] & 0x80) || frame[17] != 6)
                     return;
                 sim::Misbehaviour cut;
                 cut.match.command = 77;
                 cut.match.subCommand = 0;
                 cut.truncateTo = 24;
                 controller.AddMisbehaviour(cut);
             });
         }},
        {"a free address scanned", {"--scan-to", "3", "--poll", "2"},
         "\n  not connected: no field device answered at polling address 2 (the scan found none there either; " +
             noConnection},
        {"a free address not scanned", {"--scan-to", "1", "--poll", "2"},
         "\n  not connected: no field device at polling address 2 answered the connect's commands (the scan did not "
         "ask 2; " + noConnection},
        // A device that answers command 0 and not command 13 is no free address: the channel's answer stands.
        {"a device the scan told of", {"--scan-to", "3", "--poll", "2"},
         "\n  not connected: communication error \"noConnection\": connecting failed\n",
         [](sim::ControllerSim& controller) {
             sim::FieldDevice d = SmallController().devices.front();
             d.pollAddress = 2;
             d.deviceId += 2;
             d.scripted[13] = {};
             d.scriptedStatus[13] = {64, 0};
             std::vector<sim::FieldDevice> devices = controller.Devices();
             devices.push_back(d);
             controller.SetDevices(devices);
         }},
    };
    for (const Case& c : cases) {
        sim::ControllerSim controller(SmallController());
        if (c.setUp) c.setUp(controller);
        controller.Start();
        std::vector<std::string> args{"--controller", Controller(controller.Port()), "--timeout", "2000"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Program::Outcome o = Frame(args);
        EXPECT_EQ(o.status, 1) << c.what << o.out << o.err;
        EXPECT_TRUE(Has(o.out, c.line)) << c.what << "\n" << o.out;
    }
}

// The scan after an address change asks the bus, though it comes within the 10 s in which a
// frame's scan is answered from the channel's device list, which the change edited: a HART 5
// device, which refuses a polling address above 15, is found where it stayed, and a device the
// controller moved while the change failed is found where it went. A failed change is named with
// what it means, a device's refusal with its response code.
// One address change and the scan of the bus after it.
struct AddressChangeCase {
    const char* name;
    const char* from;
    const char* to;
    std::optional<std::uint32_t> idAfterMove;
    std::string meaning;
    std::string found;
    // How the controller spoils every answer to command 6 (the device moves all the same), where set.
    std::function<void(sim::Misbehaviour&)> spoilCommandSix{};
    // The run's time-out. A command 6 answer that never comes costs three time-outs (the request
    // and its two repeats, each on a new connection). Far above the simulator's prompt answers
    // either way; 4 x 10 s stays well inside a test's bound.
    const char* timeoutMs = "30000";
    // What the communication DTM told between the change's heading and its outcome, where set.
    std::string controllerTold{};
    // What the change's outcome says after `meaning` (whose end is then the start of the account
    // of the command, which the communication DTM may tell at length), where set.
    std::string meaningTail{};
};

// The device at 0 takes polling address 9, and the controller spoils every answer to its command 6:
// the module DTM names the command it has no good answer to, the change's failure names what the
// communication DTM told of the command (the controller's spoiled answer, or that it did not
// answer), the module DTM's result after it, the host says that whether the device moved is
// unknown, and the scan after finds it at 9.
AddressChangeCase SpoiledCommandSix(const char* name, std::function<void(sim::Misbehaviour&)> spoil,
                                    std::string controllerTold, const char* timeoutMs, const std::string& failedWith = {}) {
    return {name,
            "0",
            "9",
            std::nullopt,
            "[MODULE-U0-S3] error: HART channel 0: command 6 (write polling address 9) to the field device at polling "
            "address 0 brought no answer or a bad one: whether it moved is unknown\n"
            "  address change failed: " + failedWith + controllerTold,
            "  MODULE-U0-S3 (card 1), channel 0 (HartCommChannel1): 1 device(s)\n    polling address 9: tag \"TT101\", "
            "manufacturer 0x26, device type 0x05, device id 0x0A1B2C\n",
            std::move(spoil),
            timeoutMs,
            "[KESTRO-7300] error: " + controllerTold,
            " (result 0xD0120003)\n"
            "  whether the device moved to polling address 9 is unknown until the scan of the bus after the change"};
}

// The controller refuses the command 77 that carries command 6, with a response code of its own: the
// code is the controller's, named as the run's cause, and the device never had the command.
AddressChangeCase RefusedCommandSix() {
    AddressChangeCase c = SpoiledCommandSix(
        "CommandSixRefusedByTheController", [](sim::Misbehaviour& m) { m.responseCode = 16; },
        "the controller answered the command to a field device (command 6, carried in the gateway's command 77) with "
        "response code 16",
        "5000");
    c.found = "  MODULE-U0-S3 (card 1), channel 0 (HartCommChannel1): 1 device(s)\n    polling address 0: tag \"TT101\"";
    return c;
}

// A command 6 left unanswered is sent three times by the link, one time-out each, while the
// module DTM waits for it up to its connection's 30 s: with 5 s time-outs the link gives up well
// before, so the communication DTM's report comes before the module DTM's (with 10 s the two ends
// raced, and under load the module's came first).
constexpr const char* kUnansweredCommandSixTimeoutMs = "5000";

class ScanAfterAddressChange : public ::testing::TestWithParam<AddressChangeCase> {};

// Each case is a test of its own, for the time-outs it waits out.
TEST_P(ScanAfterAddressChange, AsksTheBus) {
    const AddressChangeCase& c = GetParam();
    sim::SimConfig config = SmallController();  // a HART 5 device at polling address 0
    config.devices.front().deviceIdAfterMove = c.idAfterMove;
    if (c.spoilCommandSix) {
        sim::Misbehaviour spoil;
        spoil.match.command = 77;
        spoil.match.subCommand = 6;
        c.spoilCommandSix(spoil);
        config.misbehaviours.push_back(spoil);
    }
    sim::ControllerSim controller(config);
    controller.Start();
    const Program::Outcome written = FrameAsWritten(
        {"--controller", Controller(controller.Port()), "--timeout", c.timeoutMs, "--change-address", c.from, c.to});
    // The controller answered every change here, or the communication DTM told what became of the
    // command it did not: nothing says it may be lost, so the host does not wait for a loss.
    EXPECT_FALSE(Has(written.out, "waiting for the communication DTM to go offline")) << written.out;
    // Nor for an account: the DTM told it before the module DTM heard how the command ended, or
    // every command of the change was answered through the controller, and nothing is on its way.
    EXPECT_FALSE(Has(written.out, "waiting for the communication DTM to tell")) << written.out;
    Program::Outcome o = written;
    o.out = WithoutWaitNotices(written);
    EXPECT_EQ(o.status, 1) << o.out << o.err;
    // What the module DTM told on the change's way comes between its heading and its outcome.
    const auto heading = o.out.find("polling address " + std::string(c.from) + " to " + std::string(c.to) + "\n");
    ASSERT_NE(heading, std::string::npos) << o.out;
    const auto change = o.out.find("\n  " + c.meaning + (c.meaningTail.empty() ? "\nScan of the bus after the address change" : ""));
    ASSERT_NE(change, std::string::npos) << o.out;
    if (!c.meaningTail.empty()) {
        // The account runs on in the outcome's line up to the tail.
        const auto scan = o.out.find("\nScan of the bus after the address change", change);
        ASSERT_NE(scan, std::string::npos) << o.out;
        const std::string outcome = o.out.substr(change + 3 + c.meaning.size(), scan - change - 3 - c.meaning.size());
        ASSERT_TRUE(outcome.ends_with(c.meaningTail)) << o.out;
        EXPECT_EQ(outcome.find('\n'), outcome.size() - c.meaningTail.size() + c.meaningTail.find('\n')) << o.out;
    }
    ASSERT_LT(heading, change) << o.out;
    if (!c.controllerTold.empty()) {
        EXPECT_TRUE(Has(o.out.substr(heading, change - heading), "\n  " + c.controllerTold)) << o.out;
    }
    const std::string after = o.out.substr(change);
    EXPECT_TRUE(Has(after, c.found)) << after;
}

INSTANTIATE_TEST_SUITE_P(
    FrameProgram, ScanAfterAddressChange,
    ::testing::Values(
        // The device's refusal is named with its response code, and it did not move.
        AddressChangeCase{"Hart5DeviceRefusesAbove15", "0", "20", std::nullopt,
                          "[MODULE-U0-S3] error: HART channel 0: the field device at polling address 0 refused polling "
                          "address 20: response code 2 (invalid selection)\n"
                          "  address change failed: the field device at polling address 0 refused polling address "
                          "20: response code 2 (invalid selection) (result 0xD0120003)\n"
                          "  no device moved: the field device refused command 6 (write polling address 20) and stays "
                          "at polling address 0",
                          "  MODULE-U0-S3 (card 1), channel 0 (HartCommChannel1): 1 device(s)\n    polling address 0: tag \"TT101\"",
                          // The refusal is the device's word, through the controller: the run does not wait
                          // for the controller's loss, which with the longest time-out would outlast the test.
                          {}, "170000"},
        AddressChangeCase{"MovedWhileTheChangeFailed", "0", "9", 0x123456,
                          "address change failed: the field device at polling address 0 did not take polling address "
                          "9 (command 6 failed), or did not answer at 9 afterwards as the same device (result "
                          "0xD0120003)\n"
                          "  whether the device moved to polling address 9 is unknown until the scan of the bus after "
                          "the change",
                          "  MODULE-U0-S3 (card 1), channel 0 (HartCommChannel1): 1 device(s)\n    polling address 9: tag \"TT101\", "
                          "manufacturer 0x26, device type 0x05, device id 0x123456\n"},
        // No device where the change was asked to start: named so, and nothing moved.
        AddressChangeCase{"NoDeviceAtTheSource", "7", "9", std::nullopt,
                          "address change failed: no field device answered command 0 at polling address 7 (the scan "
                          "before found none there) (result 0xD0120003)\n  no device moved: the change ended before "
                          "its command 6 (write polling address 9), which never went out",
                          "  MODULE-U0-S3 (card 1), channel 0 (HartCommChannel1): 1 device(s)\n    polling address 0: tag \"TT101\""},
        // The device took the address, but its answer to command 6 was lost on the way: the
        // command is named, and where the device is, the scan after says.
        SpoiledCommandSix(
            "CommandSixAnswerCutOff", [](sim::Misbehaviour& m) { m.truncateTo = 12; },
            "the answer to the command to a field device (command 6, carried in the gateway's command 77) is too short "
            "(12 bytes, a HART answer has at least 18)",
            "30000"),
        SpoiledCommandSix(
            "CommandSixAnswerWithImpossibleByteCount", [](sim::Misbehaviour& m) { m.byteCount = 2000; },
            "the answer to the command to a field device (command 6, carried in the gateway's command 77) has an "
            "impossible byte count (2000, a HART-IP message holds 8 to 1024 bytes",
            "10000"),
        RefusedCommandSix(),
        // Never sent: the link waits out its time-out for it.
        SpoiledCommandSix(
            "CommandSixUnanswered", [](sim::Misbehaviour& m) { m.noAnswer = true; },
            "the command to a field device (command 6, carried in the gateway's command 77) went unanswered",
            kUnansweredCommandSixTimeoutMs, "the controller did not answer: "),
        // Held back for the next answer's send, which the link, waiting for this one, never asks
        // for on that connection: it waits out its time-out as for no answer.
        SpoiledCommandSix(
            "CommandSixAnswerHeldBackForTheNext", [](sim::Misbehaviour& m) { m.mergeWithNext = true; },
            "the command to a field device (command 6, carried in the gateway's command 77) went unanswered",
            kUnansweredCommandSixTimeoutMs, "the controller did not answer: ")),
    [](const auto& info) { return std::string(info.param.name); });

// A scan of a HART channel that fails for what the controller answered (or did not) to the commands
// to field devices stops the scans, named as the communication DTM told it, beside the channel.
TEST(FrameProgram, NamesWhatTheControllerDidWrongWhereAScanOfAChannelFailed) {
    struct Case {
        const char* what;
        std::function<void(sim::Misbehaviour&)> answer;  // to every command to a field device
        std::string stopped;
    };
    // The scan's command 0, the first command to a field device.
    const std::string request = "the command to a field device (command 0, carried in the gateway's command 77)";
    const std::string impossible = " a HART-IP message holds 8 to 1024 bytes; its first bytes: ";
    const Case cases[] = {
        {"cut", [](sim::Misbehaviour& m) { m.truncateTo = 16; },
         "the answer to " + request + " is too short (16 bytes, a HART answer has at least 18)"},
        {"byte count 7", [](sim::Misbehaviour& m) { m.byteCount = 7; },
         "the answer to " + request + " has an impossible byte count (7," + impossible},
        {"byte count 10", [](sim::Misbehaviour& m) { m.byteCount = 10; },
         "the answer to " + request + " is too short (10 bytes, a HART answer has at least 18)"},
        {"byte count 2000", [](sim::Misbehaviour& m) { m.byteCount = 2000; },
         "the answer to " + request + " has an impossible byte count (2000," + impossible},
        {"code 5, 16 bytes", [](sim::Misbehaviour& m) { m.responseCode = 5; m.truncateTo = 16; },
         "the answer to " + request + " is too short (16 bytes, a HART answer has at least 18)"},
        {"code 22, 17 bytes", [](sim::Misbehaviour& m) { m.responseCode = 22; m.truncateTo = 17; },
         "the answer to " + request + " is too short (17 bytes, a HART answer has at least 18)"},
    };
    for (const Case& c : cases) {
        sim::SimConfig config = SmallController();
        sim::Misbehaviour wrong;
        wrong.match.command = 77;
        c.answer(wrong);
        config.misbehaviours.push_back(wrong);
        sim::ControllerSim controller(config);
        controller.Start();
        const Program::Outcome o = FrameAsWritten({"--controller", Controller(controller.Port())});
        EXPECT_EQ(o.status, 1) << c.what << o.out << o.err;
        // The communication DTM's account, under its own tag, in the scan's block.
        const auto told = o.out.find("\n  [KESTRO-7300] error: " + c.stopped);
        // The failed scan's line leads with the cause; the controller answered, so the run does not
        // wait to learn whether it is gone.
        const auto failed = o.out.find("  MODULE-U0-S3 (card 1), channel 0 (HartCommChannel1): scan failed: " + c.stopped);
        EXPECT_NE(failed, std::string::npos) << c.what << o.out;
        EXPECT_LT(told, failed) << c.what << o.out;
        EXPECT_TRUE(Has(o.out.substr(std::min(failed, o.out.size())), "\n  scans stopped: no further channel is scanned\n"))
            << c.what << o.out;
        EXPECT_FALSE(Has(o.out, "waiting for the communication DTM to go offline")) << c.what << o.out;
    }
}

// Once the scans began, a server that closes each connection after its second answer: a new
// session's start is answered, the request after it never. The command goes out on three
// sessions in turn, which the account counts.
TEST(FrameProgram, NamesAControllerThatClosesAfterEachAnswerWhereAScanOfAChannelFailed) {
    sim::ControllerSim controller(SmallController());
    controller.SetObserver([&controller](const sim::ReceivedMessage& m) {
        const auto frame = m.frame();
        if (m.messageId == 3 && frame.size() > 6 && frame[0] == 0x82 && frame[6] == 77) controller.SetCloseAfter(2);
    });
    controller.Start();
    const Program::Outcome o = Frame({"--controller", Controller(controller.Port())});
    EXPECT_EQ(o.status, 1) << o.out << o.err;
    const std::string closed = "the peer closed the connection instead of answering the command to a field device "
                               "(command 0, carried in the gateway's command 77) 3 times, on three sessions in turn";
    EXPECT_TRUE(Has(o.out, "\n  [KESTRO-7300] error: " + closed + "\n")) << o.out;
    EXPECT_TRUE(Has(o.out, "  MODULE-U0-S3 (card 1), channel 0 (HartCommChannel1): scan failed: " + closed + "\n")) << o.out;
}

// The controller answers command 0 "delayed response running" for ever, to the frame's scan of the
// channel or to the module's own scan of the bus after an address change: the host stops waiting
// at its bound and ends the scan, which ends its command on the whole road. The communication DTM
// stops polling the answer and names the delay, which the failed step names.
TEST(FrameProgram, NamesAnAnswerDelayedForEverWhereAScanOfAChannelFailed) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        // From the start; else from the check of the address change, which the device answers.
        bool delayedFromTheStart;
    };
    sim::Misbehaviour delayed;
    delayed.match.command = 77;
    delayed.match.subCommand = 0;
    delayed.delayedForever = true;
    for (const Case& c : {Case{"the frame's scan", {}, true},
                          Case{"the module's scan after a change", {"--change-address", "0", "9"}, false}}) {
        sim::ControllerSim controller(SmallController());
        std::atomic<bool> written{false}, checked{false};
        if (c.delayedFromTheStart) controller.AddMisbehaviour(delayed);
        else
            controller.SetObserver([&](const sim::ReceivedMessage& m) {
                const auto frame = m.frame();
                if (m.messageId != 3 || frame.size() < 14 || frame[6] != 77) return;
                if ((frame[11] & 0x80) && frame.size() >= 18 && frame[17] == 6) written = true;  // command 6
                // Command 0 at polling address 9 once the device was moved there: from the next
                // message on.
                if (written && !(frame[11] & 0x80) && (frame[12] & 0x3F) == 9 && frame[13] == 0 &&
                    !checked.exchange(true))
                    controller.AddMisbehaviour(delayed);
            });
        controller.Start();
        std::vector<std::string> args{
            "--controller", Controller(controller.Port()), "--timeout", "1000", "--scan-to", "0"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Program::Outcome o = Frame(args);
        EXPECT_EQ(o.status, 1) << c.what << o.out << o.err;
        const std::string still =
            "the controller still delayed its answer to the command to a field device (command 0, carried in the "
            "gateway's command 77) after ";
        EXPECT_TRUE(Has(o.out, "\n  [KESTRO-7300] error: " + still)) << c.what << o.out;
        EXPECT_TRUE(Has(o.out, "  MODULE-U0-S3 (card 1), channel 0 (HartCommChannel1): scan failed: " + still))
            << c.what << o.out;
        // The polls end with the module DTM's wait for the command (30.1 s, some 60 polls 500 ms
        // apart, besides the commands of the scans and the change before): the link alone would
        // poll 120 times on each of two sends.
        const std::vector<sim::ReceivedMessage> received = controller.Received();
        EXPECT_LT(std::count_if(received.begin(), received.end(), AsksPollingAddressZero), 100) << c.what << o.out;
    }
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
    const Program::Outcome o =
        FrameAsWritten({"--controller", Controller(controller.Port()), "--show-ui", "controller:1"});
    EXPECT_EQ(o.status, 1) << o.out << o.err;
    // The scan's answer says only "error"; the communication DTM's account names the cause. On a
    // busy machine the scan's notice may come between the two lines.
    const std::size_t online = o.out.find("  [KESTRO-7300] online\n");
    ASSERT_NE(std::string::npos, online) << o.out;
    EXPECT_NE(std::string::npos,
              o.out.find("\nModule scan of the gateway channel failed: unable to read IO card configuration: the "
                         "controller answered the I/O card read (command 128) with response code 64, command not "
                         "implemented: a HART-IP server, but not a Kestro 7300 gateway\n",
                         online))
        << o.out;
    EXPECT_FALSE(Has(o.out, "[KESTRO-7300] error: unable to read")) << o.out;
    // The controller still serves: nothing is said of its loss, nor waited for. The dialog asked
    // for is named.
    EXPECT_FALSE(Has(o.out, "stopped:")) << o.out;
    EXPECT_FALSE(Has(o.out, "waiting for the communication DTM to go offline")) << o.out;
    EXPECT_TRUE(Has(o.out, "\nUser interface controller:1 (function 1 of KESTRO-7300)\n"
                           "  not opened: the module scan of the gateway channel failed\n"))
        << o.out;
    EXPECT_FALSE(Has(o.out, "Module DTMs")) << o.out;
    EXPECT_TRUE(Has(o.out, "Released KESTRO-7300\n")) << o.out;
}

// The line that names what failed.
std::string NotOnline(const std::string& out) {
    const auto at = out.find("Not online: ");
    return at == std::string::npos ? std::string() : out.substr(at, out.find('\n', at) - at);
}

TEST(FrameProgram, NamesWhatFailedFirst) {
    Listener refused(Listener::Mode::Refusing);
    Listener silent;
    OtherProtocolPeer other;
    HangingUpPeer resetting(HangingUpPeer::How::Reset);
    HangingUpPeer closingOnIdentity(HangingUpPeer::How::Close, HangingUpPeer::When::IdentityRead);
    // The card read of the DTM's session is reset; the controller refuses it on the new session.
    sim::ControllerSim relayed(SmallController());
    relayed.Start();
    // A controller that closes a session idle for 2 s and holds back its card list: it closes the
    // session while the DTM waits for the list.
    sim::SimConfig shortIdle = SmallControllerWith(128, [](sim::Misbehaviour& m) { m.noAnswer = true; });
    shortIdle.inactivityTimerMs = 2000;
    shortIdle.closeIdleSessions = true;
    sim::ControllerSim shortIdleController(shortIdle);
    shortIdleController.Start();
    // The card read of the DTM's session goes unanswered; on the next session it is refused.
    sim::SimConfig unansweredOnce = SmallControllerWith(128, [](sim::Misbehaviour& m) { m.responseCode = 64; });
    sim::Misbehaviour unanswered;
    unanswered.match.command = 128;
    unanswered.noAnswer = true;
    unanswered.times = 1;
    unansweredOnce.misbehaviours.insert(unansweredOnce.misbehaviours.begin(), unanswered);
    sim::ControllerSim unansweredOnceController(unansweredOnce);
    unansweredOnceController.Start();
    ResettingRelay resettingCardRead(relayed.Port(), 128, [&relayed] {
        sim::Misbehaviour refused;
        refused.match.command = 128;
        refused.responseCode = 64;
        relayed.AddMisbehaviour(refused);
    });
    struct Case {
        std::uint16_t port;
        const char* timeout;
        std::string first;   // the start of the failure's first line
        std::string ending;  // and its end
    };
    for (const Case& c : {
             // Refused and other bytes come at once: a time-out far above any load keeps the
             // verdict from resting on how soon the peer answers.
             Case{refused.port(), "60000", "Not online: connection refused: nothing listens on " + Controller(refused.port()), ""},
             // The DTM waits 2 s for the session's answer and tells the frame so: the time named
             // is the wait the answer had, and the wait says what it is for.
             Case{silent.port(), "2000",
                  "Not online: no answer (a time-out of 2.0 s for each answer, on the communication DTM's session): "
                  "connected, but the session request went unanswered",
                  ""},
             Case{other.port(), "60000",
                  "Not online: not HART-IP: the answer to the session request has an impossible byte count (12333, a "
                  "HART-IP message holds 8 to 1024 bytes; its first bytes: 53 53 48 2D 32 2E 30 2D)",
                  ""},
             // A reset comes at once: no time-out is named.
             Case{resetting.port(), "60000",
                  "Not online: the peer reset the connection instead of answering the session request", ""},
             // The step the session start had reached leads the sentence.
             Case{closingOnIdentity.port(), "60000",
                  "Not online: the session opened, but the peer closed the connection instead of answering the "
                  "gateway identity read (command 0)",
                  ""},
             // The controller closed the session on each of the three sends: the time it granted is named,
             // with the sends, and no time-out.
             Case{shortIdleController.Port(), "60000",
                  "Not online: the peer closed the connection instead of answering the I/O card read (command 128) "
                  "3 times, on three sessions in turn, once the session had been silent for ",
                  ", past the 2.0 s of inactivity the controller granted"},
             // What ended the request, its last try, leads; what failed before it is told after it, a
             // response code with its meaning.
             Case{resettingCardRead.port(), "60000",
                  "Not online: the controller answered the I/O card read (command 128) with response code 64, command "
                  "not implemented: a HART-IP server, but not a Kestro 7300 gateway; before it, the peer reset the "
                  "connection instead of answering the I/O card read (command 128)",
                  ""},
             // A time-out on the way to an answer did not end the request: the answer did.
             Case{unansweredOnceController.Port(), "2000",
                  "Not online: the controller answered the I/O card read (command 128) with response code 64, command "
                  "not implemented: a HART-IP server, but not a Kestro 7300 gateway; before it, the I/O card read "
                  "(command 128) went unanswered",
                  ""},
         }) {
        const Program::Outcome o = FrameAsWritten({"--controller", Controller(c.port), "--timeout", c.timeout});
        EXPECT_EQ(o.status, 1) << c.first;
        const std::string line = NotOnline(o.out);
        EXPECT_EQ(line.rfind(c.first, 0), 0u) << o.out;
        EXPECT_TRUE(line.ends_with(c.ending)) << o.out;
        // The frame's view of the failure, a refused communication, adds nothing to its cause.
        EXPECT_FALSE(Has(o.out, "the communication was refused by the DTM")) << o.out;
        // The DTM's own session told the cause: the host asks no more.
        EXPECT_FALSE(Has(o.out, "asking the controller once more")) << o.out;
        // The verdict comes where the going online failed, before the DTM's release.
        const auto released = o.out.find("\nReleased KESTRO-7300\n");
        EXPECT_TRUE(released != std::string::npos && o.out.find("Not online: ") < released) << o.out;
        EXPECT_EQ(o.err, "");
        if (c.port != silent.port()) continue;
        // The notice of the wait names the step the DTM is at and that step's bound alone.
        EXPECT_TRUE(Has(o.out, "\n  waiting for the controller to answer the session request (up to 4.0 s)\n")) << o.out;
    }
}

// A HART-IP server of a field device: one session at a time, the gateway commands not
// implemented. The cause the DTM's session learnt is named, the response code with its command and
// meaning, without a session of the host's own, and the run ends long before the time-out.
TEST(FrameProgram, NamesTheResponseCodeOfAServerThatIsNotTheGateway) {
    sim::SimConfig config = SmallController();
    config.oneSessionAtATime = true;
    for (std::uint8_t command : {128, 87, 77}) {
        sim::Misbehaviour notImplemented;
        notImplemented.match.command = command;
        notImplemented.responseCode = 64;
        config.misbehaviours.push_back(notImplemented);
    }
    sim::ControllerSim controller(config);
    controller.Start();
    const Program::Outcome o = Frame({"--controller", Controller(controller.Port()), "--timeout", "60000"});
    EXPECT_EQ(o.status, 1) << o.out << o.err;
    EXPECT_EQ(NotOnline(o.out),
              "Not online: the controller answered the I/O card read (command 128) with response code 64, command not "
              "implemented: a HART-IP server, but not a Kestro 7300 gateway")
        << o.out;
    for (const sim::ReceivedMessage& m : controller.Received())
        EXPECT_EQ(m.note.find("a session is open"), std::string::npos) << m.note;
    EXPECT_EQ(controller.ConnectionsAccepted(), 1u) << "only the DTM's session";
}

// A HART-IP server of one session at a time whose device stalls once the session opened: it never
// answers the gateway identity read. What the DTM's session learnt is named, without a further
// connection (which the server, still busy with the first, would leave unanswered) and without
// spending more time-outs on it.
TEST(FrameProgram, NamesTheUnansweredIdentityReadTheDtmsSessionLearnt) {
    sim::SimConfig config = SmallController();
    config.oneSessionAtATime = true;
    sim::Misbehaviour stalled;
    stalled.match.command = 0;
    stalled.noAnswer = true;
    config.misbehaviours.push_back(stalled);
    sim::ControllerSim controller(config);
    controller.Start();
    // The session request is answered at once; the time-out is spent on command 0 alone.
    const Program::Outcome o = Frame({"--controller", Controller(controller.Port()), "--timeout", "5000"});
    EXPECT_EQ(o.status, 1) << o.out << o.err;
    EXPECT_EQ(NotOnline(o.out),
              "Not online: no answer (a time-out of 5.0 s for each answer, on the communication DTM's session): the "
              "session opened, but the gateway identity read (command 0) went unanswered")
        << o.out;
    EXPECT_FALSE(Has(o.out, "asking the controller once more")) << o.out;
    EXPECT_EQ(controller.ConnectionsAccepted(), 1u);
    for (const sim::ReceivedMessage& m : controller.Received())
        EXPECT_EQ(m.note.find("a session is open"), std::string::npos) << m.note;
}

// A card list that counts one card and carries 3 bytes of it: read as far as it goes, named cut
// off, and not taken for a controller without gateway cards.
TEST(FrameProgram, NamesACutOffCardList) {
    sim::SimConfig config = SmallController();
    config.cards.resize(1);
    sim::Misbehaviour cut;
    cut.match.command = 128;
    cut.truncateTo = 8 + 11 + 3;  // header, frame up to the count, 3 bytes of the card's 7
    config.misbehaviours.push_back(cut);
    sim::ControllerSim controller(config);
    controller.Start();
    const Program::Outcome o = Frame({"--controller", Controller(controller.Port()), "--timeout", "60000"});
    EXPECT_EQ(o.status, 1) << o.out << o.err;
    const std::string cutOff =
        "the controller's I/O card list is cut off: it counts 1 card(s), but its answer carries 0 whole (3 bytes of 7 "
        "per card)";
    EXPECT_TRUE(Has(o.out, "  [KESTRO-7300] error: " + cutOff + "\n")) << o.out;
    EXPECT_TRUE(Has(o.out, "No module DTM placed: " + cutOff +
                               "; the cards it carries include no HART gateway card that a module DTM serves\n"))
        << o.out;
}

// A DTM that went online without a session (the controller left each master mode write unanswered,
// and the link closed the session each time) reads the cards of a module scan on a new one, and the
// run goes on.
TEST(FrameProgram, AModuleScanWithoutASessionReadsTheCardsOnANewOne) {
    sim::SimConfig config = SmallController();
    sim::Misbehaviour unanswered;
    unanswered.match.command = 87;
    unanswered.noAnswer = true;
    config.misbehaviours.push_back(unanswered);
    sim::ControllerSim controller(config);
    controller.Start();
    const Program::Outcome o =
        Frame({"--controller", Controller(controller.Port()), "--timeout", "1000", "--scan-to", "1"});
    EXPECT_EQ(o.status, 0) << o.out << o.err;
    for (const char* said : {"  [KESTRO-7300] error: unable to set master mode: the master mode write (command 87) "
                             "went unanswered 3 times, on three sessions in turn, each for the time-out of 1.0 s\n",
                             "\nModules the scan found\n",
                             "\n  device DTM placed and connected\n"})
        EXPECT_TRUE(Has(o.out, said)) << said << " in " << o.out;
    EXPECT_FALSE(Has(o.out, "Module scan of the gateway channel failed")) << o.out;
}

// A folder of the test's own whose registry.txt is the registry file of the user (and of the
// programs the test starts) while the object lives.
class UserRegistryFolder {
public:
    UserRegistryFolder() : folder_((std::filesystem::temp_directory_path() / "kestro-frame-test-XXXXXX").string()) {
        if (!mkdtemp(folder_.data())) folder_.clear();
        const char* before = std::getenv("XT_REGISTRY_FILE");
        if (before) saved_ = before;
        setenv("XT_REGISTRY_FILE", File().c_str(), 1);
    }
    ~UserRegistryFolder() {
        if (saved_) setenv("XT_REGISTRY_FILE", saved_->c_str(), 1);
        else unsetenv("XT_REGISTRY_FILE");
        std::error_code ignored;
        if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
    }
    UserRegistryFolder(const UserRegistryFolder&) = delete;
    UserRegistryFolder& operator=(const UserRegistryFolder&) = delete;

    bool Made() const { return !folder_.empty(); }
    const std::string& Folder() const { return folder_; }
    std::string File() const { return folder_ + "/registry.txt"; }

private:
    std::string folder_;
    std::optional<std::string> saved_;
};

// Without the classes registered the run names the class and the remedy, and says nothing of the
// controller it never asked.
TEST(FrameProgram, NamesAnUnregisteredClassAndTheRemedy) {
    UserRegistryFolder registry;
    ASSERT_TRUE(registry.Made());
    const std::string made = registry.Folder();
    const Program::Outcome o = Frame({"--controller", "127.0.0.1:5094", "--user-registry"});
    EXPECT_EQ(o.status, 1);
    EXPECT_TRUE(Has(o.out, "Registry file of the user: " + made + "/registry.txt\n")) << o.out;
    EXPECT_EQ(NotOnline(o.out),
              "Not online: the communication DTM's class OrvelKestro7300.BusDTM is not registered: register the DTM "
              "libraries with \"dtmreg register\" (libBusDTM.so, libSlotDtm.so and libLinkAgent.so, where they are now)")
        << o.out;
    EXPECT_FALSE(Has(o.out, "controller answers")) << o.out;
    EXPECT_FALSE(Has(o.out, "the communication DTM:")) << o.out;
}

// Libraries registered from a folder that was removed afterwards: the run names the class, the
// library the registry holds for it and its missing folder, and the remedy; the controller it
// never asked is not mentioned.
TEST(FrameProgram, NamesARegisteredClassWhoseLibraryFolderIsMissing) {
    UserRegistryFolder registry;
    ASSERT_TRUE(registry.Made());
    const std::filesystem::path libraries = std::filesystem::path(registry.Folder()) / "lib";
    std::filesystem::create_directory(libraries);
    std::vector<std::string> register_{"register"};
    for (const char* library : {XT_BUSDTM_PATH, XT_SLOTDTM_PATH, XT_LINKAGENT_PATH}) {
        const std::filesystem::path copy = libraries / std::filesystem::path(library).filename();
        std::filesystem::copy_file(library, copy);
        register_.push_back(copy.string());
    }
    const Program::Outcome registered = Program(XT_DTMREG_PROGRAM, register_).RunToEnd();
    ASSERT_EQ(registered.status, 0) << registered.out << registered.err;
    std::filesystem::remove_all(libraries);

    const Program::Outcome o = Frame({"--controller", "127.0.0.1:5094", "--user-registry"});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(NotOnline(o.out), "Not online: the communication DTM's class OrvelKestro7300.BusDTM is registered with " +
                                    (libraries / "libBusDTM.so").string() + ", whose folder " + libraries.string() +
                                    " is not there")
        << o.out;
    EXPECT_TRUE(Has(o.out, "\n  register the DTM libraries with \"dtmreg register\"")) << o.out;
    EXPECT_FALSE(Has(o.out, "controller answers")) << o.out;
    EXPECT_FALSE(Has(o.out, "the communication DTM:")) << o.out;
}

// The DTMs write no trace log where the registry's LoggingPath names no folder, and say nothing of
// it: the run says so, before it starts a DTM. A log that is off, or goes to a folder that is
// there, is not mentioned.
TEST(FrameProgram, NamesALoggingPathFolderTheTraceLogCannotBeWrittenTo) {
    UserRegistryFolder registry;
    ASSERT_TRUE(registry.Made());
    const std::string file = registry.Folder() + "/a-file";
    std::ofstream(file) << "not a folder\n";
    struct Case {
        const char* flags;
        std::string path;
        std::string line;  // empty: none
    };
    const std::string named = "Trace log: not written: the folder the registry names as its LoggingPath, \"";
    const Case cases[] = {
        {"00000507", registry.Folder() + "/missing/", named + registry.Folder() + "/missing/\", does not exist\n"},
        {"00000001", file, named + file + "\", is not a folder\n"},
        // Written as a folder is, with the separator the log's file name follows.
        {"00000507", file + "/", named + file + "/\", is not a folder\n"},
        {"00000507", registry.Folder() + "/", ""},
        {"00000000", registry.Folder() + "/missing/", ""},
    };
    for (const Case& c : cases) {
        std::ofstream(registry.File()) << "xt-registry 1\n[HKEY_LOCAL_MACHINE\\Software\\Orvel\\Orvel NEX]\n"
                                       << "\"LoggingFlags\"=dword:" << c.flags << "\n\"LoggingPath\"=sz:\"" << c.path
                                       << "\"\n";
        const Program::Outcome o = Frame({"--controller", "127.0.0.1:5094", "--user-registry"});
        EXPECT_EQ(o.status, 1) << o.out << o.err;
        const auto schemas = o.out.find("\nSchema folder: ");
        ASSERT_NE(schemas, std::string::npos) << o.out;
        const std::string after = o.out.substr(o.out.find('\n', schemas + 1) + 1);
        if (c.line.empty()) {
            EXPECT_FALSE(Has(o.out, "Trace log")) << c.path << "\n" << o.out;
        } else {
            EXPECT_TRUE(after.starts_with(c.line)) << c.path << "\n" << o.out;
        }
    }
}

// A card the controller does not have is named with the cards it has; one of a module type no
// module DTM serves is named so, with the cards whose module DTM the run placed.
TEST(FrameProgram, NamesTheCardsOfTheControllerForACardItCannotUse) {
    sim::ControllerSim controller(SmallController());
    controller.Start();
    struct Case {
        const char* card;
        std::string line;
    };
    for (const Case& c : {Case{"5", "No card 5: the controller has the cards 1, 2"},
                          Case{"2",
                               "No module DTM placed for card 2: card 2 is module 4, HART 73K-2400G (0x17272A42), a "
                               "module type no module DTM of the package serves; module DTMs are placed for the "
                               "cards 1 (MODULE-U0-S3)"}}) {
        const Program::Outcome o = Frame({"--controller", Controller(controller.Port()), "--card", c.card});
        EXPECT_EQ(o.status, 1) << c.card;
        EXPECT_TRUE(Has(o.out, "\n" + c.line + "\n")) << o.out;
    }
}

// A channel the chosen card's module does not have is refused once its module DTM is placed, with
// the channels it has, before any scan goes to the controller; its last channel is scanned.
TEST(FrameProgram, RefusesAChannelTheModuleLacksBeforeAnyScan) {
    struct Case {
        const char* channel;
        bool refused;
        std::string line;
    };
    for (const Case& c :
         {Case{"8", true,
               "\nChild list of the gateway channel\n  MODULE-U0-S3: address 3\n\n"
               "MODULE-U0-S3 (card 1) has no HART channel 8: its HART channels are 0 to 7\n"},
          Case{"7", false, "\nNo field device on MODULE-U0-S3 (card 1), channel 7 (HartCommChannel8): "}}) {
        sim::ControllerSim controller(SmallController());
        controller.Start();
        const Program::Outcome o =
            Frame({"--controller", Controller(controller.Port()), "--channel", c.channel, "--scan-to", "0"});
        EXPECT_EQ(o.status, 1) << o.out << o.err;
        EXPECT_TRUE(Has(o.out, c.line)) << o.out;
        EXPECT_EQ(!c.refused, Has(o.out, "\nHART devices the scans found")) << o.out;
        const std::vector<sim::ReceivedMessage> received = controller.Received();
        EXPECT_EQ(!c.refused, std::any_of(received.begin(), received.end(), [](const sim::ReceivedMessage& m) {
                      return GatewayCommand(m) == 77;
                  })) << c.channel;
        EXPECT_TRUE(Has(o.out, "\nReleased KESTRO-7300\n")) << o.out;
    }
}

// A field device that answers with an error response code fails the run; a warning does not.
TEST(FrameProgram, ADeviceErrorResponseCodeFailsTheRun) {
    struct Case {
        std::uint8_t code;
        int status;
        std::string line;
    };
    for (const Case& c : {Case{2, 1, "    failed: the device answered command 13 with response code 2 (invalid selection), an error\n"},
                          Case{8, 0, "    response code 8, device status 0x00\n"}}) {
        sim::SimConfig config = SmallController();
        sim::FieldDevice& device = config.devices.front();
        device.scripted[13] = sim::Bytes(21, 0);
        device.scriptedStatus[13] = {c.code, 0};
        sim::ControllerSim controller(config);
        controller.Start();
        // A device whose command 13 fails is no device a scan finds: the device DTM goes on its address.
        const Program::Outcome o = Frame({"--controller", Controller(controller.Port()), "--poll", "0"});
        EXPECT_EQ(o.status, c.status) << o.out;
        EXPECT_TRUE(Has(o.out, c.line)) << o.out;
    }
}

// A host name goes through the resolver: "localhost" where it resolves, skipped with the
// resolver's reason where it does not (a minimal system without /etc/hosts).
TEST(FrameProgram, TakesTheControllerByName) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    if (const int status = ::getaddrinfo("localhost", nullptr, &hints, &found); status != 0)
        GTEST_SKIP() << "\"localhost\" does not resolve here: " << ::gai_strerror(status);
    ::freeaddrinfo(found);
    sim::ControllerSim controller(SmallController());
    controller.Start();
    const Program::Outcome o = Frame({"--controller", "localhost:" + std::to_string(controller.Port())});
    EXPECT_TRUE(Has(o.out, "Communication DTM for the controller localhost (127.0.0.1):" +
                               std::to_string(controller.Port()) + "\n  [KESTRO-7300] online\n"))
        << o.out;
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
    // The stop ended the card read; the new session it asked for found nothing listening, which
    // ended the read and leads.
    EXPECT_EQ(NotOnline(o.out), "Not online: connection refused: nothing listens on " + Controller(controller.Port()) +
                                    "; before it, the peer closed the connection instead of answering the I/O card "
                                    "read (command 128)")
        << o.out;
    EXPECT_TRUE(Has(o.out, "Released KESTRO-7300\n")) << o.out;
}

}  // namespace
}  // namespace xt::test
