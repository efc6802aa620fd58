// scripts/demo shows a build of its programs as it goes, so that a person in front of a terminal
// that says nothing for a minute knows why: the first build, and a build after a change of the
// programs' sources. A demo with nothing to build says nothing of it. It runs in a copy of the
// script's tree whose programs are stand-ins, with a stand-in for cmake first on its PATH that
// says what it builds and builds nothing.
#include "demo_tree.h"
#include "process_watch.h"
#include "program_runner.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace xt::test {
namespace {

TEST(DemoBuildProgress, ABuildSaysWhatItBuildsAndShowsItsProgress) {
    struct Case {
        const char* what;
        bool built;    // the programs were built before; else the first build runs
        bool changed;  // their sources changed since
        std::vector<std::string> lines;
    };
    const std::string check = "[0/2] Re-checking globbed directories...";
    const std::string progress = "[1/1] Building CXX object tools/framehost/src/main.cpp.o";
    const std::string frame = "kestro-frame stand-in: --controller 127.0.0.1:1";
    const Case cases[] = {
        {"the first build",
         false,
         false,
         {"First build of kestro-frame, kestro-sim and dtmreg (release preset, 3 jobs); its progress follows.", check,
          progress, "", frame}},
        {"a build after a change",
         true,
         true,
         {"Building kestro-frame, kestro-sim and dtmreg again, as their sources changed (release preset, 3 jobs); "
          "its progress follows.",
          check, progress, "", frame}},
        {"nothing to build", true, false, {frame}},
    };
    for (const Case& c : cases) {
        DemoTree tree("progress-" + std::to_string(&c - cases));
        if (!c.built) tree.Unbuild();
        if (c.changed) tree.ChangeSources();
        Program demo = tree.Run({"--controller", "127.0.0.1:1", "--jobs", "3"});
        DemoOutput output(demo);
        for (const std::string& line : c.lines)
            EXPECT_EQ(output.ReadLine(), line) << c.what << "\n" << demo.NoLineReason();
        const Program::Outcome o = demo.RunToEnd();
        EXPECT_EQ(o.status, 0) << c.what << "\n" << o.out << o.err;
        EXPECT_EQ(o.out, "") << c.what;
        EXPECT_EQ(o.err, "") << c.what;
    }
}

// The notice of the check is said only while the check lasts: its second passing once the build
// has shown its progress (the test holds both, and lets the build go on once the notice's process
// has ended), it says nothing, there or later.
TEST(DemoBuildProgress, TheNoticeOfTheCheckIsNotSaidOnceABuildShowsItsProgress) {
    DemoTree tree("notice-after-check");
    tree.ChangeSources();
    tree.Gate("sleep");
    tree.Gate("cmake-build");
    Program demo = tree.Run({"--controller", "127.0.0.1:1", "--jobs", "2"});
    const std::optional<pid_t> second = tree.Arrival("sleep");
    ASSERT_TRUE(second) << "the check has no notice";
    const std::optional<ProcessStat> waiting = StatOf(*second);
    const std::optional<ProcessStat> notice = waiting ? StatOf(waiting->ppid) : std::nullopt;
    ASSERT_TRUE(notice) << "the notice's process is gone";
    const ProcessEnd noticeEnd(waiting->ppid, notice->startTime);
    ASSERT_TRUE(tree.Arrival("cmake-build")) << "the build did not start";
    DemoOutput output(demo);
    EXPECT_EQ(output.ReadLine(), std::string("Building kestro-frame, kestro-sim and dtmreg again, as their sources "
                                             "changed (release preset, 2 jobs); its progress follows."))
        << demo.NoLineReason();
    EXPECT_EQ(output.ReadLine(), std::string("[0/2] Re-checking globbed directories...")) << demo.NoLineReason();
    EXPECT_EQ(output.ReadLine(), std::string("[1/1] Building CXX object tools/framehost/src/main.cpp.o"))
        << demo.NoLineReason();
    tree.Answer("sleep", "over");
    EXPECT_TRUE(noticeEnd.Ended(kProgramBoundMs)) << "the notice's process still runs";
    tree.Answer("cmake-build", "go");
    EXPECT_EQ(output.ReadLine(), std::string()) << demo.NoLineReason();
    EXPECT_EQ(output.ReadLine(), std::string("kestro-frame stand-in: --controller 127.0.0.1:1")) << demo.NoLineReason();
    const Program::Outcome o = demo.RunToEnd();
    EXPECT_EQ(o.status, 0) << o.out << o.err;
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "");
}

}  // namespace
}  // namespace xt::test
