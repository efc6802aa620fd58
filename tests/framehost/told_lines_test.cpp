// A DTM's message of more than one line, printed by the host inside its indented block: its
// further lines indented below the first, the blank line between its paragraphs left out.
#include "framehost/told_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framehost/host_frame.h"

namespace xt::frame {
namespace {

constexpr const char16_t* kDisturbed =
    u"The connection to ORVEL Kestro 7300 seems to be disturbed.\n\nAll connections will be closed and the "
    u"communication DTM is going offline.";

TEST(ToldLines, TheHostFrameIndentsTheFurtherLinesOfADtmsErrorBelowItsFirst) {
    std::vector<std::string> lines;
    HostFrame frame(u"schemas", [&](const std::string& line) { lines.push_back(line); });
    VARIANT_BOOL result = VARIANT_TRUE;
    ASSERT_EQ(S_OK, frame.Begin({"OnErrorMessage", {u"KESTRO-7300", kDisturbed}, 0, 0}, &result));
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "  [KESTRO-7300] error: The connection to ORVEL Kestro 7300 seems to be disturbed.\n"
                         "    All connections will be closed and the communication DTM is going offline."}));
    // What the DTM told is kept as it told it.
    EXPECT_EQ(frame.ErrorsOf(u"KESTRO-7300"), (std::vector<std::string>{Narrow(kDisturbed)}));
}

// A program may word a DTM's error on the line the frame prints (naming what a response code
// means, say); the error is kept as the DTM told it, for the host's steps to read.
TEST(ToldLines, TheHostFramePrintsADtmsErrorAsTheProgramWordsItAndKeepsItAsTold) {
    std::vector<std::string> lines;
    HostFrame frame(u"schemas", [&](const std::string& line) { lines.push_back(line); });
    frame.WordErrorsWith([](const std::u16string& tag, const std::string& error) {
        return tag == u"KESTRO-7300" ? error + ", worded" : error;
    });
    VARIANT_BOOL result = VARIANT_TRUE;
    ASSERT_EQ(S_OK, frame.Begin({"OnErrorMessage", {u"KESTRO-7300", u"told"}, 0, 0}, &result));
    ASSERT_EQ(S_OK, frame.Begin({"OnErrorMessage", {u"MODULE-U0-S3", u"told"}, 0, 0}, &result));
    EXPECT_EQ(lines, (std::vector<std::string>{"  [KESTRO-7300] error: told, worded", "  [MODULE-U0-S3] error: told"}));
    EXPECT_EQ(frame.ErrorsOf(u"KESTRO-7300"), (std::vector<std::string>{"told"}));
}

TEST(ToldLines, FurtherLinesGoTwoBlanksDeeperThanTheHead) {
    struct Case {
        const char* head;
        const char* text;
        const char* lines;
    };
    const Case cases[] = {
        {"  [M (card 1), channel 0] [B] error: ", "one line", "  [M (card 1), channel 0] [B] error: one line"},
        {"  [B] error: ", "first\r\nsecond\r\n", "  [B] error: first\n    second"},
        {"    deeper: ", "first\n \nsecond\nthird", "    deeper: first\n      second\n      third"},
        {"head: ", "", "head: "},
    };
    for (const Case& c : cases) EXPECT_EQ(ToldLines(c.head, c.text), c.lines) << c.text;
}

}  // namespace
}  // namespace xt::frame
