// kestro-frame stopped by Ctrl-C (SIGINT), SIGTERM or SIGHUP (its terminal closed) while it waits
// for a controller that never answers the step's request: the wait ends at once, the run releases
// what it placed, removes its registry folder and ends with 128 and the signal's number. A second
// signal ends it at once, and the folder goes all the same. A closed output stops a run the same
// way (141); a signal ignored when the run began stays ignored; and scripts/demo stopped so leaves
// nothing behind: its frame host releases what it placed while its simulator still answers, and
// the simulator goes after it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "controller_sim/config_parser.h"
#include "controller_sim/controller_sim.h"
#include "demo_tree.h"
#include "process_watch.h"
#include "program_runner.h"
#include "received_commands.h"

namespace xt::test {
namespace {

// The step a run is stopped in: the controller answers the nth message of the step's gateway
// command and no later one (it stops answering them before that answer leaves), so that the step's
// request, the next of that command, is left unanswered whatever the timing, and from then on it
// leaves the Session Close unanswered too, as a controller fallen silent does; the stop comes once
// that request is out, so that the communication DTM waits for it whatever the host does at the
// stop. The time-out is the longest there is, so that only the stop ends the host's wait within
// the test's bound.
struct StopMoment {
    const char* name;
    std::uint8_t command;  // the step's gateway command
    int nth;               // how many of them are answered
    std::vector<std::string> released;  // the DTMs placed by then, in the order they are released
};

const StopMoment kStopMoments[] = {
    // The session opens with the card list; the module scan reads it again.
    {"the module scan", 128, 1, {"KESTRO-7300"}},
    // The first field device command is the first scan's, which asks a second.
    {"a channel scan", 77, 1, {"MODULE-U2-S11", "MODULE-U0-S3", "KESTRO-7300"}},
};

struct Stopped {
    std::string out, err;
    int status = -1;
    std::string folder;  // the run's registry folder
};

// What the test does once the run says it stopped.
enum class Then {
    DropTheController,
    // The release waits for the silent controller: once it says so.
    DropOnceTheReleaseSaysWhatItWaits,
    SignalAgain,
};

// The start of the line the release says once it has waited a second for the DTMs' requests.
const std::string kReleaseWaits = "  waiting for the release: ";

// A run a second signal ends at once leaves its threads as they are, joined or not: that is what
// ending at once means. Where the test runs under the thread sanitizer, the runs it starts meanwhile
// are told so (the sanitizer would otherwise count the threads that ended unjoined as leaked and
// change the exit status).
class ThreadsLeftAsTheyAre {
public:
    explicit ThreadsLeftAsTheyAre(bool apply) {
        if (!apply) return;
        const char* options = std::getenv(kVariable);
        before_ = options ? std::optional<std::string>(options) : std::nullopt;
        const std::string added =
            before_ && !before_->empty() ? *before_ + ":report_thread_leaks=0" : std::string("report_thread_leaks=0");
        ::setenv(kVariable, added.c_str(), 1);
        applied_ = true;
    }
    ~ThreadsLeftAsTheyAre() {
        if (!applied_) return;
        if (before_) ::setenv(kVariable, before_->c_str(), 1);
        else ::unsetenv(kVariable);
    }
    ThreadsLeftAsTheyAre(const ThreadsLeftAsTheyAre&) = delete;
    ThreadsLeftAsTheyAre& operator=(const ThreadsLeftAsTheyAre&) = delete;

private:
    static constexpr const char* kVariable = "TSAN_OPTIONS";
    std::optional<std::string> before_;
    bool applied_ = false;
};

// Runs the frame against the demo's controller, which falls silent at the moment, and sends the
// signal then; once the run says it stopped, the signal again, or else the controller goes.
Stopped StopAt(const StopMoment& m, int signal, Then then) {
    std::mutex lock;  // what the controller's observer sees, which outlives the controller's threads
    std::condition_variable silenced;
    bool silent = false;
    int seen = 0;
    sim::ControllerSim controller(sim::LoadConfigFile(XT_DEMO_CONFIG));
    controller.SetObserver([&](const sim::ReceivedMessage& received) {
        std::lock_guard hold(lock);
        if (silent || GatewayCommand(received) != m.command || ++seen < m.nth) return;
        if (seen == m.nth) {
            sim::Misbehaviour unanswered;
            unanswered.match.command = m.command;
            unanswered.noAnswer = true;
            controller.AddMisbehaviour(unanswered);
            sim::Misbehaviour close;
            close.match.messageId = kSessionClose;
            close.noAnswer = true;
            controller.AddMisbehaviour(close);
            return;
        }
        silent = true;
        silenced.notify_all();
    });
    controller.Start();
    const ThreadsLeftAsTheyAre leftAsTheyAre(then == Then::SignalAgain);
    Program frame(XT_KESTRO_FRAME_PROGRAM, {"--controller", "127.0.0.1:" + std::to_string(controller.Port()),
                                            "--scan-to", "3", "--timeout", "170000"});
    Stopped s;
    // The lines up to one that starts so; false, with a note of why after what was read, when the
    // output ended first or none came within the bound.
    const auto readUntil = [&](const std::string& start) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kProgramBoundMs);
        while (std::chrono::steady_clock::now() < deadline) {
            const std::optional<std::string> line = frame.ReadLine();
            if (!line) break;
            s.out += *line + "\n";
            if (line->starts_with(start)) return true;
        }
        s.out += "(no line starting \"" + start + "\": " + frame.NoLineReason() + ")\n";
        // A run that ended tells why on its error output; its status stays unknown, as the run
        // failed the test whatever it was.
        if (frame.OutputEnded()) s.err = frame.RunToEnd().err;
        return false;
    };
    if (!readUntil("Registry file of its own: ")) return s;
    const std::string file = s.out.substr(s.out.rfind(": ") + 2, s.out.size() - s.out.rfind(": ") - 3);
    s.folder = std::filesystem::path(file).parent_path().string();
    {
        std::unique_lock hold(lock);
        if (!silenced.wait_for(hold, std::chrono::milliseconds(kProgramBoundMs), [&] { return silent; })) return s;
    }
    frame.Signal(signal);
    if (!readUntil("Run stopped as asked")) return s;
    if (then == Then::DropOnceTheReleaseSaysWhatItWaits && !readUntil(kReleaseWaits)) return s;
    if (then == Then::SignalAgain) {
        // The release waits for the answer to the communication DTM's close of its session, which
        // the silent controller leaves unanswered.
        frame.Signal(signal);
    } else {
        // The DTMs' own requests wait for the silent controller with the longest time-out: gone,
        // it ends them, and the release asks nothing of it.
        controller.SetRefuseConnections(true);
        controller.DropConnections();
    }
    const Program::Outcome o = frame.RunToEnd();
    s.out += o.out;
    s.err = o.err;
    s.status = o.status;
    return s;
}

TEST(StopSignal, EndsTheWaitReleasesWhatIsPlacedAndRemovesTheRegistryFolder) {
    for (const StopMoment& m : kStopMoments) {
        for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
            const Stopped s = StopAt(m, signal, Then::DropTheController);
            const std::string what = std::string(m.name) + ", signal " + std::to_string(signal) + "\n" + s.out + s.err;
            EXPECT_EQ(128 + signal, s.status) << what;
            EXPECT_TRUE(Has(s.out, "Stop asked (")) << what;
            std::string expected;
            for (const std::string& tag : m.released) expected += "Released " + tag + "\n";
            std::string released;
            for (std::size_t at = s.out.find("\nReleased "); at != std::string::npos; at = s.out.find("\nReleased ", at + 1))
                released += s.out.substr(at + 1, s.out.find('\n', at + 1) - at);
            EXPECT_EQ(expected, released) << what;
            EXPECT_FALSE(Has(s.out, "unreleased")) << what;
            // Each line is true when it is said: the release is announced before it and told after it.
            const auto releasing = s.out.find("\nRun stopped as asked: releasing what it placed\n");
            const auto ended = s.out.find("\nRun stopped as asked: what it placed is released\n");
            EXPECT_LT(releasing, s.out.find("\nReleased ")) << what;
            EXPECT_TRUE(ended != std::string::npos && ended > s.out.rfind("\nReleased ")) << what;
            ASSERT_FALSE(s.folder.empty()) << what;
            EXPECT_FALSE(std::filesystem::exists(s.folder)) << what;
        }
    }
}

TEST(StopSignal, ASecondSignalEndsTheRunAtOnceAndStillRemovesTheFolder) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        // At a channel scan: the scan's cancel ends the command it had out, and the release waits
        // for the answer to the close of the session, which the silent controller leaves
        // unanswered: the second signal comes while the release runs.
        const Stopped s = StopAt(kStopMoments[1], signal, Then::SignalAgain);
        const std::string what = "signal " + std::to_string(signal) + "\n" + s.out + s.err;
        EXPECT_EQ(128 + signal, s.status) << what;
        EXPECT_TRUE(Has(s.err, "again: ended at once, without waiting for the release to end")) << what;
        EXPECT_FALSE(Has(s.out, "Released KESTRO-7300")) << what;
        ASSERT_FALSE(s.folder.empty()) << what;
        EXPECT_FALSE(std::filesystem::exists(s.folder)) << what;
    }
}

// A release that waits for the silent controller says so once it has waited a second, with the
// bounds of the wait. What it waits for is the answer to the communication DTM's Session Close,
// which the silent controller leaves unanswered: the scan's cancel ended the card read of the
// module scan, and the close is awaited no longer than a controller's own answer takes.
TEST(StopSignal, AReleaseThatWaitsSaysWhatItWaitsFor) {
    const Stopped s = StopAt(kStopMoments[0], SIGINT, Then::DropOnceTheReleaseSaysWhatItWaits);
    EXPECT_EQ(130, s.status) << s.out << s.err;
    const auto releasing = s.out.find("\nRun stopped as asked: releasing what it placed\n");
    // Wrapped as a person reads it.
    const auto waits = s.out.find(
        "\n" + kReleaseWaits +
        "requests still running end first, each answer awaited up to 170.0 s (a\n"
        "    module DTM's command 30.1 s at most), then the communication DTM closes its session, its answer\n"
        "    awaited up to 2.0 s\n");
    EXPECT_LT(releasing, waits) << s.out;
    EXPECT_NE(waits, std::string::npos) << s.out;
    EXPECT_LT(waits, s.out.find("\nReleased KESTRO-7300\n")) << s.out;
}

// A test that lets go of the frame before it ended stops it as a person does: its registry folder
// goes with it.
TEST(StopSignal, AFrameATestLetsGoOfLeavesNoRegistryFolder) {
    sim::ControllerSim controller(sim::LoadConfigFile(XT_DEMO_CONFIG));
    controller.Start();
    std::string folder;
    {
        Program frame(XT_KESTRO_FRAME_PROGRAM, {"--controller", "127.0.0.1:" + std::to_string(controller.Port())});
        const std::optional<std::string> line = frame.ReadLine();
        ASSERT_TRUE(line) << frame.NoLineReason();
        const std::string head = "Registry file of its own: ";
        ASSERT_TRUE(line->starts_with(head)) << *line;
        folder = std::filesystem::path(line->substr(head.size())).parent_path().string();
        ASSERT_TRUE(std::filesystem::exists(folder)) << folder;
    }
    EXPECT_FALSE(std::filesystem::exists(folder)) << folder;
}

// A controller that holds its answer to the card list read of the session start until the test
// lets it go: a run cannot pass its first step meanwhile, whatever the time, and goes on at once
// after; its session is open by then. While it holds the answer it reads nothing more.
class HeldController {
public:
    HeldController() : controller_(sim::LoadConfigFile(XT_DEMO_CONFIG)) {
        controller_.SetObserver([this](const sim::ReceivedMessage& m) {
            if (GatewayCommand(m) != 128) return;
            std::unique_lock hold(lock_);
            held_ = true;
            changed_.notify_all();
            changed_.wait_for(hold, std::chrono::milliseconds(kProgramBoundMs), [this] { return let_; });
        });
        controller_.Start();
    }
    ~HeldController() { Let(); }
    HeldController(const HeldController&) = delete;
    HeldController& operator=(const HeldController&) = delete;

    std::uint16_t Port() const { return controller_.Port(); }
    bool WaitHeld() {
        std::unique_lock hold(lock_);
        return changed_.wait_for(hold, std::chrono::milliseconds(kProgramBoundMs), [this] { return held_; });
    }
    void Let() {
        {
            std::lock_guard hold(lock_);
            let_ = true;
        }
        changed_.notify_all();
    }
    // Whether a session was closed by its client, as a communication DTM's release closes it. The
    // close may still be on its way when the run has ended: the controller reads it after the
    // answer it held, whatever the client did meanwhile.
    bool SessionClosed() const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kProgramBoundMs);
        for (;;) {
            const std::vector<sim::ReceivedMessage> received = controller_.Received();
            if (std::any_of(received.begin(), received.end(),
                            [](const sim::ReceivedMessage& m) { return m.messageId == 1; }))
                return true;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !controller_.WaitForReceived(received.size() + 1, left)) return false;
        }
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool held_ = false;
    bool let_ = false;
    sim::ControllerSim controller_;  // last: its threads end before what its observer uses goes
};

// The registry folder a run named in its line "Registry file of its own: FILE".
std::string RegistryFolder(const std::string& line) {
    const std::string head = "Registry file of its own: ";
    return line.starts_with(head) ? std::filesystem::path(line.substr(head.size())).parent_path().string() : "";
}

// The reader of `| head` went away: the run stops as a signal stops it, says so where it still
// can be read, with the signals that end it at once (not one the run ignores, as under nohup),
// releases what it placed (the communication DTM closes its session) and removes its registry
// folder.
TEST(StopSignal, AClosedOutputStopsTheRunAsASignalDoes) {
    struct Case {
        const char* name;
        bool standardOutput;
        std::vector<std::string> wrapper;  // the program that starts the frame host, with its arguments
        const char* atOnce;                // what ends the run at once
    };
    const Case cases[] = {
        {"standard output closed", true, {}, "SIGINT, SIGTERM or SIGHUP"},
        {"standard error closed", false, {}, "SIGINT, SIGTERM or SIGHUP"},
        {"standard output closed under nohup", true, {"/usr/bin/nohup"}, "SIGINT or SIGTERM"},
    };
    for (const Case& c : cases) {
        const std::string what = c.standardOutput ? "standard output closed" : "standard error closed";
        HeldController controller;
        std::vector<std::string> args(c.wrapper.begin() + (c.wrapper.empty() ? 0 : 1), c.wrapper.end());
        if (!c.wrapper.empty()) args.push_back(XT_KESTRO_FRAME_PROGRAM);
        args.insert(args.end(),
                    {"--controller", "127.0.0.1:" + std::to_string(controller.Port()), "--timeout", "170000"});
        Program frame(c.wrapper.empty() ? std::string(XT_KESTRO_FRAME_PROGRAM) : c.wrapper.front(), args);
        const std::optional<std::string> first = frame.ReadLine();
        const std::string folder = RegistryFolder(first.value_or(""));
        ASSERT_FALSE(folder.empty()) << c.name << ": " << first.value_or(frame.NoLineReason());
        ASSERT_TRUE(controller.WaitHeld()) << c.name;
        const std::string stop = "Stop asked (" + what + "; " + c.atOnce + " ends the run at once)";
        // The run was held at its first step until now, and the rest of it takes seconds: it is
        // still running as its output closes. The controller answers again before, so that it
        // reads the close of the session the release sends (whose answer is awaited briefly)
        // whenever the run notices the closed output.
        controller.Let();
        if (c.standardOutput) frame.CloseOutput();
        else frame.CloseErrorOutput();
        std::string said;
        if (c.standardOutput) {
            said = frame.ReadErrorLine().value_or("(none)");
            EXPECT_EQ("kestro-frame: " + stop, said) << c.name;
        } else {
            for (std::optional<std::string> line; said != stop && (line = frame.ReadLine());) said = *line;
            EXPECT_EQ(stop, said) << c.name;
        }
        const Program::Outcome o = frame.RunToEnd();
        EXPECT_EQ(141, o.status) << c.name << "\n" << o.out << o.err;
        EXPECT_TRUE(controller.SessionClosed()) << c.name << "\n" << o.out;
        if (!c.standardOutput) {
            EXPECT_TRUE(Has(o.out, "Released KESTRO-7300\nRun stopped as asked: what it placed is released\n"))
                << o.out;
        }
        EXPECT_FALSE(std::filesystem::exists(folder)) << c.name;
    }
}

// A stop signal ignored when the run began stays ignored, as a program that takes a signal only
// where it is not ignored leaves it: a run started under nohup goes on when its terminal closes,
// and one a shell started in the background (with SIGINT ignored) or with SIGTERM ignored goes on
// through that signal. It comes while the controller holds the run at its first step, and the run
// goes on to its end once the controller answers.
TEST(StopSignal, ASignalIgnoredWhenTheRunBeganStaysIgnored) {
    struct Case {
        const char* name;
        std::vector<std::string> wrapper;  // the program that starts the frame host, with its arguments
        int signal;
    };
    const Case cases[] = {
        {"nohup, its terminal closed", {"/usr/bin/nohup"}, SIGHUP},
        {"a background job, Ctrl-C", {"/usr/bin/env", "--ignore-signal=INT"}, SIGINT},
        {"SIGTERM ignored", {"/usr/bin/env", "--ignore-signal=TERM"}, SIGTERM},
    };
    for (const Case& c : cases) {
        HeldController controller;
        std::vector<std::string> args(c.wrapper.begin() + 1, c.wrapper.end());
        args.insert(args.end(), {XT_KESTRO_FRAME_PROGRAM, "--controller",
                                 "127.0.0.1:" + std::to_string(controller.Port()), "--scan-to", "0"});
        Program frame(c.wrapper.front(), args);
        const std::optional<std::string> first = frame.ReadLine();
        const std::string folder = RegistryFolder(first.value_or(""));
        ASSERT_FALSE(folder.empty()) << c.name << ": " << first.value_or(frame.NoLineReason());
        ASSERT_TRUE(controller.WaitHeld()) << c.name;
        frame.Signal(c.signal);
        controller.Let();
        const Program::Outcome o = frame.RunToEnd();
        EXPECT_EQ(0, o.status) << c.name << "\n" << o.out << o.err;
        EXPECT_FALSE(Has(o.out + o.err, "Stop asked")) << c.name << "\n" << o.out << o.err;
        EXPECT_TRUE(Has(o.out, "\nReleased KESTRO-7300\n")) << c.name << "\n" << o.out;
        EXPECT_FALSE(std::filesystem::exists(folder)) << c.name;
    }
}

// scripts/demo ended from outside: by SIGTERM to its process alone (as a service manager or a
// second terminal sends it), by a signal to its process group (Ctrl-C in its terminal, `kill %1`,
// timeout(1), the hangup of its closed terminal), or by its reader gone. The frame host takes each
// once, and the simulator answers until the frame host has released what it placed: the simulator
// is held still once it listens, so that the run cannot end before it is stopped, and let go once
// the stop is said.
TEST(StopSignal, ADemoEndedFromOutsideReleasesAndLeavesNothingRunning) {
    struct Case {
        const char* name;
        int signal;  // 0: the output closed
        bool toGroup;
        int status;
    };
    for (const Case& c :
         {Case{"SIGTERM to the demo's process", SIGTERM, false, 143},
          Case{"SIGTERM to the demo's process group", SIGTERM, true, 143}, Case{"Ctrl-C", SIGINT, true, 130},
          Case{"its terminal closed", SIGHUP, true, 129}, Case{"closed output", 0, false, 141}}) {
        DemoTree tree(std::to_string(c.signal) + (c.toGroup ? "-group" : ""));
        tree.UseBuiltPrograms();
        // What the demo started is ended at the end of the case, green or red, once the demo was
        // stopped: a simulator the demo leaves running goes all the same.
        StartedProcesses started;
        Program demo = tree.Run({"--timeout", "170000", "--scan-to", "0"}, Program::Group::Own);
        std::optional<std::string> line;
        DemoOutput output(demo);
        while ((line = output.ReadLine()) && !line->starts_with("Controller simulator listening on ")) {
        }
        ASSERT_TRUE(line) << c.name << ": " << demo.NoLineReason();
        std::vector<pid_t> children = ChildrenOf(demo.pid());
        const auto sim =
            std::find_if(children.begin(), children.end(), [](pid_t p) { return CommandName(p) == "kestro-sim"; });
        started.AddBelow(demo.pid());
        ASSERT_NE(sim, children.end()) << c.name;
        HeldProcess held(*sim);
        while ((line = demo.ReadLine()) && RegistryFolder(*line).empty()) {
        }
        ASSERT_TRUE(line) << c.name << ": " << demo.NoLineReason();
        const std::string folder = RegistryFolder(*line);
        // The frame host has taken the demo's process: what the demo started is below it.
        EXPECT_GE(ChildrenOf(demo.pid()).size(), 1u) << c.name;
        started.AddBelow(demo.pid());
        if (!c.signal) {
            demo.CloseOutput();
            EXPECT_EQ(
                "kestro-frame: Stop asked (standard output closed; SIGINT, SIGTERM or SIGHUP ends the run at once)",
                demo.ReadErrorLine().value_or("(none)"));
        } else {
            c.toGroup ? demo.SignalGroup(c.signal) : demo.Signal(c.signal);
            while ((line = demo.ReadLine()) && !line->starts_with("Stop asked (")) {
            }
            const std::string name = c.signal == SIGINT ? "SIGINT" : c.signal == SIGTERM ? "SIGTERM" : "SIGHUP";
            EXPECT_EQ("Stop asked (" + name + "; " + name + " again ends the run at once)",
                      line.value_or(demo.NoLineReason()))
                << c.name;
        }
        held.Resume();
        const Program::Outcome o = demo.RunToEnd();
        EXPECT_EQ(c.status, o.status) << c.name << "\n" << o.out << o.err;
        if (c.signal) {
            // Released while the simulator answered: the communication DTM told no error.
            EXPECT_TRUE(Has(o.out, "Released KESTRO-7300\nRun stopped as asked: what it placed is released\n"))
                << c.name << "\n"
                << o.out;
            EXPECT_FALSE(Has(o.out, "] error: ")) << c.name << "\n" << o.out;
        }
        EXPECT_FALSE(std::filesystem::exists(folder)) << c.name;
        EXPECT_EQ(std::vector<pid_t>{}, started.Running(kProgramBoundMs)) << c.name << ": still running";
    }
}

}  // namespace
}  // namespace xt::test
