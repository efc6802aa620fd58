// The frame host reads a HART channel's scan answers (result state, bus category and one device per
// identification, the long tag unescaped) and refuses what is no such answer with the reason; the
// frame's wait for a scan's last answer passes over provisional HART answers and tells a scan's
// progress once; the channel's address-change results are named as the module's user interfaces
// name them.
#include "framehost/hart_scan.h"

#include <gtest/gtest.h>

#include "framehost/host_frame.h"

namespace xt::frame {
namespace {

// A HART scan answer as the channel writes it, with its identifications.
std::u16string HartScanDocument(const std::u16string& state, const std::u16string& identifications) {
    // Both arguments go in as raw XML text, so a tag with special characters must come already
    // escaped. The bus category is fixed, which is why the error answer with its empty category is
    // spelled out in its own test.
    return u"<?xml version=\"1.0\"?>\n<FDT xmlns=\"x-schema:FDTHARTScanIdentSchema.xml\" "
           u"xmlns:hartident=\"x-schema:FDTHARTIdentSchema.xml\" xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\">\n"
           u"<ScanIdentifications fdt:busCategory=\"036D1498-387B-11D4-86E1-00E0987270B9\" resultState=\"" +
           state + u"\">\n" + identifications + u"</ScanIdentifications>\n</FDT>\n";
}

// Address and manufacturer are text rather than numbers so that a case can write what the reader
// must refuse, such as "-1" or "0x26".
std::u16string Identification(const std::u16string& address, const std::u16string& tag,
                              const std::u16string& manufacturer = u"38") {
    return u"<ScanIdentification configuredState=\"notApplicable\">\n   <IdAddress hartident:shortAddress=\"" + address +
           u"\" />\n  <IdBusProtocol hartident:busProtocol=\"HART\" />\n  <IdBusProtocolVersion "
           u"hartident:universalCommandRevisionLevel=\"7\" />\n  <IdManufacturer hartident:manufacturerIdentificationCode=\"" +
           manufacturer +
           u"\" />\n  <IdTypeID hartident:deviceTypeID=\"10\" />\n  <IdSoftwareRevision hartident:softwareRevision=\"1\" />\n"
           u"  <IdHardwareRevision hartident:hardwareRevision=\"6\" />\n  <IdTag hartident:tag=\"" + tag +
           u"\" />\n  <IdSerialNumber hartident:deviceID=\"6162196\" />\n  <DeviceCommandRevisionLevel "
           u"hartident:deviceCommandRevisionLevel=\"1\" />\n  <DeviceFlag hartident:deviceFlag=\"8\" /> </ScanIdentification>";
}

TEST(HartScanAnswer, DevicesAreReadInTheirOrder) {
    HartScanAnswer answer;
    std::string why;
    ASSERT_TRUE(ReadHartScanAnswer(
        HartScanDocument(u"final",
                         Identification(u"20", u"Reactor &lt;outlet&gt; &amp; flow") + Identification(u"0", u"")),
        &answer, &why))
        << why;
    EXPECT_EQ(answer.state, "final");
    EXPECT_EQ(answer.busCategory, kHartBusCategory);
    ASSERT_EQ(answer.devices.size(), 2u);
    const HartDeviceHit& d = answer.devices[0];
    EXPECT_EQ(d.pollAddress, 20);
    EXPECT_EQ(d.longTag, u"Reactor <outlet> & flow");
    EXPECT_EQ(d.manufacturerId, 38u);
    EXPECT_EQ(d.deviceType, 10u);
    // The decimal 6162196 in the document is 0x5E0714: 0x5E0000 is 6160384 and 0x0714 is 1812.
    EXPECT_EQ(d.deviceId, 0x5E0714u);
    EXPECT_EQ(d.universalRevision, 7u);
    EXPECT_TRUE(d.tag.empty());  // the answer carries no short tag
    // Address 0 is a valid short address, and it stays second behind 20: devices keep the
    // document's order and are not sorted by address.
    EXPECT_EQ(answer.devices[1].pollAddress, 0);

    // Without devices the answer holds a single blank; the error answer has no bus category.
    ASSERT_TRUE(ReadHartScanAnswer(HartScanDocument(u"provisional", u" "), &answer, &why)) << why;
    // The list held two devices from the read before, so a successful read must replace the
    // devices, not append to them.
    EXPECT_TRUE(answer.devices.empty());
    ASSERT_TRUE(ReadHartScanAnswer(
        u"<?xml version=\"1.0\"?>\n<FDT xmlns=\"x-schema:FDTHARTScanIdentSchema.xml\" xmlns:hartident=\"x-schema:"
        u"FDTHARTIdentSchema.xml\" xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\">\n<ScanIdentifications "
        u"fdt:busCategory=\"\" resultState=\"error\">\n </ScanIdentifications>\n</FDT>\n",
        &answer, &why))
        << why;
    EXPECT_EQ(answer.state, "error");
    EXPECT_TRUE(answer.busCategory.empty());
}

// Identifications are counted from 1 in the reason: with addresses 1 and -1 the second is named.
// The numbers sit just past the accepted ranges, 64 after 63 and 65536 after 65535, and 0x26 is
// refused because the manufacturer must be decimal.
TEST(HartScanAnswer, WhatIsNoAnswerIsRefusedWithTheReason) {
    struct Case { std::u16string text; const char* why; };
    const Case cases[] = {
        {u"<FDT", "the scan answer is no XML document"},
        {u"<FDT><ScanIdentifications/></FDT>", "the scan answer has no result state"},
        {HartScanDocument(u"done", u" "),
         "the scan answer's result state \"done\" is none of provisional, final, error"},
        {HartScanDocument(u"final", Identification(u"64", u"")), "scan identification 1 has no short address 0 to 63"},
        {HartScanDocument(u"final", Identification(u"1", u"") + Identification(u"-1", u"")),
         "scan identification 2 has no short address 0 to 63"},
        {HartScanDocument(u"final", Identification(u"1", u"", u"0x26")),
         "scan identification 1 has no manufacturer as a decimal number up to 65535"},
        {HartScanDocument(u"final", Identification(u"1", u"", u"65536")),
         "scan identification 1 has no manufacturer as a decimal number up to 65535"},
    };
    for (const Case& c : cases) {
        HartScanAnswer answer;
        // Finding this marker again after the refusal shows that a failed read leaves the caller's
        // state as it was, even where the document's own state was valid and a later field was at
        // fault.
        answer.state = "held";
        std::string why;
        EXPECT_FALSE(ReadHartScanAnswer(c.text, &answer, &why)) << c.why;
        EXPECT_EQ(why, c.why);
        EXPECT_EQ(answer.state, "held");
    }
}

TEST(HartScanAnswer, TheWaitForTheLastAnswerPassesOverProvisionalOnes) {
    ScanAnswers answers;
    answers.Add(u"S", HartScanDocument(u"provisional", Identification(u"3", u"")));
    // The provisional answer is already stored under this key, yet the wait gives nothing.
    // Everything runs on one thread, so no final answer can arrive meanwhile.
    EXPECT_FALSE(answers.WaitForLast(u"S", 10));
    answers.Add(u"S", HartScanDocument(u"final", Identification(u"3", u"")));
    // The fallback to empty text turns a missing answer into a failed comparison instead of an
    // access to an empty optional.
    EXPECT_EQ(answers.WaitForLast(u"S", 10).value_or(u""), HartScanDocument(u"final", Identification(u"3", u"")));
}

TEST(HartScanAnswer, TheHostFrameShowsProvisionalAnswersWithTheirDeviceCount) {
    std::vector<std::string> lines;
    HostFrame frame(u"schemas", [&](const std::string& line) { lines.push_back(line); });
    VARIANT_BOOL result = VARIANT_TRUE;
    ASSERT_EQ(S_OK, frame.Begin(
                        {"OnScanResponse", {u"S-1", HartScanDocument(u"provisional", Identification(u"3", u""))}, 0, 0},
                        &result));
    ASSERT_EQ(S_OK,
              frame.Begin({"OnScanResponse", {u"S-1", HartScanDocument(u"final", Identification(u"3", u""))}, 0, 0},
                          &result));
    // Two answers were delivered but one line is expected: the final answer adds none, and the
    // count of 1 comes from the single identification in the provisional document.
    EXPECT_EQ(lines, (std::vector<std::string>{"    scan S-1: provisional answer, 1 device(s) so far"}));
}

// A scan reports progress for every address it asks: the frame tells each DTM's progress once,
// when it starts showing.
TEST(HartScanAnswer, TheHostFrameTellsProgressOnceWhenItStartsShowing) {
    std::vector<std::string> lines;
    HostFrame frame(u"schemas", [&](const std::string& line) { lines.push_back(line); });
    VARIANT_BOOL result = VARIANT_TRUE;
    // The last value of a row says whether progress is showing. For M1 the row at 0 starts it and
    // gives a line, the row at 50 does not, the row with false ends it silently, and the row at 5
    // starts it anew. The last row reaches 100 but is still showing, so it adds nothing. M2 is
    // tracked separately and gives its own line in between.
    const std::vector<std::vector<std::u16string>> calls = {
        {u"M1", u"Scanning ...", u"0", u"true"},  {u"M1", u"Scanning ...", u"50", u"true"},
        {u"M2", u"Scanning ...", u"10", u"true"}, {u"M1", u"Scanning ...", u"100", u"false"},
        {u"M1", u"Scanning ...", u"5", u"true"},  {u"M1", u"Scanning ...", u"100", u"true"}};
    for (const auto& args : calls) ASSERT_EQ(S_OK, frame.Begin({"OnProgress", args, 0, 0}, &result));
    EXPECT_EQ(lines, (std::vector<std::string>{"  [M1] Scanning ...", "  [M2] Scanning ...", "  [M1] Scanning ..."}));
}

TEST(HartScanAnswer, ScanRequestAsksEveryAddressOfTheHartBusCategory) {
    // The request is compared as exact text, so a change of attribute order or spacing fails here
    // even where the XML would mean the same.
    EXPECT_EQ(HartAllAddressesScanRequest(),
              u"<?xml version=\"1.0\"?><FDT xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\"><ScanMode "
              u"fdt:busCategory=\"036D1498-387B-11D4-86E1-00E0987270B9\" scanMode=\"allAddresses\"/></FDT>");
}

TEST(ChangeAddressResult, NamedAsTheDeviceListNamesIt) {
    struct Case { HRESULT hr; const char* meaning; };
    const Case cases[] = {
        {S_OK, "address change successful"},
        {static_cast<HRESULT>(0xD0120001), "target address exists"},
        {static_cast<HRESULT>(0xD0120002), "source not found"},
        {static_cast<HRESULT>(0xD0120004), "not found at new address"},
        {static_cast<HRESULT>(0xD0120005), "device is in use"},
        {static_cast<HRESULT>(0xD0120006), "no channel found"},
    };
    for (const Case& c : cases) EXPECT_EQ(ChangeAddressMeaning(c.hr), c.meaning);
    // 0xD0120003 lies between the named codes but has no name of its own, so it gets the general
    // form with the code in hex, as E_INVALIDARG does. Only the start is compared, which leaves
    // the text after the code free.
    EXPECT_TRUE(ChangeAddressMeaning(static_cast<HRESULT>(0xD0120003)).starts_with("FAILED (0xD0120003"));
    EXPECT_TRUE(ChangeAddressMeaning(E_INVALIDARG).starts_with("FAILED (0x80070057"));
}

}  // namespace
}  // namespace xt::frame
