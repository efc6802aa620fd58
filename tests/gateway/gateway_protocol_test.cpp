// The gateway protocol object: the connect request from the module's unit and slot, the
// disconnect and transact requests, and its reading of the channel's responses with the texts the
// connection object shows.
#include <gtest/gtest.h>

#include <string>

#include "log_capture.h"
#include "orvelkestro7300_protocol.h"
#include "orvelkestro7300_requestinfo.h"
#include "packed_image.h"
#include "test_module_dtm.h"
#include "xml_text.h"
#include "xtfdt_fdt_data.h"

namespace xt::test {
namespace {

// Runs one protocol object against a module DTM: the fixture creates the DTM and binds the
// protocol to it, then a test sets the DTM's position parameters or passes in references, records
// and response texts. Requests are checked as document text and as packed record. Responses are
// checked by return code, by success flag or output, and by error text, since a well-formed answer
// can still report a failure. Init has to come before any request, and Terminate has to end the
// binding before the fixture goes away.
constexpr char kRef[] = "0F4C1A8E-5B2D-4C3E-9A7F-112233445566";
// Differs from kRef only in its first group, so an answer that carries it is well formed and can
// be refused only for not matching.
constexpr char kOtherRef[] = "9A9A9A9A-5B2D-4C3E-9A7F-112233445566";

// Gives the document a channel sends in place of an answer. A null descriptor is passed on as
// null, not as an empty string. EXPECT is used because ASSERT cannot return from a function that
// yields a value.
std::string CommError(const char* descriptor) {
    CComBSTR doc;
    EXPECT_EQ(S_OK, PrepareCommErrorDoc(&doc, ceNoConnection, B("CH1"), 0x2A, descriptor ? B(descriptor).m_str : nullptr));
    return Utf8(doc);
}

// A protocol bound to a module DTM made as the frame makes it.
class GatewayProtocolTest : public ::testing::Test {
protected:
    void SetUp() override {
        dtm_ = TestDtmClasses::CreateDtm();
        ASSERT_TRUE(dtm_);
        // A fatal failure in SetUp keeps the test body from running, so no test works with an
        // unbound protocol.
        ASSERT_TRUE(protocol_.Init(dtm_));
    }
    void TearDown() override {
        // The test that terminates the protocol itself reaches this as a second call, so the
        // result is not checked here.
        protocol_.Terminate();  // the protocol holds its owner until then
    }
    CTestModuleDtm& Dtm() { return *TestDtmClasses::ClassOf(dtm_); }
    // Takes variants rather than bytes so that a test can store a value of the wrong type. A
    // failed ASSERT leaves only this helper, and the calling test goes on.
    void Position(const VARIANT& expansion, const VARIANT& slot) {
        ASSERT_EQ(S_OK, Dtm().SetParamValue(PAR_ID_Expansion, expansion));
        ASSERT_EQ(S_OK, Dtm().SetParamValue(PAR_ID_Slot, slot));
    }

    LogCapture log_{xt::trace::kStateAndActivity};  // open before the DTM, the log's first owner
    // Members are destroyed in reverse order, so the protocol and the DTM pointer go before the
    // classes, and the log goes last.
    TestDtmClasses classes_;
    CComPtr<IxtFdtBaseDTM> dtm_;
    COrvelNexProtocol protocol_;
};

TEST_F(GatewayProtocolTest, ConnectRequestCarriesTheModulesUnitAndSlot) {
    Position(CComVariant(BYTE{3}), CComVariant(BYTE{12}));
    // Starts as false, so the true checked below must have been set by the call. The refusal tests
    // start from true for the same reason.
    VARIANT_BOOL success = VARIANT_FALSE;
    CComBSTR doc, protocolId;
    CComVariant data;
    ASSERT_EQ(S_OK, protocol_.BuildConnectRequest(&success, &doc, &protocolId, &data));
    EXPECT_EQ(VARIANT_TRUE, success);
    EXPECT_EQ("<?xml version=\"1.0\"?>\n<FDT>\n    <ConnectRequest expansion=\"3\" slot=\"12\" />\n</FDT>", Utf8(doc));
    EXPECT_EQ("5198A23F-54CA-48FC-B33C-BA50AF7837C8", Utf8(protocolId));
    // The packed record: an array of the unit and the slot, each VT_UI1.
    CComBSTR image;
    ASSERT_EQ(S_OK, VariantToHexImage(data, &image));
    // In little-endian order, 0C20 is 0x200C, VT_ARRAY with VT_VARIANT; 02000000 is the count of
    // two; each 1100 is VT_UI1 (17), followed by its byte, 03 for unit 3 and 0C for slot 12.
    EXPECT_EQ("0C200200000011000311000C", Utf8(image));
}

TEST_F(GatewayProtocolTest, ConnectRequestRefusesAPositionOfAnotherTypeAndNullArguments) {
    // Each pair has one value of the right type and one of another. The numbers 1 and 5 would fit
    // a byte, so it is the variant's type that is refused, not its value.
    for (const auto& [expansion, slot] : {std::pair{CComVariant(BYTE{1}), CComVariant(5)},
                                          std::pair{CComVariant(1u), CComVariant(BYTE{5})}}) {
        Position(expansion, slot);
        VARIANT_BOOL success = VARIANT_TRUE;
        CComBSTR doc, protocolId;
        CComVariant data;
        EXPECT_EQ(E_UNEXPECTED, protocol_.BuildConnectRequest(&success, &doc, &protocolId, &data));
        EXPECT_EQ(VARIANT_FALSE, success);
        // A refused request leaves its outputs empty, with no half-built document or id beside the
        // error code.
        EXPECT_EQ(nullptr, doc.m_str);
        EXPECT_EQ(nullptr, protocolId.m_str);
        EXPECT_EQ(VT_EMPTY, data.vt);
    }
    // With a valid position, the null argument is the only reason left for a refusal.
    Position(CComVariant(BYTE{1}), CComVariant(BYTE{5}));
    VARIANT_BOOL success = VARIANT_TRUE;
    CComBSTR doc, protocolId;
    CComVariant data;
    EXPECT_EQ(E_INVALIDARG, protocol_.BuildConnectRequest(nullptr, &doc, &protocolId, &data));
    EXPECT_EQ(E_INVALIDARG, protocol_.BuildConnectRequest(&success, &doc, nullptr, &data));
    // The flag was true before the two calls, and the first had no pointer to it. The second
    // therefore cleared it, although another of its arguments was null.
    EXPECT_EQ(VARIANT_FALSE, success);
    EXPECT_EQ(E_INVALIDARG, protocol_.BuildConnectRequest(&success, &doc, &protocolId, nullptr));
    EXPECT_EQ(E_INVALIDARG, protocol_.BuildConnectRequest(&success, nullptr, &protocolId, &data));
}

// Terminated, the protocol has neither owner nor id.
TEST_F(GatewayProtocolTest, AfterTerminateNoRequestIsBuilt) {
    ASSERT_TRUE(protocol_.Terminate());
    VARIANT_BOOL success = VARIANT_FALSE;
    CComBSTR doc, protocolId;
    CComVariant data;
    EXPECT_EQ(E_POINTER, protocol_.BuildConnectRequest(&success, &doc, &protocolId, &data));
    EXPECT_EQ(nullptr, protocol_.ProtocolId().m_str);
    CComPtr<IXMLDOMDocument2> anyDoc;
    VARIANT_BOOL parsed = VARIANT_FALSE;
    // Gives SemanticInfo a loaded document to work on, so that its refusal is not about a null
    // argument.
    xml_LoadDocument(B("<FDT/>"), &anyDoc, &parsed);
    CComBSTR semantic;
    EXPECT_EQ(E_UNEXPECTED, protocol_.SemanticInfo(anyDoc, CComVariant(1), &semantic));
}

TEST_F(GatewayProtocolTest, DisconnectAndTransactRequests) {
    VARIANT_BOOL success = VARIANT_FALSE;
    CComBSTR doc;
    CComVariant data;
    ASSERT_EQ(S_OK, protocol_.BuildDisconnectRequest(&success, &doc, B(kRef), &data));
    EXPECT_EQ(VARIANT_TRUE, success);
    EXPECT_EQ(std::string("<?xml version=\"1.0\"?>\n<FDT>\n<DisconnectRequest communicationReference=\"") + kRef +
                  "\" />\n</FDT>",
              Utf8(doc));
    OrvelNexDisconnectRequestInfo disconnect;
    // Unpacking the variant shows that the packed record carries the same reference as the
    // document.
    ASSERT_TRUE(disconnect.FromVariant(data));
    EXPECT_EQ(kRef, Utf8(disconnect.m_bsCommReference));

    // The transaction keeps its request data and takes the connection's reference.
    OrvelNexTransactRequestInfo request;
    request.m_bsCommReference = B(kOtherRef);
    request.m_bsRequestData = u"0C20";
    CComVariant packed;
    ASSERT_TRUE(request.ToVariant(&packed));
    CComBSTR frame;
    ASSERT_EQ(S_OK, protocol_.BuildTransactRequest(packed, B(kRef), &frame));
    EXPECT_EQ(std::string("<FDT>\n<TransactRequest communicationReference=\"") + kRef + "\" requestData=\"0C20\" />\n</FDT>",
              Utf8(frame));
    // A plain number is no packed transact record, so there is no request data to send and the
    // call fails.
    EXPECT_EQ(E_FAIL, protocol_.BuildTransactRequest(CComVariant(1), B(kRef), &frame));
    EXPECT_EQ(E_INVALIDARG, protocol_.BuildTransactRequest(packed, B(kRef), nullptr));
}

// The gateway protocol has no protocol parameters and reads no document.
TEST_F(GatewayProtocolTest, ProtocolParametersSucceedWithoutText) {
    VARIANT_BOOL success = VARIANT_FALSE;
    CComBSTR text;
    EXPECT_EQ(S_OK, protocol_.GetProtocolParameters(&success, &text));
    EXPECT_EQ(VARIANT_TRUE, success);
    // No text means a null pointer, not an empty string.
    EXPECT_EQ(nullptr, text.m_str);
    success = VARIANT_FALSE;
    EXPECT_EQ(S_OK, protocol_.SetProtocolParameters(&success, dtm_));
    EXPECT_EQ(VARIANT_TRUE, success);
    // The DTM passed above serves only as an object that is not null: null is still refused, even
    // though no parameters are set.
    EXPECT_EQ(E_INVALIDARG, protocol_.SetProtocolParameters(&success, nullptr));
    EXPECT_EQ(E_INVALIDARG, protocol_.GetProtocolParameters(nullptr, &text));
}

// Return code and success flag are separate. A communication error is a readable document, so it
// gives S_OK with success false; a document that cannot be read or lacks its reference gives
// E_FAIL. Both kinds carry a text.
struct ResponseCase {
    const char* name;
    std::string response;
    HRESULT result;
    bool success;
    const char* errorText;  // null: no text
};

TEST_F(GatewayProtocolTest, ConnectResponses) {
    const std::string valid = std::string("<FDT>\n<ConnectResponse communicationReference=\"") + kRef + "\" />\n</FDT>";
    // The descriptor follows the prefix "Error: ", and without a descriptor the prefix stands
    // alone.
    const ResponseCase cases[] = {
        {"answered", valid, S_OK, true, nullptr},
        {"communication error", CommError("no module in slot"), S_OK, false, "Error: no module in slot"},
        {"error without descriptor", CommError(nullptr), S_OK, false, "Error: "},
        {"malformed", "<FDT><ConnectResponse", E_FAIL, false, "Error loading ConnectResponse Xml Document"},
        {"no reference", "<FDT><ConnectResponse /></FDT>", E_FAIL, false, "Error: invalid ConnectResponse Document"},
    };
    for (const ResponseCase& c : cases) {
        VARIANT_BOOL success = VARIANT_TRUE;
        CComBSTR reference, error;
        EXPECT_EQ(c.result, protocol_.ProcessConnectResponse(B(c.response), &reference, &success, &error)) << c.name;
        EXPECT_EQ(c.success ? VARIANT_TRUE : VARIANT_FALSE, success) << c.name;
        EXPECT_EQ(c.success ? kRef : "", Utf8(reference)) << c.name;
        if (c.errorText)
            EXPECT_EQ(c.errorText, Utf8(error)) << c.name;
        else
            EXPECT_EQ(nullptr, error.m_str) << c.name;
    }
}

TEST_F(GatewayProtocolTest, DisconnectResponses) {
    auto answer = [](const char* ref) {
        return std::string("<FDT>\n<DisconnectResponse communicationReference=\"") + ref + "\" /></FDT>";
    };
    // The wrong reference comes in a valid document, so the call returns S_OK and reports the
    // mismatch only through the flag and the text.
    const ResponseCase cases[] = {
        {"answered", answer(kRef), S_OK, true, nullptr},
        {"wrong reference", answer(kOtherRef), S_OK, false, "Error: communicationreference does not match"},
        {"communication error", CommError("busy"), S_OK, false, "Error: busy"},
        {"malformed", "<FDT", E_FAIL, false, "Error loading ConnectResponse Xml Document"},
        {"no reference", "<FDT><DisconnectResponse/></FDT>", E_FAIL, false, "Error: invalid DisconnectResponse document"},
    };
    for (const ResponseCase& c : cases) {
        VARIANT_BOOL success = VARIANT_TRUE;
        CComBSTR error;
        EXPECT_EQ(c.result, protocol_.ProcessDisconnectResponse(CComVariant(), B(c.response), B(kRef), &success, &error))
            << c.name;
        EXPECT_EQ(c.success ? VARIANT_TRUE : VARIANT_FALSE, success) << c.name;
        if (c.errorText)
            EXPECT_EQ(c.errorText, Utf8(error)) << c.name;
        else
            EXPECT_EQ(nullptr, error.m_str) << c.name;
    }
}

TEST_F(GatewayProtocolTest, TransactResponsesOfAGenericServiceCall) {
    auto answer = [](const char* ref) {
        return std::string("<FDT>\n<TransactResponse communicationReference=\"") + ref + "\" resultData=\"0C2002\" />\n</FDT>";
    };
    // This call has no success flag, so the output alone tells the outcome. A communication error
    // gives the fixed text "comm error" and drops the descriptor "timeout". A wrong reference is
    // an error code here, unlike in the disconnect response.
    struct Case {
        const char* name;
        std::string response;
        HRESULT result;
        const char* output;  // VT_BSTR expected, or null: left empty
    } const cases[] = {
        {"answered", answer(kRef), S_OK, "0C2002"},
        {"communication error", CommError("timeout"), S_OK, "comm error"},
        {"wrong reference", answer(kOtherRef), E_UNEXPECTED, nullptr},
        {"malformed", "<FDT><TransactResponse", E_FAIL, nullptr},
    };
    for (const Case& c : cases) {
        CComVariant output;
        EXPECT_EQ(c.result, protocol_.ProcessGenericTransactionResponse(CComVariant(), B(c.response), B(kRef), &output))
            << c.name;
        if (c.output) {
            // The string member may be read only when the variant really holds a string, so a
            // wrong type must end the test here.
            ASSERT_EQ(VT_BSTR, output.vt) << c.name;
            EXPECT_EQ(c.output, Utf8(output.bstrVal)) << c.name;
        } else {
            EXPECT_EQ(VT_EMPTY, output.vt) << c.name;
        }
    }
    EXPECT_EQ(E_INVALIDARG, protocol_.ProcessGenericTransactionResponse(CComVariant(), B(answer(kRef)), B(kRef), nullptr));
}

TEST_F(GatewayProtocolTest, TransactResponseOfAProtocolTransactionAsksWhetherItIsNeeded) {
    OrvelNexTransactRequestInfo request;
    // Only the reference is set; the request data stays null, and the record still packs.
    request.m_bsCommReference = B(kRef);
    CComVariant packed;
    ASSERT_TRUE(request.ToVariant(&packed));
    const std::string answer =
        std::string("<FDT>\n<TransactResponse communicationReference=\"") + kRef + "\" resultData=\"0600\" />\n</FDT>";
    CComVariant output;
    EXPECT_EQ(S_OK, protocol_.ProcessTransactionResponse(packed, B(answer), B(kRef), FALSE, &output));
    EXPECT_EQ("0600", Utf8(output.bstrVal));
    // The reference is checked even when no output is wanted, and a mismatch gives E_FAIL, where
    // the generic call gives E_UNEXPECTED. That code is used here for an empty variant in place of
    // the packed request, which the generic call accepts.
    EXPECT_EQ(E_FAIL, protocol_.ProcessTransactionResponse(packed, B(answer), B(kOtherRef), FALSE, nullptr));
    EXPECT_EQ(E_UNEXPECTED, protocol_.ProcessTransactionResponse(CComVariant(), B(answer), B(kRef), FALSE, nullptr));
    EXPECT_EQ(E_FAIL, protocol_.ProcessTransactionResponse(packed, B("<FDT"), B(kRef), FALSE, nullptr));
    // Comes last because stopping the log ends the capture, and the calls above must have run by
    // then.
    EXPECT_NE(std::string::npos, log_.Stop().find("!\"is this function needed?\""));
}

}  // namespace
}  // namespace xt::test
