// The frame host reads the gateway channel's scan answers: result state, bus category and one
// hit per module; what is no such answer is refused with the reason. The frame keeps the answers
// by invoke id and lets a caller wait (bounded) for a scan's last one.
#include "framehost/scan_answer.h"

#include "framehost/host_frame.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "wait_bound.h"

namespace xt::frame {
namespace {

// Both arguments are pasted in as they are, without escaping, which lets the tests put in states
// and hits that must be refused. Callers pass a blank for an answer without modules.
std::u16string ModuleScanDocument(const std::u16string& state, const std::u16string& hits) {
    return u"<?xml version=\"1.0\"?>\n<FDT xmlns=\"x-schema:OrvelNexScanIdentSchema.xml\" "
           u"xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\">\n<ScanIdentifications "
           u"fdt:busCategory=\"5198A23F-54CA-48FC-B33C-BA50AF7837C8\" resultState=\"" +
           state + u"\">\n" + hits + u"</ScanIdentifications>\n</FDT>\n";
}
// Number and type are taken as text, so that malformed ones such as "-3" or a type without its 0x
// can be written too.
std::u16string Hit(const std::u16string& number, const std::u16string& type) {
    return u"<ScanIdentification>\n    <IdAddress moduleNumber=\"" + number + u"\"/>\n    <IdBusProtocol moduleType=\"" +
           type + u"\"/>\n</ScanIdentification>\n";
}

// The module number holds the unit in its hundreds and the slot in the rest: 636 is unit 6, slot
// 36, and 2 is unit 0, slot 2.
TEST(ModuleScanAnswer, HitsAreReadIntoUnitSlotAndModuleType) {
    ModuleScanAnswer answer;
    std::string why;
    ASSERT_TRUE(ReadModuleScanAnswer(
        ModuleScanDocument(u"final", Hit(u"2", u"0x17272A3F") + Hit(u"636", u"0x12345678")), &answer, &why))
        << why;
    EXPECT_EQ("final", answer.state);
    EXPECT_EQ(u"5198A23F-54CA-48FC-B33C-BA50AF7837C8", answer.busCategory);
    ASSERT_EQ(2u, answer.hits.size());
    EXPECT_EQ(2, answer.hits[0].moduleNumber);
    EXPECT_EQ(0, answer.hits[0].unit);
    EXPECT_EQ(2, answer.hits[0].slot);
    EXPECT_EQ(0x17272A3Fu, answer.hits[0].moduleType);
    EXPECT_EQ(6, answer.hits[1].unit);
    EXPECT_EQ(36, answer.hits[1].slot);
    EXPECT_EQ(0x12345678u, answer.hits[1].moduleType);
    // Read into the same answer on purpose: the two hits of the first document must be gone
    // afterwards, not added to.
    ASSERT_TRUE(ReadModuleScanAnswer(ModuleScanDocument(u"error", u" "), &answer, &why)) << why;
    EXPECT_EQ("error", answer.state);
    EXPECT_TRUE(answer.hits.empty());
}

TEST(ModuleScanAnswer, WhatIsNoAnswerIsRefusedWithTheReason) {
    // The numbers miss the range in different ways: 37 is slot 37 of unit 0, 700 is unit 7 with
    // slot 0, and -3 is negative. Identifications are counted from 1, so a good hit before a bad
    // one gives 2 in the reason. The empty identification lacks both number and type, and the
    // number is the one reported.
    const struct {
        std::u16string document;
        const char* reason;
    } cases[] = {
        {u"scan everything", "the scan answer is no XML document"},
        {u"<FDT><ScanIdentifications/></FDT>", "the scan answer has no result state"},
        {ModuleScanDocument(u"done", u" "),
         "the scan answer's result state \"done\" is none of provisional, final, error"},
        {ModuleScanDocument(u"final", Hit(u"37", u"0x17272A3F")),
         "scan identification 1 has no module number of a unit 0 to 6 and a slot 1 to 36"},
        {ModuleScanDocument(u"final", Hit(u"700", u"0x17272A3F")),
         "scan identification 1 has no module number of a unit 0 to 6 and a slot 1 to 36"},
        {ModuleScanDocument(u"final", Hit(u"-3", u"0x17272A3F")),
         "scan identification 1 has no module number of a unit 0 to 6 and a slot 1 to 36"},
        {ModuleScanDocument(u"final", Hit(u"3", u"0x17272A3F") + Hit(u"4", u"17272A42")),
         "scan identification 2 has no module type written 0x and eight hexadecimal digits"},
        {ModuleScanDocument(u"final", Hit(u"3", u"0x1727")),
         "scan identification 1 has no module type written 0x and eight hexadecimal digits"},
        {ModuleScanDocument(u"final", u"<ScanIdentification/>"),
         "scan identification 1 has no module number of a unit 0 to 6 and a slot 1 to 36"},
    };
    for (const auto& c : cases) {
        ModuleScanAnswer answer;
        // A refused document must leave the caller's answer alone, even where its state was
        // readable and only a later hit is wrong.
        answer.state = "untouched";
        std::string why;
        EXPECT_FALSE(ReadModuleScanAnswer(c.document, &answer, &why)) << c.reason;
        EXPECT_EQ(c.reason, why);
        EXPECT_EQ("untouched", answer.state);
    }
}

// Scan A has only a provisional answer, so its short wait ends with nothing. The answer of B was
// there before the wait began and is still returned, so an answer that comes early is not lost.
TEST(ScanAnswers, TheLastAnswerOfAScanEndsTheWaitAndProvisionalOnesDoNot) {
    ScanAnswers answers;
    answers.Add(u"A", ModuleScanDocument(u"provisional", Hit(u"3", u"0x17272A3F")));
    answers.Add(u"B", ModuleScanDocument(u"final", u" "));
    EXPECT_FALSE(answers.WaitForLast(u"A", 10));
    EXPECT_EQ(ModuleScanDocument(u"final", u" "), answers.WaitForLast(u"B", 10).value_or(u""));
    // The last answer comes from another thread while the caller waits.
    std::thread channel([&] { answers.Add(u"A", ModuleScanDocument(u"error", u" ")); });
    // Holds whether the thread adds its answer before or during the wait. A result state of error
    // ends a scan just as final does.
    EXPECT_EQ(ModuleScanDocument(u"error", u" "), answers.WaitForLast(u"A", 10000).value_or(u""));
    channel.join();
    // The provisional answer is kept beside the last one, and an id never seen gives an empty list
    // rather than a failure.
    EXPECT_EQ(2u, answers.Of(u"A").size());
    EXPECT_TRUE(answers.Of(u"C").empty());
}

TEST(ScanAnswers, TheHostFrameShowsProvisionalAnswersAsTheyComeAndKeepsEveryAnswer) {
    std::vector<std::string> lines;
    HostFrame frame(u"schemas", [&](const std::string& line) { lines.push_back(line); });
    VARIANT_BOOL result = VARIANT_TRUE;
    // The first argument is the invoke id the answers are kept under, the second the document.
    const FrameCall provisional{
        "OnScanResponse", {u"SCAN-1", ModuleScanDocument(u"provisional", Hit(u"3", u"0x17272A3F"))}, 0, 0};
    const FrameCall last{"OnScanResponse", {u"SCAN-1", ModuleScanDocument(u"final", Hit(u"3", u"0x17272A3F"))}, 0, 0};
    ASSERT_EQ(S_OK, frame.Begin(provisional, &result));
    ASSERT_EQ(S_OK, frame.Begin(last, &result));
    // Compared as a whole, so it also shows that the last answer prints no line of its own.
    EXPECT_EQ((std::vector<std::string>{"  scan SCAN-1: provisional answer, 1 module(s) so far"}), lines);
    EXPECT_EQ(2u, frame.Scans().Of(u"SCAN-1").size());
    EXPECT_EQ(last.args[1], frame.Scans().WaitForLast(u"SCAN-1", 10).value_or(u""));
}

// A scan whose request waits for a silent controller shows its progress until the request gives
// up: the run asked to stop waits no longer for it.
TEST(ScanAnswers, TheWaitForAScansProgressToHideEndsWhenTheRunIsAskedToStop) {
    HostFrame frame(u"schemas", [](const std::string&) {});
    VARIANT_BOOL result = VARIANT_TRUE;
    ASSERT_EQ(S_OK, frame.Begin({"OnProgress", {u"MODULE", u"Scanning ...", u"0", u"true"}, 0, 0}, &result));
    // Bounded beyond the test's own bound, so that a wait the stop does not end fails the test and
    // still ends.
    auto waited = std::async(std::launch::async,
                             [&] { return frame.WaitForProgressHidden(u"MODULE", 2 * xt::test::kWaitBoundMs); });
    // May run before the other thread has begun to wait, so the request to stop has to last: a
    // mere wake-up of those already waiting would be missed.
    frame.RequestStop();
    // Should this fail, the future's destructor still blocks until the wait returns, which its own
    // bound of twice this time ensures. The future is declared after the frame, so the frame
    // outlives that wait.
    ASSERT_EQ(std::future_status::ready, waited.wait_for(std::chrono::milliseconds(xt::test::kWaitBoundMs)));
    // False tells the caller that the wait ended without the progress being hidden.
    EXPECT_FALSE(waited.get());
    ASSERT_EQ(S_OK, frame.Begin({"OnProgress", {u"MODULE", u"Scanning ...", u"100", u"false"}, 0, 0}, &result));
    // With the progress hidden the answer is true even with no time to wait and although the stop
    // was requested before.
    EXPECT_TRUE(frame.WaitForProgressHidden(u"MODULE", 0));
}

}  // namespace
}  // namespace xt::frame
