// The tests' program runner reads a program's lines as they come and tells an empty line from the
// end of the output, so that a reader waiting for a line stops at once when the program ended.
#include "program_runner.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace xt::test {
namespace {

TEST(ProgramRunner, ReadsEveryLineThenTheEndOfTheOutput) {
    struct Case {
        const char* script;  // run by sh -c
        bool errorOutput;    // read from standard error instead of standard output
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"printf 'first\\n\\n'", false, {"first", ""}},
        // A last line without its newline is a line all the same.
        {"printf 'first\\n\\nlast'", false, {"first", "", "last"}},
        {"exit 3", false, {}},
        {"printf '\\nwrong\\n' >&2", true, {"", "wrong"}},
    };
    for (const Case& c : cases) {
        Program program("/bin/sh", {"-c", c.script});
        ASSERT_TRUE(program.started()) << c.script;
        const auto read = [&] { return c.errorOutput ? program.ReadErrorLine() : program.ReadLine(); };
        const auto ended = [&] { return c.errorOutput ? program.ErrorOutputEnded() : program.OutputEnded(); };
        for (const std::string& line : c.lines) EXPECT_EQ(read(), line) << c.script;
        // The end, not a bound that passed: the runner read it, and says so again when asked again.
        EXPECT_EQ(read(), std::nullopt) << c.script;
        EXPECT_TRUE(ended()) << c.script;
        EXPECT_EQ(read(), std::nullopt) << c.script;
    }
}

}  // namespace
}  // namespace xt::test
