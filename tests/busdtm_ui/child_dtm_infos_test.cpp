// The child-DTM records of a gateway channel as the device list reads them from their text.
#include <gtest/gtest.h>

#include "childdtminfos.h"

namespace xt::busdtm {
namespace {

// A count of 2 (VT_UI4), then address 103 (VT_I4), "M1", an empty tag, "HART 73K-1200G", and
// address -5 (VT_I4), "M2", "T", "X"; string blocks are a byte count with the terminator, then
// UTF-16LE.
constexpr const char16_t* kTwoRecords =
    u"1300"
    u"02000000"
    u"0300"
    u"67000000"
    u"06000000"
    u"4D0031000000"
    u"00000000"
    u"1E000000"
    u"48004100520054002000370033004B002D00310032003000300047000000"
    u"0300"
    u"FBFFFFFF"
    u"06000000"
    u"4D0032000000"
    u"04000000"
    u"54000000"
    u"04000000"
    u"58000000";

TEST(ChildDtmInfos, ReadsTheRecordsOfTheChannelsText) {
    std::vector<SChildDtmInfo> records;
    ASSERT_EQ(DecodeChildDtmInfos(CComBSTR(kTwoRecords), &records), S_OK);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].lAddress, 103);
    EXPECT_EQ(std::u16string(records[0].bsSystemTag.View()), u"M1");
    EXPECT_EQ(records[0].bsDtmTag.Length(), 0u);
    EXPECT_EQ(std::u16string(records[0].bsDevTypeName.View()), u"HART 73K-1200G");
    EXPECT_EQ(records[1].lAddress, -5);
    EXPECT_EQ(std::u16string(records[1].bsDtmTag.View()), u"T");
}

TEST(ChildDtmInfos, ACutRecordEndsTheReadingAndKeepsThoseBefore) {
    std::u16string text(kTwoRecords);
    text.resize(text.size() - 8);
    std::vector<SChildDtmInfo> records;
    EXPECT_EQ(DecodeChildDtmInfos(CComBSTR(text.c_str()), &records), S_FALSE);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].lAddress, 103);
}

TEST(ChildDtmInfos, ATextThatIsNotHexadecimalAddsNoRecords) {
    struct Case {
        const char16_t* text;
        HRESULT hr;
    };
    for (const Case& c :
         {Case{u"", S_OK}, Case{u"130", E_FAIL}, Case{u"13000G000000", E_FAIL}, Case{u"1300 1000000", E_FAIL}}) {
        std::vector<SChildDtmInfo> records(1);
        EXPECT_EQ(DecodeChildDtmInfos(CComBSTR(c.text), &records), c.hr) << std::string(c.text, c.text + 3);
        EXPECT_TRUE(records.empty());
    }
}

}  // namespace
}  // namespace xt::busdtm
