// The gateway command records: their byte images as hex text, and the envelopes' handling of
// the typed record they own.
#include "orvelkestro7300_commandrecords.h"

#include <gtest/gtest.h>

#include "packed_image.h"
#include "xml_text.h"

namespace {

using xt::test::B;
using xt::test::ElementTypes;
using xt::test::HexImage;

// The request for HART command 0 on channel 0 to polling address 0 with 5 preambles and no data.
constexpr char kCommand0Request[] =
    "0C20020000000300001000000C200B0000001100001300000000001100001100050B000000110000110000110000110000110000080000000000";
// The answer of type 4097, reserved bytes 0, result data "0600".
constexpr char kResultResponse[] = "0C20020000000300011000000C200300000011000011000008000A00000030003600300030000000";

TEST(GatewayCommandRecords, RequestImageIsPinned) {
    COrvelNexRequest request(OrvelNex_ctHartCmdReq);
    ASSERT_TRUE(request.m_pReq);
    request.m_pReq->m_byPreambleCount = 5;
    EXPECT_EQ(kCommand0Request, HexImage(request));
    EXPECT_EQ(58u * 2, HexImage(request).size());

    COrvelNexRequest back;
    ASSERT_EQ(S_OK, UnpackFromHexImage(B(kCommand0Request), back));
    EXPECT_EQ(OrvelNex_ctHartCmdReq, back.m_lReqType);
    ASSERT_TRUE(back.m_pReq);
    EXPECT_EQ(5, back.m_pReq->m_byPreambleCount);
    EXPECT_EQ(nullptr, back.m_pReq->m_bsData.m_str);
    EXPECT_EQ(kCommand0Request, HexImage(back));
}

TEST(GatewayCommandRecords, ResponseImageIsPinned) {
    COrvelNexResponse response;
    response.m_pRsp = std::make_unique<COrvelNexHartCmdResponse>();
    response.m_pRsp->m_bsResultData = u"0600";
    response.m_lReqType = OrvelNex_ctHartCmdRsp;
    EXPECT_EQ(kResultResponse, HexImage(response));
    EXPECT_EQ(40u * 2, HexImage(response).size());

    COrvelNexResponse back;
    ASSERT_EQ(S_OK, UnpackFromHexImage(B(kResultResponse), back));
    EXPECT_EQ(OrvelNex_ctHartCmdRsp, back.m_lReqType);
    ASSERT_TRUE(back.m_pRsp);
    EXPECT_EQ(u"0600", back.m_pRsp->m_bsResultData.View());
    EXPECT_EQ(kResultResponse, HexImage(back));
}

TEST(GatewayCommandRecords, FieldsPackInTheirOrder) {
    COrvelNexRequest request(OrvelNex_ctHartCmdReq);
    EXPECT_EQ("I4 [UI1 UI4 UI1 UI1 BOOL UI1 UI1 UI1 UI1 UI1 BSTR]", ElementTypes(request));
    COrvelNexHartCmdResponse typed;
    EXPECT_EQ("UI1 UI1 BSTR", ElementTypes(typed));

    // Every field goes to its own place: a full request reads back field by field.
    COrvelNexHartCmdRequest& r = *request.m_pReq;
    r.m_byChannel = 3, r.m_dwCommand = 77, r.m_byPollingAddress = 9, r.m_byPreambleCount = 20, r.m_bLongFrame = true;
    r.m_byManufacturerId = 0x26, r.m_byDeviceTypeId = 0x11, r.m_byAddress1 = 1, r.m_byAddress2 = 2;
    r.m_byAddress3 = 3, r.m_bsData = u"0A0B";
    COrvelNexRequest back;
    ASSERT_EQ(S_OK, UnpackFromHexImage(B(HexImage(request)), back));
    const COrvelNexHartCmdRequest& b = *back.m_pReq;
    EXPECT_EQ(3, b.m_byChannel);
    EXPECT_EQ(77u, b.m_dwCommand);
    EXPECT_EQ(9, b.m_byPollingAddress);
    EXPECT_EQ(20, b.m_byPreambleCount);
    EXPECT_TRUE(b.m_bLongFrame);
    EXPECT_EQ(0x26, b.m_byManufacturerId);
    EXPECT_EQ(0x11, b.m_byDeviceTypeId);
    EXPECT_EQ(1, b.m_byAddress1);
    EXPECT_EQ(2, b.m_byAddress2);
    EXPECT_EQ(3, b.m_byAddress3);
    EXPECT_EQ(u"0A0B", b.m_bsData.View());
}

// Null and empty data, and the flag's two forms, as the image shows them.
TEST(GatewayCommandRecords, TextsAndFlagsInTheImage) {
    COrvelNexRequest request(OrvelNex_ctHartCmdReq);
    const std::string nullData = HexImage(request);
    EXPECT_EQ("080000000000", nullData.substr(nullData.size() - 12));  // VT_BSTR, length 0
    request.m_pReq->m_bsData = u"";
    const std::string emptyData = HexImage(request);
    EXPECT_EQ("0800020000000000", emptyData.substr(emptyData.size() - 16));  // length 2, then 00 00
    request.m_pReq->m_bLongFrame = true;
    EXPECT_NE(std::string::npos, HexImage(request).find("0B00FFFF"));
    for (const std::string& image : {nullData, emptyData}) {
        COrvelNexRequest back;
        ASSERT_EQ(S_OK, UnpackFromHexImage(B(image), back));
        EXPECT_EQ(0u, back.m_pReq->m_bsData.Length());
    }
    // Any non-zero flag reads as true.
    std::string other = HexImage(request);
    other.replace(other.find("0B00FFFF"), 8, "0B000100");
    COrvelNexRequest back;
    ASSERT_EQ(S_OK, UnpackFromHexImage(B(other), back));
    EXPECT_TRUE(back.m_pReq->m_bLongFrame);
}

TEST(GatewayCommandRecords, EnvelopesOfOtherTypesCarryNoRecord) {
    COrvelNexRequest none(0);
    EXPECT_EQ(0, none.m_lReqType);
    EXPECT_FALSE(none.m_pReq);
    EXPECT_EQ("I4", ElementTypes(none));
    COrvelNexRequest unknown(4097);
    EXPECT_EQ(0, unknown.m_lReqType);
    EXPECT_FALSE(unknown.m_pReq);

    // Unpacking replaces the typed record held; one of another type leaves none.
    COrvelNexRequest full(OrvelNex_ctHartCmdReq);
    full.m_pReq->m_dwCommand = 3;
    COrvelNexRequest target(OrvelNex_ctHartCmdReq);
    target.m_pReq->m_dwCommand = 99;
    ASSERT_EQ(S_OK, UnpackFromHexImage(B(HexImage(full)), target));
    EXPECT_EQ(3u, target.m_pReq->m_dwCommand);
    ASSERT_EQ(S_OK, UnpackFromHexImage(B(HexImage(none)), target));
    EXPECT_EQ(0, target.m_lReqType);
    EXPECT_FALSE(target.m_pReq);

    COrvelNexResponse plain;
    EXPECT_EQ("I4", ElementTypes(plain));
    COrvelNexResponse held;
    held.m_lReqType = OrvelNex_ctHartCmdRsp;
    CComVariant packed;
    EXPECT_FALSE(held.ToVariant(&packed));  // type 4097 without its answer cannot be packed
}

TEST(GatewayCommandRecords, TypedRecordOfTheWrongShapeIsRefused) {
    // A request image whose typed record is an answer's three elements.
    COrvelNexResponse response;
    response.m_lReqType = OrvelNex_ctHartCmdRsp;
    response.m_pRsp = std::make_unique<COrvelNexHartCmdResponse>();
    std::string image = HexImage(response);
    ASSERT_EQ("01100000", image.substr(16, 8));  // the type element's value: 4097 ...
    image.replace(16, 8, "00100000");             // ... becomes 4096
    COrvelNexRequest request;
    EXPECT_TRUE(FAILED(UnpackFromHexImage(B(image), request)));
    // Text that is no hex image at all.
    for (const char* text : {"", "0", "ZZ", "0C20", "0300FFFFFFFF"})
        EXPECT_TRUE(FAILED(UnpackFromHexImage(B(text), request))) << text;
}

TEST(GatewayCommandRecords, MalformedImagesAreRefused) {
    COrvelNexRequest request(OrvelNex_ctHartCmdReq);
    request.m_pReq->m_bsData = u"0102";
    xt::test::ExpectOnlyTheWholeImageUnpacks(request, [] { return std::make_unique<COrvelNexRequest>(); });
    COrvelNexResponse response;
    response.m_lReqType = OrvelNex_ctHartCmdRsp;
    response.m_pRsp = std::make_unique<COrvelNexHartCmdResponse>();
    response.m_pRsp->m_bsResultData = u"0600";
    xt::test::ExpectOnlyTheWholeImageUnpacks(response, [] { return std::make_unique<COrvelNexResponse>(); });
    xt::test::ExpectOnlyTheWholeImageUnpacks(*response.m_pRsp,
                                             [] { return std::make_unique<COrvelNexHartCmdResponse>(); });
}

}  // namespace
