// The simulator's configuration file.
#include "controller_sim/config_parser.h"
#include "sim_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace xt::sim {
namespace {

// The expected values mirror the demo file, so a change to its cards or devices has to be made
// here as well.
TEST(SimConfigFile, DemoConfigurationDescribesSeveralModulesAndDevices) {
    const SimConfig c = LoadConfigFile(XT_DEMO_CONFIG);
    // ASSERT rather than EXPECT, since the lines below index the vector and would read past its
    // end if a card were missing.
    ASSERT_EQ(c.cards.size(), 3u);
    EXPECT_EQ(c.cards[1].id, 2);
    EXPECT_EQ(c.cards[1].moduleType, kModuleType73K2400G);
    EXPECT_EQ(c.cards[2].unit, 2);
    EXPECT_EQ(c.cards[2].slot, 11);
    ASSERT_EQ(c.devices.size(), 6u);
    const FieldDevice& d = c.devices[0];
    EXPECT_EQ(d.longAddress(), (std::array<std::uint8_t, 5>{0x26, 0x05, 0x0A, 0x1B, 0x2C}));
    EXPECT_EQ(d.tag, "TT101");
    // The year is held as an offset from 1900, so 121 stands for 2021; one byte therefore reaches
    // 2155, the upper limit that MalformedLinesAreNamed expects in the error text.
    EXPECT_EQ(d.date, (std::array<std::uint8_t, 3>{14, 3, 121}));
    // Parentheses make this six zero bytes, where braces would make the two bytes 6 and 0. at()
    // throws when no reply to command 48 is scripted, which fails the test too.
    EXPECT_EQ(d.scripted.at(48), Bytes(6, 0));
    EXPECT_EQ(c.gateway.longAddress, (std::array<std::uint8_t, 5>{0x26, 0x3A, 0x01, 0x02, 0x03}));
    // One channel holds devices at 0, 5 and 20 (the one at 20 of revision 7) and a HART 5 device
    // at 17, which no scan may report.
    std::vector<std::pair<int, int>> onChannel;
    // Devices are collected in the order the parser stored them, and the comparison below depends
    // on that order: the device at 17 comes last although its poll address is lower than 20.
    for (const FieldDevice& f : c.devices)
        if (f.card == 1 && f.channel == 0) onChannel.emplace_back(f.pollAddress, f.universalRevision);
    EXPECT_EQ(onChannel, (std::vector<std::pair<int, int>>{{0, 5}, {5, 6}, {20, 7}, {17, 5}}));
}

TEST(SimConfigFile, IdentityKeysAndSwitchesOfADevice) {
    // The first device sets the identity keys, several at their upper limit (31, 7, 63, 0xFFFFFF);
    // the second sets nothing but its card, so it shows the defaults and that no value carries
    // over from the section before.
    const SimConfig c = ParseConfig(
        "[card]\nid = 1\n[device]\ncard = 1\nuniversal_revision = 7\nhardware_revision = 31\n"
        "physical_signaling = 7\nflags = 0x09\nmanufacturer_code = 0x6026\nanswer_poll_address = 63\n"
        "device_id_after_move = 0xFFFFFF\n[device]\ncard = 1\n");
    const FieldDevice& d = c.devices.at(0);
    EXPECT_EQ(d.universalRevision, 7);
    EXPECT_EQ(d.hardwareRevision, 31);
    EXPECT_EQ(d.physicalSignaling, 7);
    EXPECT_EQ(d.flags, 0x09);
    EXPECT_EQ(d.manufacturerCode, 0x6026);
    EXPECT_EQ(d.answerPollAddress, 63);
    EXPECT_EQ(d.deviceIdAfterMove, 0xFFFFFFu);
    // Left out: revision 5 with the identity byte devices had before these keys, no switches.
    const FieldDevice& plain = c.devices.at(1);
    EXPECT_EQ(plain.universalRevision, 5);
    // The hardware revision takes the upper five bits and the physical signaling the lower three,
    // hence their ranges 0 to 31 and 0 to 7. The default byte 0x01 is revision 0 with signaling 1.
    EXPECT_EQ((plain.hardwareRevision << 3) | plain.physicalSignaling, 0x01);
    EXPECT_FALSE(plain.manufacturerCode || plain.answerPollAddress || plain.deviceIdAfterMove);
}

// pv, sv and qv land at indices 0, 1 and 3. Leaving out the third variable must keep its slot in
// place, not move qv down to index 2.
TEST(SimConfigFile, DynamicVariablesAndStatusBytesOfADevice) {
    const SimConfig c = ParseConfig(
        "[card]\nid = 1\n[device]\ncard = 1\nloop_current = 7.25\npv = -21.5\npv_unit = 32\nsv = 0.125\n"
        "sv_unit = 0x20\nqv = 3\nstatus = 0x82\ndevice_status = 0x10\n");
    const FieldDevice& d = c.devices.at(0);
    // 7.25, like -21.5 and 0.125 below, has an exact binary form, so comparing floats with
    // EXPECT_EQ is sound here; a value such as 0.1 would need more care.
    EXPECT_EQ(d.loopCurrent, 7.25f);
    EXPECT_EQ(d.variables[0].unit, 32);
    EXPECT_EQ(d.variables[0].value, -21.5f);
    EXPECT_EQ(d.variables[1].unit, 0x20);
    EXPECT_EQ(d.variables[1].value, 0.125f);
    EXPECT_EQ(d.variables[2].unit, 250);  // left out: "not used"
    EXPECT_EQ(d.variables[3].value, 3.0f);
    EXPECT_EQ(d.firstStatus, 0x82);
    EXPECT_EQ(d.deviceStatus, 0x10);
}

TEST(SimConfigFile, ServerGatewayAndMisbehaviourKeys) {
    // Numbers are given in decimal and in hex (0xEA60 is 60000), and switches as both yes and
    // true, so that the accepted spellings are covered along with the keys.
    const SimConfig c = ParseConfig(
        "# comment\n"
        "[server]\nport = 5094\ninactivity_timer_ms = 0xEA60\nclose_after = 4\nclose_idle = yes\nrefuse = no\n"
        "one_session = yes\n"
        "[gateway]\nmaster_mode = opposite\nabsent_device_rc = 65\ncard_count = 10\n"
        "[misbehave]\ncommand = 77\nsub_command = 13\npoll_address = 17\ntimes = 2\ndelayed = 3\n"
        "[misbehave]\nmessage_id = 2\nlate = same_segment\nsplit = 3\nsplit_gap_ms = 5\nmerge = yes\n"
        "slow_ms = 2500\nbyte_count = 7\ntruncate = 17\nresponse_code = 0x41\nno_answer = true\n"
        "[misbehave]\ncommand = 77\ndelayed = forever\n");
    EXPECT_EQ(c.port, 5094);
    EXPECT_EQ(c.inactivityTimerMs, 60000u);
    EXPECT_EQ(c.closeAfterMessages, 4u);
    EXPECT_TRUE(c.closeIdleSessions);
    EXPECT_TRUE(c.oneSessionAtATime);
    EXPECT_EQ(c.gateway.masterMode, MasterModeAnswer::Opposite);
    EXPECT_EQ(c.gateway.absentDeviceCode, 65);
    EXPECT_EQ(c.gateway.cardCountOverride, 10);
    // Each [misbehave] header opens a new entry, kept in file order; the indices below rely on
    // that. The size is asserted first because they would otherwise run past the end.
    ASSERT_EQ(c.misbehaviours.size(), 3u);
    const Misbehaviour& a = c.misbehaviours[0];
    EXPECT_EQ(a.match.command, 77);
    EXPECT_EQ(a.match.subCommand, 13);
    EXPECT_EQ(a.match.pollAddress, 17);
    EXPECT_EQ(a.times, 2);
    EXPECT_EQ(a.delayedPolls, 3u);
    EXPECT_FALSE(a.delayedForever);
    // delayed takes a count or the word forever. The word sets its own flag and leaves the count
    // unset, while the count 3 of the first entry leaves the flag false.
    EXPECT_TRUE(c.misbehaviours[2].delayedForever);
    EXPECT_FALSE(c.misbehaviours[2].delayedPolls);
    const Misbehaviour& b = c.misbehaviours[1];
    EXPECT_EQ(b.match.messageId, 2);
    EXPECT_EQ(b.late, LateAnswer::SameSegment);
    EXPECT_EQ(b.splitParts, 3u);
    EXPECT_EQ(b.splitGapMs, 5u);
    EXPECT_TRUE(b.mergeWithNext);
    EXPECT_EQ(b.slowMs, 2500u);
    EXPECT_EQ(b.byteCount, 7);
    EXPECT_EQ(b.truncateTo, 17u);
    EXPECT_EQ(b.responseCode, 0x41);
    EXPECT_TRUE(b.noAnswer);
}

TEST(SimConfigFile, MalformedLinesAreNamed) {
    struct Case { const char* text; const char* error; };
    const Case cases[] = {
        {"[bogus]", "line 1: unknown section [bogus]"},
        {"[server", "line 1: section header without ']'"},
        {"port = 1", "line 1: key \"port\" outside a section"},
        {"[server]\nport", "line 2: expected key = value"},
        {"[server]\n= 5", "line 2: key missing before '='"},
        {"[server]\nport = 70000", "line 2: number out of range: \"70000\""},
        {"[server]\nport = 12ab", "line 2: not a number: \"12ab\""},
        {"[server]\nrefuse = maybe", "line 2: not yes/no: \"maybe\""},
        {"[server]\ncolour = red", "line 2: unknown key \"colour\" in [server]"},
        {"[gateway]\nlong_address = 26 3A", "line 2: expected 5 hex bytes"},
        {"[gateway]\nmaster_mode = both", "line 2: master_mode is echo or opposite"},
        {"[card]\nid = 0x", "line 2: not a number: \"0x\""},
        {"\n\n[device]\ntag = TOOLONGTAG", "line 4: text longer than 8 characters"},
        {"[device]\npoll_address = 64", "line 2: poll_address is 0 to 63"},
        {"[device]\ndevice_id = 0x1000000", "line 2: device_id has 24 bits"},
        {"[device]\ndate = 1 2", "line 2: date is \"day month year\""},
        {"[device]\ndate = 1 2 1800", "line 2: date year is 1900 to 2155"},
        {"[device]\nreply.48 = 0G", "line 2: not a hex byte: \"0G\""},
        {"[device]\nreply.x = 00", "line 2: not a number: \"x\""},
        {"[device]\npv = 1e3", "line 2: not a decimal number: \"1e3\""},
        {"[device]\npv = nan", "line 2: not a decimal number: \"nan\""},
        {"[device]\nloop_current = 4,5", "line 2: not a decimal number: \"4,5\""},
        {"[device]\npv_unit = 256", "line 2: number out of range: \"256\""},
        {"[device]\npvx = 1", "line 2: unknown key \"pvx\" in [device]"},
        {"[device]\nuniversal_revision = 4", "line 2: universal_revision is 5, 6 or 7"},
        {"[device]\nuniversal_revision = 8", "line 2: universal_revision is 5, 6 or 7"},
        {"[device]\nhardware_revision = 32", "line 2: hardware_revision is 0 to 31"},
        {"[device]\nphysical_signaling = 8", "line 2: physical_signaling is 0 to 7"},
        {"[device]\nmanufacturer_code = 65536", "line 2: number out of range: \"65536\""},
        {"[device]\nanswer_poll_address = 64", "line 2: answer_poll_address is 0 to 63"},
        {"[device]\ndevice_id_after_move = 0x1000000", "line 2: device_id_after_move has 24 bits"},
        {"[misbehave]\nlate = sometimes", "line 2: late is separate, same_segment or no"},
        // A field device's command taken for the gateway's would never match.
        {"[misbehave]\ncommand = 3\nslow_ms = 40000",
         "line 2: the DTMs send no gateway command 3 (only 0, 77, 87 and 128), so this would never match; a field "
         "device's command goes inside command 77: write command = 77, sub_command = 3"},
        {"[misbehave]\nsub_command = 13\ncommand = 0x0D",
         "line 3: the DTMs send no gateway command 13 (only 0, 77, 87 and 128), so this would never match; a field "
         "device's command goes inside command 77: write command = 77, sub_command = 13"},
        {"[card]\nid = 3\n[card]\nslot = 2\nid = 3", "line 5: card id 3 is used twice (first on line 2)"},
        {"[card]\n[card]\nslot = 2", "line 2: card id 0 is used twice (first on line 1)"},
        {"[device]\ncard = 4\n[card]\nid = 3", "line 2: device on card 4, which no [card] section has"},
        {"[card]\nid = 3\n\n[device]\nchannel = 1", "line 4: device on card 0, which no [card] section has"},
    };
    for (const Case& c : cases) {
        try {
            ParseConfig(c.text);
            // Reached when the parser took the text. The failure is recorded without leaving the
            // loop, so one run shows all the wrongly accepted cases.
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const ConfigError& e) {
            // Both sides are C strings, so STREQ is needed: EXPECT_EQ would compare the pointers.
            // The whole message is compared, which means that rewording an error in the parser has
            // to be matched in the table.
            EXPECT_STREQ(e.what(), c.error) << c.text;
        }
    }
}

// A misbehaviour's command is a gateway command the simulated gateway answers, as it answers each
// one the DTMs send; one it answers "command not implemented" (64) is refused, as no misbehaviour
// of it would ever match a message of the DTMs.
class SimConfigCommand : public test::SimFixture {};

// Asks the running gateway and the parser the same question for all 256 command bytes and compares
// the two lists, so a command added to one of them alone fails here.
TEST_F(SimConfigCommand, IsTakenJustWhereTheGatewayAnswersTheCommand) {
    std::vector<int> answered, taken;
    // The counter is an int because an 8-bit one would wrap from 255 to 0 and the loop would never
    // end.
    for (int command = 0; command <= 255; ++command) {
        const auto sequence = static_cast<std::uint16_t>(command);
        const auto answer = client.Exchange(Pdu(sequence, GatewayFrame(static_cast<std::uint8_t>(command))));
        // Byte 16 is the response code: 8 header bytes, then delimiter, 5 address bytes, command
        // and byte count fill 0 to 15. The size check keeps the index below in range, and a
        // missing answer ends the test before it is dereferenced.
        ASSERT_TRUE(answer && answer->size() > 16) << "command " << command;
        if ((*answer)[16] != hartip::rc::kCommandNotImplemented) answered.push_back(command);
        try {
            ParseConfig("[misbehave]\ncommand = " + std::to_string(command) + "\n");
            // Runs only if ParseConfig returned; a refusal throws past it into the empty handler,
            // which is an expected outcome here and not a failure.
            taken.push_back(command);
        } catch (const ConfigError&) {
        }
    }
    // The literal list keeps the comparison after it meaningful, since two empty lists would also
    // be equal.
    EXPECT_EQ(answered, (std::vector<int>{0, 77, 87, 128}));
    EXPECT_EQ(taken, answered);
}

// The demo's configuration shows a misbehaviour commented out: without its '# ', it is one the
// file takes, for the field device's command it names.
TEST(SimConfigFile, TheDemoConfigurationsCommentedMisbehaviourIsTaken) {
    std::ifstream demo(XT_DEMO_CONFIG);
    std::string text, line;
    bool inExample = false;
    while (std::getline(demo, line)) {
        // The example starts at the exact line "# [misbehave]" and goes on while lines are
        // commented "key = value" pairs. The first line of another kind ends it, so prose comments
        // further down do not reach the parser.
        inExample =
            line == "# [misbehave]" || (inExample && line.starts_with("# ") && line.find(" = ") != std::string::npos);
        // Both ways of being in the example require a leading "# ", so there are always two
        // characters to cut off.
        if (inExample) text += line.substr(2) + "\n";
    }
    const SimConfig c = ParseConfig(text);
    ASSERT_EQ(c.misbehaviours.size(), 1u) << text;
    const Misbehaviour& m = c.misbehaviours[0];
    // The outer command is the gateway's, which carries the field device's command as its
    // sub_command; naming the device's command directly would be refused.
    EXPECT_EQ(m.match.command, hartip::cmd::kSendCommandToSubDevice);
    EXPECT_EQ(m.match.subCommand, hartip::cmd::kReadDynamicVariables);
    EXPECT_EQ(m.match.pollAddress, 0);
    EXPECT_EQ(m.slowMs, 40000u);
    EXPECT_EQ(m.times, 1);
}

TEST(SimConfigFile, AFileThatCannotBeReadOrIsNoRegularFileIsNamed) {
    const std::string folder = std::filesystem::temp_directory_path().string();
    // A directory and an endless device are told apart from a regular file by their type: reading
    // /dev/zero to its end would never finish. The strings are spelled out as std::string so that
    // the three pairs have one type, which the braced list needs.
    for (const auto& [path, error] : {std::pair{std::string("/nonexistent/sim.conf"), std::string("cannot be read: No such file or directory")},
                                      std::pair{folder, std::string("not a regular file")},
                                      std::pair{std::string("/dev/zero"), std::string("not a regular file")}}) {
        try {
            LoadConfigFile(path);
            ADD_FAILURE() << "accepted: " << path;
        } catch (const ConfigError& e) {
            // Errors about the file itself carry its path and no line number. Comparing with a
            // std::string compares the text, so EXPECT_EQ serves here.
            EXPECT_EQ(e.what(), path + ": " + error);
        }
    }
}

}  // namespace
}  // namespace xt::sim
