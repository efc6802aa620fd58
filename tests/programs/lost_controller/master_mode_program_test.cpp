// kestro-frame against a controller at the communication DTM's master mode write, each line
// stamped as it comes: a controller that falls silent there is a lost controller, and the run ends
// "Not online" without ever going online, having told the loss and what the write met; one that
// refuses the mode still serves, and the run says what the refusal means and goes on.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "controller_sim/config_parser.h"
#include "controller_sim/controller_sim.h"
#include "program_runner.h"
#include "received_commands.h"
#include "silent_controller.h"
#include "stamped_lines.h"

namespace xt::test {

namespace {

constexpr std::uint8_t kMasterModeWrite = 87;

struct WriteAnswer {
    const char* name;
    sim::Misbehaviour write;  // how the controller answers the master mode write
    bool silentFromTheWrite;  // whether it answers nothing else from the write on
    int status;
    std::vector<std::string> lines;  // whole lines the run prints, in this order
    bool online;                     // whether the communication DTM goes online
};

WriteAnswer SilentFromTheWrite() {
    WriteAnswer r{"silent from the write on", {}, true, 1, {}, false};
    r.write.noAnswer = true;
    // The write goes unanswered, and so does the session request of the new session the link opens
    // for it: the DTM names the loss first, then what the write met; the run's "Not online" names
    // them in the same order, with the time-out each answer had, before the run releases the DTM.
    const std::string met =
        "the master mode write (command 87) went unanswered; then connected, but the session "
        "request went unanswered";
    r.lines = {
        "  [KESTRO-7300] error: unable to set master mode, the connection to the controller is lost: " + met,
        "Not online: the connection to the controller is lost (the communication DTM is offline); " + met +
            " (a time-out of 1.0 s for each answer)",
        "Released KESTRO-7300"};
    return r;
}

WriteAnswer RefusedWithCode64() {
    WriteAnswer r{"refused with response code 64", {}, false, 0, {}, true};
    r.write.responseCode = 64;
    // The controller keeps the master mode it has, and the run goes on through the module scan.
    r.lines = {
        "  [KESTRO-7300] error: unable to set master mode: the controller answered the master mode write "
        "(command 87) with response code 64, command not implemented: the controller keeps the master mode it "
        "has, and the run goes on",
        "  [KESTRO-7300] online", "Modules the scan found", "Released KESTRO-7300"};
    return r;
}

// The demo's controller answering the write so; a time-out of 1 s for the answers that never come;
// scans ask polling address 0 only.
StampedRun RunAgainst(const WriteAnswer& row) {
    sim::SimConfig config = sim::LoadConfigFile(XT_DEMO_CONFIG);
    sim::Misbehaviour write = row.write;
    write.match.command = kMasterModeWrite;
    config.misbehaviours.push_back(write);
    sim::ControllerSim controller(config);
    // Told of the write once its answer is settled, before the link's next message comes.
    auto silent = std::make_shared<std::atomic<bool>>(!row.silentFromTheWrite);
    controller.SetObserver([&controller, silent](const sim::ReceivedMessage& m) {
        if (GatewayCommand(m) != kMasterModeWrite || silent->exchange(true)) return;
        FallSilent(controller);
    });
    controller.Start();
    Program run(XT_KESTRO_FRAME_PROGRAM, {"--controller", "127.0.0.1:" + std::to_string(controller.Port()), "--scan-to",
                                          "0", "--timeout", "1000"});
    return ReadStamped(run);
}

// A controller lost at the write is told and ends the run "Not online": the DTM never goes online
// on the lost session, before or after its notice of the disturbed connection, which comes from a
// thread of the DTM's own at the loss (before or after the DTM's account of the write, or not
// before the run released the DTM). A refusal is told with what it means, and the run goes on. How
// soon the run's lines come is not this row's: the reader's bound on each line is the hang guard.
TEST(MasterMode, TheRunTellsWhatTheWriteMetAndGoesOnlineOnlyWhereTheControllerServes) {
    for (const WriteAnswer& row : {SilentFromTheWrite(), RefusedWithCode64()}) {
        const StampedRun run = RunAgainst(row);
        const std::string out = run.Text();
        ASSERT_TRUE(run.outputEnded) << row.name << "\n" << out;
        EXPECT_EQ(row.status, run.status) << row.name << "\n" << out;
        std::size_t at = 0;
        for (const std::string& line : row.lines) {
            const std::size_t found = ("\n" + out).find("\n" + line + "\n", at);
            EXPECT_NE(found, std::string::npos) << row.name << ": " << line << "\n" << out;
            if (found != std::string::npos) at = found + line.size();
        }
        EXPECT_EQ(row.online, run.FirstStartingWith("  [KESTRO-7300] online") != nullptr) << row.name << "\n" << out;
        EXPECT_FALSE(Has(out, "unreleased")) << row.name << "\n" << out;
    }
}

}  // namespace
}  // namespace xt::test
