// scripts/test, run with stand-ins for cmake and ctest of which one stage's command fails: it ends
// with that command's status and names the stage that failed and the stages that did not run.
#include "program_runner.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace xt::test {
namespace {

// A folder of stand-ins put first on PATH while it lives: `cmake` and `ctest` succeed unless
// their arguments contain the failing pattern, in which case they end with the failing status.
class StandIns {
public:
    StandIns(const std::string& failingArguments, int status) {
        std::filesystem::create_directories(folder_);
        for (const char* tool : {"cmake", "ctest"}) {
            const std::filesystem::path path = folder_ / tool;
            std::ofstream(path) << "#!/bin/sh\ncase \"" << tool << " $*\" in \"" << failingArguments << "\"*) exit "
                                << status << ";; esac\nexit 0\n";
            std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        }
        const char* path = std::getenv("PATH");
        oldPath_ = path ? path : "";
        ::setenv("PATH", (folder_.string() + ":" + oldPath_).c_str(), 1);
    }
    ~StandIns() {
        ::setenv("PATH", oldPath_.c_str(), 1);
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

private:
    std::filesystem::path folder_ =
        std::filesystem::temp_directory_path() / ("test-script-stand-ins-" + std::to_string(::getpid()));
    std::string oldPath_;
};

TEST(TestScriptStages, AFailedStageIsNamedWithTheStagesThatDidNotRun) {
    struct Case {
        std::string failing;  // the command line that fails
        int status;
        std::string err;
    };
    const Case cases[] = {
        {"ctest --preset asan -j 2", 8,
         "scripts/test: FAILED at stage \"AddressSanitizer tests\" (ctest --preset asan -j 2: exit status 8)\n"
         "scripts/test: not run: \"ThreadSanitizer configure\", \"ThreadSanitizer build\", \"ThreadSanitizer "
         "tests\", \"Release configure\", \"Release build\", \"Release test programs\"\n"},
        {"cmake --build --preset tsan", 1,
         "scripts/test: FAILED at stage \"ThreadSanitizer build\" (cmake --build --preset tsan -j 2: exit status 1)\n"
         "scripts/test: not run: \"ThreadSanitizer tests\", \"Release configure\", \"Release build\", \"Release "
         "test programs\"\n"},
    };
    for (const Case& c : cases) {
        StandIns standIns(c.failing, c.status);
        Program run(XT_TEST_SCRIPT, {"--jobs", "2"});
        const Program::Outcome o = run.RunToEnd();
        EXPECT_EQ(o.status, c.status) << c.failing;
        EXPECT_EQ(o.err, c.err) << c.failing;
    }
}

// A green run says so on its last line, naming every stage. It runs in a copy of the script's
// tree whose release build holds one test program that passes, so that no real build is touched.
TEST(TestScriptStages, AGreenRunEndsSayingEveryStagePassed) {
    const std::filesystem::path tree =
        std::filesystem::temp_directory_path() / ("test-script-tree-" + std::to_string(::getpid()));
    std::filesystem::create_directories(tree / "scripts");
    std::filesystem::create_directories(tree / "build/release/tests");
    std::filesystem::copy_file(XT_TEST_SCRIPT, tree / "scripts/test");
    for (const char* stub : {"scripts/ensure-deps", "build/release/tests/passing_tests"}) {
        std::ofstream(tree / stub) << "#!/bin/sh\nexit 0\n";
        std::filesystem::permissions(tree / stub, std::filesystem::perms::owner_all);
    }
    StandIns standIns("no command fails", 1);
    Program run((tree / "scripts/test").string(), {"--jobs", "2"});
    const Program::Outcome o = run.RunToEnd();
    std::error_code ignored;
    std::filesystem::remove_all(tree, ignored);
    EXPECT_EQ(o.status, 0) << o.out << o.err;
    EXPECT_TRUE(o.out.ends_with("scripts/test: every stage passed (\"dependencies\", \"AddressSanitizer configure\", "
                                "\"AddressSanitizer build\", \"AddressSanitizer tests\", \"ThreadSanitizer "
                                "configure\", \"ThreadSanitizer build\", \"ThreadSanitizer tests\", \"Release "
                                "configure\", \"Release build\", \"Release test programs\")\n"))
        << o.out << o.err;
}

}  // namespace
}  // namespace xt::test
