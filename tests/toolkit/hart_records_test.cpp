// The HART channel's request and response records: reading the documents device DTMs write,
// the documents the records write, and their packed forms.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "packed_image.h"
#include "fdt_document.h"
#include "xml_text.h"
#include "xtfdt_hart_requestinfo.h"
#include "xtfdt_hart_responseinfo.h"
#include "xtfdt_xmlfunctions.h"

namespace {

using xt::test::B;
using xt::test::LoadFdtDocument;
using xt::test::LoadValidatedFdtDocument;
using xt::test::ElementTypes;
using xt::test::HexImage;
using xt::test::Utf8;

// The HART records are driven here through both of their outside forms, FDT XML and packed images.
// InitializeRequest turns a loaded document into fields, the export methods turn fields into text,
// and packing turns a record into a row of typed elements that a fresh record reads back. Exported
// texts are mostly compared character by character, so blanks and line breaks are part of the
// expectation. Transaction records pair a kind with a payload pointer, and both have to agree
// before the record can be exported or packed. Small helpers build the documents and filled
// records that the tests share.
constexpr char kRef[] = "0F4C1A8E-5B2D-4C3E-9A7F-112233445566";
// The FDT element stays open, so whoever uses this head appends the body and the closing tag.
// Plain names fall into the HART namespace, while data type names such as tag need the fdt prefix.
constexpr char kHead[] =
    "<?xml version=\"1.0\"?><FDT xmlns=\"x-schema:FDTHARTCommunicationSchema.xml\" "
    "xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\">";

// It adds nothing to its base: the tests only need an object whose pointer they can compare with
// the one the record keeps.
class Connection : public baseConnReferenceInfo {};

// Both arguments are pasted in unescaped. Attributes must begin with a blank, because they follow
// directly on the closing quote of the tag.
std::string ConnectRequest(const std::string& attributes, const std::string& children) {
    return std::string(kHead) + "<ConnectRequest fdt:tag=\"TT-101\"" + attributes + ">" + children +
           "</ConnectRequest></FDT>";
}

// The five values all differ, so two fields swapped by a reader would show.
constexpr char kLongAddress[] =
    "<LongAddress manufacturerId=\"38\" deviceTypeId=\"17\" address1=\"1\" address2=\"2\" address3=\"3\"/>";

// ---- connect request ----------------------------------------------------------------------

TEST(HartConnectRequest, ReadsWhatADeviceDtmWrites) {
    const std::string text =
        ConnectRequest(" preambleCount=\"5\" primaryMaster=\"0\" longFrameRequired=\"1\" fdt:systemTag=\"SYS-1\"",
                       std::string(kLongAddress) + "<ShortAddress shortAddress=\"4\"/>");
    // As a channel loads it (values typed by the schemas) and as plain text.
    const std::function<CComPtr<IXMLDOMDocument2>(const std::string&)> loaders[] = {
        [](const std::string& t) { return LoadValidatedFdtDocument(t); }, LoadFdtDocument};
    for (const auto& load : loaders) {
        CComPtr<Connection> connection = new Connection;
        HARTConnectRequestInfo record;
        ASSERT_EQ(S_OK, record.InitializeRequest(B("inv"), connection, load(text)));
        EXPECT_EQ("TT-101", Utf8(record.m_bsTag));
        EXPECT_TRUE(record.m_bValidPreambleCount);
        EXPECT_EQ(5, record.m_byPreambleCount);
        // The flag tells that the attribute was given and the second field tells its value:
        // primaryMaster="0" is given and false, which is not the same as left out.
        EXPECT_TRUE(record.m_bValidPrimaryMaster);
        EXPECT_FALSE(record.m_bPrimaryMaster);
        EXPECT_TRUE(record.m_bValidLongFrameRequired);
        EXPECT_TRUE(record.m_bLongFrameRequired);
        EXPECT_TRUE(record.m_bValidSystemTag);
        EXPECT_EQ("SYS-1", Utf8(record.m_bsSystemTag));
        // The record and its base each have a field of this name, and the derived one hides the
        // other. Code that works on the base reads its own copy, so both have to be filled.
        EXPECT_EQ("SYS-1", Utf8(record.baseConnectRequestInfo::m_bsSystemTag));
        EXPECT_TRUE(record.m_bValidLongAddress);
        EXPECT_EQ(38, record.m_sLongAddress.m_byManufacturerId);
        EXPECT_EQ(17, record.m_sLongAddress.m_byDeviceTypeId);
        EXPECT_EQ(1, record.m_sLongAddress.m_byAddress1);
        EXPECT_EQ(2, record.m_sLongAddress.m_byAddress2);
        EXPECT_EQ(3, record.m_sLongAddress.m_byAddress3);
        EXPECT_EQ(4, record.m_byShortAddress);
        // The record refers to the very object passed in, not to a copy of it.
        EXPECT_EQ(connection.p, record.m_pConnection.p);
    }
    // The readers bind their own prefixes: a writer's other prefix reads the same.
    HARTConnectRequestInfo prefixed;
    CComPtr<Connection> connection = new Connection;
    ASSERT_EQ(S_OK, prefixed.InitializeRequest(
                        B("inv"), connection,
                        LoadFdtDocument("<h:FDT xmlns:h=\"x-schema:FDTHARTCommunicationSchema.xml\" "
                                  "xmlns:t=\"x-schema:FDTDataTypesSchema.xml\"><h:ConnectRequest t:tag=\"P\">"
                                  "<h:ShortAddress shortAddress=\"9\"/></h:ConnectRequest></h:FDT>")));
    EXPECT_EQ("P", Utf8(prefixed.m_bsTag));
    EXPECT_EQ(9, prefixed.m_byShortAddress);
}

TEST(HartConnectRequest, RefusesWhatIsMissing) {
    CComPtr<Connection> connection = new Connection;
    // No ShortAddress: E_POINTER even with a LongAddress.
    HARTConnectRequestInfo noShort;
    EXPECT_EQ(E_POINTER, noShort.InitializeRequest(B("i"), connection, LoadFdtDocument(ConnectRequest("", kLongAddress))));
    // A LongAddress without address3 fails and stays marked as given.
    HARTConnectRequestInfo partial;
    EXPECT_EQ(E_FAIL, partial.InitializeRequest(
                          B("i"), connection,
                          LoadFdtDocument(ConnectRequest("", "<LongAddress manufacturerId=\"1\" deviceTypeId=\"2\" "
                                                       "address1=\"3\" address2=\"4\"/><ShortAddress shortAddress=\"0\"/>"))));
    // The flag says that the element was present, not that its five values could be read. After a
    // failed call the address must not be used on the strength of the flag.
    EXPECT_TRUE(partial.m_bValidLongAddress);
    // ShortAddress without its attribute; a value beyond a byte; no tag.
    HARTConnectRequestInfo noValue, tooBig, noTag;
    EXPECT_EQ(E_FAIL, noValue.InitializeRequest(B("i"), connection, LoadFdtDocument(ConnectRequest("", "<ShortAddress/>"))));
    // 256 is one more than a byte can hold. The conversion's own error code comes through here,
    // unlike the E_FAIL for a missing attribute.
    EXPECT_EQ(DISP_E_OVERFLOW,
              tooBig.InitializeRequest(B("i"), connection,
                                       LoadFdtDocument(ConnectRequest("", "<ShortAddress shortAddress=\"256\"/>"))));
    EXPECT_EQ(E_FAIL, noTag.InitializeRequest(
                          B("i"), connection,
                          LoadFdtDocument(std::string(kHead) + "<ConnectRequest><ShortAddress shortAddress=\"1\"/>"
                                                         "</ConnectRequest></FDT>")));
    // This document has no ShortAddress either, which alone would give E_POINTER, so the result
    // shows that the null connection is refused before the elements are read.
    EXPECT_EQ(E_INVALIDARG, noTag.InitializeRequest(B("i"), nullptr, LoadFdtDocument(ConnectRequest("", ""))));
}

// The format's blanks stay where options are left out: four after the tag, a line of nine.
TEST(HartConnectRequest, ExportsTheRequestDocument) {
    HARTConnectRequestInfo record;
    record.m_bsTag = u"T";
    record.m_byShortAddress = 4;
    CComBSTR text;
    // No option is flagged yet. The four blanks after the tag stand where the fuller export below
    // has preambleCount, primaryMaster, longFrameRequired and systemTag.
    ASSERT_EQ(S_OK, record.ExportRequestDocument(&text));
    EXPECT_EQ(
        "<?xml version=\"1.0\"?>\n<FDT xmlns=\"x-schema:FDTHARTCommunicationSchema.xml\" \n"
        "     xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\">\n    <ConnectRequest fdt:tag=\"T\"    >\n"
        "         \n        <ShortAddress shortAddress=\"4\" />\n</ConnectRequest>\n</FDT>",
        Utf8(text));

    // Each option needs its flag as well as its value. primaryMaster is flagged with false on
    // purpose: the export has to write "0" and not drop the attribute.
    record.m_bValidPreambleCount = true, record.m_byPreambleCount = 5;
    record.m_bValidPrimaryMaster = true, record.m_bPrimaryMaster = false;
    record.m_bValidLongFrameRequired = true, record.m_bLongFrameRequired = true;
    record.m_bValidSystemTag = true, record.m_bsSystemTag = u"S1";
    record.m_bValidLongAddress = true;
    record.m_sLongAddress.m_byManufacturerId = 38, record.m_sLongAddress.m_byDeviceTypeId = 17;
    record.m_sLongAddress.m_byAddress1 = 1, record.m_sLongAddress.m_byAddress2 = 2, record.m_sLongAddress.m_byAddress3 = 3;
    CComBSTR full;
    ASSERT_EQ(S_OK, record.ExportRequestDocument(&full));
    EXPECT_EQ(
        "<?xml version=\"1.0\"?>\n<FDT xmlns=\"x-schema:FDTHARTCommunicationSchema.xml\" \n"
        "     xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\">\n    <ConnectRequest fdt:tag=\"T\" preambleCount=\"5\""
        " primaryMaster=\"0\" longFrameRequired=\"1\" fdt:systemTag=\"S1\">\n        <LongAddress manufacturerId=\"38\""
        " deviceTypeId=\"17\" address1=\"1\" address2=\"2\" address3=\"3\" />\n"
        "        <ShortAddress shortAddress=\"4\" />\n</ConnectRequest>\n</FDT>",
        Utf8(full));
    EXPECT_EQ(E_INVALIDARG, record.ExportRequestDocument(nullptr));
}

// Tags come from device DTMs: escaped once, they read back as they were given.
TEST(HartConnectRequest, TagsWithMarkupRoundTrip) {
    // The quote would end the attribute early, and & and < are not allowed in it as they stand.
    // "&amp;" already looks escaped, yet it is plain text of five characters: it must be written
    // as "&amp;amp;" to read back as "&amp;".
    for (const char* tag : {"a\"b", "R&D <1>", "&amp;", "plain"}) {
        HARTConnectRequestInfo record;
        record.m_bsTag = B(tag);
        record.m_bValidSystemTag = true;
        // The suffix makes the two tags differ, so a mix-up between them cannot pass.
        record.m_bsSystemTag = B(std::string(tag) + "-sys");
        CComBSTR text;
        ASSERT_EQ(S_OK, record.ExportRequestDocument(&text));
        HARTConnectRequestInfo back;
        CComPtr<Connection> connection = new Connection;
        // Loading with validation also shows that the escaped text is still a well-formed document
        // that suits the schemas.
        ASSERT_EQ(S_OK, back.InitializeRequest(B("i"), connection, LoadValidatedFdtDocument(Utf8(text)))) << Utf8(text);
        EXPECT_EQ(tag, Utf8(back.m_bsTag));
        EXPECT_EQ(std::string(tag) + "-sys", Utf8(back.m_bsSystemTag));
    }
}

// ---- disconnect and transaction requests --------------------------------------------------

TEST(HartDisconnectRequest, ReadsTheReference) {
    HARTDisconnectRequestInfo record;
    CComBSTR ref;
    ASSERT_EQ(S_OK, record.InitializeRequest(
                        B("inv"), LoadValidatedFdtDocument(std::string(kHead) + "<DisconnectRequest communicationReference=\"" +
                                                kRef + "\"/></FDT>"),
                        &ref));
    // The reference is delivered twice, through the out parameter and in the record, and both must
    // match the document.
    EXPECT_EQ(kRef, Utf8(ref));
    EXPECT_EQ(kRef, Utf8(record.m_bsCommReference));
    EXPECT_EQ(u"inv", record.m_bsInvokeID.View());
    CComBSTR none;
    // A request without the reference attribute is refused, since nothing else in it names the
    // connection to close.
    EXPECT_EQ(E_FAIL, record.InitializeRequest(B("inv"), LoadFdtDocument(std::string(kHead) + "<DisconnectRequest/></FDT>"),
                                               &none));
    EXPECT_EQ(E_INVALIDARG, record.InitializeRequest(B("inv"), nullptr, &none));
    EXPECT_EQ(E_INVALIDARG, record.InitializeRequest(B("inv"), LoadFdtDocument("<FDT/>"), nullptr));
}

TEST(HartTransactRequest, ReadsEachKind) {
    // The leading blank lets this text follow directly on an element name or on another attribute.
    const std::string ref = std::string(" communicationReference=\"") + kRef + "\"";
    {
        HARTTransactRequestInfo record;
        CComBSTR out;
        ASSERT_EQ(S_OK, record.InitializeRequest(
                            B("inv"),
                            LoadValidatedFdtDocument(std::string(kHead) + "<DataExchangeRequest commandNumber=\"48\"" + ref +
                                          "><fdt:CommunicationData byteArray=\"0A0B\"/></DataExchangeRequest></FDT>"),
                            &out));
        EXPECT_EQ(kRef, Utf8(out));
        // The kind comes from the name of the element below FDT. For a data exchange it goes with
        // a payload that holds the command number and the data.
        EXPECT_EQ(HART_ctDataExchangeReq, record.m_lReqType);
        ASSERT_TRUE(record.m_pReqStruct);
        EXPECT_EQ(48, record.m_pReqStruct->m_byCommandNumber);
        EXPECT_TRUE(record.m_pReqStruct->m_bValidCommunicationData);
        EXPECT_EQ("0A0B", Utf8(record.m_pReqStruct->m_bsCommunicationData));
    }
    {
        HARTTransactRequestInfo record;
        CComBSTR out;
        ASSERT_EQ(S_OK, record.InitializeRequest(
                            B("inv"), LoadFdtDocument(std::string(kHead) + "<DataExchangeRequest commandNumber=\"0\"" + ref + "/></FDT>"),
                            &out));
        ASSERT_TRUE(record.m_pReqStruct);
        // CommunicationData is optional: without the element the request still succeeds, and only
        // the flag tells that there are no bytes to send.
        EXPECT_FALSE(record.m_pReqStruct->m_bValidCommunicationData);
    }
    // These two kinds carry nothing beyond the reference, so m_pReqStruct stays null and has to be
    // tested, or the kind checked, before it is used.
    const struct {
        const char* element;
        LONG kind;
    } others[] = {{"SubscribeRequest", HART_ctSubscribeReq}, {"UnsubscribeRequest", HART_ctUnsubscribeReq}};
    for (const auto& other : others) {
        HARTTransactRequestInfo record;
        CComBSTR out;
        ASSERT_EQ(S_OK, record.InitializeRequest(
                            B("inv"), LoadValidatedFdtDocument(std::string(kHead) + "<" + other.element + ref + "/></FDT>"), &out));
        EXPECT_EQ(other.kind, record.m_lReqType);
        EXPECT_FALSE(record.m_pReqStruct);
    }
}

TEST(HartTransactRequest, RefusesUnknownKindsAndEmptyReferences) {
    // An empty reference fails with E_FAIL just like an absent one. Abort does carry a reference
    // and still gets E_INVALIDARG, so the code separates an unknown kind from a known one that
    // lacks an attribute.
    const struct {
        std::string body;
        HRESULT expected;
    } cases[] = {
        {"<DataExchangeRequest commandNumber=\"1\" communicationReference=\"\"/>", E_FAIL},
        {"<SubscribeRequest communicationReference=\"\"/>", E_FAIL},
        {"<DataExchangeRequest communicationReference=\"R\"/>", E_FAIL},  // no command number
        {"<DataExchangeRequest commandNumber=\"1\"/>", E_FAIL},           // no reference
        {"<Abort communicationReference=\"R\"/>", E_INVALIDARG},
    };
    for (const auto& c : cases) {
        HARTTransactRequestInfo record;
        CComBSTR out;
        EXPECT_EQ(c.expected, record.InitializeRequest(B("i"), LoadFdtDocument(std::string(kHead) + c.body + "</FDT>"), &out))
            << c.body;
    }
    HARTTransactRequestInfo record;
    CComBSTR out;
    EXPECT_EQ(E_INVALIDARG, record.InitializeRequest(B("i"), nullptr, &out));
    EXPECT_EQ(E_INVALIDARG, record.InitializeRequest(B("i"), LoadFdtDocument("<FDT/>"), nullptr));
}

// ---- responses ----------------------------------------------------------------------------

TEST(HartConnectResponse, ExportsTheResponseDocument) {
    // Tag, preamble count, master and short address are written without a flag; LongAddress is the
    // optional part here. The nine blanks before ShortAddress are four ahead of the LongAddress
    // place, one for the missing element and four behind it.
    HARTConnectResponseInfo record;
    record.m_bsCommReference = B(kRef);
    record.m_bsTag = u"A&B\"<";
    record.m_byPreambleCount = 5;
    record.m_bPrimaryMaster = true;
    CComBSTR text;
    ASSERT_EQ(S_OK, record.ExportResponseDocument(&text));
    EXPECT_EQ(std::string("<FDT xmlns=\"x-schema:FDTHARTCommunicationSchema.xml\"\nxmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\">\n"
                          "<ConnectResponse\n    fdt:tag=\"A&amp;B&quot;&lt;\"\n    preambleCount=\"5\"\n    primaryMaster=\"1\"\n"
                          "    communicationReference=\"") +
                  kRef + "\">\n         <ShortAddress shortAddress=\"0\" />\n</ConnectResponse>\n</FDT>",
              Utf8(text));

    // Only the manufacturer is set, and the other four address bytes are expected as "0", so the
    // structure must start out zeroed.
    record.m_bValidLongAddress = true;
    record.m_sLongAddress.m_byManufacturerId = 38;
    record.m_byShortAddress = 2;
    record.m_bPrimaryMaster = false;
    CComBSTR withAddress;
    ASSERT_EQ(S_OK, record.ExportResponseDocument(&withAddress));
    // A search is enough here, because only the part from primaryMaster to ShortAddress differs
    // from the export checked above.
    EXPECT_NE(std::string::npos,
              Utf8(withAddress).find("primaryMaster=\"0\"\n    communicationReference=\"" + std::string(kRef) +
                                     "\">\n    <LongAddress manufacturerId=\"38\" deviceTypeId=\"0\" address1=\"0\" "
                                     "address2=\"0\" address3=\"0\" />    <ShortAddress shortAddress=\"2\" />"));
    // What a device DTM reads: a valid document whose tag is the text given.
    auto doc = LoadValidatedFdtDocument(Utf8(withAddress));
    CComPtr<IXMLDOMNode> tag;
    ASSERT_EQ(S_OK, doc->selectSingleNode(B("FDT/ConnectResponse/@fdt:tag"), &tag));
    CComBSTR value;
    // The parser undoes the escaping, so A&amp;B&quot;&lt; in the text becomes A&B"< again.
    tag->get_text(&value);
    EXPECT_EQ("A&B\"<", Utf8(value));
    // A null target gives E_POINTER here, whereas the connect request's export answers it with
    // E_INVALIDARG.
    EXPECT_EQ(E_POINTER, record.ExportResponseDocument(nullptr));
}

// Exports the record, checks the result code and hands back the text. The check has to be an
// EXPECT, since ASSERT cannot be used in a function that returns a value. A failed export should
// leave no text, which callers see as "".
std::string TransactResponse(HARTTransactResponseInfo& record, HRESULT expected = S_OK) {
    CComBSTR text;
    EXPECT_EQ(expected, record.ExportResponseDocument(&text));
    return Utf8(text);
}

// Unlike kHead this has no XML declaration, and a line break comes before the closing bracket; the
// comparisons depend on both.
constexpr char kResponseHead[] =
    "<FDT xmlns=\"x-schema:FDTHARTCommunicationSchema.xml\" xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\"\n>";

TEST(HartTransactResponse, ExportsADataExchangeResponse) {
    HARTTransactResponseInfo record;
    record.m_bsCommReference = B(kRef);
    record.m_lReqType = HART_ctDataExchangeRsp;
    auto payload = std::make_unique<SxtFDT_HART_DataExchangeResponse>();
    // Moving the unique_ptr hands over ownership but leaves the object where it is, so this
    // reference stays good for as long as the record keeps the payload. It also spares casts, as
    // the record holds the payload by its base type.
    SxtFDT_HART_DataExchangeResponse& data = *payload;
    record.m_pRespStruct = std::move(payload);
    data.m_byCommandNumber = 48;
    data.m_sStatus.m_byDeviceStatus = 0x40;
    data.m_sStatus.m_bValidCommandResponse = true;
    data.m_sStatus.m_byCommandResponse = 0;
    const std::string ref = kRef;
    // Numbers are written in decimal, so 0x40 becomes "64". The single blanks after the reference,
    // on the line before Status and after CommandResponse stand for burstFrame, CommunicationData
    // and CommunicationStatus, which are not flagged.
    EXPECT_EQ(std::string(kResponseHead) + "<DataExchangeResponse commandNumber=\"48\" communicationReference=\"" + ref +
                  "\" >\n \n<Status deviceStatus=\"64\">\n<CommandResponse value=\"0\" /> </Status>\n"
                  "</DataExchangeResponse>\n</FDT>",
              TransactResponse(record));

    // The burst value itself is never set, so "0" in the text below is its default. The flag alone
    // brings the attribute in.
    data.m_bValidBurstFrame = true;
    data.m_bValidCommunicationData = true;
    data.m_bsCommunicationData = u"0A0B";
    data.m_sStatus.m_bValidCommandResponse = false;
    data.m_sStatus.m_bValidCommunicationStatus = true;
    // 0x90 is 144 in decimal, the value expected in CommunicationStatus.
    data.m_sStatus.m_byCommunicationStatus = 0x90;
    const std::string text = TransactResponse(record);
    EXPECT_EQ(std::string(kResponseHead) + "<DataExchangeResponse commandNumber=\"48\" communicationReference=\"" + ref +
                  "\" burstFrame=\"0\">\n<fdt:CommunicationData byteArray=\"0A0B\" />\n<Status deviceStatus=\"64\">\n"
                  " <CommunicationStatus value=\"144\" /></Status>\n</DataExchangeResponse>\n</FDT>",
              text);
    // The returned document is not needed; the load is made for the validation that comes with it.
    LoadValidatedFdtDocument(text);

    // Now neither the command response nor the communication status is flagged. A status needs one
    // of them, so the whole export fails.
    data.m_sStatus.m_bValidCommunicationStatus = false;
    EXPECT_EQ("", TransactResponse(record, E_FAIL));
}

TEST(HartTransactResponse, ExportsTheOtherKinds) {
    const std::string ref = kRef;
    // The same record serves all the kinds below, so each step has to replace the kind and the
    // payload together.
    HARTTransactResponseInfo record;
    record.m_bsCommReference = B(kRef);

    record.m_lReqType = HART_ctSubscribeRsp;
    auto subscribe = std::make_unique<SxtFDT_HART_SubscribeResponse>();
    subscribe->m_bBurstModeDetected = true;
    record.m_pRespStruct = std::move(subscribe);
    EXPECT_EQ(std::string(kResponseHead) + "<SubscribeResponse communicationReference=\"" + ref +
                  "\" burstModeDetected=\"1\"  />\n</FDT>",
              TransactResponse(record));
    // The cast is valid because the payload set just above is of this type. No error code is
    // assigned, and the default comes out as "unknownError".
    static_cast<SxtFDT_HART_SubscribeResponse&>(*record.m_pRespStruct).m_bValidCommunicationError = true;
    EXPECT_EQ(std::string(kResponseHead) + "<SubscribeResponse communicationReference=\"" + ref +
                  "\" burstModeDetected=\"1\" communicationError=\"unknownError\" />\n</FDT>",
              TransactResponse(record));

    record.m_lReqType = HART_ctUnsubscribeRsp;
    // The kind has moved on while the payload is still the subscribe one. The export checks the
    // payload's type and answers a wrong one with the same E_POINTER as a null one.
    EXPECT_EQ("", TransactResponse(record, E_POINTER));  // the payload of another kind
    auto unsubscribe = std::make_unique<SxtFDT_HART_UnsubscribeResponse>();
    unsubscribe->m_bValidCommunicationError = true;
    unsubscribe->m_lCommunicationError = ceTimeout;
    record.m_pRespStruct = std::move(unsubscribe);
    EXPECT_EQ(std::string(kResponseHead) + "<UnsubscribeResponse communicationReference=\"" + ref +
                  "\" communicationError=\"timeout\" />\n</FDT>",
              TransactResponse(record));

    record.m_lReqType = HART_ctCommunicationError;
    auto error = std::make_unique<FDT::SxtFDT_FDT_CommunicationError>();
    // This payload keeps the error as text, which is written as it is, while the subscribe and
    // unsubscribe payloads hold a code that is looked up. The document carries no communication
    // reference.
    error->m_bsCommunicationError = u"dtmSpecific";
    error->m_bsTag = u"T&1";
    record.m_pRespStruct = std::move(error);
    const std::string text = TransactResponse(record);
    EXPECT_EQ(std::string(kResponseHead) +
                  "<fdt:CommunicationError communicationError=\"dtmSpecific\" tag=\"T&amp;1\" />\n</FDT>",
              text);
    LoadValidatedFdtDocument(text);

    record.m_lReqType = HART_ctDataExchangeReq;
    // A request kind has no response document, so it fails with E_FAIL although a payload is
    // there.
    EXPECT_EQ("", TransactResponse(record, E_FAIL));
    record.m_lReqType = HART_ctDataExchangeRsp;
    record.m_pRespStruct.reset();
    EXPECT_EQ("", TransactResponse(record, E_POINTER));
}

TEST(HartRecords, CommunicationErrorKindNames) {
    EXPECT_EQ(u"abort", std::u16string_view(GetCommErrorKindName(0)));
    EXPECT_EQ(u"sequenceTimeExpired", std::u16string_view(GetCommErrorKindName(10)));
    // Names exist for 0 to 10, and 11 is the first code beyond them. The function must return an
    // empty text and not null, because a string_view cannot be built from a null pointer.
    EXPECT_EQ(u"", std::u16string_view(GetCommErrorKindName(11)));
    EXPECT_EQ(u"", std::u16string_view(GetCommErrorKindName(0xFFFFFFFFu)));
}

// ---- packed forms -------------------------------------------------------------------------

// Pack, then unpack into a fresh record of the same class: the same image again.
template <class Record>
std::unique_ptr<Record> RoundTrip(Record& record) {
    auto back = std::make_unique<Record>();
    EXPECT_EQ(S_OK, UnpackFromHexImage(B(HexImage(record)), *back));
    // Comparing images covers the packed fields without naming them. A field that is not packed
    // would be lost unnoticed, so tests that care about one check it on the returned record.
    EXPECT_EQ(HexImage(record), HexImage(*back));
    return back;
}

// Long frame stays unflagged and four address bytes keep their defaults, so the image mixes given
// and left-out options. address3 is the last byte of its group, where a reader that slipped by one
// element would show.
void FillConnectRequest(HARTConnectRequestInfo& record) {
    record.m_bsTag = u"TT-101";
    record.m_bValidPreambleCount = true, record.m_byPreambleCount = 5;
    record.m_bValidPrimaryMaster = true, record.m_bPrimaryMaster = true;
    record.m_bValidLongAddress = true, record.m_sLongAddress.m_byAddress3 = 9;
    record.m_byShortAddress = 3;
    record.m_bValidSystemTag = true, record.m_bsSystemTag = u"SYS";
}

// Kind and payload are set together, because a data exchange kind without its payload cannot be
// packed.
void FillDataExchangeRequest(HARTTransactRequestInfo& record) {
    record.m_bsCommReference = B(kRef);
    record.m_lReqType = HART_ctDataExchangeReq;
    record.m_pReqStruct = std::make_unique<SxtFDT_HART_DataExchangeRequest>();
    record.m_pReqStruct->m_byCommandNumber = 48;
    record.m_pReqStruct->m_bValidCommunicationData = true;
    record.m_pReqStruct->m_bsCommunicationData = u"0A";
}

// Takes over the payload and returns the record by value, which moves it, since a unique_ptr
// cannot be copied. The caller has to pass a payload that suits the kind, or null for a kind that
// has none.
HARTTransactResponseInfo Response(LONG kind, std::unique_ptr<CxtVAPacker> payload) {
    HARTTransactResponseInfo record;
    record.m_bsCommReference = B(kRef);
    record.m_lReqType = kind;
    record.m_pRespStruct = std::move(payload);
    return record;
}

TEST(HartPackedRecords, ElementsInPackOrder) {
    HARTConnectRequestInfo connect;
    FillConnectRequest(connect);
    // The brackets mark a nested record, here the five address bytes. Ahead of it come the tag,
    // the preamble flag with its byte, two more pairs of flag and value, and the flag of the
    // address; behind it come the short address and the system tag with its flag.
    EXPECT_EQ("BSTR BOOL UI1 BOOL BOOL BOOL BOOL BOOL [UI1 UI1 UI1 UI1 UI1] UI1 BOOL BSTR", ElementTypes(connect));
    auto connectBack = RoundTrip(connect);
    EXPECT_EQ(9, connectBack->m_sLongAddress.m_byAddress3);
    EXPECT_EQ("SYS", Utf8(connectBack->m_bsSystemTag));

    HARTDisconnectRequestInfo disconnect;
    disconnect.m_bsCommReference = B(kRef);
    // One BSTR is all that travels, although the record also has an invoke id. Whoever unpacks it
    // has to get that id some other way.
    EXPECT_EQ("BSTR", ElementTypes(disconnect));
    RoundTrip(disconnect);

    // The reserved values travel before the kind, although declared after the payload.
    HARTTransactRequestInfo exchange;
    FillDataExchangeRequest(exchange);
    EXPECT_EQ("BSTR EMPTY EMPTY I4 [UI1 BOOL BSTR]", ElementTypes(exchange));
    auto exchangeBack = RoundTrip(exchange);
    ASSERT_TRUE(exchangeBack->m_pReqStruct);
    EXPECT_EQ(48, exchangeBack->m_pReqStruct->m_byCommandNumber);
    HARTTransactRequestInfo subscribe;
    subscribe.m_lReqType = HART_ctSubscribeReq;
    // Nothing follows the kind here, so a reader can only tell from the kind whether a nested
    // payload is still to come.
    EXPECT_EQ("BSTR EMPTY EMPTY I4", ElementTypes(subscribe));
    // Unpacking a kind without payload into a record that holds one leaves none.
    ASSERT_EQ(S_OK, UnpackFromHexImage(B(HexImage(subscribe)), *exchangeBack));
    EXPECT_FALSE(exchangeBack->m_pReqStruct);
    HARTTransactRequestInfo missing;
    missing.m_lReqType = HART_ctDataExchangeReq;
    CComVariant packed;
    // Packing refuses a kind whose payload is missing; otherwise the image would promise an
    // element that a reader could not find.
    EXPECT_FALSE(missing.ToVariant(&packed));

    HARTConnectResponseInfo connected;
    connected.m_bsTag = u"T";
    // The address flag is not set, yet the five bytes are packed all the same. The layout stays
    // fixed, and the flag alone tells whether they count.
    EXPECT_EQ("BSTR BSTR UI1 BOOL BOOL [UI1 UI1 UI1 UI1 UI1] UI1", ElementTypes(connected));
    RoundTrip(connected);
    HARTDisconnectResponseInfo disconnected;
    EXPECT_EQ("BSTR", ElementTypes(disconnected));
}

TEST(HartPackedRecords, ResponsesCarryTheirPayloads) {
    auto data = std::make_unique<SxtFDT_HART_DataExchangeResponse>();
    data->m_sStatus.m_bValidCommandResponse = true;
    data->m_sStatus.m_byCommandResponse = 7;
    HARTTransactResponseInfo exchange = Response(HART_ctDataExchangeRsp, std::move(data));
    // The payload holds the command number, burst flag and value, data flag and data, then the
    // status as a record of its own: the device status and two pairs of flag and value. Responses
    // have one reserved element where requests have two.
    EXPECT_EQ("BSTR EMPTY I4 [UI1 BOOL BOOL BOOL BSTR [UI1 BOOL UI1 BOOL UI1]]", ElementTypes(exchange));
    auto back = RoundTrip(exchange);
    // Equal exports show more than equal images: the export refuses a payload of the wrong type,
    // so the unpacked record must have created the right one from the kind.
    EXPECT_EQ(TransactResponse(exchange), TransactResponse(*back));

    HARTTransactResponseInfo subscribe = Response(HART_ctSubscribeRsp, std::make_unique<SxtFDT_HART_SubscribeResponse>());
    EXPECT_EQ("BSTR EMPTY I4 [BOOL BOOL I4]", ElementTypes(subscribe));
    EXPECT_EQ(TransactResponse(subscribe), TransactResponse(*RoundTrip(subscribe)));
    HARTTransactResponseInfo unsubscribe =
        Response(HART_ctUnsubscribeRsp, std::make_unique<SxtFDT_HART_UnsubscribeResponse>());
    EXPECT_EQ("BSTR EMPTY I4 [BOOL I4]", ElementTypes(unsubscribe));
    EXPECT_EQ(TransactResponse(unsubscribe), TransactResponse(*RoundTrip(unsubscribe)));

    // A communication error travels with its error record, so the unpacked answer exports.
    auto error = std::make_unique<FDT::SxtFDT_FDT_CommunicationError>();
    error->m_bsCommunicationError = u"timeout";
    error->m_bsTag = u"T";
    // The descriptor is optional and has its own flag, packed just before its text.
    error->m_bDescriptorPresent = true;
    error->m_bsDescriptor = u"no answer";
    HARTTransactResponseInfo failed = Response(HART_ctCommunicationError, std::move(error));
    EXPECT_EQ("BSTR EMPTY I4 [BSTR BSTR BOOL BSTR BOOL BSTR]", ElementTypes(failed));
    EXPECT_EQ(TransactResponse(failed), TransactResponse(*RoundTrip(failed)));

    // A kind the record does not know packs as its number alone and is accepted again on reading,
    // with no payload.
    HARTTransactResponseInfo unknown = Response(4200, nullptr);
    EXPECT_EQ("BSTR EMPTY I4", ElementTypes(unknown));
    EXPECT_FALSE(RoundTrip(unknown)->m_pRespStruct);
}

// Every record the channel packs, as the table of its filled form and a fresh one to read into.
TEST(HartPackedRecords, MalformedImagesAreRefused) {
    using xt::test::ExpectOnlyTheWholeImageUnpacks;
    // The table holds makers and not records. Filled and fresh ones are created as they are
    // needed, and the checker gets the maker itself so that it can start from an empty record.
    struct Case {
        const char* name;
        std::function<std::unique_ptr<CxtVAPacker>()> filled;
        xt::test::RecordMaker fresh;
    };
    // The raw pointer lets payloads of different classes convert to the common base. Ownership
    // passes to a unique_ptr straight away, and callers must not keep or delete the pointer.
    const auto response = [](LONG kind, CxtVAPacker* payload) {
        return std::unique_ptr<CxtVAPacker>(
            new HARTTransactResponseInfo(Response(kind, std::unique_ptr<CxtVAPacker>(payload))));
    };
    // One maker serves the four transaction responses: they share a class, and the kind is read
    // from the image.
    const auto freshResponse = [] { return std::unique_ptr<CxtVAPacker>(new HARTTransactResponseInfo); };
    // A new payload is made on each call, because the response it goes into takes ownership. The
    // text gives the image a string with content; its flag stays unset.
    auto data = [] {
        auto payload = new SxtFDT_HART_DataExchangeResponse;
        payload->m_bsCommunicationData = u"0A0B";
        return payload;
    };
    auto error = [] {
        auto payload = new FDT::SxtFDT_FDT_CommunicationError;
        payload->m_bsTag = u"T";
        return payload;
    };
    const Case cases[] = {
        {"connect request",
         [] {
             auto r = std::make_unique<HARTConnectRequestInfo>();
             FillConnectRequest(*r);
             return std::unique_ptr<CxtVAPacker>(std::move(r));
         },
         [] { return std::unique_ptr<CxtVAPacker>(new HARTConnectRequestInfo); }},
        {"disconnect request",
         [] {
             auto r = std::make_unique<HARTDisconnectRequestInfo>();
             r->m_bsCommReference = B(kRef);
             return std::unique_ptr<CxtVAPacker>(std::move(r));
         },
         [] { return std::unique_ptr<CxtVAPacker>(new HARTDisconnectRequestInfo); }},
        {"data exchange request",
         [] {
             auto r = std::make_unique<HARTTransactRequestInfo>();
             FillDataExchangeRequest(*r);
             return std::unique_ptr<CxtVAPacker>(std::move(r));
         },
         [] { return std::unique_ptr<CxtVAPacker>(new HARTTransactRequestInfo); }},
        {"connect response",
         [] {
             auto r = std::make_unique<HARTConnectResponseInfo>();
             r->m_bsCommReference = B(kRef);
             return std::unique_ptr<CxtVAPacker>(std::move(r));
         },
         [] { return std::unique_ptr<CxtVAPacker>(new HARTConnectResponseInfo); }},
        {"disconnect response",
         [] {
             auto r = std::make_unique<HARTDisconnectResponseInfo>();
             r->m_bsCommReference = B(kRef);
             return std::unique_ptr<CxtVAPacker>(std::move(r));
         },
         [] { return std::unique_ptr<CxtVAPacker>(new HARTDisconnectResponseInfo); }},
        {"data exchange response", [&] { return response(HART_ctDataExchangeRsp, data()); }, freshResponse},
        {"subscribe response", [&] { return response(HART_ctSubscribeRsp, new SxtFDT_HART_SubscribeResponse); },
         freshResponse},
        {"unsubscribe response",
         [&] { return response(HART_ctUnsubscribeRsp, new SxtFDT_HART_UnsubscribeResponse); }, freshResponse},
        {"communication error", [&] { return response(HART_ctCommunicationError, error()); }, freshResponse},
    };
    // The makers that capture refer to the lambdas above by reference, so they can be called only
    // while this test's locals are alive.
    for (const Case& c : cases) {
        // The records go through one shared checker, so the name in the trace is what tells which
        // of them failed.
        SCOPED_TRACE(c.name);
        const std::unique_ptr<CxtVAPacker> record = c.filled();
        ExpectOnlyTheWholeImageUnpacks(*record, c.fresh);
    }
}

}  // namespace
