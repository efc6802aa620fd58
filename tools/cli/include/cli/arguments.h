// The command line of the package's programs, read the way Linux tools read theirs: "--help"
// prints the usage on standard output and exits 0, "--version" prints the version, and a wrong
// argument is named on standard error with what it may be, exit 2.
//
//   int main(int argc, char** argv) {
//       xt::cli::Arguments args(argc, argv);
//       return xt::cli::RunProgram("kestro-x", kUsage, std::cout, std::cerr, [&] { ...read args, run... });
//   }
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace xt::cli {

// The exit status of a command line that cannot be run as it stands.
inline constexpr int kUsageError = 2;

// A wrong argument: what() names it and says what it may be.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Thrown by Arguments when it meets "--help" or "--version": the program answers and ends.
struct HelpAsked {};
struct VersionAsked {};

// `text` as a decimal number from `min` to `max` (a 0x prefix reads it as hexadecimal); else
// UsageError "WHAT: "TEXT" is not a number from MIN to MAX".
std::uint32_t NumberIn(std::string_view what, const std::string& text, std::uint32_t min, std::uint32_t max);

// "NAME VERSION (Kestro 7300 DTMs)"
std::string VersionLine(std::string_view program);

// The words of a command line, taken from the front. "--name=value" is read as "--name value".
class Arguments {
public:
    Arguments(int argc, char** argv);
    explicit Arguments(std::vector<std::string> words);

    bool Empty() const { return next_ == words_.size(); }
    // The next word without taking it (empty at the end).
    const std::string& Peek() const;
    // Takes the next word; "--help" / "-h" and "--version" throw HelpAsked / VersionAsked.
    std::string Take();
    // The value that follows `option`; UsageError "OPTION needs a value" when none follows.
    std::string Value(std::string_view option);
    // The value that follows `option` as a number from `min` to `max` (see NumberIn).
    std::uint32_t Number(std::string_view option, std::uint32_t min, std::uint32_t max) {
        return NumberIn(option, Value(option), min, max);
    }

private:
    std::vector<std::string> words_;
    std::size_t next_ = 0;
};

// Runs `body` (its exit status is returned) and answers what the command line asked on the way:
// the usage on `out` for --help (0), the version line (0), or the usage error on `err`, with a
// pointer to --help (2).
int RunProgram(std::string_view program, std::string_view usage, std::ostream& out, std::ostream& err,
               const std::function<int()>& body);

}  // namespace xt::cli
