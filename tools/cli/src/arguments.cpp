/*
 * Turns a command line into a queue of words read front to back, and the outcome into an exit
 * code. The constructors split the words, Peek looks at the next one, and Take and Value consume
 * it through the shared index next_. Take reports help and version requests by throwing, so it
 * belongs inside the body given to RunProgram, which catches them.
 */
#include "cli/arguments.h"

#include <charconv>

namespace xt::cli {

std::string VersionLine(std::string_view program) {
    return std::string(program) + " " XT_VERSION " (Kestro 7300 DTMs)";
}

Arguments::Arguments(int argc, char** argv) {
    std::vector<std::string> words;
    for (int i = 1; i < argc; ++i) words.emplace_back(argv[i]);
    *this = Arguments(std::move(words));
}

Arguments::Arguments(std::vector<std::string> words) {
    for (std::string& word : words) {
        const auto equals = word.find('=');
        // Only the first '=' splits, so --tag=a=b becomes --tag and a=b; --tag= leaves an empty
        // word as the value.
        if (word.starts_with("--") && equals != std::string::npos) {
            words_.push_back(word.substr(0, equals));
            words_.push_back(word.substr(equals + 1));
        } else {
            words_.push_back(std::move(word));
        }
    }
}

const std::string& Arguments::Peek() const {
    static const std::string kNone;
    return Empty() ? kNone : words_[next_];
}

std::string Arguments::Take() {
    if (Empty()) return {};
    std::string word = words_[next_++];
    if (word == "--help" || word == "-h") throw HelpAsked{};
    if (word == "--version") throw VersionAsked{};
    return word;
}

// Unlike Take, hands back --help or --version as plain text, since the word here is an option's
// value.
std::string Arguments::Value(std::string_view option) {
    if (Empty()) throw UsageError(std::string(option) + " needs a value");
    return words_[next_++];
}

std::uint32_t NumberIn(std::string_view what, const std::string& text, std::uint32_t min, std::uint32_t max) {
    std::string_view digits = text;
    int base = 10;
    // A bare 0x stays decimal and is refused below, because parsing stops at the x; 0x1F gives 31.
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        digits.remove_prefix(2);
        base = 16;
    }
    std::uint32_t value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || value < min || value > max)
        throw UsageError(std::string(what) + ": \"" + text + "\" is not a number from " + std::to_string(min) + " to " +
                         std::to_string(max));
    return value;
}

int RunProgram(std::string_view program, std::string_view usage, std::ostream& out, std::ostream& err,
               const std::function<int()>& body) {
    try {
        return body();
    } catch (const HelpAsked&) {
        out << usage << std::flush;
        return 0;
    } catch (const VersionAsked&) {
        out << VersionLine(program) << std::endl;
        return 0;
    } catch (const UsageError& e) {
        err << program << ": " << e.what() << "\nTry '" << program << " --help' for more information.\n" << std::flush;
        return kUsageError;
    }
}

}  // namespace xt::cli
