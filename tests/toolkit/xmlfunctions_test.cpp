/*
 * Exercises the free functions that read, build and load XML through the DOM, on small documents
 * held in strings. Load parses a text and Select finds a node by path; a test then calls a getter
 * or a builder and compares the value, or the tree written out again, together with the return
 * code. Other tests count path selections, look for leaked texts and hold Text2XML against the
 * DOM's own escaping. The last one checks that a holder gives back what a fake topology lent it.
 */
#include "xtfdt_xmlfunctions.h"

#include <gtest/gtest.h>

#include <string>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "platform/ccomvariant.h"
#include "platform/codepage.h"
#include "platform/com_object.h"
#include "platform/memory_stream.h"
#include "platform/xml/dom.h"
#include "xtfdt_fdt_data.h"
#include "xtfdt_functions_hex.h"
#include "xtfdt_serialization.h"
#include "xml_text.h"

namespace {

using xt::test::B;
using xt::test::Utf8;
using xt::test::Xml;

// Only EXPECT can be used here, because ASSERT needs a function that returns void. After a failed
// parse the caller still gets whatever document was made.
CComPtr<IXMLDOMDocument2> Load(const std::string& text) {
    CComPtr<IXMLDOMDocument2> doc;
    VARIANT_BOOL ok = VARIANT_FALSE;
    EXPECT_EQ(S_OK, xml_LoadDocument(B(text), &doc, &ok));
    EXPECT_EQ(VARIANT_TRUE, ok) << text;
    return doc;
}

// selectSingleNode answers S_FALSE when nothing matches, so asking for S_OK turns a mistyped path
// into a test failure. The returned pointer is then null.
CComPtr<IXMLDOMNode> Select(IXMLDOMNode* node, const std::string& path) {
    CComPtr<IXMLDOMNode> found;
    EXPECT_EQ(S_OK, node->selectSingleNode(B(path), &found)) << path;
    return found;
}

// The dt:dt attributes give the elements a type, while the attribute values are plain text.
// 4000000000 is above 2147483647, the largest signed 32-bit number, so it comes through only if
// ui4 is read as unsigned.
const char* const kValues =
    "<FDT xmlns:dt=\"urn:schemas-microsoft-com:datatypes\" xmlns:appId=\"urn:app\">"
    "<appId:ApplicationId applicationId=\"fdtDiagnosis\"/>"
    "<V dt:dt=\"ui4\">4000000000</V><B dt:dt=\"ui1\">7</B><L dt:dt=\"i4\">-3</L><F dt:dt=\"boolean\">1</F>"
    "<S name=\"pump&amp;valve\"/><Inner><Deeper/></Inner></FDT>";

TEST(XmlValues, MandatoryAndOptionalGetters) {
    CComPtr<IXMLDOMDocument2> doc = Load(kValues);
    CComPtr<IXMLDOMNode> root = Select(doc, "FDT");
    DWORD dw = 0;
    EXPECT_EQ(S_OK, GetXMLValue(&dw, root, B("V")));
    EXPECT_EQ(4000000000u, dw);
    BYTE b = 0;
    EXPECT_EQ(S_OK, GetXMLValue(&b, root, B("B")));
    EXPECT_EQ(7, b);
    LONG l = 0;
    EXPECT_EQ(S_OK, GetXMLValue(&l, root, B("L")));
    EXPECT_EQ(-3, l);
    CComBSTR name;
    EXPECT_EQ(S_OK, GetXMLValue(&name, root, B("S/@name")));
    EXPECT_EQ("pump&valve", Utf8(name));
    // A raw BSTR receives a text that the caller owns and must free, unlike the CComBSTR above,
    // which frees its own.
    BSTR raw = nullptr;
    EXPECT_EQ(S_OK, GetXMLValue(&raw, root, B("S/@name")));
    EXPECT_EQ("pump&valve", Utf8(raw));
    SysFreeString(raw);

    // Nothing selected: the mandatory getter fails, the optional one reports "absent".
    dw = 99;
    EXPECT_EQ(E_FAIL, GetXMLValue(&dw, root, B("Missing")));
    // The marker 99 shows that a getter which finds nothing leaves the target as it was.
    EXPECT_EQ(99u, dw);
    // The flag starts as true, so the false below must come from the getter.
    bool valid = true;
    EXPECT_EQ(S_OK, GetOptXMLValue(&dw, &valid, root, B("Missing")));
    EXPECT_FALSE(valid);
    EXPECT_EQ(99u, dw);

    bool flag = false;
    EXPECT_EQ(S_OK, GetOptXMLValue(&flag, &valid, root, B("F")));
    EXPECT_TRUE(valid);
    EXPECT_TRUE(flag);
    CComBSTR text;
    // The prefix in the path is the one the document declares; nothing in this test registers it
    // for selection.
    EXPECT_EQ(S_OK, GetOptXMLValue(&text, &valid, root, B("appId:ApplicationId/@applicationId")));
    EXPECT_TRUE(valid);
    EXPECT_EQ("fdtDiagnosis", Utf8(text));

    CComVariant value;
    // The three refusals have different codes: nothing found is E_FAIL, an empty path is
    // E_INVALIDARG and a null node is E_POINTER. xml_ParamExists has no code to give and answers
    // false for the last two.
    EXPECT_EQ(E_FAIL, xml_GetParam(root, B("Missing"), &value, VT_BSTR));
    EXPECT_EQ(E_INVALIDARG, xml_GetParam(root, B(""), &value, VT_BSTR));
    EXPECT_EQ(E_POINTER, xml_GetParam(nullptr, B("V"), &value, VT_BSTR));
    EXPECT_FALSE(xml_ParamExists(root, B("")));
    EXPECT_FALSE(xml_ParamExists(nullptr, B("V")));
    EXPECT_TRUE(xml_ParamExists(root, B("Inner/Deeper")));

    CComBSTR nodeText;
    EXPECT_EQ(S_OK, xml_GetNodeText(root, B("V"), &nodeText));
    EXPECT_EQ("4000000000", Utf8(nodeText));
    BSTR none = nullptr;
    // For a path that finds nothing this function gives E_POINTER, where GetXMLValue gives E_FAIL.
    EXPECT_EQ(E_POINTER, xml_GetNodeText(root, B("Missing"), &none));
    EXPECT_EQ(nullptr, none);
}

#if defined(__SANITIZE_ADDRESS__)
// Reads each text getter into a CComBSTR that already holds a text, the way callers write it
// (`&text`), in a frame of its own so that nothing on the test's stack still points at the old
// texts. Only the leak checker's build has a use for it.
[[gnu::noinline]] void ReadIntoFilledTexts(IXMLDOMNode* root) {
    // A getter that wrote over the pointer without freeing the text would leak it, and the leak
    // check after this call would find it. Each successful read below replaces a text that the one
    // before left behind.
    CComBSTR text(u"an old text the getter replaces");
    EXPECT_EQ(S_OK, GetXMLValue(&text, root, B("S/@name")));
    EXPECT_EQ("pump&valve", Utf8(text));
    bool valid = false;
    EXPECT_EQ(S_OK, GetOptXMLValue(&text, &valid, root, B("appId:ApplicationId/@applicationId")));
    EXPECT_EQ("fdtDiagnosis", Utf8(text));
    // Deeper and Inner have no ApplicationId, so the value comes from the one under the root, two
    // levels up.
    EXPECT_EQ(S_OK, GetOptXMLValueInherited(&text, &valid, Select(root, "Inner/Deeper"),
                                            B("appId:ApplicationId/@applicationId")));
    EXPECT_EQ("fdtDiagnosis", Utf8(text));
    // Nothing selected: the text stays.
    EXPECT_EQ(E_FAIL, GetXMLValue(&text, root, B("Missing")));
    EXPECT_EQ("fdtDiagnosis", Utf8(text));
}
#endif

TEST(XmlValues, ATextReadIntoAFilledTargetFreesTheOldText) {
#if defined(__SANITIZE_ADDRESS__)
    CComPtr<IXMLDOMDocument2> doc = Load(kValues);
    ReadIntoFilledTexts(Select(doc, "FDT"));
    // This form of the check returns nonzero when it finds a leak and lets the process go on, so a
    // leak becomes an ordinary test failure. It has to run after ReadIntoFilledTexts has returned.
    EXPECT_EQ(0, __lsan_do_recoverable_leak_check()) << "a replaced text was not freed";
#else
    GTEST_SKIP() << "needs the leak checker";
#endif
}

// Each getter selects its path once, present or not.
TEST(XmlValues, GettersSelectTheirPathOnce) {
    CComPtr<IXMLDOMDocument2> doc = Load(kValues);
    CComPtr<IXMLDOMNode> root = Select(doc, "FDT");
    // The counter runs on from earlier selections, such as the one that found the root, so only
    // the difference around the call means anything.
    auto selectionsBy = [](auto&& get) {
        const std::size_t before = xt::xml::ThisThreadsPathCache().selections;
        get();
        return xt::xml::ThisThreadsPathCache().selections - before;
    };
    DWORD dw = 0;
    bool valid = false;
    CComBSTR text;
    EXPECT_EQ(1u, selectionsBy([&] { EXPECT_EQ(S_OK, GetXMLValue(&dw, root, B("V"))); }));
    // A missing path costs one selection as well, so the getter does not look for the node first
    // and then fetch it in a second step.
    EXPECT_EQ(1u, selectionsBy([&] { EXPECT_EQ(E_FAIL, GetXMLValue(&dw, root, B("Missing"))); }));
    EXPECT_EQ(1u, selectionsBy([&] { EXPECT_EQ(S_OK, GetOptXMLValue(&dw, &valid, root, B("V"))); }));
    EXPECT_TRUE(valid);
    EXPECT_EQ(1u, selectionsBy([&] { EXPECT_EQ(S_OK, GetOptXMLValue(&text, &valid, root, B("S/@name"))); }));
    EXPECT_TRUE(valid);
    EXPECT_EQ(1u, selectionsBy([&] { EXPECT_EQ(S_OK, GetOptXMLValue(&dw, &valid, root, B("Missing"))); }));
    EXPECT_FALSE(valid);
}

// Untyped texts are converted to the asked type; reals take a point or a comma.
TEST(XmlValues, TextsConvertToTheAskedType) {
    CComPtr<IXMLDOMDocument2> doc = Load("<P a=\"1.5\" b=\"1,5\" n=\"42\" big=\"300\" word=\"pump\"/>");
    CComPtr<IXMLDOMNode> p = Select(doc, "P");
    // Both spellings must give 1.5 exactly; a comma taken for a digit separator would give 15.
    for (const char* path : {"@a", "@b"}) {
        CComVariant value;
        ASSERT_EQ(S_OK, xml_GetParam(p, B(path), &value, VT_R8)) << path;
        EXPECT_EQ(VT_R8, value.vt);
        EXPECT_EQ(1.5, value.dblVal) << path;
    }
    DWORD dw = 0;
    EXPECT_EQ(S_OK, GetXMLValue(&dw, p, B("@n")));
    EXPECT_EQ(42u, dw);
    BYTE b = 9;
    // 300 is above 255, the largest BYTE, so the conversion fails instead of cutting the number
    // down to 44.
    EXPECT_TRUE(FAILED(GetXMLValue(&b, p, B("@big"))));  // out of range: the target stays
    EXPECT_EQ(9, b);
    bool valid = true;
    // A value that is present but cannot be converted is a failure. A missing one gives S_OK, so
    // only the return code tells the two apart: the flag is false for both.
    EXPECT_TRUE(FAILED(GetOptXMLValue(&dw, &valid, p, B("@word"))));
    EXPECT_FALSE(valid);
}

// A record kept in an attribute as the hexadecimal text of its packed stream form.
TEST(XmlValues, PackedRecordComesBackFromItsHexText) {
    // The error code is left unset on purpose, so that its flag can be seen to come back false.
    FDT::SxtFDT_FDT_CommunicationError record;
    record.m_bsCommunicationError = u"busy";
    record.m_bsTag = u"T1";
    record.m_bDescriptorPresent = true;
    record.m_bsDescriptor = u"d";
    CComVariant packed, bytes;
    // The way out takes four steps: record to variant, variant to stream, stream to byte array,
    // bytes to hexadecimal text. xml_GetParam undoes the last three when asked for an array of
    // variants, and FromVariant undoes the first.
    ASSERT_TRUE(record.ToVariant(&packed));
    CComPtr<IStream> stream;
    ASSERT_EQ(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, &stream));
    ASSERT_EQ(S_OK, WriteVariantToStream(stream, packed));
    // Nothing moves the stream's position between the write and this call, so the function has to
    // take in the bytes already written, not those after the current position.
    ASSERT_EQ(S_OK, StreamToVariantArray(stream, &bytes));
    CComBSTR hex;
    ASSERT_EQ(S_OK, VariantArrayToHexBstr(&bytes, &hex));

    // Dropping the first digit leaves an odd number of them, which cannot form whole bytes; the
    // read of this attribute at the end must fail.
    CComPtr<IXMLDOMDocument2> doc = Load("<P v=\"" + Utf8(hex) + "\" odd=\"" + Utf8(hex).substr(1) + "\"/>");
    CComPtr<IXMLDOMNode> p = Select(doc, "P");
    CComVariant value;
    ASSERT_EQ(S_OK, xml_GetParam(p, B("@v"), &value, VT_ARRAY | VT_VARIANT));
    FDT::SxtFDT_FDT_CommunicationError back;
    ASSERT_TRUE(back.FromVariant(value));
    EXPECT_EQ("busy", Utf8(back.m_bsCommunicationError));
    EXPECT_EQ("T1", Utf8(back.m_bsTag));
    EXPECT_FALSE(back.m_bErrorCodePresent);
    EXPECT_TRUE(back.m_bDescriptorPresent);
    EXPECT_EQ("d", Utf8(back.m_bsDescriptor));
    CComVariant odd;
    EXPECT_TRUE(FAILED(xml_GetParam(p, B("@odd"), &odd, VT_ARRAY | VT_VARIANT)));
}

TEST(XmlValues, InheritedValueComesFromTheNearestAncestor) {
    CComPtr<IXMLDOMDocument2> doc = Load(
        "<FDT xmlns:appId=\"urn:app\"><Outer><appId:ApplicationId applicationId=\"fdtObserve\"/>"
        "<Inner><Leaf/></Inner></Outer><Other/></FDT>");
    BSTR value = nullptr;
    bool valid = false;
    // The search starts at Leaf, finds nothing there or under Inner, and takes the ApplicationId
    // that is a child of Outer.
    EXPECT_EQ(S_OK, GetOptXMLValueInherited(&value, &valid, Select(doc, "FDT/Outer/Inner/Leaf"),
                                            B("appId:ApplicationId/@applicationId")));
    EXPECT_TRUE(valid);
    EXPECT_EQ("fdtObserve", Utf8(value));
    SysFreeString(value);
    // The text is already freed, so without this line the null check below would see a stale
    // pointer.
    value = nullptr;
    // From Other the way up leads to FDT only. The ApplicationId belongs to Outer, a sibling's
    // child, and is not on that way.
    EXPECT_EQ(S_FALSE, GetOptXMLValueInherited(&value, &valid, Select(doc, "FDT/Other"),
                                               B("appId:ApplicationId/@applicationId")));
    EXPECT_FALSE(valid);
    EXPECT_EQ(nullptr, value);
}

TEST(XmlBuild, AttributesAndElements) {
    CComPtr<IXMLDOMDocument2> doc = Load("<FDT><P a=\"old\"/></FDT>");
    CComPtr<IXMLDOMNode> p = Select(doc, "FDT/P");
    // The number is written as the text 5. A second attribute of the same name would make the
    // element invalid, so the old value has to go.
    EXPECT_EQ(S_OK, xml_AddAttribute(doc, p, B("a"), CComVariant(5)));  // replaces
    EXPECT_EQ(S_OK, xml_AddAttribute(doc, B("FDT/P"), B("b"), CComVariant("x\"y")));
    // Adding to a path that selects nothing is a failure for an attribute; compare the two answers
    // for elements below.
    EXPECT_EQ(E_FAIL, xml_AddAttribute(doc, B("FDT/Missing"), B("b"), CComVariant("x")));
    EXPECT_EQ(E_POINTER, xml_AddAttribute(nullptr, p, B("b"), CComVariant("x")));

    CComPtr<IXMLDOMNode> added;
    EXPECT_EQ(S_OK, xml_AddElement(doc, p, B("fdt:E"), B("x-schema:FDTDataTypesSchema.xml"), &added));
    ASSERT_TRUE(added);
    // The address of a CComPtr is meant for an empty pointer. A node still held would lose its
    // reference when the next call writes over it.
    added.Release();
    EXPECT_EQ(S_OK, xml_AddElement(doc, B("FDT"), B("Q"), B(""), &added));
    added.Release();
    EXPECT_EQ(S_OK, xml_AddElement(doc, B("FDT/Q"), B("R"), &added));
    added.Release();
    // The overload with a namespace answers S_FALSE for a missing parent, the one without answers
    // E_FAIL. S_FALSE passes a SUCCEEDED test, so a caller of the first must compare with S_OK or
    // look at the node.
    EXPECT_EQ(S_FALSE, xml_AddElement(doc, B("FDT/Missing"), B("Q"), B(""), &added));  // nothing selected
    EXPECT_FALSE(added);
    EXPECT_EQ(E_FAIL, xml_AddElement(doc, B("FDT/Missing"), B("Q"), &added));
    EXPECT_EQ(E_INVALIDARG, xml_AddElement(doc, p, B(""), B(""), &added));
    // An empty namespace means none and is accepted, as for Q above, but a null one is refused.
    EXPECT_EQ(E_INVALIDARG, xml_AddElement(doc, p, B("Q"), nullptr, &added));
    EXPECT_EQ(E_POINTER, xml_AddElement(doc, p, B("Q"), B(""), nullptr));
    // The quote in b has to come out escaped, fdt:E declares its own prefix, and the elements made
    // with an empty or no namespace carry no xmlns.
    EXPECT_EQ(
        "<FDT><P a=\"5\" b=\"x&quot;y\"><fdt:E xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\"/></P><Q><R/></Q></FDT>",
        Xml(Select(doc, "FDT").p));
}

// The three ways a fragment list is placed, and what each hands back.
TEST(XmlBuild, FragmentListsKeepOrDeliberatelyReverseTheirOrder) {
    // Append puts the list inside the target, the other two put it beside it. Placing each element
    // directly after S turns the list round: first S A, then S B A. Placing each directly before S
    // keeps the order: A S, then A B S.
    const struct {
        const char* name;
        HRESULT (*place)(IXMLDOMDocument*, IXMLDOMNode*, BSTR, BSTR, IXMLDOMNode**);
        const char* target;
        const char* result;
    } cases[] = {
        {"append", xml_AppendFragmentList, "r/p", "<r><p><A/><B/></p><S/></r>"},
        {"after", xml_InsertFragmentListAfter, "r/S", "<r><p/><S/><B/><A/></r>"},
        {"before", xml_InsertFragmentListBefore, "r/S", "<r><p/><A/><B/><S/></r>"},
    };
    for (const auto& c : cases) {
        // Every case gets a fresh document, so one placement cannot show up in the next result.
        CComPtr<IXMLDOMDocument2> doc = Load("<r><p/><S/></r>");
        CComPtr<IXMLDOMNode> last;
        EXPECT_EQ(S_OK, c.place(doc, Select(doc, c.target), B("<A/><B/>"), B(""), &last)) << c.name;
        EXPECT_EQ(c.result, Xml(Select(doc, "r").p)) << c.name;
        ASSERT_TRUE(last) << c.name;
        // The node handed back is the last of the list, B in all three cases, even where A ends up
        // last in the tree.
        EXPECT_EQ("<B/>", Xml(last.p)) << c.name;
    }
}

TEST(XmlBuild, FragmentsInADefaultNamespaceAndFailures) {
    CComPtr<IXMLDOMDocument2> doc = Load("<r/>");
    CComPtr<IXMLDOMNode> r = Select(doc, "r");
    CComPtr<IXMLDOMNode> last;
    // A namespace that is not empty becomes the default namespace of each top element of the list,
    // so both A and B are written with an xmlns.
    EXPECT_EQ(S_OK, xml_AppendFragmentList(doc, r, B("<A/><B x=\"1\"/>"), B("x-schema:S.xml"), &last));
    EXPECT_EQ("<r><A xmlns=\"x-schema:S.xml\"/><B x=\"1\" xmlns=\"x-schema:S.xml\"/></r>", Xml(r.p));
    // With the pointer emptied, the null check after the next call shows that a failed call hands
    // nothing back.
    last.Release();
    EXPECT_EQ(E_FAIL, xml_AppendFragmentList(doc, r, B("only text"), B(""), &last));  // no element
    EXPECT_FALSE(last);
    EXPECT_EQ(E_FAIL, xml_AppendFragmentList(doc, r, B("<A>"), B(""), &last));  // not well formed
    EXPECT_EQ(E_INVALIDARG, xml_AppendFragmentList(doc, r, B(""), B(""), &last));
    EXPECT_EQ(E_INVALIDARG, xml_AppendFragmentList(doc, r, B("<A/>"), nullptr, &last));
    EXPECT_EQ(E_POINTER, xml_InsertFragmentListAfter(doc, nullptr, B("<A/>"), B(""), &last));
    EXPECT_EQ("<r><A xmlns=\"x-schema:S.xml\"/><B x=\"1\" xmlns=\"x-schema:S.xml\"/></r>", Xml(r.p));  // unchanged

    // The singular form places one top node with all it contains and hands that node back, here C
    // with its child D.
    EXPECT_EQ(S_OK, xml_AppendFragment(doc, r, B("<C><D/></C>"), B(""), &last));
    EXPECT_EQ("<C><D/></C>", Xml(last.p));
    last.Release();
    // This call fails after C has been added; the final comparison shows that neither it nor the
    // one below leaves anything in the tree.
    EXPECT_EQ(E_FAIL, xml_AppendFragment(doc, r, B("<C>"), B(""), &last));
    // The top node of a text with a declaration is the declaration, which no element may hold.
    EXPECT_EQ(E_INVALIDARG, xml_AppendFragment(doc, r, B("<?xml version=\"1.0\"?><E/>"), B(""), &last));
    EXPECT_FALSE(last);
    EXPECT_EQ("<r><A xmlns=\"x-schema:S.xml\"/><B x=\"1\" xmlns=\"x-schema:S.xml\"/><C><D/></C></r>", Xml(r.p));
}

TEST(XmlLoad, NotWellFormedTextGivesAnEmptyDocumentAndSuccess) {
    CComPtr<IXMLDOMDocument2> doc;
    // The flag starts as true, so a function that forgot to set it would be caught.
    VARIANT_BOOL ok = VARIANT_TRUE;
    EXPECT_EQ(S_OK, xml_LoadDocument(B("<a><b></a>"), &doc, &ok));
    EXPECT_EQ(VARIANT_FALSE, ok);
    ASSERT_TRUE(doc);
    CComPtr<IXMLDOMNode> child;
    // S_OK from the load says only that a document was made. Whether the text was parsed must be
    // read from the flag, or from the missing first child.
    EXPECT_EQ(S_FALSE, doc->get_firstChild(&child));
    EXPECT_EQ(E_INVALIDARG, xml_LoadDocument(B("<a/>"), nullptr, &ok));
    EXPECT_EQ(E_INVALIDARG, xml_LoadDocument(B("<a/>"), &doc, nullptr));
}

TEST(XmlText, EscapesForADoubleQuotedAttribute) {
    const struct {
        const char* text;
        const char* escaped;
    } cases[] = {
        {"a\"b&c<d", "a&quot;b&amp;c&lt;d"},
        {"", ""},
        {"plain 'single' >", "plain 'single' &gt;"},
        {"&amp;", "&amp;amp;"},  // a text is plain text: escaped once, whatever it looks like
        {"tab\tline\n", "tab&#9;line&#10;"},
    };
    for (const auto& c : cases) {
        BSTR escaped = nullptr;
        EXPECT_EQ(S_OK, Text2XML(B(c.text), &escaped)) << c.text;
        // An empty text still gives an allocated, empty string and not null.
        ASSERT_NE(nullptr, escaped);
        EXPECT_EQ(c.escaped, Utf8(escaped));
        // Every escaped text belongs to the caller, the empty one too.
        SysFreeString(escaped);
    }
    EXPECT_EQ(E_POINTER, Text2XML(B("x"), nullptr));
}

// The escaped text is the text an attribute of a document writes between its quotes, for every
// text: a NUL inside it, a lone surrogate, line ends, characters beyond ASCII.
TEST(XmlText, EscapesAsAnAttributeOfADocumentWritesIt) {
    // The text with the NUL needs its length of 10 spelled out, since the constructor would
    // otherwise stop after the third character.
    const std::u16string texts[] = {
        u"", u"plain", u"a\"b&c<d>e", std::u16string(u"nul\0inside", 10), u"cr\r\nlf\ttab",
        u"\u00E4\u00DF\u20AC \U0001F600", std::u16string(1, char16_t(0xD800)) + u"lone", u"]]>&amp;&#9;",
    };
    CComPtr<IXMLDOMDocument2> doc = Load("<r/>");
    for (const std::u16string& text : texts) {
        // Allocating by length keeps an embedded NUL inside the text.
        BSTR bstr = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
        CComPtr<IXMLDOMAttribute> attribute;
        ASSERT_EQ(S_OK, doc->createAttribute(B("a"), &attribute));
        // A plain VARIANT has no destructor, so the text is freed only once, at the end of the
        // loop.
        VARIANT value;  // borrows the text, the whole of it
        VariantInit(&value);
        value.vt = VT_BSTR;
        value.bstrVal = bstr;
        ASSERT_EQ(S_OK, attribute->put_value(value));
        CComBSTR form;
        ASSERT_EQ(S_OK, attribute->get_xml(&form));
        const std::u16string written(form.View());
        // Taking a substring from position 3 of a shorter text would throw, so the test stops here
        // first.
        ASSERT_GE(written.size(), 3u);
        BSTR escaped = nullptr;
        EXPECT_EQ(S_OK, Text2XML(bstr, &escaped));
        ASSERT_NE(nullptr, escaped);
        // The written form is a="text": three characters in front, one quote behind. For the text
        // x that is five characters, and the substring from 3 with length 1 is x. SysStringLen
        // carries the comparison past a NUL.
        EXPECT_EQ(written.substr(3, written.size() - 4), std::u16string(escaped, SysStringLen(escaped)))
            << Utf8(form);
        SysFreeString(escaped);
        SysFreeString(bstr);
    }
}

// A frame whose topology hands out one DTM and counts the give-backs.
class FakeFrame : public xt::ComClass<xt::Dual<IFdtTopology>> {
public:
    HRESULT GetChildNodes(BSTR, BSTR, BSTR* nodes) override {
        *nodes = nullptr;
        return E_NOTIMPL;
    }
    HRESULT GetDtmForSystemTag(BSTR systemTag, IUnknown** dtm) override {
        *dtm = nullptr;
        asked = Utf8(systemTag);
        // An unknown tag is answered with S_OK and a null pointer, so a caller must look at the
        // pointer. For a known tag the frame hands out itself with one more reference, which the
        // receiver has to release.
        if (asked != "known") return S_OK;
        *dtm = static_cast<IFdtTopology*>(this);
        (*dtm)->AddRef();
        return S_OK;
    }
    HRESULT ReleaseDtmForSystemTag(BSTR systemTag, VARIANT_BOOL* released) override {
        // Keeping the tag lets a test see for which name the give-back was made, and an empty text
        // stands for no give-back.
        released_ = Utf8(systemTag);
        *released = VARIANT_TRUE;
        return S_OK;
    }
    std::string asked, released_;
};

TEST(DtmForSystemTag, BorrowsAndGivesBack) {
    xt::ComObject<FakeFrame>* frame = nullptr;
    ASSERT_EQ(S_OK, xt::ComObject<FakeFrame>::CreateInstance(&frame));
    {
        // The holder lives in a block of its own, because the give-back happens in its destructor
        // and is checked right after.
        CDtmForSystemTag holder(static_cast<IFdtTopology*>(frame), B("known"));
        EXPECT_TRUE(holder.m_spDtm);
    }
    EXPECT_EQ("known", frame->released_);
    // Without clearing, the tag from the first holder would hide whether the second one gives
    // anything back.
    frame->released_.clear();
    {
        CDtmForSystemTag holder(static_cast<IFdtTopology*>(frame), B("unknown"));
        EXPECT_FALSE(holder.m_spDtm);
    }
    EXPECT_EQ("", frame->released_);  // nothing handed out, nothing given back
    {
        // With no topology nothing can be fetched, and the destructor has to cope with both
        // members being empty.
        CDtmForSystemTag holder(nullptr, B("known"));
        EXPECT_FALSE(holder.m_spTopo);
        EXPECT_FALSE(holder.m_spDtm);
    }
    // The frame is kept until here because its records are read after the holders are gone.
    frame->Release();
}

}  // namespace
