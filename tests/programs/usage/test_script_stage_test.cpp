// scripts/test, run in a copy of its tree with stand-ins for cmake, ctest and the package check:
// a failed stage ends it with that stage's status and names it with the stages that did not run;
// the tests of a sanitizer build run beside the next build, their lines after that build's; a
// stop ends every stage that runs, with all below it, and names them.
#include "process_watch.h"
#include "program_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace xt::test {
namespace {

// What a stand-in does when its command line begins with a pattern: fail with a status, or wait
// at a gate for an answer that never comes (it tells the test its process number first).
struct Action {
    std::string pattern;  // e.g. "ctest --preset asan"
    int status = 0;       // 0: held at its gate
};

// A copy of scripts/test in a tree of its own, removed with it. Its release build holds a test
// program that passes, and one that fails where asked. `cmake`, `ctest` and scripts/ensure-deps say
// their command line and succeed, unless an action says otherwise.
class TestTree {
public:
    TestTree(const std::string& name, const std::vector<Action>& actions, bool failingReleaseProgram = false)
        : root_(std::filesystem::temp_directory_path() / ("test-script-tree-" + name + "-" + std::to_string(::getpid()))) {
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(root_ / "scripts");
        std::filesystem::create_directories(root_ / "gates");
        std::filesystem::copy_file(XT_TEST_SCRIPT, root_ / "scripts/test");
        Executable("build/release/tests/passing_tests", "exit 0");
        if (failingReleaseProgram) Executable("build/release/tests/failing_tests", "echo '[  FAILED  ] A.B'\nexit 1");
        std::string cases;
        for (const Action& a : actions) {
            if (a.status != 0) {
                cases += "  \"" + a.pattern + "\"*) exit " + std::to_string(a.status) + " ;;\n";
                continue;
            }
            const std::string gate = (root_ / "gates" / a.pattern).string();
            for (const std::string& fifo : std::vector<std::string>{gate, gate + ".arrived"}) {
                ::mkfifo(fifo.c_str(), 0600);
                // Read and written here: neither end blocks the stand-in's opening.
                fds_.push_back(::open(fifo.c_str(), O_RDWR | O_CLOEXEC));
            }
            arrivals_[a.pattern] = fds_.back();
            cases += "  \"" + a.pattern + "\"*) echo $$ > '" + gate + ".arrived'; read -r answer < '" + gate +
                     "' ;;\n";
        }
        for (const std::string& tool : std::vector<std::string>{"cmake", "ctest", "ensure-deps"}) {
            const std::string self = tool == "ensure-deps" ? "scripts/ensure-deps" : "stand-ins/" + tool;
            Executable(self, "line=\"" + tool + " $*\"\necho \"$line\"\ncase \"$line\" in\n" + cases + "esac\nexit 0");
        }
    }
    ~TestTree() {
        for (const int fd : fds_) ::close(fd);
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    TestTree(const TestTree&) = delete;
    TestTree& operator=(const TestTree&) = delete;

    // The script with the stand-ins first on its PATH.
    Program Run(Program::Group group = Program::Group::Test) const {
        const char* path = std::getenv("PATH");
        return Program("/usr/bin/env",
                       {"PATH=" + (root_ / "stand-ins").string() + ":" + (path ? path : ""),
                        (root_ / "scripts/test").string(), "--jobs", "2"},
                       group);
    }
    // Whether the stand-in held for `pattern` came to its gate within the bound.
    bool Arrived(const std::string& pattern) const {
        const int fd = arrivals_.at(pattern);
        for (char c = 0; c != '\n';) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, kProgramBoundMs) != 1 || ::read(fd, &c, 1) != 1) return false;
        }
        return true;
    }

private:
    void Executable(const std::string& relative, const std::string& body) const {
        const std::filesystem::path file = root_ / relative;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file) << "#!/bin/sh\n" << body << "\n";
        std::filesystem::permissions(file, std::filesystem::perms::owner_all);
    }

    std::filesystem::path root_;
    std::vector<int> fds_;
    std::map<std::string, int> arrivals_;
};

TEST(TestScriptStages, AFailedStageIsNamedWithTheStagesThatDidNotRun) {
    const std::string afterTsanBuild = "scripts/test: not run: \"ThreadSanitizer tests\", \"Release configure\", "
                                       "\"Release build\", \"Release test programs\"\n";
    struct Case {
        std::vector<Action> failing;
        int status;
        std::string err;
        bool failingReleaseProgram = false;
    };
    const Case cases[] = {
        // The build beside the failed tests runs to its end: only what follows it did not run.
        {{{"ctest --preset asan", 8}},
         8,
         "scripts/test: FAILED at stage \"AddressSanitizer tests\" (ctest --preset asan -j 2: exit status 8)\n" +
             afterTsanBuild},
        {{{"cmake --build --preset tsan", 1}},
         1,
         "scripts/test: FAILED at stage \"ThreadSanitizer build\" (cmake --build --preset tsan -j 2: exit status 1)\n" +
             afterTsanBuild},
        // Both failed: each is named, and the status is the first's.
        {{{"ctest --preset asan", 8}, {"cmake --build --preset tsan", 1}},
         8,
         "scripts/test: FAILED at stage \"AddressSanitizer tests\" (ctest --preset asan -j 2: exit status 8)\n"
         "scripts/test: FAILED at stage \"ThreadSanitizer build\" (cmake --build --preset tsan -j 2: exit status 1)\n" +
             afterTsanBuild},
        {{{"cmake --preset asan", 3}},
         3,
         "scripts/test: FAILED at stage \"AddressSanitizer configure\" (cmake --preset asan: exit status 3)\n"
         "scripts/test: not run: \"AddressSanitizer build\", \"AddressSanitizer tests\", \"ThreadSanitizer "
         "configure\", \"ThreadSanitizer build\", \"ThreadSanitizer tests\", \"Release configure\", \"Release "
         "build\", \"Release test programs\"\n"},
        // A release test program that failed fails its stage, the last (xargs ends with 123 when
        // a program it ran failed), beside one that passed.
        {{},
         123,
         "scripts/test: FAILED at stage \"Release test programs\" (release_programs: exit status 123)\n",
         true},
    };
    for (const Case& c : cases) {
        TestTree tree("failing", c.failing, c.failingReleaseProgram);
        Program run = tree.Run();
        const Program::Outcome o = run.RunToEnd();
        EXPECT_EQ(o.status, c.status) << c.err;
        EXPECT_EQ(o.err, c.err);
        EXPECT_EQ(c.failingReleaseProgram,
                  Has(o.out, "\nFAILED: build/release/tests/failing_tests (see build/release/tests/failing_tests.log)\n"))
            << o.out;
        EXPECT_EQ(c.failingReleaseProgram, Has(o.out, "\npassed: build/release/tests/passing_tests\n")) << o.out;
    }
}

// A green run: the lines of each sanitizer build's tests follow the next build's, and the last
// line says every stage passed.
TEST(TestScriptStages, AGreenRunTellsEachStagesLinesInTurnAndEndsSayingEveryStagePassed) {
    TestTree tree("green", {});
    Program run = tree.Run();
    const Program::Outcome o = run.RunToEnd();
    EXPECT_EQ(o.status, 0) << o.out << o.err;
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(o.out,
              "ensure-deps \n"
              "== AddressSanitizer + UndefinedBehaviorSanitizer ==\n"
              "cmake --build --preset asan -j 2\n"
              "== ThreadSanitizer (built beside the AddressSanitizer tests, whose lines follow) ==\n"
              "cmake --build --preset tsan -j 2\n"
              "== AddressSanitizer tests ==\n"
              "ctest --preset asan -j 2\n"
              "== Release (built beside the ThreadSanitizer tests, whose lines follow) ==\n"
              "cmake --build --preset release -j 2\n"
              "== ThreadSanitizer tests ==\n"
              "ctest --preset tsan -j 2\n"
              "== Release test programs ==\n"
              "passed: build/release/tests/passing_tests\n"
              "scripts/test: every stage passed (\"dependencies\", \"AddressSanitizer configure\", "
              "\"AddressSanitizer build\", \"AddressSanitizer tests\", \"ThreadSanitizer configure\", "
              "\"ThreadSanitizer build\", \"ThreadSanitizer tests\", \"Release configure\", \"Release build\", "
              "\"Release test programs\")\n");
}

// A stop while stages run (held at their gates, so that it comes while they run whatever the
// machine's speed) ends all they started, says which it stopped and ends with 128 and the
// signal's number.
TEST(TestScriptStages, AStopEndsEveryRunningStageAndNamesThem) {
    struct Case {
        std::vector<std::string> held;  // the stand-ins held at their gates
        int signal;
        bool toGroup;  // to the script's process group, as Ctrl-C in its terminal sends it
        int status;
        std::string err;
    };
    const Case cases[] = {
        {{"ctest --preset asan", "cmake --build --preset tsan"}, SIGTERM, false, 143,
         "scripts/test: stopped by SIGTERM during \"AddressSanitizer tests\", \"ThreadSanitizer build\": ended "
         "what it ran\n"},
        {{"ctest --preset tsan", "cmake --build --preset release"}, SIGINT, true, 130,
         "scripts/test: stopped by SIGINT during \"ThreadSanitizer tests\", \"Release build\": ended what it ran\n"},
        // The package check runs in the script's process group: it is ended process by process.
        {{"ensure-deps"}, SIGTERM, false, 143,
         "scripts/test: stopped by SIGTERM during \"dependencies\": ended what it ran\n"},
        {{"ensure-deps"}, SIGHUP, true, 129, "scripts/test: stopped by SIGHUP during \"dependencies\": ended what it ran\n"},
    };
    for (const Case& c : cases) {
        std::vector<Action> actions;
        for (const std::string& pattern : c.held) actions.push_back({pattern, 0});
        TestTree tree("stop", actions);
        StartedProcesses started;
        Program run = tree.Run(Program::Group::Own);
        for (const std::string& pattern : c.held) ASSERT_TRUE(tree.Arrived(pattern)) << pattern << " never ran";
        started.AddBelow(run.pid());
        if (c.toGroup) run.SignalGroup(c.signal);
        else run.Signal(c.signal);
        const Program::Outcome o = run.RunToEnd();
        EXPECT_EQ(o.status, c.status) << o.err;
        EXPECT_EQ(o.err, c.err);
        const std::vector<pid_t> running = started.Running(kProgramBoundMs);
        EXPECT_EQ(std::vector<pid_t>{}, running) << c.err << "still running: " << CommandLines(running);
    }
}

}  // namespace
}  // namespace xt::test
