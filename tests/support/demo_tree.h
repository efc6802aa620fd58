// A copy of scripts/demo in a tree of its own, removed with it: its dependencies are there, its
// programs are built (stand-ins, or the programs the tests were built with), and `cmake` builds
// nothing (where a test changed the sources, it says what it builds). The build fails unless
// the demo holds the build lock, which the stand-in finds on the descriptor it inherits from the
// demo. The demo's temporary files go to a folder of the tree. A test may hold a tool at a gate:
// the package check, the stand-in for `cmake` (as it starts; "cmake-build": once it said what it
// builds), a wait of `flock -w` for the build lock, the second the notice of a check waits
// ("sleep") and the making of a temporary file ("mktemp", not of a folder); held, the tool tells
// the test its process number and takes one answer from the test before it goes on.
#pragma once

#include <fcntl.h>
#include <poll.h>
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
        std::filesystem::create_directories(root_ / "tmp");
        std::filesystem::copy_file(XT_DEMO_SCRIPT, root_ / "scripts/demo");
        Executable("scripts/ensure-deps", AtGate("ensure-deps") + "exit 0");
        Executable("build/release/tools/framehost/kestro-frame", "echo \"kestro-frame stand-in: $*\"");
        Executable("build/release/tools/controller_sim/kestro-sim", "exit 0");
        Executable("build/release/tools/dtmreg/dtmreg", "exit 0");
        // The build (not the configuration before it) waits at its gate. It checks the source
        // folders first, as a build of folders CMake globs does; where the sources changed or the
        // programs were never built it then says what it builds, waits at the gate "cmake-build"
        // (a build under way) and puts the frame host in its place; else it has no work to do.
        // Appended, not joined with +: g++ 12 warns of an overlap in an inlined "'" + text.
        const auto quoted = [](const std::string& path) {
            std::string text(1, '\'');
            text.append(path).push_back('\'');
            return text;
        };
        const std::string changed = quoted((root_ / "sources-changed").string());
        const std::string frame = quoted(FrameHost().string());
        const std::string unbuilt = quoted(FrameHost().string() + ".unbuilt");
        Executable("stand-ins/cmake", "if [ \"$1\" = --build ]; then\n" + AtGate("cmake") +
                                          "fi\n"
                                          "flock -n 9 || { echo \"cmake stand-in: the build runs without the build "
                                          "lock\" >&2; exit 1; }\n"
                                          "[ \"$1\" = --build ] || exit 0\n"
                                          "echo \"[0/2] Re-checking globbed directories...\"\n"
                                          "if [ -e " +
                                          changed + " ] || [ -e " + unbuilt +
                                          " ]; then\n"
                                          "  echo \"[1/1] Building CXX object tools/framehost/src/main.cpp.o\"\n" +
                                          AtGate("cmake-build") + "  rm -f " + changed + "\n  [ ! -e " + unbuilt +
                                          " ] || mv " + unbuilt + " " + frame +
                                          "\n"
                                          "else\n"
                                          "  echo \"ninja: no work to do.\"\n"
                                          "fi");
        // A bounded wait for the build lock (on descriptor 9) ends as the test answers: "timeout",
        // or "go" for the real wait.
        Executable("stand-ins/flock", "if [ \"$1\" = -w ] && [ \"$3\" = 9 ] && [ -p '" + GatePath("flock") +
                                          "' ]; then\n" + AtGate("flock") +
                                          "  [ \"$answer\" = go ] || exit 1\nfi\n"
                                          "exec /usr/bin/flock \"$@\"");
        // The notice's second passes as the test answers, whenever that is.
        Executable("stand-ins/sleep", "if [ \"$1\" = 1 ] && [ -p '" + GatePath("sleep") + "' ]; then\n" +
                                          AtGate("sleep") + "  exit 0\nfi\nexec /usr/bin/sleep \"$@\"");
        // A temporary file is made once the test answers; the demo's look at the temporary folder,
        // which makes a folder, is never held.
        Executable("stand-ins/mktemp",
                   "if [ \"$1\" != -d ]; then\n" + AtGate("mktemp") + "fi\nexec /usr/bin/mktemp \"$@\"");
    }
    ~DemoTree() {
        for (const auto& [tool, fd] : gates_) ::close(fd);
        for (const auto& [tool, fd] : arrivals_) ::close(fd);
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    DemoTree(const DemoTree&) = delete;
    DemoTree& operator=(const DemoTree&) = delete;

    std::filesystem::path lockFile() const { return root_ / "build/release/.build-lock"; }

    // The temporary files the demo left.
    std::vector<std::string> TemporaryFiles() const {
        std::vector<std::string> files;
        for (const auto& entry : std::filesystem::directory_iterator(root_ / "tmp")) files.push_back(entry.path());
        return files;
    }

    // The programs were never built: the demo's first build runs.
    void Unbuild() { std::filesystem::rename(FrameHost(), FrameHost().string() + ".unbuilt"); }
    // The programs' sources changed since they were built: the demo's check finds work to do.
    void ChangeSources() { std::ofstream(root_ / "sources-changed") << "\n"; }

    // The frame host and the simulator the tests were built with in place of the stand-ins, with
    // the demo's configuration.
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

    // From now on the tool ("ensure-deps", "cmake", "cmake-build", "flock", "sleep", "mktemp")
    // waits at its gate for an answer of the test's.
    void Gate(const std::string& tool) {
        // Read and written here, neither pipe blocks its opening: a tool that opens the gate to
        // read finds a writer, and one that says it arrived finds a reader.
        for (auto [fifo, fds] :
             {std::pair{GatePath(tool), &gates_}, std::pair{GatePath(tool) + ".arrived", &arrivals_}}) {
            if (::mkfifo(fifo.c_str(), 0600) != 0) return;
            (*fds)[tool] = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
        }
    }
    // The process of the tool that came to its gate next; none when none came within the bound.
    std::optional<pid_t> Arrival(const std::string& tool) {
        const auto gate = arrivals_.find(tool);
        if (gate == arrivals_.end()) return std::nullopt;
        std::string line;
        for (char c = 0; c != '\n';) {
            pollfd p{gate->second, POLLIN, 0};
            if (::poll(&p, 1, kProgramBoundMs) != 1 || ::read(gate->second, &c, 1) != 1) return std::nullopt;
            if (c != '\n') line += c;
        }
        return static_cast<pid_t>(std::stoi(line));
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
        return RunWithTemporaryFolder({"TMPDIR=" + (root_ / "tmp").string()}, std::move(args), group);
    }
    // The demo with the temporary folder named by `temporary` ("TMP=/x" ...): of TMPDIR, TMP, TEMP
    // and TEMPDIR it sets those alone.
    Program RunWithTemporaryFolder(const std::vector<std::string>& temporary,
                                   std::vector<std::string> args = {"--controller", "127.0.0.1:1"},
                                   Program::Group group = Program::Group::Test) const {
        const char* path = std::getenv("PATH");
        std::vector<std::string> command{
            "-u",  "TMPDIR",  "-u",
            "TMP", "-u",      "TEMP",
            "-u",  "TEMPDIR", "PATH=" + (root_ / "stand-ins").string() + ":" + (path ? path : "")};
        command.insert(command.end(), temporary.begin(), temporary.end());
        command.push_back((root_ / "scripts/demo").string());
        command.insert(command.end(), args.begin(), args.end());
        return Program("/usr/bin/env", std::move(command), group);
    }
    // A folder of the tree's, for a test's own files.
    std::filesystem::path Folder() const { return root_; }

private:
    std::filesystem::path FrameHost() const { return root_ / "build/release/tools/framehost/kestro-frame"; }
    std::string GatePath(const std::string& tool) const { return (root_ / "gates" / tool).string(); }
    // The lines of a stand-in that hold it at its gate, once the test made one: it tells the test
    // its process number and reads the test's answer.
    std::string AtGate(const std::string& tool) const {
        const std::string gate = GatePath(tool);
        return "if [ -p '" + gate + "' ]; then\n  echo $$ > '" + gate + ".arrived'\n  read -r answer < '" + gate +
               "'\nfi\n";
    }

    void Executable(const std::string& relative, const std::string& body) {
        const std::filesystem::path file = root_ / relative;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file) << "#!/bin/sh\n" << body << "\n";
        std::filesystem::permissions(file, std::filesystem::perms::owner_all);
    }

    std::filesystem::path root_;
    std::map<std::string, int> gates_;
    std::map<std::string, int> arrivals_;
};

// The demo's standard output line by line, without the notice of a check that lasted: whether
// that comes depends on the machine's speed, where it comes does not. It comes only while its
// check lasts: before any other line, or after one that says the demo waits for another build of
// the tree (the check begins again once the wait is over). Anywhere else it is read as any other
// line, and the test that expected another one fails.
class DemoOutput {
public:
    explicit DemoOutput(Program& demo) : demo_(demo) {}

    // The next line; none as Program::ReadLine gives none.
    std::optional<std::string> ReadLine() {
        for (;;) {
            std::optional<std::string> line = demo_.ReadLine();
            if (!line) return line;
            if (line->starts_with("scripts/demo: checking that ")) {
                if (checkMayLast_) continue;
            } else {
                checkMayLast_ = line->starts_with("scripts/demo: another build of this tree runs") ||
                                line->starts_with("scripts/demo: still waiting for the other build");
            }
            return line;
        }
    }

private:
    Program& demo_;
    bool checkMayLast_ = true;
};

}  // namespace xt::test
