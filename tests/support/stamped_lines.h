// A program's standard output read line by line as it comes, each line with the moment it was
// read: the pace at which a person in front of the terminal sees a run go on.
#pragma once

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "program_runner.h"

namespace xt::test {

struct StampedLine {
    std::string text;
    std::chrono::steady_clock::time_point at;
};

struct StampedRun {
    std::chrono::steady_clock::time_point started;
    std::vector<StampedLine> lines;
    std::chrono::steady_clock::time_point ended;  // when the output ended (or a line never came)
    bool outputEnded = false;
    int status = -1;

    // The output as written, one line after another.
    std::string Text() const {
        std::string text;
        for (const StampedLine& l : lines) text += l.text + "\n";
        return text;
    }
    // The first line that starts with `start`; none when no line does.
    const StampedLine* FirstStartingWith(const std::string& start) const {
        const auto at =
            std::find_if(lines.begin(), lines.end(), [&](const StampedLine& l) { return l.text.starts_with(start); });
        return at == lines.end() ? nullptr : &*at;
    }
    // The longest stretch without a line: from the start to the first line, between two lines, and
    // from the last line to the end of the output.
    std::chrono::steady_clock::duration LongestSilence() const {
        std::chrono::steady_clock::duration longest{};
        auto previous = started;
        for (const StampedLine& l : lines) {
            longest = std::max(longest, l.at - previous);
            previous = l.at;
        }
        return std::max(longest, ended - previous);
    }
};

// Reads the program's output to its end (each line within ReadLine's bound), then waits for its
// exit. `started` is when the program was started.
inline StampedRun ReadStamped(Program& run, std::chrono::steady_clock::time_point started) {
    StampedRun stamped;
    stamped.started = started;
    while (const std::optional<std::string> line = run.ReadLine())
        stamped.lines.push_back({*line, std::chrono::steady_clock::now()});
    stamped.ended = std::chrono::steady_clock::now();
    stamped.outputEnded = run.OutputEnded();
    stamped.status = run.WaitExit();
    return stamped;
}

// The seconds a text gives between `before` and `after` ("up to 40.0 s in all": before "up to ",
// after " s in all"), at the first place it does; none where it does not.
inline std::optional<double> SecondsBetween(const std::string& text, const std::string& before,
                                            const std::string& after) {
    const std::size_t end = text.find(after);
    if (end == std::string::npos) return std::nullopt;
    const std::size_t start = text.rfind(before, end);
    if (start == std::string::npos) return std::nullopt;
    const std::string number = text.substr(start + before.size(), end - start - before.size());
    if (number.empty() || number.find_first_not_of("0123456789.") != std::string::npos) return std::nullopt;
    return std::stod(number);
}

inline double SecondsOf(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace xt::test
