// scripts/demo builds under a lock on its build folder: a demo started while another builds the
// same tree says it waits, waits, and goes on once the lock is let go. It runs in a copy of the
// script's tree whose programs are stand-ins, with a stand-in for cmake first on its PATH, so that
// nothing is built.
#include "program_runner.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace xt::test {
namespace {

namespace fs = std::filesystem;

// A copy of scripts/demo in a tree of its own, removed with it: its dependencies are there, its
// programs are built (kestro-frame says what it was asked), and `cmake` builds nothing. The build
// fails unless the demo holds the build lock, which the stand-in finds on the descriptor it
// inherits from the demo.
class DemoTree {
public:
    explicit DemoTree(const std::string& name)
        : root_(fs::temp_directory_path() / ("demo-build-lock-" + name + "-" + std::to_string(::getpid()))) {
        fs::remove_all(root_);
        fs::create_directories(root_ / "scripts");
        fs::copy_file(XT_DEMO_SCRIPT, root_ / "scripts/demo");
        Executable("scripts/ensure-deps", "exit 0");
        Executable("build/release/tools/framehost/kestro-frame", "echo \"kestro-frame stand-in: $*\"");
        Executable("build/release/tools/controller_sim/kestro-sim", "exit 0");
        Executable("build/release/tools/dtmreg/dtmreg", "exit 0");
        Executable("stand-ins/cmake",
                   "flock -n 9 || { echo \"cmake stand-in: the build runs without the build lock\" >&2; exit 1; }");
    }
    ~DemoTree() {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    DemoTree(const DemoTree&) = delete;
    DemoTree& operator=(const DemoTree&) = delete;

    fs::path lockFile() const { return root_ / "build/release/.build-lock"; }
    // The demo against a controller it does not start, with the stand-ins first on its PATH.
    Program Run() const {
        const char* path = std::getenv("PATH");
        return Program("/usr/bin/env", {"PATH=" + (root_ / "stand-ins").string() + ":" + (path ? path : ""),
                                        (root_ / "scripts/demo").string(), "--controller", "127.0.0.1:1"});
    }

private:
    void Executable(const std::string& relative, const std::string& body) {
        const fs::path file = root_ / relative;
        fs::create_directories(file.parent_path());
        std::ofstream(file) << "#!/bin/sh\n" << body << "\n";
        fs::permissions(file, fs::perms::owner_all);
    }

    fs::path root_;
};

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
        if (anotherBuilds) {
            EXPECT_EQ(demo.ReadLine(), std::string("scripts/demo: another build of this tree runs; waiting for it"))
                << demo.NoLineReason();
            EXPECT_TRUE(ComesToWaitForTheLock(tree.lockFile(), demo)) << "the demo went on while the lock was held";
            ::close(held);
        }
        const Program::Outcome o = demo.RunToEnd();
        EXPECT_EQ(o.status, 0) << what << "\n" << o.out << o.err;
        EXPECT_EQ(o.out, "kestro-frame stand-in: --controller 127.0.0.1:1\n") << what << "\n" << o.err;
    }
}

}  // namespace
}  // namespace xt::test
