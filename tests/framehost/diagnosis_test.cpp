// The cause the communication DTM told the frame of its failed session start, as the host names
// it: a time-out said to be one, a response code with its meaning, anything else as told.
#include <gtest/gtest.h>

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
        {{"unable to read IO card configuration: " + impossible}, Kind::Other, impossible},
        {{"unable to connect: connection refused: nothing listens on 127.0.0.1:5094"},
         Kind::Other,
         "connection refused: nothing listens on 127.0.0.1:5094"},
        {{"Unable to connect to ORVEL Kestro 7300.", "unable to connect: "}, std::nullopt, ""},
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

// A gateway that does not implement the command to field devices, as the DTM told it.
TEST(Diagnosis, TheGatewaysRefusalOfCommand77IsNamedWithItsMeaning) {
    EXPECT_EQ(GatewayRefusalTheDtmTold({"Unable to connect to ORVEL Kestro 7300.",
                                        "the controller answered the command to a field device (command 77) with "
                                        "response code 64"}),
              "the controller answered the command to a field device (command 77) with response code 64, command not "
              "implemented: a HART-IP server, but not a Kestro 7300 gateway");
    EXPECT_EQ(GatewayRefusalTheDtmTold({"unable to set master mode"}), std::nullopt);
}

// The wait for the session start says what it may last: a delayed answer is polled, a command
// answered with a failure repeated once, an unanswered one sent on new sessions.
TEST(Diagnosis, TheWaitForTheControllerSaysWhatItMayLast) {
    EXPECT_EQ(AnswerWaitText(5000),
              "a time-out of 5.0 s for each answer; an answer the controller delays is asked for every 0.5 s, up to 120 "
              "times; a command answered with a failure is sent once more, and one left unanswered up to three times, "
              "on three sessions in turn");
}

}  // namespace
}  // namespace xt::frame
