// A program's standard output read line by line as it comes, each line with the moment it was
// read: the pace at which a person in front of the terminal sees a run go on.
#pragma once

#include <algorithm>
#include <cctype>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "program_runner.h"
#include "unwrapped_text.h"

namespace xt::test {

struct StampedLine {
    std::string text;
    std::chrono::steady_clock::time_point at;
};

struct StampedRun {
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
    // The lines' texts, in the order they came.
    std::vector<std::string> Texts() const {
        std::vector<std::string> texts;
        for (const StampedLine& l : lines) texts.push_back(l.text);
        return texts;
    }
};

// Reads the program's output to its end (each line within ReadLine's bound), then waits for its
// exit.
inline StampedRun ReadStamped(Program& run) {
    StampedRun stamped;
    while (const std::optional<std::string> line = run.ReadLine())
        stamped.lines.push_back({*line, std::chrono::steady_clock::now()});
    stamped.ended = std::chrono::steady_clock::now();
    stamped.outputEnded = run.OutputEnded();
    stamped.status = run.WaitExit();
    return stamped;
}

// A notice of a wait as a person reads it: its first line, which begins with the notice's words
// after its indentation, and the lines that carry it on (a notice wider than the terminal goes on
// in lines indented two further than its first), read as one line without its indentation. The
// first notice that begins with `words`; none when no line does.
inline std::optional<std::string> NoticeBeginning(const std::vector<std::string>& lines, const std::string& words) {
    const auto indentation = [](const std::string& line) { return std::min(line.find_first_not_of(' '), line.size()); };
    for (std::size_t first = 0; first < lines.size(); ++first) {
        const std::size_t own = indentation(lines[first]);
        std::string notice = lines[first];
        for (std::size_t next = first + 1; next < lines.size() && indentation(lines[next]) == own + 2; ++next)
            notice += "\n" + lines[next];
        notice = Unwrapped(notice.substr(own));
        if (notice.starts_with(words)) return notice;
    }
    return std::nullopt;
}

// The bound the first notice that begins with `words` promises: the seconds of its first "up to N
// s". Read from that notice alone: a notice comes once its wait lasted a second, so which notices
// a run shows, and in what order, is the machine's pace, and another's bound is not this one's.
// None when no notice begins so, or it promises no bound in seconds.
inline std::optional<double> BoundPromised(const std::vector<std::string>& lines, const std::string& words) {
    const std::optional<std::string> notice = NoticeBeginning(lines, words);
    if (!notice) return std::nullopt;
    const std::string before = "up to ";
    for (std::size_t at = notice->find(before); at != std::string::npos; at = notice->find(before, at + 1)) {
        const std::size_t start = at + before.size();
        const std::size_t end = std::min(notice->find_first_not_of("0123456789.", start), notice->size());
        // Seconds, not "up to 2.0 min" nor "up to 3 times".
        const bool seconds = notice->compare(end, 2, " s") == 0 &&
                             (end + 2 == notice->size() || !std::isalpha(static_cast<unsigned char>((*notice)[end + 2])));
        if (end > start && seconds) return std::stod(notice->substr(start, end - start));
    }
    return std::nullopt;
}

inline double SecondsOf(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace xt::test
