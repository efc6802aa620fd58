/*
 * Checks that typed values survive being written as fdt:Variant elements and read back, and pins
 * the exact text of the elements. A value goes through printXML, ReadBack parses the text and
 * gives its first node to readXML, and IsVariantEqual compares the two ends. Byte arrays are made
 * from hexadecimal text. Further tests cover the inner data element alone, and the codes for value
 * types and elements that are not supported.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/safearray.h"
#include "xml_text.h"
#include "xtfdt_functions_hex.h"
#include "xtfdt_variant.h"
#include "xtfdt_xmlfunctions.h"

namespace {

using xt::test::B;
using xt::test::Utf8;

const std::string kOpen = "<fdt:Variant xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\" dataType=\"";

// The length is passed along because a string_view need not end in a NUL. The text 0A1B gives the
// two bytes 0x0A and 0x1B; an empty view must convert with S_OK as well.
CFdtVariant FdtBytes(std::u16string_view hex) {
    CFdtVariant value;
    EXPECT_EQ(S_OK, HexBstrToByteArray(&value, CComBSTR(static_cast<int>(hex.size()), hex.data()), TRUE));
    return value;
}

// The element's text read back into a value.
HRESULT ReadBack(const std::string& element, CFdtVariant& value) {
    CComPtr<IXMLDOMDocument2> doc;
    VARIANT_BOOL ok = VARIANT_FALSE;
    EXPECT_EQ(S_OK, xml_LoadDocument(B(element), &doc, &ok));
    EXPECT_EQ(VARIANT_TRUE, ok) << element;
    CComPtr<IXMLDOMNode> node;
    doc->get_firstChild(&node);
    // A text without a first node ends here as E_FAIL; readXML is not called with null, for which
    // it has a code of its own, E_INVALIDARG.
    return node ? value.readXML(node) : E_FAIL;
}

TEST(VariantXml, PrintsTheFdtVariantElement) {
    const struct {
        CFdtVariant value;
        std::string text;
    } cases[] = {
        {CComVariant(5), kOpen + "int\"> <fdt:NumberData number=\"5\" /></fdt:Variant>"},
        {CComVariant(static_cast<BYTE>(7)), kOpen + "byte\"> <fdt:NumberData number=\"7\" /></fdt:Variant>"},
        {CComVariant(4000000000u), kOpen + "unsigned\"> <fdt:NumberData number=\"4000000000\" /></fdt:Variant>"},
        {CComVariant(1.5), kOpen + "double\"> <fdt:NumberData number=\"1.5\" /></fdt:Variant>"},
        {CComVariant("a\"b&c"), kOpen + "ascii\"> <fdt:StringData string=\"a&quot;b&amp;c\" /></fdt:Variant>"},
        {FdtBytes(u"0A1B"), kOpen + "hexString\"> <fdt:StringData string=\"0A1B\" /></fdt:Variant>"},
        {CComVariant(45458.4375, VT_DATE), ""},  // the platform's date text; read back below
        {FdtBytes(u""), kOpen + "hexString\"> <fdt:StringData string=\"\" /></fdt:Variant>"},
    };
    for (const auto& c : cases) {
        CComBSTR text;
        ASSERT_EQ(S_OK, c.value.printXML(&text)) << c.text;
        // The date row has no fixed text, so only its round trip counts: day 45458 with the
        // fraction 0.4375, which is 10:30, must come back equal.
        if (!c.text.empty()) {
            EXPECT_EQ(c.text, Utf8(text));
        }
        CFdtVariant back;
        ASSERT_EQ(S_OK, ReadBack(Utf8(text), back)) << c.text;
        EXPECT_TRUE(IsVariantEqual(c.value, back)) << c.text;
    }
    // S_FALSE is a success code, so a caller that tests only for failure would miss that no text
    // was made.
    for (const CFdtVariant& none : {CFdtVariant(CComVariant(static_cast<SHORT>(5))), CFdtVariant()}) {
        BSTR text = nullptr;
        EXPECT_EQ(S_FALSE, none.printXML(&text));
        EXPECT_EQ(nullptr, text);
    }
}

TEST(VariantXml, DataElementAlone) {
    CComBSTR text;
    // printXML answers S_FALSE for a SHORT, yet the data element, which carries no dataType, can
    // be written for one.
    EXPECT_EQ(S_OK, ConvertValueToFdtDataXML(CComVariant(static_cast<SHORT>(-5)), &text));
    EXPECT_EQ("<fdt:NumberData number=\"-5\" />", Utf8(text));
    // The first text is released before its address serves as an output again.
    text.Empty();
    EXPECT_EQ(S_OK, ConvertValueToFdtDataXML(CComVariant("x<y"), &text));
    EXPECT_EQ("<fdt:StringData string=\"x&lt;y\" />", Utf8(text));
    BSTR none = nullptr;
    EXPECT_EQ(S_FALSE, ConvertValueToFdtDataXML(CComVariant(true), &none));
    EXPECT_EQ(nullptr, none);
    EXPECT_EQ(E_INVALIDARG, ConvertValueToFdtDataXML(CComVariant(1), nullptr));
}

TEST(VariantXml, ReadsTheNamedType) {
    const std::string ns = "xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\"";
    CFdtVariant value;
    ASSERT_EQ(S_OK, ReadBack("<fdt:Variant " + ns + " dataType=\"hexString\"><fdt:StringData string=\"0A1B\"/></fdt:Variant>", value));
    ASSERT_EQ(VT_ARRAY | VT_UI1, value.vt);
    EXPECT_TRUE(IsVariantEqual(FdtBytes(u"0A1B"), value));
    // Three digits cannot be split into whole bytes, so the read must fail.
    EXPECT_TRUE(FAILED(ReadBack("<fdt:Variant " + ns + " dataType=\"hexString\"><fdt:StringData string=\"0A1\"/></fdt:Variant>", value)));

    // The 9 is a marker that shows whether an unknown type name touches the target.
    value = CFdtVariant(CComVariant(9));
    EXPECT_EQ(S_FALSE, ReadBack("<fdt:Variant " + ns + " dataType=\"other\"><fdt:NumberData number=\"1\"/></fdt:Variant>", value));
    EXPECT_EQ(9, value.lVal);  // unchanged
    // A missing dataType or data element is a real failure, unlike the unknown name above, which
    // gives S_FALSE.
    EXPECT_EQ(E_FAIL, ReadBack("<fdt:Variant " + ns + "><fdt:NumberData number=\"1\"/></fdt:Variant>", value));
    EXPECT_EQ(E_FAIL, ReadBack("<fdt:Variant " + ns + " dataType=\"hexString\"/>", value));
    EXPECT_EQ(E_INVALIDARG, value.readXML(nullptr));
}

}  // namespace
