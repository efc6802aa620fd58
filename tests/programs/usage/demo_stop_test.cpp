// scripts/demo stopped before the frame host takes its process over: while it starts its checks,
// checks the packages the build needs, waits for another build of the tree, builds the programs or
// checks that they are up to date. A signal (SIGTERM to its process, Ctrl-C to its process group,
// SIGHUP) or its reader gone ends what the step ran, leaves no temporary file and no lock behind,
// says in one line what it stopped and ends with 128 and the signal's number. It runs in a copy of
// the script's tree whose tools are stand-ins held at their gates, so that nothing is built and the
// stop comes while the step runs whatever the machine's speed.
#include "demo_tree.h"
#include "process_watch.h"
#include "program_runner.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <optional>
#include <string>
#include <vector>

namespace xt::test {
namespace {

// Whether the lock on the tree's build folder is free: no process holds it any more.
bool LockIsFree(const DemoTree& tree) {
    const int fd = ::open(tree.lockFile().c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
}

TEST(DemoStop, AStopBeforeTheFrameHostEndsWhatTheDemoRanAndSaysWhatItStopped) {
    struct Case {
        const char* tool;  // what the step runs, held at its gate
        const char* step;  // the step, as the demo names it
        bool built;        // the programs were built before; else the first build runs
        bool changed;      // their sources changed since: they are built again
        bool locked;       // another build of the tree holds the lock
        int signal;        // 0: the reader of the output went away
        bool toGroup;      // to the demo's process group, as Ctrl-C in its terminal sends it
        int status;
        const char* how;
        // The tool runs in the demo's foreground, where the shell takes the stop once the tool
        // ended: the test lets it go after the stop.
        bool foreground = false;
    };
    const Case cases[] = {
        // The start, before the first check: the mark of the check's notice is made.
        {"mktemp", "the start of the checks", true, false, false, SIGTERM, false, 143, "by SIGTERM", true},
        {"ensure-deps", "the check of the packages the build needs (scripts/ensure-deps)", true, false, false, SIGTERM,
         false, 143, "by SIGTERM"},
        {"flock", "the wait for the other build of this tree", true, false, true, SIGINT, true, 130, "by SIGINT"},
        {"cmake", "the build of kestro-frame, kestro-sim and dtmreg", false, false, false, SIGHUP, false, 129,
         "by SIGHUP"},
        {"cmake", "the check that kestro-frame, kestro-sim and dtmreg are up to date", true, false, false, SIGTERM,
         false, 143, "by SIGTERM"},
        {"cmake", "the check that kestro-frame, kestro-sim and dtmreg are up to date", true, false, false, 0, false,
         141, "as its standard output closed"},
        // The check found work to do, which the demo shows as a build.
        {"cmake-build", "the build of kestro-frame, kestro-sim and dtmreg", true, true, false, SIGINT, true, 130,
         "by SIGINT"},
    };
    for (const Case& c : cases) {
        const std::string what = std::string(c.step) + ", stopped " + c.how;
        DemoTree tree(std::string(c.tool) + "-" + std::to_string(c.signal));
        tree.Gate(c.tool);
        if (!c.built) tree.Unbuild();
        if (c.changed) tree.ChangeSources();
        // The other build of the tree, as far as the demo can tell: the lock taken on the same file.
        const int held = c.locked ? ::open(tree.lockFile().c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644) : -1;
        ASSERT_EQ(c.locked, held >= 0 && ::flock(held, LOCK_EX) == 0) << what;
        StartedProcesses started;
        Program demo = tree.Run({"--controller", "127.0.0.1:1"}, Program::Group::Own);
        const std::optional<pid_t> tool = tree.Arrival(c.tool);
        ASSERT_TRUE(tool) << what << ": the step never came to its gate";
        // A build of a built tree is shown once it has work to do: the stop comes after the demo
        // showed it.
        if (c.built && c.changed) {
            for (std::optional<std::string> line; line != "[1/1] Building CXX object tools/framehost/src/main.cpp.o";) {
                line = demo.ReadLine();
                ASSERT_TRUE(line) << what << "\n" << demo.NoLineReason();
            }
        }
        started.AddBelow(demo.pid());
        ASSERT_TRUE(std::any_of(started.processes().begin(), started.processes().end(),
                                [&](const ProcessEnd& p) { return p.pid() == *tool; }))
            << what << ": the step's " << c.tool << " is not the demo's";
        if (c.signal == 0) demo.CloseOutput();
        else if (c.toGroup) demo.SignalGroup(c.signal);
        else demo.Signal(c.signal);
        if (c.foreground) tree.Answer(c.tool, "go");
        const Program::Outcome o = demo.RunToEnd();
        EXPECT_EQ(c.status, o.status) << what << "\n" << o.out << o.err;
        EXPECT_EQ("scripts/demo: stopped " + std::string(c.how) + " during " + c.step +
                      ": ended what that step ran; the demo did not start\n",
                  o.err)
            << what;
        EXPECT_EQ(o.out.find("kestro-frame stand-in"), std::string::npos) << what << "\n" << o.out;
        const std::vector<pid_t> running = started.Running(kProgramBoundMs);
        EXPECT_EQ(std::vector<pid_t>{}, running) << what << ": still running: " << CommandLines(running);
        EXPECT_EQ(std::vector<std::string>{}, tree.TemporaryFiles()) << what;
        if (held >= 0) ::close(held);
        EXPECT_TRUE(LockIsFree(tree)) << what;
    }
}

}  // namespace
}  // namespace xt::test
