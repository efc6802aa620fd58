// scripts/demo builds under a lock on its build folder: a demo started while another builds the
// same tree says it waits, says now and then that it still waits, and goes on once the lock is let
// go; a check of the build that lasts says what it is. It runs in a copy of the script's tree
// whose programs are stand-ins, with a stand-in for cmake first on its PATH, so that nothing is
// built.
#include "demo_tree.h"
#include "program_runner.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

namespace xt::test {
namespace {

namespace fs = std::filesystem;

// Whether the demo comes to wait for the lock on the file, as the kernel's table of locks shows a
// process blocked on it ("-> FLOCK ... MAJOR:MINOR:INODE ...", told by the file's inode); false
// once the demo ended without that, or when the bound passed. Each look at the table is followed
// by a short wait for the demo's end, which ends the look-out at once.
bool ComesToWaitForTheLock(const fs::path& file, Program& demo) {
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0) return false;
    std::string inode = ":";
    inode += std::to_string(status.st_ino) + " ";
    constexpr int kLookEveryMs = 10;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kProgramBoundMs);
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream locks("/proc/locks");
        for (std::string line; std::getline(locks, line);)
            if (line.find("-> FLOCK ") != std::string::npos && line.find(inode) != std::string::npos) return true;
        if (demo.WaitExit(kLookEveryMs) >= 0 || demo.exited()) return false;
    }
    return false;
}

// A demo started while another builds the tree says so, waits, and goes on once the other build
// lets go of the lock; one alone goes on at once. Both build under the lock and run.
TEST(DemoBuildLock, ADemoStartedWhileAnotherBuildsWaitsForItAndThenGoesOn) {
    for (const bool anotherBuilds : {true, false}) {
        const std::string what = anotherBuilds ? "another build holds the lock" : "the demo alone";
        DemoTree tree(anotherBuilds ? "held" : "alone");
        // The other build of the tree, as far as the demo can tell: the lock taken on the same file.
        const int held = anotherBuilds ? ::open(tree.lockFile().c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644) : -1;
        const bool locked = held >= 0 && ::flock(held, LOCK_EX) == 0;
        if (held >= 0 && !locked) ::close(held);
        ASSERT_EQ(locked, anotherBuilds) << what;
        Program demo = tree.Run();
        DemoOutput output(demo);
        if (anotherBuilds) {
            EXPECT_EQ(output.ReadLine(), std::string("scripts/demo: another build of this tree runs; waiting for it"))
                << demo.NoLineReason();
            EXPECT_TRUE(ComesToWaitForTheLock(tree.lockFile(), demo)) << "the demo went on while the lock was held";
            ::close(held);
        }
        EXPECT_EQ(output.ReadLine(), std::string("kestro-frame stand-in: --controller 127.0.0.1:1"))
            << what << "\n"
            << demo.NoLineReason();
        const Program::Outcome o = demo.RunToEnd();
        EXPECT_EQ(o.status, 0) << what << "\n" << o.out << o.err;
        EXPECT_EQ(o.out, "") << what << "\n" << o.err;
    }
}

// Another build of the tree may take many minutes: the demo says each time its bounded wait for
// the lock ended that it still waits, and how long so far. The test ends each wait in turn (the
// stand-in's `flock -w` ends as the test answers, without the minute passing).
TEST(DemoBuildLock, ADemoThatWaitsForAnotherBuildSaysNowAndThenThatItStillWaits) {
    DemoTree tree("still-waits");
    tree.Gate("flock");
    const int held = ::open(tree.lockFile().c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    Program demo = tree.Run();
    DemoOutput output(demo);
    EXPECT_EQ(output.ReadLine(), std::string("scripts/demo: another build of this tree runs; waiting for it"))
        << demo.NoLineReason();
    for (const char* minutes : {"1 min", "2 min"}) {
        tree.Answer("flock", "timeout");
        EXPECT_EQ(output.ReadLine(),
                  "scripts/demo: still waiting for the other build of this tree (" + std::string(minutes) + " so far)")
            << demo.NoLineReason();
    }
    ::close(held);
    tree.Answer("flock", "go");
    EXPECT_EQ(output.ReadLine(), std::string("kestro-frame stand-in: --controller 127.0.0.1:1"))
        << demo.NoLineReason();
    const Program::Outcome o = demo.RunToEnd();
    EXPECT_EQ(o.status, 0) << o.out << o.err;
}

// A check of a built tree says nothing while it is quick; one that lasts a second (a busy
// machine) says what the demo does meanwhile. The stand-in for cmake holds the check until the
// test lets it go.
TEST(DemoBuildLock, ACheckThatLastsSaysWhatTheDemoDoes) {
    DemoTree tree("check-lasts");
    tree.Gate("cmake");
    Program demo = tree.Run();
    EXPECT_EQ(demo.ReadLine(), std::string("scripts/demo: checking that kestro-frame, kestro-sim and dtmreg are "
                                           "built and up to date (release preset)"))
        << demo.NoLineReason();
    tree.Answer("cmake", "go");
    const Program::Outcome o = demo.RunToEnd();
    EXPECT_EQ(o.status, 0) << o.out << o.err;
    EXPECT_EQ(o.out, "kestro-frame stand-in: --controller 127.0.0.1:1\n") << o.err;
}

}  // namespace
}  // namespace xt::test
