// kestro-frame's module scan of the gateway channel against a controller that goes silent, or is
// killed, at the scan's card read: the run says what it waits for while the read is out, once,
// then now and then in one short line that it still waits, and its failure names what the road
// did (the lost controller first, then what the read met and the time-out it waited), not a bound
// of the host's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "controller_sim/config_parser.h"
#include "controller_sim/controller_sim.h"
#include "program_runner.h"
#include "received_commands.h"
#include "stamped_lines.h"

namespace xt::test {
namespace {

constexpr int kCardRead = 128;

enum class ReadFault { Silent, Killed };

// Once the session start read the cards, the controller fails the scan's card read: silent, it
// answers no further card read and no new session (the link sends the read again on one); killed,
// it drops its connections at the read and takes no new one.
void FailTheScansCardRead(sim::ControllerSim& controller, ReadFault fault) {
    auto reads = std::make_shared<std::atomic<int>>(0);
    controller.SetObserver([&controller, reads, fault](const sim::ReceivedMessage& m) {
        if (GatewayCommand(m) != kCardRead) return;
        const int read = ++*reads;
        if (fault == ReadFault::Killed) {
            if (read != 2) return;
            controller.SetRefuseConnections(true);
            controller.DropConnections();
            return;
        }
        if (read != 1) return;
        sim::Misbehaviour silent;
        silent.noAnswer = true;
        silent.match.command = kCardRead;
        controller.AddMisbehaviour(silent);
        for (const int id : {kSessionInitiate, kSessionClose}) {
            silent.match = {};
            silent.match.messageId = static_cast<std::uint8_t>(id);
            controller.AddMisbehaviour(silent);
        }
    });
}

TEST(ModuleScanWait, AFailedCardReadIsToldByTheLossFirstThenWhatTheReadMet) {
    struct Case {
        ReadFault fault;
        const char* what;
        std::string met;  // what the account says of the read
    };
    for (const Case& c :
         {Case{ReadFault::Silent, "silent", "the I/O card read (command 128) went unanswered"},
          Case{ReadFault::Killed, "killed", "connection instead of answering the I/O card read (command 128)"}}) {
        sim::ControllerSim controller(sim::LoadConfigFile(XT_DEMO_CONFIG));
        FailTheScansCardRead(controller, c.fault);
        controller.Start();
        Program run(XT_KESTRO_FRAME_PROGRAM, {"--controller", "127.0.0.1:" + std::to_string(controller.Port())});
        // The run says what it waits for before the road ends the scan (a silent controller costs
        // the road the time-out twice), whatever the machine's speed: the line comes first.
        std::string out;
        bool notified = false;
        for (std::optional<std::string> line; !notified && (line = run.ReadLine());) {
            out += *line + "\n";
            notified = line->starts_with("  waiting for the module scan of the gateway channel");
            if (line->starts_with("Module scan of the gateway channel failed")) break;
        }
        if (c.fault == ReadFault::Silent) {
            EXPECT_TRUE(notified) << out << run.NoLineReason();
        }
        const Program::Outcome o = run.RunToEnd();
        out += o.out;
        EXPECT_EQ(1, o.status) << c.what << "\n" << out << o.err;
        const std::string failed = "\nModule scan of the gateway channel failed: ";
        const auto at = out.find(failed);
        ASSERT_NE(at, std::string::npos) << c.what << "\n" << out;
        const std::string line = out.substr(at + 1, out.find('\n', at + 1) - at - 1);
        EXPECT_TRUE(
            line.starts_with("Module scan of the gateway channel failed: the connection to the controller is "
                             "lost (the communication DTM is offline); "))
            << c.what << "\n"
            << line;
        EXPECT_TRUE(Has(line, c.met)) << c.what << "\n" << line;
        // The time-out each answer had, where the read went unanswered; never the run's own bound.
        if (c.fault == ReadFault::Silent) {
            EXPECT_TRUE(Has(line, "(a time-out of 5.0 s for each answer)")) << line;
        }
        EXPECT_FALSE(Has(out, "within 12000 ms")) << out;
        EXPECT_FALSE(Has(out, "answered \"error\"")) << out;
        EXPECT_TRUE(Has(out, "\nReleased KESTRO-7300\n")) << c.what << "\n" << out;
    }
}

// The notice says what the run waits for while the read is out, not once the road gave up on it:
// with the longest time-out the road cannot end the read before the notice's reader gives up (its
// bound lies far below the time-out). The controller is then killed, and the run ends soon after.
TEST(ModuleScanWait, TheNoticeComesWhileTheReadIsOut) {
    sim::ControllerSim controller(sim::LoadConfigFile(XT_DEMO_CONFIG));
    FailTheScansCardRead(controller, ReadFault::Silent);
    controller.Start();
    static_assert(kProgramBoundMs < 120000);
    Program run(XT_KESTRO_FRAME_PROGRAM,
                {"--controller", "127.0.0.1:" + std::to_string(controller.Port()), "--timeout", "120000"});
    std::string out;
    bool notified = false;
    for (std::optional<std::string> line; !notified && (line = run.ReadLine());) {
        out += *line + "\n";
        notified = line->starts_with("  waiting for the module scan of the gateway channel");
    }
    EXPECT_TRUE(notified) << out << run.NoLineReason();
    EXPECT_FALSE(Has(out, "Module scan of the gateway channel failed")) << out;
    controller.SetRefuseConnections(true);
    controller.DropConnections();
    const Program::Outcome o = run.RunToEnd();
    EXPECT_EQ(1, o.status) << out << o.out << o.err;
    EXPECT_TRUE(Has(o.out, "\nReleased KESTRO-7300\n")) << out << o.out;
}

// With the longest time-out a person commonly gives, the read stays out for a minute: the wait's
// description is said once, and each line after it that says the run still waits is one short
// line that names the wait alone. Once two of them came (10 s into the wait), the controller is
// killed, and the run ends soon after.
TEST(ModuleScanWait, TheWaitIsDescribedOnceAndEachLineThatItStillWaitsIsOneShortLine) {
    sim::ControllerSim controller(sim::LoadConfigFile(XT_DEMO_CONFIG));
    FailTheScansCardRead(controller, ReadFault::Silent);
    controller.Start();
    StampedRun stamped;
    Program run(XT_KESTRO_FRAME_PROGRAM,
                {"--controller", "127.0.0.1:" + std::to_string(controller.Port()), "--timeout", "60000"});
    const std::string still = "  still waiting for the module scan of the gateway channel";
    int stillSaid = 0;
    for (std::optional<std::string> line; stillSaid < 2 && (line = run.ReadLine());) {
        stamped.lines.push_back({*line, std::chrono::steady_clock::now()});
        if (line->starts_with(still)) ++stillSaid;
    }
    const std::string why = run.NoLineReason();
    controller.SetRefuseConnections(true);
    controller.DropConnections();
    while (const std::optional<std::string> line = run.ReadLine())
        stamped.lines.push_back({*line, std::chrono::steady_clock::now()});
    stamped.ended = std::chrono::steady_clock::now();
    stamped.outputEnded = run.OutputEnded();
    stamped.status = run.WaitExit();
    const std::string out = stamped.Text();
    ASSERT_EQ(2, stillSaid) << out << why;
    EXPECT_EQ(1, std::count_if(stamped.lines.begin(), stamped.lines.end(), [](const StampedLine& l) {
                  return l.text.starts_with("  waiting for the module scan of the gateway channel");
              })) << out;
    // One line each, one after the other: no further line of a wrapped text between them.
    const StampedLine* first = stamped.FirstStartingWith(still);
    ASSERT_TRUE(first && first + 1 < stamped.lines.data() + stamped.lines.size()) << out;
    EXPECT_EQ(still + " (5.0 s so far)", first->text) << out;
    EXPECT_EQ(still + " (10.0 s so far)", (first + 1)->text) << out;
    EXPECT_TRUE(stamped.outputEnded) << out;
    EXPECT_EQ(1, stamped.status) << out;
    EXPECT_TRUE(Has(out, "\nReleased KESTRO-7300\n")) << out;
}

}  // namespace
}  // namespace xt::test
