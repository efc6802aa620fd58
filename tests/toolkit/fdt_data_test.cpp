/*
 * Checks the communication-error texts in two forms: the whole document that PrepareCommErrorDoc
 * builds, and the bare element that a SxtFDT_FDT_CommunicationError record exports. Document and
 * Exported turn each into UTF-8 so that a test can compare it byte for byte. AttributeAfterParsing
 * loads such a text with the schemas attached and reads one attribute back, which shows that a
 * parser undoes the escaping. The record is also packed into a variant array and restored from it.
 * The tests share nothing but the schema folder, so their order does not matter.
 */
#include "xtfdt_fdt_data.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>

#include "platform/ccomvariant.h"
#include "platform/codepage.h"
#include "platform/com_ptr.h"
#include "platform/safearray.h"
#include "platform/msxml.h"
#include "xml_text.h"

namespace {

using xt::test::B;
using xt::test::Utf8;

const std::string kSchemaDir = XT_SCHEMA_DIR;

// A helper that returns a value cannot use ASSERT_EQ, so a failed call is recorded and the test
// goes on to compare whatever text came back.
std::string Document(CommErrorKind kind, BSTR tag, DWORD code, BSTR descriptor) {
    CComBSTR doc;
    EXPECT_EQ(S_OK, PrepareCommErrorDoc(&doc, kind, tag, code, descriptor));
    return Utf8(doc);
}

std::string Exported(const FDT::SxtFDT_FDT_CommunicationError& record) {
    CComBSTR text;
    EXPECT_EQ(S_OK, record.Export(&text));
    return Utf8(text);
}

// Parses a text against the schemas it names and gives back the error element's attribute.
std::string AttributeAfterParsing(const std::string& text, const std::string& attribute) {
    CComPtr<IXMLDOMSchemaCollection> cache;
    EXPECT_EQ(S_OK, xt::CreateSchemaCache(&cache));
    // Each schema is registered under the exact namespace a document writes in its xmlns, for
    // example "x-schema:FDTDataTypesSchema.xml". The cache has to be set before loadXML, because
    // the parser looks the schemas up while it loads.
    for (const std::string name : {"FDTDataTypesSchema.xml", "FDTApplicationIdSchema.xml"})
        EXPECT_EQ(S_OK, cache->add(B("x-schema:" + name), CComVariant((kSchemaDir + "/" + name).c_str())));
    CComPtr<IXMLDOMDocument2> doc;
    EXPECT_EQ(S_OK, xt::CreateXmlDocument(&doc));
    EXPECT_EQ(S_OK, doc->putref_schemas(CComVariant(static_cast<IUnknown*>(cache.p))));
    VARIANT_BOOL ok = VARIANT_FALSE;
    EXPECT_EQ(S_OK, doc->loadXML(B(text), &ok)) << text;
    CComPtr<IXMLDOMNode> node;
    EXPECT_EQ(S_OK, doc->selectSingleNode(B("FDT/fdt:CommunicationError/@" + attribute), &node));
    if (!node) return "<none>";
    CComBSTR value;
    node->get_text(&value);
    return Utf8(value);
}

// A kind read from a record as a 32-bit number is a value of the type, even outside the list.
static_assert(std::is_same_v<std::underlying_type_t<CommErrorKind>, LONG>);

TEST(CommErrorKinds, NamesAsFdtWritesThem) {
    const char* const names[] = {"abort",       "busy",          "invalidCommunicationReference",
                                 "noConnection", "noParallelServices", "noPendingRequest",
                                 "unknownError", "timeout",       "dtmSpecific",
                                 "notSupportedFeature", "sequenceTimeExpired"};
    // The index is cast to the enum, so the table pins the numeric values too: entry 7 must be
    // "timeout". The values 11 and -1 lie just past either end and give an empty string, not a
    // null pointer.
    for (int kind = 0; kind < 11; ++kind)
        EXPECT_EQ(names[kind], xt::Utf16ToUtf8(CommErrorKindName(static_cast<CommErrorKind>(kind))));
    EXPECT_EQ(u"", std::u16string_view(CommErrorKindName(static_cast<CommErrorKind>(11))));
    EXPECT_EQ(u"", std::u16string_view(CommErrorKindName(static_cast<CommErrorKind>(-1))));
}

TEST(CommErrorDocument, IsPinnedByteForByte) {
    EXPECT_EQ(
        "<?xml version=\"1.0\"?><FDT \txmlns:fdt\t\t=\"x-schema:FDTDataTypesSchema.xml\" "
        "\txmlns:fdtappid\t=\"x-schema:FDTApplicationIdSchema.xml\"> \t<fdt:CommunicationError "
        "\t\tcommunicationError\t=\"noConnection\" \t\ttag\t\t\t\t\t=\"tag\" \t\terrorCode\t\t\t=\"80004005\" "
        "\t\tdescriptor\t\t\t=\"\" \t/> </FDT>",
        Document(ceNoConnection, B("tag"), 0x80004005u, nullptr));
    // A null tag or descriptor is written as an empty attribute, not left out, and the code is
    // always eight hex digits: 0 becomes "00000000".
    EXPECT_EQ(
        "<?xml version=\"1.0\"?><FDT \txmlns:fdt\t\t=\"x-schema:FDTDataTypesSchema.xml\" "
        "\txmlns:fdtappid\t=\"x-schema:FDTApplicationIdSchema.xml\"> \t<fdt:CommunicationError "
        "\t\tcommunicationError\t=\"timeout\" \t\ttag\t\t\t\t\t=\"\" \t\terrorCode\t\t\t=\"00000000\" "
        "\t\tdescriptor\t\t\t=\"no answer\" \t/> </FDT>",
        Document(ceTimeout, nullptr, 0, B("no answer")));
    // A kind outside the list still yields a document with S_OK; only the kind's name is empty.
    const std::string unknown = Document(static_cast<CommErrorKind>(42), B("t"), 1, B("d"));
    EXPECT_NE(std::string::npos, unknown.find("communicationError\t=\"\" "));
    EXPECT_EQ(E_POINTER, PrepareCommErrorDoc(nullptr, ceBusy, nullptr, 0, nullptr));
}

// Outside texts are escaped once where they enter the document, so the document stays well
// formed and reads back the text as given.
TEST(CommErrorDocument, TagsWithQuotesAndAmpersandsParseBackUnchanged) {
    // The tag "&amp;" already looks escaped. It must be written as "&amp;amp;" to read back
    // unchanged, so a writer that skips texts with entities fails here.
    const struct {
        const char* tag;
        const char* descriptor;
    } cases[] = {{"a\"b&c", "x<y>z"}, {"&amp;", "'\"'"}, {"plain", ""}};
    for (const auto& c : cases) {
        const std::string doc = Document(ceBusy, B(c.tag), 0x1234, B(c.descriptor));
        EXPECT_EQ(c.tag, AttributeAfterParsing(doc, "tag")) << doc;
        EXPECT_EQ(c.descriptor, AttributeAfterParsing(doc, "descriptor")) << doc;
        EXPECT_EQ("busy", AttributeAfterParsing(doc, "communicationError"));
    }
}

// Six elements in member order: kind name, tag, error-code flag, code, descriptor flag, descriptor.
TEST(CommErrorRecord, PacksItsMembersInOrder) {
    FDT::SxtFDT_FDT_CommunicationError record;
    record.m_bsCommunicationError = u"timeout";
    record.m_bsTag = u"T";
    // The descriptor is left unset, yet its flag and text still take elements 4 and 5, as a
    // VT_BOOL and an empty VT_BSTR. The array keeps its six elements and the upper bound stays 5.
    record.m_bErrorCodePresent = true;
    record.m_bsErrorCode = u"80004005";
    CComVariant packed;
    ASSERT_TRUE(record.ToVariant(&packed));
    ASSERT_EQ(VT_ARRAY | VT_VARIANT, packed.vt);
    const VARTYPE types[] = {VT_BSTR, VT_BSTR, VT_BOOL, VT_BSTR, VT_BOOL, VT_BSTR};
    LONG upper = -1;
    ASSERT_EQ(S_OK, SafeArrayGetUBound(packed.parray, 1, &upper));
    ASSERT_EQ(5, upper);
    for (LONG i = 0; i <= upper; ++i) {
        CComVariant element;
        ASSERT_EQ(S_OK, SafeArrayGetElement(packed.parray, &i, &element));
        EXPECT_EQ(types[i], element.vt) << i;
    }
    FDT::SxtFDT_FDT_CommunicationError back;
    ASSERT_TRUE(back.FromVariant(packed));
    EXPECT_EQ(Exported(record), Exported(back));
}

TEST(CommErrorElement, ExportWritesWhatTheRecordHolds) {
    FDT::SxtFDT_FDT_CommunicationError record;
    record.m_bsCommunicationError = u"busy";
    EXPECT_EQ("<fdt:CommunicationError communicationError=\"busy\" tag=\"\" />", Exported(record));
    record.m_bErrorCodePresent = true;  // present, even when empty
    EXPECT_EQ("<fdt:CommunicationError communicationError=\"busy\" tag=\"\" errorCode=\"\" />", Exported(record));
    record.m_bsTag = u"T&1";
    record.m_bsErrorCode = u"80004005";
    record.m_bDescriptorPresent = true;
    record.m_bsDescriptor = u"say \"no\"";
    const std::string element = Exported(record);
    EXPECT_EQ("<fdt:CommunicationError communicationError=\"busy\" tag=\"T&amp;1\" errorCode=\"80004005\" "
              "descriptor=\"say &quot;no&quot;\" />",
              element);
    // The exported element uses the fdt prefix without declaring it, so it parses only inside a
    // root that does.
    const std::string doc = "<FDT xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\">" + element + "</FDT>";
    EXPECT_EQ("T&1", AttributeAfterParsing(doc, "tag"));
    EXPECT_EQ("say \"no\"", AttributeAfterParsing(doc, "descriptor"));
    // Only the flags are cleared here. The record still holds the error code "80004005" and the
    // descriptor text, so their absence from the result shows that the flags decide, not the
    // texts.
    record.m_bsCommunicationError.Empty();
    record.m_bErrorCodePresent = record.m_bDescriptorPresent = false;
    record.m_bsTag.Empty();
    EXPECT_EQ("<fdt:CommunicationError communicationError=\"\" tag=\"\" />", Exported(record));
    EXPECT_EQ(E_POINTER, record.Export(nullptr));
}

}  // namespace
