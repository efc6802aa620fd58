// The simulator's configuration reader. A text either parses into a configuration within the
// limits the reader promises, or is refused with ConfigError naming the line that is wrong
// ("line N: ..." with N a line of the text) or, after the last line, the card count. Parsing is
// a function of the text: the same text gives the same outcome.
#include <cstdint>
#include <string>
#include <string_view>

#include "controller_sim/config_parser.h"
#include "fuzz_check.h"
#include "fuzz_lines.h"

using namespace xt::sim;

namespace {
// The outcome as text, to compare two parses of one text.
std::string Outcome(std::string_view text) {
    try {
        const SimConfig c = ParseConfig(text);
        std::string out = "ok " + std::to_string(c.port) + " " + std::to_string(c.cards.size()) + " " +
                          std::to_string(c.devices.size()) + " " + std::to_string(c.misbehaviours.size());
        for (const FieldDevice& d : c.devices) out += " " + d.tag + "/" + d.descriptor + "/" + d.longTag;
        return out;
    } catch (const ConfigError& e) {
        return std::string("error ") + e.what();
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const SimConfig c = ParseConfig(text);
        FUZZ_CHECK(c.cards.size() <= 36, "at most 36 cards");
        for (const FieldDevice& d : c.devices) {
            FUZZ_CHECK(d.pollAddress <= 63, "polling addresses are 0 to 63");
            FUZZ_CHECK(d.deviceId <= 0xFFFFFF, "device ids have 24 bits");
            FUZZ_CHECK(d.universalRevision >= 5 && d.universalRevision <= 7, "universal revisions are 5 to 7");
            FUZZ_CHECK(d.hardwareRevision <= 31 && d.physicalSignaling <= 7, "revision and signalling share a byte");
            FUZZ_CHECK(d.answerPollAddress.value_or(0) <= 63, "answered polling addresses are 0 to 63");
            FUZZ_CHECK(d.deviceIdAfterMove.value_or(0) <= 0xFFFFFF, "device ids after a move have 24 bits");
            FUZZ_CHECK(d.tag.size() <= 8 && d.descriptor.size() <= 16 && d.longTag.size() <= 32,
                       "texts fit their packed fields");
            for (const auto& [command, reply] : d.scripted) FUZZ_CHECK(reply.size() <= 200, "replies fit a frame");
        }
        for (const Misbehaviour& m : c.misbehaviours) {
            const int command = m.match.command.value_or(0);
            FUZZ_CHECK(command == 0 || command == 77 || command == 87 || command == 128,
                       "a misbehaviour matches only a gateway command the DTMs send");
        }
    } catch (const ConfigError& e) {
        const std::string what = e.what();
        if (what.starts_with("line ")) {
            xt::fuzz::CheckLineError(what, text);
        } else {
            FUZZ_CHECK(what.find("36 cards") != std::string::npos, "only the card count is refused after the last line");
        }
    }
    FUZZ_CHECK(Outcome(text) == Outcome(text), "the same text parses the same way");
    return 0;
}
