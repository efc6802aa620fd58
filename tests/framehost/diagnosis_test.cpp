// The cause the communication DTM told the frame of its failed session start, as the host names
// it: a time-out said to be one, a response code with its meaning, anything else as told.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "diagnosis.h"

namespace xt::frame {
namespace {

TEST(Diagnosis, TheCauseTheDtmLearntIsNamedAsWhatItIs) {
    using Kind = Cause::Kind;
    struct Case {
        std::vector<std::string> errors;
        std::optional<Kind> kind;  // none: the DTM told no cause
        std::string text;
    };
    const std::string delayed = "the controller still delayed its answer to the I/O card read (command 128) after 120 "
                                "polls 500 ms apart (response code 34, delayed response)";
    const std::string impossible = "the answer to the I/O card read (command 128) has an impossible byte count (2000, a "
                                   "HART-IP message holds 8 to 1024 bytes; its first bytes: 01 01 03 00 00 05 07 D0)";
    const Case cases[] = {
        {{"unable to connect: the session opened, but the gateway identity read (command 0) went unanswered",
          "Unable to connect to ORVEL Kestro 7300."},
         Kind::TimedOut,
         "the session opened, but the gateway identity read (command 0) went unanswered"},
        {{"Unable to connect to ORVEL Kestro 7300.",
          "unable to read IO card configuration: the controller answered the I/O card read (command 128) with response "
          "code 64"},
         Kind::Other,
         "the controller answered the I/O card read (command 128) with response code 64, command not implemented: a "
         "HART-IP server, but not a Kestro 7300 gateway"},
        {{"unable to read IO card configuration: " + delayed}, Kind::TimedOut, delayed},
        // Each failure a response code ended is named with its meaning, the first or one after it.
        // What ended the request is its last failure, which leads: a time-out on the way to an
        // answer is none.
        {{"unable to read IO card configuration: the peer reset the connection instead of answering the I/O card "
          "read (command 128); then the controller answered the I/O card read (command 128) with response code 64"},
         Kind::Other,
         "the controller answered the I/O card read (command 128) with response code 64, command not implemented: a "
         "HART-IP server, but not a Kestro 7300 gateway; before it, the peer reset the connection instead of "
         "answering the I/O card read (command 128)"},
        {{"unable to read IO card configuration: the controller answered the I/O card read (command 128) with "
          "response code 32; then the I/O card read (command 128) went unanswered; then the controller answered the "
          "I/O card read (command 128) with response code 64"},
         Kind::Other,
         "the controller answered the I/O card read (command 128) with response code 64, command not implemented: a "
         "HART-IP server, but not a Kestro 7300 gateway; before it, the controller answered the I/O card read "
         "(command 128) with response code 32, busy; then the I/O card read (command 128) went unanswered"},
        {{"unable to read IO card configuration: the I/O card read (command 128) went unanswered; then the peer "
          "reset the connection instead of answering the I/O card read (command 128)"},
         Kind::Other,
         "the peer reset the connection instead of answering the I/O card read (command 128); before it, the I/O "
         "card read (command 128) went unanswered"},
        {{"unable to read IO card configuration: the peer reset the connection instead of answering the I/O card "
          "read (command 128); then the I/O card read (command 128) went unanswered"},
         Kind::TimedOut,
         "the I/O card read (command 128) went unanswered; before it, the peer reset the connection instead of "
         "answering the I/O card read (command 128)"},
        {{"unable to read IO card configuration: " + impossible}, Kind::Other, impossible},
        {{"unable to connect: connection refused: nothing listens on 127.0.0.1:5094"},
         Kind::Other,
         "connection refused: nothing listens on 127.0.0.1:5094"},
        {{"Unable to connect to ORVEL Kestro 7300.", "unable to connect: "}, std::nullopt, ""},
        // The DTM went on without the master mode: no giving up.
        {{"unable to set master mode: the master mode write (command 87) went unanswered 3 times, on three sessions "
          "in turn, each for the time-out of 5.0 s"},
         std::nullopt,
         ""},
        // The link lost with the write: the DTM gives up going online, and what the write met is the cause.
        {{"The connection to ORVEL Kestro 7300 seems to be disturbed.",
          "unable to set master mode, the connection to the controller is lost: the master mode write (command 87) "
          "went unanswered; then connected, but the session request went unanswered",
          "Unable to connect to ORVEL Kestro 7300."},
         Kind::TimedOut,
         "the master mode write (command 87) went unanswered; then connected, but the session request went "
         "unanswered"},
        // A gateway that did not take the mode before the link was lost is still the gateway.
        {{"unable to set master mode, the connection to the controller is lost: the controller answered the master "
          "mode write (command 87) with response code 64; then the peer closed the connection instead of answering "
          "the master mode write (command 87); then connection refused: nothing listens on 127.0.0.1:5094"},
         Kind::Other,
         "the controller answered the master mode write (command 87) with response code 64, command not implemented; "
         "then the peer closed the connection instead of answering the master mode write (command 87); then "
         "connection refused: nothing listens on 127.0.0.1:5094"},
        {{}, std::nullopt, ""},
    };
    for (const Case& c : cases) {
        const std::optional<Cause> cause = CauseTheDtmLearnt(c.errors);
        ASSERT_EQ(cause.has_value(), c.kind.has_value()) << c.text;
        if (!cause) continue;
        EXPECT_EQ(cause->kind, *c.kind) << c.text;
        EXPECT_EQ(cause->text, c.text);
    }
}

// The run's line for what the communication DTM told: a master mode the controller refused is
// named with the code's meaning and what that means for the run; every other error as told.
TEST(Diagnosis, TheRunsLineOfARefusedMasterModeSaysWhatTheCodeMeansForTheRun) {
    const std::string write = "the master mode write (command 87)";
    const std::string goesOn = ": the controller keeps the master mode it has, and the run goes on";
    const std::pair<std::string, std::string> rows[] = {
        {"unable to set master mode: the controller answered " + write + " with response code 64",
         "unable to set master mode: the controller answered " + write + " with response code 64, command not "
         "implemented" + goesOn},
        {"unable to set master mode: the controller answered " + write + " with response code 32; then the "
         "controller answered " + write + " with response code 16",
         "unable to set master mode: the controller answered " + write + " with response code 32, busy; then the "
         "controller answered " + write + " with response code 16, access restricted" + goesOn},
        // What ended the write is no answer: the account stays as told.
        {"unable to set master mode: the controller answered " + write + " with response code 32; then " + write +
             " went unanswered",
         "unable to set master mode: the controller answered " + write + " with response code 32; then " + write +
             " went unanswered"},
        {"unable to set master mode", "unable to set master mode"},
        {"unable to set master mode, the connection to the controller is lost: " + write + " went unanswered",
         "unable to set master mode, the connection to the controller is lost: " + write + " went unanswered"},
        {"the controller answered the command to a field device (command 77) with response code 64",
         "the controller answered the command to a field device (command 77) with response code 64"},
    };
    for (const auto& [told, line] : rows) EXPECT_EQ(RunLineOfTold(told), line);
}

// A gateway that does not implement the command to field devices, as the DTM told it.
TEST(Diagnosis, TheGatewaysRefusalOfCommand77IsNamedWithItsMeaning) {
    EXPECT_EQ(GatewayRefusalTheDtmTold({"Unable to connect to ORVEL Kestro 7300.",
                                        "the controller answered the command to a field device (command 77) with "
                                        "response code 64"}),
              "the controller answered the command to a field device (command 77) with response code 64, command not "
              "implemented: a HART-IP server, but not a Kestro 7300 gateway");
    // The command the gateway's command 77 carried is named too.
    EXPECT_EQ(GatewayRefusalTheDtmTold({"the controller answered the command to a field device (command 0, carried "
                                        "in the gateway's command 77) with response code 64"}),
              "the controller answered the command to a field device (command 0, carried in the gateway's command 77) "
              "with response code 64, command not implemented: a HART-IP server, but not a Kestro 7300 gateway");
    EXPECT_EQ(GatewayRefusalTheDtmTold({"unable to set master mode"}), std::nullopt);
    EXPECT_EQ(GatewayRefusalTheDtmTold({"unable to set master mode: the controller answered the master mode write "
                                        "(command 87) with response code 64"}),
              std::nullopt);
    // Another code refuses the command of one device, not every device's.
    EXPECT_EQ(GatewayRefusalTheDtmTold({"the controller answered the command to a field device (command 77) with "
                                        "response code 22"}),
              std::nullopt);
    EXPECT_EQ(GatewayRefusalTheDtmTold({"the controller answered the command to a field device (command 64, carried "
                                        "in the gateway's command 77) with response code 22"}),
              std::nullopt);
}

// The time-out of a failed start is named as the one each answer was awaited with: the link waits
// it whatever inactivity time the controller granted.
TEST(Diagnosis, TheTimeOutNamedIsTheOneTheLinkWaited) {
    EXPECT_EQ(AnswerTimeOutText(60000), "a time-out of 60.0 s for each answer");
    EXPECT_EQ(AnswerTimeOutText(2500), "a time-out of 2.5 s for each answer");
}

// What the communication DTM told of a command to a field device is named by its last try, which
// ended it, and what the tries before it met after it; a last try the controller answered itself
// (a response code of its own, a success without the device) is told apart from one it left
// unanswered, and both from a notice of the DTM's own.
constexpr std::string_view kLostCommand =
    "the connection to the controller is lost: the command to a field device (command 77) went unanswered; then "
    "connected, but the session request went unanswered";

TEST(Diagnosis, AnAccountOfADeviceCommandIsReadByItsLastTry) {
    struct Case {
        std::string told;
        std::string cause;
        bool ofACommand;
        bool failedCommand;  // the last try went unanswered, not answered by the controller
    };
    const std::string refused = "the controller answered the command to a field device (command 77) with response code ";
    const std::string carried = "the command to a field device (command 3, carried in the gateway's command 77)";
    const Case cases[] = {
        {refused + "5", refused + "5, too few data bytes received", true, false},
        // Named by the device's command, the code still the gateway's answer to command 77.
        {"the controller answered " + carried + " with response code 5",
         "the controller answered " + carried + " with response code 5, too few data bytes received", true, false},
        {"the controller answered " + carried + " with response code 64",
         "the controller answered " + carried + " with response code 64, command not implemented", true, false},
        {"the controller still delayed its answer to " + carried +
             " after 4 polls 500 ms apart (response code 34, delayed response) when the request was given up",
         "the controller still delayed its answer to " + carried +
             " after 4 polls 500 ms apart (response code 34, delayed response) when the request was given up",
         true, true},
        {carried + " went unanswered 3 times, on three sessions in turn, each for the time-out of 1.0 s",
         carried + " went unanswered 3 times, on three sessions in turn, each for the time-out of 1.0 s", true, true},
        // One refusal of a command the gateway carried does not make it another server.
        {refused + "64", refused + "64, command not implemented", true, false},
        {refused + "22", refused + "22, a code of the command's own", true, false},
        {"the controller answered command 0 to polling address 7 on card 1, channel 0 with response code 0 (success), "
         "but without the field device's answer",
         "the controller answered command 0 to polling address 7 on card 1, channel 0 with response code 0 (success), "
         "but without the field device's answer",
         true, false},
        {"the answer to the command to a field device (command 77) is too short (16 bytes, a HART answer has at least 18)",
         "the answer to the command to a field device (command 77) is too short (16 bytes, a HART answer has at least 18)",
         true, true},
        {"the controller still delayed its answer to the command to a field device (command 77) after 4 polls 500 ms "
         "apart (response code 34, delayed response) when the request was given up",
         "the controller still delayed its answer to the command to a field device (command 77) after 4 polls 500 ms "
         "apart (response code 34, delayed response) when the request was given up",
         true, true},
        {"the command to a field device (command 77) went unanswered",
         "the command to a field device (command 77) went unanswered", true, true},
        {"The connection to ORVEL Kestro 7300 seems to be disturbed.",
         "The connection to ORVEL Kestro 7300 seems to be disturbed.", false, false},
        // A command lost with the controller is no failure of the controller's that still serves.
        {std::string(kLostCommand), std::string(kLostCommand), false, false},
        // Several tries: the last leads, whichever came first.
        {"the controller answered " + carried + " with response code 22; then " + carried + " went unanswered",
         carried + " went unanswered; before it, the controller answered " + carried +
             " with response code 22, a code of the command's own",
         true, true},
        {carried + " went unanswered; then the controller answered " + carried + " with response code 16",
         "the controller answered " + carried + " with response code 16, access restricted; before it, " + carried +
             " went unanswered",
         true, false},
        {carried + " went unanswered; then the answer to " + carried + " is too short (16 bytes, a HART answer has at "
         "least 18); then the controller answered " + carried + " with response code 32",
         "the controller answered " + carried + " with response code 32, busy; before it, " + carried +
             " went unanswered; then the answer to " + carried + " is too short (16 bytes, a HART answer has at least 18)",
         true, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.ofACommand ? LastTryFirst(c.told) : ClassifiedCause(c.told).text, c.cause);
        EXPECT_EQ(TellsOfADeviceCommand(c.told), c.ofACommand) << c.told;
        if (c.ofACommand) {
            EXPECT_EQ(!LastTryAnsweredByTheController(c.told), c.failedCommand) << c.told;
        }
        EXPECT_EQ(LostWithTheLink(c.told).has_value(), c.told == kLostCommand) << c.told;
    }
    EXPECT_EQ(LostWithTheLink(std::string(kLostCommand)),
              "the command to a field device (command 77) went unanswered; then connected, but the session request "
              "went unanswered");
}

}  // namespace
}  // namespace xt::frame
