// A copy of scripts/demo in a tree of its own, removed with it: its dependencies are there, its
// programs are built (stand-ins, or the programs of this build), and `cmake` builds nothing. The
// build fails unless the demo holds the build lock, which the stand-in finds on the descriptor it
// inherits from the demo. A test may hold a tool at a gate: the stand-in for `cmake`, and a wait
// of `flock -w`, then take one answer each from the test before they go on.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "program_runner.h"

namespace xt::test {

class DemoTree {
public:
    explicit DemoTree(const std::string& name)
        : root_(std::filesystem::temp_directory_path() / ("demo-tree-" + name + "-" + std::to_string(::getpid()))) {
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(root_ / "scripts");
        std::filesystem::create_directories(root_ / "gates");
        std::filesystem::copy_file(XT_DEMO_SCRIPT, root_ / "scripts/demo");
        Executable("scripts/ensure-deps", "exit 0");
        Executable("build/release/tools/framehost/kestro-frame", "echo \"kestro-frame stand-in: $*\"");
        Executable("build/release/tools/controller_sim/kestro-sim", "exit 0");
        Executable("build/release/tools/dtmreg/dtmreg", "exit 0");
        const std::string gates = (root_ / "gates").string();
        // The build (not the configuration before it) waits at its gate.
        Executable("stand-ins/cmake", "[ \"$1\" != --build ] || [ ! -p " + gates + "/cmake ] || read -r answer < " +
                                          gates +
                                          "/cmake\n"
                                          "flock -n 9 || { echo \"cmake stand-in: the build runs without the build "
                                          "lock\" >&2; exit 1; }");
        // A bounded wait for the lock ends as the test answers: "timeout", or "go" for the real wait.
        Executable("stand-ins/flock", "if [ \"$1\" = -w ] && [ -p " + gates + "/flock ]; then\n  read -r answer < " +
                                          gates +
                                          "/flock\n  [ \"$answer\" = go ] || exit 1\nfi\nexec /usr/bin/flock \"$@\"");
    }
    ~DemoTree() {
        for (const auto& [tool, fd] : gates_) ::close(fd);
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    DemoTree(const DemoTree&) = delete;
    DemoTree& operator=(const DemoTree&) = delete;

    std::filesystem::path lockFile() const { return root_ / "build/release/.build-lock"; }

    // The frame host and the simulator of this build in place of the stand-ins, with the demo's
    // configuration.
    void UseBuiltPrograms() {
        for (const auto& [program, built] : {std::pair{"framehost/kestro-frame", XT_KESTRO_FRAME_PROGRAM},
                                             std::pair{"controller_sim/kestro-sim", XT_KESTRO_SIM_PROGRAM}}) {
            const std::filesystem::path path = root_ / "build/release/tools" / program;
            std::filesystem::remove(path);
            std::filesystem::create_symlink(built, path);
        }
        std::filesystem::create_directories(root_ / "tools/controller_sim");
        std::filesystem::copy_file(XT_DEMO_CONFIG, root_ / "tools/controller_sim/demo.conf");
    }

    // From now on the tool ("cmake", "flock") waits at its gate for an answer of the test's.
    void Gate(const std::string& tool) {
        const std::filesystem::path fifo = root_ / "gates" / tool;
        if (::mkfifo(fifo.c_str(), 0600) != 0) return;
        // Read and written here, the gate never blocks its opening, and a tool that opens it to
        // read finds a writer.
        gates_[tool] = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    }
    // One answer for the tool waiting at its gate (or the next one that comes to it).
    void Answer(const std::string& tool, const std::string& answer) {
        const std::string line = answer + "\n";
        if (const auto gate = gates_.find(tool); gate != gates_.end()) {
            [[maybe_unused]] const auto written = ::write(gate->second, line.data(), line.size());
        }
    }

    // The demo with the stand-ins first on its PATH.
    Program Run(std::vector<std::string> args = {"--controller", "127.0.0.1:1"},
                Program::Group group = Program::Group::Test) const {
        const char* path = std::getenv("PATH");
        args.insert(args.begin(), {"PATH=" + (root_ / "stand-ins").string() + ":" + (path ? path : ""),
                                   (root_ / "scripts/demo").string()});
        return Program("/usr/bin/env", std::move(args), group);
    }

private:
    void Executable(const std::string& relative, const std::string& body) {
        const std::filesystem::path file = root_ / relative;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file) << "#!/bin/sh\n" << body << "\n";
        std::filesystem::permissions(file, std::filesystem::perms::owner_all);
    }

    std::filesystem::path root_;
    std::map<std::string, int> gates_;
};

// The next line of the demo's output that is no notice of a check that lasted (whether those come
// depends on the machine's speed); none as ReadLine gives none.
inline std::optional<std::string> ReadDemoLine(Program& demo) {
    for (;;) {
        std::optional<std::string> line = demo.ReadLine();
        if (!line || !line->starts_with("scripts/demo: checking that ")) return line;
    }
}

}  // namespace xt::test
