/*
 * Reads INI-like text line by line into one SimConfig. ParseConfig trims each line, lets a section
 * header choose a key handler, and passes the key and value pairs that follow to it; the handlers
 * for cards, devices and misbehaviours fill the record their header appended last. The value
 * helpers throw ConfigError without a position; ParseConfig adds the line number and
 * LoadConfigFile the path. Whether each device names an existing card is checked after the last
 * line, so sections may come in any order.
 */
#include "controller_sim/config_parser.h"

#include "hartip/frame.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>

namespace xt::sim {

namespace {

// The result is a view into the caller's buffer, which must outlive it. Stripping the carriage
// return lets files with CRLF line ends parse.
std::string_view Trim(std::string_view s) {
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(" \t\r");
    return s.substr(first, last - first + 1);
}

[[noreturn]] void Fail(const std::string& what) { throw ConfigError(what); }

// The limit is compared after a 64-bit parse, so 300 for a byte is reported as out of range
// instead of wrapping to 44. A sign or a trailing letter fails, because from_chars has to consume
// the whole text.
std::uint64_t ParseUnsigned(std::string_view text, std::uint64_t max) {
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        Fail("not a number: \"" + std::string(text) + "\"");
    if (value > max) Fail("number out of range: \"" + std::string(text) + "\"");
    return value;
}

// The target type sets the upper limit, so the cast cannot lose bits: Number<std::uint8_t> takes 0
// to 255.
template <typename T>
T Number(std::string_view text) {
    return static_cast<T>(ParseUnsigned(text, std::numeric_limits<T>::max()));
}

// A number that must lie in low..high, `rule` saying so otherwise.
template <typename T>
T InRange(std::string_view text, T low, T high, const char* rule) {
    // The type's own limit comes first: for hardware_revision, 300 fails here with the general
    // message, while 40 fits a byte and fails below with the rule.
    const T value = Number<T>(text);
    if (value < low || value > high) Fail(rule);
    return value;
}

Bytes HexBytes(std::string_view text) {
    Bytes out;
    std::istringstream in{std::string(text)};
    std::string word;
    while (in >> word) {
        std::uint8_t b = 0;
        const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), b, 16);
        // The length test catches words such as 001, which from_chars would accept as 1. An 0x
        // prefix is refused as well, since parsing stops at the x.
        if (word.size() > 2 || ec != std::errc() || end != word.data() + word.size())
            Fail("not a hex byte: \"" + word + "\"");
        out.push_back(b);
    }
    return out;
}

float Decimal(std::string_view text) {
    float value = 0;
    // The fixed format stops at the e of 1e3, so exponents are refused; isfinite turns away inf
    // and nan, which from_chars reads as numbers.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        Fail("not a decimal number: \"" + std::string(text) + "\"");
    return value;
}

// The dynamic variable a command 3 key names ("pv", "sv_unit" ...), or none.
DeviceVariable* VariableOf(FieldDevice& d, std::string_view key, bool& unit) {
    // Same order as FieldDevice::variables, so the index of the name is the index of the variable.
    static constexpr std::string_view kNames[] = {"pv", "sv", "tv", "qv"};
    for (std::size_t i = 0; i < 4; ++i) {
        if (!key.starts_with(kNames[i])) continue;
        const std::string_view rest = key.substr(2);
        // For sv_unit the rest is _unit, so unit becomes true and variable 1 is returned. A key
        // such as svx fits no name and ends in null, with unit left as it was.
        if (rest.empty() || rest == "_unit") {
            unit = !rest.empty();
            return &d.variables[i];
        }
    }
    return nullptr;
}

// Matching is exact and case-sensitive, so Yes or on is refused rather than read as false.
bool Boolean(std::string_view text) {
    if (text == "yes" || text == "true" || text == "1") return true;
    if (text == "no" || text == "false" || text == "0") return false;
    Fail("not yes/no: \"" + std::string(text) + "\"");
}

template <std::size_t N>
std::array<std::uint8_t, N> FixedBytes(std::string_view text) {
    const Bytes bytes = HexBytes(text);
    // The count must be exact: fewer bytes would leave zeros at the end of the array, and more
    // would make the copy run past it.
    if (bytes.size() != N) Fail("expected " + std::to_string(N) + " hex bytes");
    std::array<std::uint8_t, N> out{};
    std::copy(bytes.begin(), bytes.end(), out.begin());
    return out;
}

// The limit counts bytes, not letters: a character that UTF-8 encodes in two bytes uses up two of
// a tag's 8. Longer text is refused, not cut.
std::string Text(std::string_view text, std::size_t maxLength) {
    if (text.size() > maxLength) Fail("text longer than " + std::to_string(maxLength) + " characters");
    return std::string(text);
}

// One section kind: how it starts a new record and how it takes each key.
using KeyHandler = std::function<void(SimConfig&, std::string_view key, std::string_view value)>;

// Writes straight into the one configuration, so a key given twice keeps its last value and a
// second [server] section adds to the first.
void ServerKey(SimConfig& c, std::string_view key, std::string_view v) {
    if (key == "port") c.port = Number<std::uint16_t>(v);
    else if (key == "inactivity_timer_ms") c.inactivityTimerMs = Number<std::uint32_t>(v);
    else if (key == "close_after") c.closeAfterMessages = Number<unsigned>(v);
    else if (key == "close_idle") c.closeIdleSessions = Boolean(v);
    else if (key == "refuse") c.refuseConnections = Boolean(v);
    else if (key == "one_session") c.oneSessionAtATime = Boolean(v);
    else Fail("unknown key \"" + std::string(key) + "\" in [server]");
}

void GatewayKey(SimConfig& c, std::string_view key, std::string_view v) {
    Gateway& g = c.gateway;
    if (key == "long_address") g.longAddress = FixedBytes<5>(v);
    else if (key == "master_mode") {
        if (v == "echo") g.masterMode = MasterModeAnswer::Echo;
        else if (v == "opposite") g.masterMode = MasterModeAnswer::Opposite;
        else Fail("master_mode is echo or opposite");
    } else if (key == "absent_device_rc") g.absentDeviceCode = Number<std::uint8_t>(v);
    else if (key == "card_count") g.cardCountOverride = Number<std::uint8_t>(v);
    else Fail("unknown key \"" + std::string(key) + "\" in [gateway]");
}

// Relies on ParseConfig having appended a card at the [card] header; back() on an empty list would
// be undefined.
void CardKey(SimConfig& c, std::string_view key, std::string_view v) {
    IoCard& card = c.cards.back();
    if (key == "id") card.id = Number<std::uint8_t>(v);
    else if (key == "module_type") card.moduleType = Number<std::uint32_t>(v);
    else if (key == "unit") card.unit = Number<std::uint8_t>(v);
    else if (key == "slot") card.slot = Number<std::uint8_t>(v);
    else Fail("unknown key \"" + std::string(key) + "\" in [card]");
}

void DeviceKey(SimConfig& c, std::string_view key, std::string_view v) {
    FieldDevice& d = c.devices.back();
    if (key == "card") d.card = Number<std::uint8_t>(v);
    else if (key == "channel") d.channel = Number<std::uint8_t>(v);
    else if (key == "poll_address") {
        d.pollAddress = Number<std::uint8_t>(v);
        if (d.pollAddress > 63) Fail("poll_address is 0 to 63");
    } else if (key == "manufacturer_id") d.manufacturerId = Number<std::uint8_t>(v);
    else if (key == "device_type") d.deviceType = Number<std::uint8_t>(v);
    else if (key == "device_id") {
        d.deviceId = Number<std::uint32_t>(v);
        // The number is read as 32 bits first, so 0x1000000 reaches this test and is refused
        // instead of losing its top bit.
        if (d.deviceId > 0xFFFFFF) Fail("device_id has 24 bits");
    } else if (key == "device_revision") d.deviceRevision = Number<std::uint8_t>(v);
    else if (key == "software_revision") d.softwareRevision = Number<std::uint8_t>(v);
    else if (key == "preambles") d.preambles = Number<std::uint8_t>(v);
    else if (key == "universal_revision") d.universalRevision = InRange<std::uint8_t>(v, 5, 7, "universal_revision is 5, 6 or 7");
    else if (key == "hardware_revision") d.hardwareRevision = InRange<std::uint8_t>(v, 0, 31, "hardware_revision is 0 to 31");
    else if (key == "physical_signaling") d.physicalSignaling = InRange<std::uint8_t>(v, 0, 7, "physical_signaling is 0 to 7");
    else if (key == "flags") d.flags = Number<std::uint8_t>(v);
    else if (key == "manufacturer_code") d.manufacturerCode = Number<std::uint16_t>(v);
    else if (key == "answer_poll_address")
        d.answerPollAddress = InRange<std::uint8_t>(v, 0, 63, "answer_poll_address is 0 to 63");
    else if (key == "device_id_after_move")
        d.deviceIdAfterMove = InRange<std::uint32_t>(v, 0, 0xFFFFFF, "device_id_after_move has 24 bits");
    else if (key == "tag") d.tag = Text(v, 8);
    else if (key == "descriptor") d.descriptor = Text(v, 16);
    else if (key == "long_tag") d.longTag = Text(v, 32);
    else if (key == "date") {
        std::istringstream in{std::string(v)};
        std::string day, month, year;
        std::string extra;
        // Reading a fourth word must fail: 1 2 2024 5 is refused rather than cut to its first
        // three numbers.
        if (!(in >> day >> month >> year) || (in >> extra)) Fail("date is \"day month year\"");
        const unsigned y = Number<std::uint16_t>(year);
        if (y < 1900 || y > 2155) Fail("date year is 1900 to 2155");
        // The year is kept as its distance from 1900 to fit a byte: 2024 becomes 124, and 2155
        // gives 255, the largest that fits.
        d.date = {Number<std::uint8_t>(day), Number<std::uint8_t>(month), static_cast<std::uint8_t>(y - 1900)};
    } else if (key == "loop_current") d.loopCurrent = Decimal(v);
    else if (bool unit = false; DeviceVariable* variable = VariableOf(d, key, unit)) {
        // VariableOf set unit from the key's ending: pv_unit = 7 stores unit code 7, pv = 12.5
        // stores the value.
        if (unit) variable->unit = Number<std::uint8_t>(v);
        else variable->value = Decimal(v);
    } else if (key == "status") d.firstStatus = Number<std::uint8_t>(v);
    else if (key == "device_status") d.deviceStatus = Number<std::uint8_t>(v);
    else if (key.starts_with("reply.")) {
        const Bytes data = HexBytes(v);
        if (data.size() > 200) Fail("reply data longer than 200 bytes");
        // The command number starts after the six characters of "reply.", so reply.48 = 00 FF
        // scripts two bytes for command 48. An empty value scripts an answer without data, and a
        // repeated key replaces the earlier bytes.
        d.scripted[Number<std::uint8_t>(key.substr(6))] = data;
    } else Fail("unknown key \"" + std::string(key) + "\" in [device]");
}

// Makes a rule that could never match fail while the file loads, instead of being silently idle in
// a test. For 3 the message advises command = 77, sub_command = 3.
std::uint8_t GatewayCommand(std::string_view text) {
    const auto command = Number<std::uint8_t>(text);
    if (const std::string problem = UnsentGatewayCommandProblem(command); !problem.empty())
        Fail(problem + ": write command = 77, sub_command = " + std::to_string(command));
    return command;
}

void MisbehaveKey(SimConfig& c, std::string_view key, std::string_view v) {
    // In the chain below, delayed = forever has to be tested ahead of the numeric form, which
    // would refuse the word. times is read as an unsigned number, so -1 cannot be written; leaving
    // the key out keeps the default, for ever.
    Misbehaviour& m = c.misbehaviours.back();
    if (key == "message_id") m.match.messageId = Number<std::uint8_t>(v);
    else if (key == "command") m.match.command = GatewayCommand(v);
    else if (key == "sub_command") m.match.subCommand = Number<std::uint8_t>(v);
    else if (key == "poll_address") m.match.pollAddress = Number<std::uint8_t>(v);
    else if (key == "times") m.times = static_cast<int>(Number<std::uint16_t>(v));
    else if (key == "delayed" && v == "forever") m.delayedForever = true;
    else if (key == "delayed") m.delayedPolls = Number<std::uint16_t>(v);
    else if (key == "response_code") m.responseCode = Number<std::uint8_t>(v);
    else if (key == "truncate") m.truncateTo = Number<std::uint16_t>(v);
    else if (key == "split") m.splitParts = Number<std::uint8_t>(v);
    else if (key == "split_gap_ms") m.splitGapMs = Number<std::uint16_t>(v);
    else if (key == "merge") m.mergeWithNext = Boolean(v);
    else if (key == "late") {
        if (v == "separate") m.late = LateAnswer::Separate;
        else if (v == "same_segment") m.late = LateAnswer::SameSegment;
        else if (v == "no") m.late = LateAnswer::None;
        else Fail("late is separate, same_segment or no");
    } else if (key == "slow_ms") m.slowMs = Number<std::uint32_t>(v);
    else if (key == "byte_count") m.byteCount = Number<std::uint16_t>(v);
    else if (key == "no_answer") m.noAnswer = Boolean(v);
    else Fail("unknown key \"" + std::string(key) + "\" in [misbehave]");
}

// Every card id once, and every device on a card the configuration has; each message names the
// line that breaks the rule (`cardLines` and `deviceLines` hold the line of each card's id and
// each device's card, or of its section header when the key is left out).
void CheckCardsAndDevices(const SimConfig& config, const std::vector<std::size_t>& cardLines,
                          const std::vector<std::size_t>& deviceLines) {
    for (std::size_t j = 0; j < config.cards.size(); ++j)
        for (std::size_t i = 0; i < j; ++i)
            if (config.cards[i].id == config.cards[j].id)
                throw ConfigError("line " + std::to_string(cardLines[j]) + ": card id " +
                                  std::to_string(config.cards[j].id) + " is used twice (first on line " +
                                  std::to_string(cardLines[i]) + ")");
    for (std::size_t d = 0; d < config.devices.size(); ++d) {
        // A device section without a card key has card 0 here, so it passes only if some card has
        // id 0.
        const std::uint8_t card = config.devices[d].card;
        const bool known = std::any_of(config.cards.begin(), config.cards.end(),
                                       [card](const IoCard& c) { return c.id == card; });
        if (!known)
            throw ConfigError("line " + std::to_string(deviceLines[d]) + ": device on card " + std::to_string(card) +
                              ", which no [card] section has");
    }
}

}  // namespace

// The DTMs send these gateway commands only, and the simulated gateway answers only these: a
// misbehaviour of any other would be taken and never match. Most likely the person meant a field
// device's command, which travels inside the gateway's command 77.
std::string UnsentGatewayCommandProblem(std::uint8_t command) {
    namespace cmd = hartip::cmd;
    // The message below spells these numbers out, so a change to this list needs the same change
    // there.
    static constexpr std::uint8_t kSent[] = {cmd::kReadUniqueIdentifier, cmd::kSendCommandToSubDevice,
                                             cmd::kWriteIoSystemMasterMode, cmd::kReadIoCardConfig};
    if (std::find(std::begin(kSent), std::end(kSent), command) != std::end(kSent)) return std::string();
    return "the DTMs send no gateway command " + std::to_string(command) +
           " (only 0, 77, 87 and 128), so this would never match; a field device's command goes inside command 77";
}

SimConfig ParseConfig(std::string_view text) {
    SimConfig config;
    // Stays empty until the first section header, which is how a key above every section is
    // noticed.
    KeyHandler handler;
    std::vector<std::size_t> cardLines, deviceLines;
    // The section's key whose line the checks at the end name, and where that line goes.
    std::vector<std::size_t>* keyLines = nullptr;
    std::string_view lineKey;
    std::size_t lineNumber = 0;
    std::istringstream in{std::string(text)};
    std::string raw;
    while (std::getline(in, raw)) {
        ++lineNumber;
        // This view, and the key and value cut from it, point into raw, which the next getline
        // overwrites; a handler must copy whatever it keeps.
        const std::string_view line = Trim(raw);
        // A comment sign counts only at the start of a line. After a value it belongs to the
        // value, so port = 80 # test fails as a number.
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        try {
            if (line.front() == '[') {
                // A lone [ fails here too, so the line has at least two characters when size() - 2
                // is computed.
                if (line.back() != ']') Fail("section header without ']'");
                const std::string_view name = Trim(line.substr(1, line.size() - 2));
                // Null switches off the line update further down; only card and device sections
                // turn it on again.
                keyLines = nullptr;
                if (name == "server") handler = ServerKey;
                else if (name == "gateway") handler = GatewayKey;
                else if (name == "card") {
                    config.cards.emplace_back();
                    // Pushed together with the card, so that both lists share an index;
                    // CheckCardsAndDevices looks up a card's line by the card's position.
                    cardLines.push_back(lineNumber);
                    keyLines = &cardLines;
                    lineKey = "id";
                    handler = CardKey;
                } else if (name == "device") {
                    config.devices.emplace_back();
                    deviceLines.push_back(lineNumber);
                    keyLines = &deviceLines;
                    lineKey = "card";
                    handler = DeviceKey;
                } else if (name == "misbehave") {
                    config.misbehaviours.emplace_back();
                    handler = MisbehaveKey;
                } else Fail("unknown section [" + std::string(name) + "]");
                continue;
            }
            // The first '=' separates, so a value may contain more of them: tag = A=B stores A=B.
            const auto equals = line.find('=');
            if (equals == std::string_view::npos) Fail("expected key = value");
            const std::string_view key = Trim(line.substr(0, equals));
            const std::string_view value = Trim(line.substr(equals + 1));
            if (key.empty()) Fail("key missing before '='");
            if (!handler) Fail("key \"" + std::string(key) + "\" outside a section");
            handler(config, key, value);
            if (keyLines && key == lineKey) keyLines->back() = lineNumber;
        } catch (const ConfigError& e) {
            throw ConfigError("line " + std::to_string(lineNumber) + ": " + e.what());
        }
    }
    // A rule for the whole file, so the message names no line; 36 cards pass and 37 fail.
    if (config.cards.size() > 36) throw ConfigError("more than 36 cards do not fit one command 128 answer");
    CheckCardsAndDevices(config, cardLines, deviceLines);
    return config;
}

SimConfig LoadConfigFile(const std::string& path) {
    // A folder, a device or a pipe is no configuration: reading one would fail late or never end.
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    // A path that is missing or cannot be examined passes this test on purpose, so that fopen
    // fails and errno supplies the reason. Symbolic links are followed: one to a regular file is
    // accepted.
    if (!ec && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status))
        throw ConfigError(path + ": not a regular file");
    // Opened as a stream of the C library, which says why it could not be (errno).
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) throw ConfigError(path + ": cannot be read: " + std::strerror(errno));
    std::string text;
    char chunk[4096];
    // fread returns 0 at the end and on an error alike. The ferror test after the loop tells them
    // apart; without it a partly read file would be parsed as if it were whole.
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, file.get())) > 0;) text.append(chunk, n);
    if (std::ferror(file.get())) throw ConfigError(path + ": cannot be read: " + std::strerror(errno));
    try {
        return ParseConfig(text);
    } catch (const ConfigError& e) {
        throw ConfigError(path + ": " + e.what());
    }
}

}  // namespace xt::sim
