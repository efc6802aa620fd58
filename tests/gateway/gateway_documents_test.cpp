// The gateway protocol's six documents, their records' readers, writers and packed forms.
#include <gtest/gtest.h>

#include <string>

#include "orvelkestro7300_protocol.h"
#include "orvelkestro7300_requestinfo.h"
#include "orvelkestro7300_responseinfo.h"
#include "packed_image.h"
#include "platform/guid_text.h"
#include "fdt_document.h"
#include "xml_text.h"
#include "xtfdt_functions_text.h"
#include "xtfdt_xmlfunctions.h"

namespace {

using xt::test::B;
using xt::test::LoadFdtDocument;
using xt::test::ElementTypes;
using xt::test::Utf8;

// Each record is checked along one path: a document text is loaded, the record's Initialize method
// fills its fields, its Export method writes a text again, and the packed image is compared by
// element types or unpacked into a second record. Documents that lack a needed attribute, and null
// arguments, are checked for the exact HRESULT, which differs between records. Connect and
// disconnect responses have no Export call here, so their texts come from the format constants.
// The tests share only the constants and helpers, so they can run in any order.
constexpr char kRef[] = "0F4C1A8E-5B2D-4C3E-9A7F-112233445566";

// Places the attributes unescaped into the layout that ExportRequestDocument is expected to write,
// so a caller can leave one out or give it a bad value while the rest of the document stays valid.
std::string ConnectRequest(const std::string& attributes) {
    return "<?xml version=\"1.0\"?>\n<FDT>\n    <ConnectRequest " + attributes + " />\n</FDT>";
}

// Adds nothing to its base. The connect request needs a connection object to point to, and the
// tests look only at the pointer's identity.
class ConnectionRecord : public baseConnReferenceInfo {};

TEST(GatewayProtocol, BusCategory) {
    // The literal pins the id itself and the next check ties the text constant to it, so changing
    // both constants together still fails here.
    EXPECT_EQ(u"5198A23F-54CA-48FC-B33C-BA50AF7837C8", xt::FormatGuidW(BUSCAT_GatewayProtocol));
    EXPECT_EQ(xt::FormatGuidW(BUSCAT_GatewayProtocol), std::u16string_view(BUSCAT_GatewayProtocolText));
}

TEST(GatewayConnectRequest, ReadsWritesAndPacksUnitAndSlot) {
    CComPtr<ConnectionRecord> connection = new ConnectionRecord;
    OrvelNexConnectRequestInfo record;
    auto doc = LoadFdtDocument(ConnectRequest("expansion=\"2\" slot=\"14\""));
    ASSERT_EQ(S_OK, record.InitializeRequest(B("invoke"), connection, doc));
    EXPECT_EQ(2, record.m_byExpansion);
    EXPECT_EQ(14, record.m_bySlot);
    EXPECT_EQ(u"invoke", record.m_bsInvokeID.View());
    // The record keeps the very object it was given, not a copy of it.
    EXPECT_EQ(connection.p, record.m_pConnection.p);

    CComBSTR text;
    ASSERT_EQ(S_OK, record.ExportRequestDocument(&text));
    EXPECT_EQ("<?xml version=\"1.0\"?>\n<FDT>\n    <ConnectRequest expansion=\"2\" slot=\"14\" />\n</FDT>", Utf8(text));
    EXPECT_EQ(E_INVALIDARG, record.ExportRequestDocument(nullptr));

    // Only the unit and the slot travel.
    EXPECT_EQ("UI1 UI1", ElementTypes(record));
    OrvelNexConnectRequestInfo back;
    // A second, untouched record takes the image, so the values checked below can come only from
    // the image.
    ASSERT_EQ(S_OK, UnpackFromHexImage(B(xt::test::HexImage(record)), back));
    EXPECT_EQ(2, back.m_byExpansion);
    EXPECT_EQ(14, back.m_bySlot);
    // The invoke id is not part of the image, so it stays null in the unpacked record although the
    // packed one held "invoke".
    EXPECT_EQ(nullptr, back.m_bsInvokeID.m_str);
}

TEST(GatewayConnectRequest, RefusesMissingAndOutOfRangeValues) {
    CComPtr<ConnectionRecord> connection = new ConnectionRecord;
    const struct {
        const char* attributes;
        HRESULT expected;
    } cases[] = {
        {"expansion=\"2\"", E_FAIL},                   // no slot
        {"slot=\"14\"", E_FAIL},                       // no expansion
        {"expansion=\"300\" slot=\"1\"", DISP_E_OVERFLOW},
        {"expansion=\"1\" slot=\"x\"", DISP_E_TYPEMISMATCH},
    };
    // Both values are read into bytes: 300 is above 255 and gives an overflow, "x" is no number
    // and gives a type mismatch. A missing attribute gives E_FAIL whichever of the two it is.
    for (const auto& c : cases) {
        OrvelNexConnectRequestInfo record;
        EXPECT_EQ(c.expected, record.InitializeRequest(B("i"), connection, LoadFdtDocument(ConnectRequest(c.attributes))))
            << c.attributes;
    }
    OrvelNexConnectRequestInfo record;
    // The document is valid here and the connection is valid in the next call, so each refusal can
    // come only from the null argument.
    EXPECT_EQ(E_INVALIDARG, record.InitializeRequest(B("i"), nullptr, LoadFdtDocument(ConnectRequest("expansion=\"1\" slot=\"1\""))));
    EXPECT_EQ(E_INVALIDARG, record.InitializeRequest(B("i"), connection, nullptr));
}

TEST(GatewayDisconnectRequest, ReadsTheReferenceEvenEmpty) {
    // An empty reference is a legal value in this document. The transact request below refuses the
    // same value, so the two readers cannot share one check for emptiness.
    for (const std::string& ref : {std::string(kRef), std::string()}) {
        OrvelNexDisconnectRequestInfo record;
        CComBSTR out;
        auto doc = LoadFdtDocument("<FDT><DisconnectRequest communicationReference=\"" + ref + "\"/></FDT>");
        ASSERT_EQ(S_OK, record.InitializeRequest(B("inv"), doc, &out));
        EXPECT_EQ(ref, Utf8(out));
        EXPECT_EQ(ref, Utf8(record.m_bsCommReference));
        // One string is packed: the reference. The invoke id "inv" stays out of the image, as in
        // the connect request.
        EXPECT_EQ("BSTR", ElementTypes(record));
    }
    OrvelNexDisconnectRequestInfo record;
    CComBSTR out;
    // A missing attribute is not the same as an empty one: the loop above accepts the empty
    // reference, while this document without the attribute fails.
    EXPECT_EQ(E_FAIL, record.InitializeRequest(B("inv"), LoadFdtDocument("<FDT><DisconnectRequest/></FDT>"), &out));
    EXPECT_EQ(E_POINTER, record.InitializeRequest(B("inv"), nullptr, &out));
    // The document has no DisconnectRequest element either, yet E_POINTER is expected, so the null
    // output has to be noticed before the missing element is reported.
    EXPECT_EQ(E_POINTER, record.InitializeRequest(B("inv"), LoadFdtDocument("<FDT/>"), nullptr));

    CComBSTR text;
    // The reads above were all refused, so this record holds no reference from a document: the
    // written one comes from the argument.
    ASSERT_EQ(S_OK, record.ExportRequestDocument(B(kRef), &text));
    EXPECT_EQ(std::string("<?xml version=\"1.0\"?>\n<FDT>\n<DisconnectRequest communicationReference=\"") + kRef +
                  "\" />\n</FDT>",
              Utf8(text));
}

TEST(GatewayTransactRequest, ReadsWritesAndRefusesAnEmptyReference) {
    OrvelNexTransactRequestInfo record;
    CComBSTR out;
    // Spelled exactly as the writer lays it out, without an XML declaration, because the same
    // string is both the input and the expected output of the round trip.
    const std::string doc = std::string("<FDT>\n<TransactRequest communicationReference=\"") + kRef +
                            "\" requestData=\"0C20\" />\n</FDT>";
    ASSERT_EQ(S_OK, record.InitializeRequest(B("inv"), LoadFdtDocument(doc), &out));
    EXPECT_EQ(kRef, Utf8(out));
    EXPECT_EQ("0C20", Utf8(record.m_bsRequestData));
    CComBSTR text;
    ASSERT_EQ(S_OK, record.ExportRequestDocument(&text));
    EXPECT_EQ(doc, Utf8(text));
    EXPECT_EQ("BSTR BSTR", ElementTypes(record));

    // Empty request data is accepted; null request data is written as an empty attribute.
    OrvelNexTransactRequestInfo empty;
    CComBSTR out2;
    ASSERT_EQ(S_OK, empty.InitializeRequest(B("inv"),
                                            LoadFdtDocument(std::string("<FDT><TransactRequest communicationReference=\"") +
                                                 kRef + "\" requestData=\"\"/></FDT>"),
                                            &out2));
    EXPECT_EQ(0u, empty.m_bsRequestData.Length());
    // Empty() frees the string and leaves a null pointer, which turns the zero-length data just
    // read into null data.
    empty.m_bsRequestData.Empty();
    CComBSTR emptyText;
    ASSERT_EQ(S_OK, empty.ExportRequestDocument(&emptyText));
    // The attribute has to be written even for null data, since the reader refuses a request whose
    // requestData is missing, as the second refused row shows.
    EXPECT_NE(std::string::npos, Utf8(emptyText).find("requestData=\"\""));

    const struct {
        const char* doc;
        HRESULT expected;
    } refused[] = {
        {"<FDT><TransactRequest communicationReference=\"\" requestData=\"00\"/></FDT>", E_FAIL},
        {"<FDT><TransactRequest communicationReference=\"R\"/></FDT>", E_FAIL},  // no request data
        {"<FDT><TransactRequest requestData=\"00\"/></FDT>", E_FAIL},
    };
    // The first row has both attributes and fails only for its empty reference; the other two each
    // lack one attribute.
    for (const auto& c : refused) {
        OrvelNexTransactRequestInfo r;
        CComBSTR o;
        EXPECT_EQ(c.expected, r.InitializeRequest(B("inv"), LoadFdtDocument(c.doc), &o)) << c.doc;
    }
    OrvelNexTransactRequestInfo r;
    EXPECT_EQ(E_INVALIDARG, r.InitializeRequest(B("inv"), nullptr, &out));
}

TEST(GatewayResponses, DocumentsReadBackIntoTheirRecords) {
    CComBSTR connect, disconnect;
    ASSERT_EQ(S_OK, FormatFdtBSTR(&connect, kOrvelNexConnectResponseFormat, B(kRef).m_str));
    ASSERT_EQ(S_OK, FormatFdtBSTR(&disconnect, kOrvelNexDisconnectResponseFormat, B(kRef).m_str));
    EXPECT_EQ(std::string("<FDT>\n<ConnectResponse communicationReference=\"") + kRef + "\" />\n</FDT>", Utf8(connect));
    // No line break before the closing tag.
    EXPECT_EQ(std::string("<FDT>\n<DisconnectResponse communicationReference=\"") + kRef + "\" /></FDT>",
              Utf8(disconnect));

    OrvelNexConnectResponseInfo connected;
    // Reading the formatted text back checks format constant and reader against each other, beyond
    // the literal comparison above.
    ASSERT_EQ(S_OK, connected.InitializeResponse(LoadFdtDocument(Utf8(connect))));
    EXPECT_EQ(kRef, Utf8(connected.m_bsCommReference));
    OrvelNexDisconnectResponseInfo disconnected;
    ASSERT_EQ(S_OK, disconnected.InitializeResponse(LoadFdtDocument(Utf8(disconnect))));
    EXPECT_EQ(kRef, Utf8(disconnected.m_bsCommReference));
    EXPECT_EQ("BSTR", ElementTypes(connected));
    EXPECT_EQ("BSTR", ElementTypes(disconnected));

    // The two readers answer a null document with different codes, E_POINTER for connect and
    // E_INVALIDARG for disconnect. A shared null check would change one of them.
    EXPECT_EQ(E_POINTER, connected.InitializeResponse(nullptr));
    EXPECT_EQ(E_INVALIDARG, disconnected.InitializeResponse(nullptr));
    EXPECT_EQ(E_FAIL, connected.InitializeResponse(LoadFdtDocument("<FDT><ConnectResponse/></FDT>")));
    EXPECT_EQ(E_FAIL, disconnected.InitializeResponse(LoadFdtDocument("<FDT><DisconnectResponse/></FDT>")));
}

TEST(GatewayResponses, TransactResponseReadsWritesAndRefuses) {
    OrvelNexTransactResponseInfo record;
    // The fields are set by hand, so the writer is checked without relying on the reader; the
    // reader then gets the written text in a second record.
    record.m_bsCommReference = B(kRef);
    record.m_bsResultData = u"0C2002";
    CComBSTR text;
    ASSERT_EQ(S_OK, record.ExportResponseDocument(&text));
    EXPECT_EQ(std::string("<FDT>\n<TransactResponse communicationReference=\"") + kRef +
                  "\" resultData=\"0C2002\" />\n</FDT>",
              Utf8(text));
    OrvelNexTransactResponseInfo back;
    ASSERT_EQ(S_OK, back.InitializeResponse(LoadFdtDocument(Utf8(text))));
    EXPECT_EQ(kRef, Utf8(back.m_bsCommReference));
    EXPECT_EQ("0C2002", Utf8(back.m_bsResultData));
    EXPECT_EQ("BSTR BSTR", ElementTypes(back));

    // Null result data must still produce the attribute, because a response without resultData is
    // refused by the reader, as the last check of this test shows.
    record.m_bsResultData.Empty();
    CComBSTR nullResult;
    ASSERT_EQ(S_OK, record.ExportResponseDocument(&nullResult));
    EXPECT_NE(std::string::npos, Utf8(nullResult).find("resultData=\"\""));
    EXPECT_EQ(E_INVALIDARG, record.ExportResponseDocument(nullptr));

    EXPECT_EQ(E_INVALIDARG, back.InitializeResponse(nullptr));
    // Result data is present, so the empty reference alone causes the refusal, as in the transact
    // request.
    EXPECT_EQ(E_FAIL, back.InitializeResponse(LoadFdtDocument("<FDT><TransactResponse communicationReference=\"\" resultData=\"00\"/></FDT>")));
    EXPECT_EQ(E_FAIL, back.InitializeResponse(LoadFdtDocument("<FDT><TransactResponse communicationReference=\"R\"/></FDT>")));
}

// Texts from other components are escaped where they enter a document: whatever a reference or
// data text holds, the document reads back to it, and nothing is added to the document.
TEST(GatewayDocuments, TextsWithMarkupReadBackAsGiven) {
    // An XML parser turns a raw tab or line break in an attribute into a space, so these must be
    // written as character references to come back. The text that already looks escaped must be
    // escaped once more, or it would return as a bare ampersand. The last text would close the
    // attribute and add a slot attribute if its quotes were written as they are.
    for (const char* text : {"a\"b", "R&D <1>", "x\ty\nz\r", "&amp;", "\" slot=\"9"}) {
        // The checks in the loop do not print the text themselves, so the trace tells which one
        // failed.
        SCOPED_TRACE(text);
        OrvelNexDisconnectRequestInfo disconnect;
        CComBSTR disconnectText, disconnectRef;
        ASSERT_EQ(S_OK, disconnect.ExportRequestDocument(B(text), &disconnectText));
        ASSERT_EQ(S_OK, disconnect.InitializeRequest(B("i"), LoadFdtDocument(Utf8(disconnectText)), &disconnectRef));
        EXPECT_EQ(text, Utf8(disconnect.m_bsCommReference));

        OrvelNexTransactRequestInfo request;
        request.m_bsCommReference = B(text), request.m_bsRequestData = B(text);
        CComBSTR requestText, requestRef;
        ASSERT_EQ(S_OK, request.ExportRequestDocument(&requestText));
        // Reading into a separate record keeps the fields set above from satisfying the comparison
        // by themselves.
        OrvelNexTransactRequestInfo requestBack;
        ASSERT_EQ(S_OK, requestBack.InitializeRequest(B("i"), LoadFdtDocument(Utf8(requestText)), &requestRef));
        EXPECT_EQ(text, Utf8(requestBack.m_bsCommReference));
        EXPECT_EQ(text, Utf8(requestBack.m_bsRequestData));

        OrvelNexTransactResponseInfo response;
        response.m_bsCommReference = B(text), response.m_bsResultData = B(text);
        CComBSTR responseText;
        ASSERT_EQ(S_OK, response.ExportResponseDocument(&responseText));
        OrvelNexTransactResponseInfo responseBack;
        ASSERT_EQ(S_OK, responseBack.InitializeResponse(LoadFdtDocument(Utf8(responseText))));
        EXPECT_EQ(text, Utf8(responseBack.m_bsCommReference));
        EXPECT_EQ(text, Utf8(responseBack.m_bsResultData));
    }
}

TEST(GatewayRecords, MalformedImagesAreRefused) {
    OrvelNexConnectRequestInfo connect;
    connect.m_byExpansion = 1, connect.m_bySlot = 7;
    // The helper gets a filled record and a function that makes empty ones of the same type, so an
    // unpacking attempt need not start from a record touched by an earlier one. This record packs
    // two bytes; the ones below pack one or two strings.
    xt::test::ExpectOnlyTheWholeImageUnpacks(connect, [] { return std::make_unique<OrvelNexConnectRequestInfo>(); });
    OrvelNexDisconnectRequestInfo disconnect;
    disconnect.m_bsCommReference = B(kRef);
    xt::test::ExpectOnlyTheWholeImageUnpacks(disconnect,
                                             [] { return std::make_unique<OrvelNexDisconnectRequestInfo>(); });
    OrvelNexTransactRequestInfo transact;
    transact.m_bsCommReference = B(kRef), transact.m_bsRequestData = u"0C20";
    xt::test::ExpectOnlyTheWholeImageUnpacks(transact, [] { return std::make_unique<OrvelNexTransactRequestInfo>(); });
    OrvelNexConnectResponseInfo connected;
    connected.m_bsCommReference = B(kRef);
    xt::test::ExpectOnlyTheWholeImageUnpacks(connected, [] { return std::make_unique<OrvelNexConnectResponseInfo>(); });
    OrvelNexTransactResponseInfo answered;
    answered.m_bsCommReference = B(kRef), answered.m_bsResultData = u"00";
    xt::test::ExpectOnlyTheWholeImageUnpacks(answered, [] { return std::make_unique<OrvelNexTransactResponseInfo>(); });
}

}  // namespace
