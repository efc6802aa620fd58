// scripts/demo shows a build of its programs as it goes, so that a person in front of a terminal
// that says nothing for a minute knows why: the first build, and a build after a change of the
// programs' sources. A demo with nothing to build says nothing of it. It runs in a copy of the
// script's tree whose programs are stand-ins, with a stand-in for cmake first on its PATH that
// says what it builds and builds nothing.
#include "demo_tree.h"
#include "program_runner.h"

#include <gtest/gtest.h>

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
        for (const std::string& line : c.lines)
            EXPECT_EQ(ReadDemoLine(demo), line) << c.what << "\n" << demo.NoLineReason();
        const Program::Outcome o = demo.RunToEnd();
        EXPECT_EQ(o.status, 0) << c.what << "\n" << o.out << o.err;
        EXPECT_EQ(o.out, "") << c.what;
        EXPECT_EQ(o.err, "") << c.what;
    }
}

}  // namespace
}  // namespace xt::test
