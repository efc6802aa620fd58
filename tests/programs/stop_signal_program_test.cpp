// kestro-frame stopped by Ctrl-C (SIGINT) or SIGTERM while it waits for a controller that never
// answers the step's request: the wait ends at once, the run releases what it placed, removes its
// registry folder and ends with 128 and the signal's number. A second signal ends it at once, and
// the folder goes all the same.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "controller_sim/config_parser.h"
#include "controller_sim/controller_sim.h"
#include "program_runner.h"

namespace xt::test {
namespace {

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The gateway command a message carries; -1 for another message.
int GatewayCommand(const sim::ReceivedMessage& m) {
    const auto frame = m.frame();
    return m.messageId == 3 && frame.size() >= 7 && (frame[0] & 0x80) ? frame[6] : -1;
}

// The step a run is stopped in: the controller answers the nth message of the step's gateway
// command and no later one (it stops answering them before that answer leaves), so that the step's
// request, the next of that command, is left unanswered whatever the timing. The time-out is the
// longest there is, so that only the stop ends the host's wait within the test's bound.
struct Moment {
    const char* name;
    std::uint8_t command;  // the step's gateway command
    int nth;               // how many of them are answered
    std::vector<std::string> released;  // the DTMs placed by then, in the order they are released
};

const Moment kMoments[] = {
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

// Runs the frame against the demo's controller, which falls silent at the moment, and sends the
// signal then; once the run says it stopped, the signal again, or else the controller goes.
Stopped StopAt(const Moment& m, int signal, bool again) {
    std::mutex lock;  // what the controller's observer sees, which outlives the controller's threads
    std::condition_variable silenced;
    bool silent = false;
    int seen = 0;
    sim::ControllerSim controller(sim::LoadConfigFile(XT_DEMO_CONFIG));
    controller.SetObserver([&](const sim::ReceivedMessage& received) {
        std::lock_guard hold(lock);
        if (silent || GatewayCommand(received) != m.command || ++seen < m.nth) return;
        sim::Misbehaviour unanswered;
        unanswered.match.command = m.command;
        unanswered.noAnswer = true;
        controller.AddMisbehaviour(unanswered);
        silent = true;
        silenced.notify_all();
    });
    controller.Start();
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
    if (again) {
        // The release waits for the DTMs, which still wait for the silent controller.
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
    for (const Moment& m : kMoments) {
        for (const int signal : {SIGINT, SIGTERM}) {
            const Stopped s = StopAt(m, signal, false);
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
            ASSERT_FALSE(s.folder.empty()) << what;
            EXPECT_FALSE(std::filesystem::exists(s.folder)) << what;
        }
    }
}

TEST(StopSignal, ASecondSignalEndsTheRunAtOnceAndStillRemovesTheFolder) {
    for (const int signal : {SIGINT, SIGTERM}) {
        // At a channel scan the module DTM's request waits for the silent controller with the longest
        // time-out, and the release waits for it: the second signal comes while the release runs.
        const Stopped s = StopAt(kMoments[1], signal, true);
        const std::string what = "signal " + std::to_string(signal) + "\n" + s.out + s.err;
        EXPECT_EQ(128 + signal, s.status) << what;
        EXPECT_TRUE(Has(s.err, "again: ended at once, without waiting for the release to end")) << what;
        EXPECT_FALSE(Has(s.out, "Released KESTRO-7300")) << what;
        ASSERT_FALSE(s.folder.empty()) << what;
        EXPECT_FALSE(std::filesystem::exists(s.folder)) << what;
    }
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

}  // namespace
}  // namespace xt::test
