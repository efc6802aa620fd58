/*
 * Exercises the MSXML-style document model through its COM interfaces: loading and parse errors,
 * navigation and tree edits, XPath selection, attributes, conversion between VARIANTs and text,
 * and validation against a schema cache. The tests build documents with NewDocument or Load and
 * read them back with Select, Text and Xml. Across them a search or lookup that finds nothing
 * gives S_FALSE rather than a failure code, so results are compared with the exact HRESULT. Smart
 * pointers and variants are emptied before they are reused as out-parameters, since the callee
 * does not free what they held.
 */
#include "platform/msxml.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/ccombstr.h"
#include "platform/ccomvariant.h"
#include "platform/codepage.h"
#include "platform/com_ptr.h"
#include "platform/safearray.h"
#include "xml_text.h"

namespace {

using xt::test::B;
using xt::test::Utf8;
using xt::test::Xml;

// The schema cache test reads its schema file from this directory, so the build has to define
// XT_SCHEMA_DIR.
const std::string kSchemaDir = XT_SCHEMA_DIR;

CComPtr<IXMLDOMDocument2> NewDocument() {
    CComPtr<IXMLDOMDocument2> doc;
    EXPECT_EQ(S_OK, xt::CreateXmlDocument(&doc));
    return doc;
}

// Uses EXPECT because the fatal assertions need a function that returns void; a failed load is
// reported and the document is returned all the same.
CComPtr<IXMLDOMDocument2> Load(std::string_view text) {
    CComPtr<IXMLDOMDocument2> doc = NewDocument();
    VARIANT_BOOL ok = VARIANT_FALSE;
    EXPECT_EQ(S_OK, doc->loadXML(B(text), &ok));
    EXPECT_EQ(VARIANT_TRUE, ok);
    return doc;
}

std::string Text(IXMLDOMNode* node) {
    CComBSTR text;
    EXPECT_EQ(S_OK, node->get_text(&text));
    return Utf8(text);
}

// Expects a match. A test of a path that matches nothing calls selectSingleNode itself, because
// that gives S_FALSE.
CComPtr<IXMLDOMNode> Select(IXMLDOMNode* node, std::string_view path) {
    CComPtr<IXMLDOMNode> found;
    EXPECT_EQ(S_OK, node->selectSingleNode(B(path), &found)) << path;
    return found;
}

// Gives back at once the reference a successful query adds, so only the answer remains and the
// object's count is as before.
HRESULT Ask(IUnknown* object, REFIID iid) {
    void* out = nullptr;
    const HRESULT hr = object->QueryInterface(iid, &out);
    if (out) static_cast<IUnknown*>(out)->Release();
    return hr;
}

TEST(Msxml, ObjectsAnswerTheirKindsInterfaces) {
    CComPtr<IXMLDOMDocument2> doc = Load("<a x=\"1\">t</a>");
    for (const IID* iid : {&IXMLDOMDocument2::iid, &IXMLDOMDocument::iid, &IXMLDOMNode::iid, &IDispatch::iid})
        EXPECT_EQ(S_OK, Ask(doc, *iid));
    // A document is a node but not an element; the checks below draw the same line between an
    // element, an attribute and a text node.
    EXPECT_EQ(E_NOINTERFACE, Ask(doc, IXMLDOMElement::iid));

    CComPtr<IXMLDOMElement> root;
    ASSERT_EQ(S_OK, doc->get_documentElement(&root));
    EXPECT_EQ(S_OK, Ask(root, IXMLDOMNode::iid));
    EXPECT_EQ(E_NOINTERFACE, Ask(root, IXMLDOMAttribute::iid));
    EXPECT_EQ(E_NOINTERFACE, Ask(root, IXMLDOMDocument::iid));
    // The node Select returns is a temporary that lives to the end of the whole expression, so Ask
    // works on a live object.
    EXPECT_EQ(S_OK, Ask(Select(root, "@x"), IXMLDOMAttribute::iid));
    EXPECT_EQ(S_OK, Ask(Select(root, "text()"), IXMLDOMText::iid));

    CComPtr<IUnknown> made;
    EXPECT_EQ(S_OK, xt::CreateMsxmlObject(CLSID_DOMDocument, IXMLDOMDocument::iid, reinterpret_cast<void**>(&made)));
    made.Release();
    EXPECT_EQ(S_OK, xt::CreateMsxmlObject(CLSID_XMLSchemaCache, IXMLDOMSchemaCollection::iid,
                                          reinterpret_cast<void**>(&made)));
    made.Release();
    // An interface's id stands where a class id belongs, so no class is found and made stays
    // empty.
    EXPECT_EQ(CLASS_E_CLASSNOTAVAILABLE,
              xt::CreateMsxmlObject(IXMLDOMNode::iid, IUnknown::iid, reinterpret_cast<void**>(&made)));
    EXPECT_FALSE(made);
}

TEST(Msxml, FailedLoadGivesSFalseAndAParseError) {
    CComPtr<IXMLDOMDocument2> doc = NewDocument();
    // Starts as true, so the failed load itself has to write false.
    VARIANT_BOOL ok = VARIANT_TRUE;
    EXPECT_EQ(S_FALSE, doc->loadXML(B("<a>\n  <b></a>"), &ok));
    EXPECT_EQ(VARIANT_FALSE, ok);
    CComPtr<IXMLDOMParseError> error;
    ASSERT_EQ(S_OK, doc->get_parseError(&error));
    LONG code = 0, line = 0, column = 0;
    CComBSTR reason, src;
    EXPECT_EQ(S_OK, error->get_errorCode(&code));
    EXPECT_EQ(S_OK, error->get_line(&line));
    EXPECT_EQ(S_OK, error->get_linepos(&column));
    EXPECT_EQ(S_OK, error->get_reason(&reason));
    EXPECT_EQ(S_OK, error->get_srcText(&src));
    EXPECT_TRUE(FAILED(code));
    EXPECT_EQ(2, line);
    EXPECT_GT(column, 0);
    EXPECT_FALSE(Utf8(reason).empty());
    EXPECT_EQ("  <b></a>", Utf8(src));
    // After a failed load the document has no root, and asking for one is not an error.
    CComPtr<IXMLDOMElement> root;
    EXPECT_EQ(S_FALSE, doc->get_documentElement(&root));
    EXPECT_FALSE(root);

    ok = VARIANT_FALSE;
    EXPECT_EQ(S_FALSE, doc->load(CComVariant("/no/such/file.xml"), &ok));
    EXPECT_EQ(VARIANT_FALSE, ok);
}

TEST(Msxml, NavigationAndTreeChanges) {
    CComPtr<IXMLDOMDocument2> doc = Load("<?xml version=\"1.0\"?><r><a/><c/></r>");
    CComPtr<IXMLDOMNode> r = Select(doc, "r");
    CComPtr<IXMLDOMNode> a, c, parent, none;
    ASSERT_EQ(S_OK, r->get_firstChild(&a));
    ASSERT_EQ(S_OK, a->get_nextSibling(&c));
    EXPECT_EQ(S_FALSE, c->get_nextSibling(&none));
    EXPECT_FALSE(none);
    ASSERT_EQ(S_OK, r->get_parentNode(&parent));
    DOMNodeType type = NODE_INVALID;
    EXPECT_EQ(S_OK, parent->get_nodeType(&type));
    EXPECT_EQ(NODE_DOCUMENT, type);
    EXPECT_EQ(S_FALSE, parent->get_parentNode(&none));  // the top has no parent
    EXPECT_FALSE(none);

    CComPtr<IXMLDOMElement> b;
    ASSERT_EQ(S_OK, doc->createElement(B("b"), &b));
    CComPtr<IXMLDOMNode> inserted;
    // The reference node travels as an IUnknown inside a VARIANT. The children are now a, b, c;
    // appending p:n and removing a leaves b, c, p:n.
    ASSERT_EQ(S_OK, r->insertBefore(b, CComVariant(static_cast<IUnknown*>(c.p)), &inserted));
    CComPtr<IXMLDOMNode> ns;
    ASSERT_EQ(S_OK, doc->createNode(CComVariant(NODE_ELEMENT), B("p:n"), B("urn:n"), &ns));
    ASSERT_EQ(S_OK, r->appendChild(ns, nullptr));
    CComPtr<IXMLDOMNode> removed;
    ASSERT_EQ(S_OK, r->removeChild(a, &removed));
    EXPECT_EQ("<r><b/><c/><p:n xmlns:p=\"urn:n\"/></r>", Xml(r.p));
    CComPtr<IXMLDOMNode> replaced;
    // A removed node can go back into the tree: a takes the place of c, which gives b, a, p:n.
    ASSERT_EQ(S_OK, r->replaceChild(removed, c, &replaced));
    EXPECT_EQ("<r><b/><a/><p:n xmlns:p=\"urn:n\"/></r>", Xml(r.p));
    CComBSTR uri;
    EXPECT_EQ(S_OK, ns->get_namespaceURI(&uri));
    EXPECT_EQ("urn:n", Utf8(uri));

    // A node keeps its document alive.
    CComPtr<IXMLDOMNode> kept = Select(doc, "r/a");
    doc.Release();
    r.Release();
    EXPECT_EQ("<a/>", Xml(kept.p));
}

TEST(Msxml, SelectionListsAndNamespaces) {
    CComPtr<IXMLDOMDocument2> doc =
        Load("<FDT xmlns=\"x-schema:S.xml\" xmlns:fdt=\"x-schema:T.xml\"><C fdt:tag=\"t1\"/><C fdt:tag=\"t2\"/></FDT>");
    CComPtr<IXMLDOMNode> none;
    EXPECT_EQ(S_FALSE, doc->selectSingleNode(B("FDT/Missing"), &none));
    EXPECT_FALSE(none);
    CComPtr<IXMLDOMNodeList> list;
    // No SelectionNamespaces is set yet, so plain names match the elements in the default
    // namespace and fdt is resolved from the document's own declaration.
    ASSERT_EQ(S_OK, doc->selectNodes(B("FDT/C/@fdt:tag"), &list));
    LONG length = 0;
    EXPECT_EQ(S_OK, list->get_length(&length));
    EXPECT_EQ(2, length);
    CComPtr<IXMLDOMNode> item;
    EXPECT_EQ(S_OK, list->get_item(1, &item));
    EXPECT_EQ("t2", Text(item));
    item.Release();
    // Two items have the indexes 0 and 1; the index just past the end gives S_FALSE.
    EXPECT_EQ(S_FALSE, list->get_item(2, &item));
    // nextNode keeps a position of its own that get_item does not move, so it still begins with
    // the first item.
    for (const char* expected : {"t1", "t2"}) {
        item.Release();
        ASSERT_EQ(S_OK, list->nextNode(&item));
        EXPECT_EQ(expected, Text(item));
    }
    item.Release();
    EXPECT_EQ(S_FALSE, list->nextNode(&item));
    EXPECT_EQ(S_OK, list->reset());
    ASSERT_EQ(S_OK, list->nextNode(&item));
    EXPECT_EQ("t1", Text(item));

    ASSERT_EQ(S_OK, doc->setProperty(B("SelectionNamespaces"), CComVariant("xmlns:a=\"x-schema:S.xml\"")));
    CComVariant value;
    ASSERT_EQ(S_OK, doc->getProperty(B("SelectionNamespaces"), &value));
    EXPECT_EQ("xmlns:a=\"x-schema:S.xml\"", Utf8(value.bstrVal));
    // The prefix a now stands for the default namespace, while fdt, which the property does not
    // list, still resolves. XPath counts from 1, so C[2] is the element whose tag is t2.
    EXPECT_EQ("t2", Text(Select(doc, "a:FDT/a:C[2]/@fdt:tag")));
}

TEST(Msxml, AttributeMapAndElementAttributes) {
    CComPtr<IXMLDOMDocument2> doc = Load("<e a=\"1\" b=\"2\"/>");
    CComPtr<IXMLDOMElement> e;
    ASSERT_EQ(S_OK, doc->get_documentElement(&e));
    CComPtr<IXMLDOMNamedNodeMap> map;
    ASSERT_EQ(S_OK, e->get_attributes(&map));
    CComPtr<IXMLDOMAttribute> attr;
    ASSERT_EQ(S_OK, doc->createAttribute(B("a"), &attr));
    ASSERT_EQ(S_OK, attr->put_value(CComVariant(42)));
    // An attribute named a exists already, so this replaces its value 1 with 42 and adds no second
    // one. With b removed below, one attribute is left.
    ASSERT_EQ(S_OK, map->setNamedItem(attr, nullptr));
    CComPtr<IXMLDOMNode> got;
    ASSERT_EQ(S_OK, map->getNamedItem(B("a"), &got));
    EXPECT_EQ("42", Text(got));
    got.Release();
    ASSERT_EQ(S_OK, map->removeNamedItem(B("b"), &got));
    got.Release();
    EXPECT_EQ(S_FALSE, map->getNamedItem(B("b"), &got));
    LONG length = 0;
    EXPECT_EQ(S_OK, map->get_length(&length));
    EXPECT_EQ(1, length);
    // A boolean is stored as the text 1, not as true.
    ASSERT_EQ(S_OK, e->setAttribute(B("c"), CComVariant(true)));
    CComVariant c;
    EXPECT_EQ(S_OK, e->getAttribute(B("c"), &c));
    EXPECT_EQ("1", Utf8(c.bstrVal));
    c.Clear();
    // A missing attribute gives S_FALSE and a VT_NULL variant, which sets it apart from one that
    // is present but empty.
    EXPECT_EQ(S_FALSE, e->getAttribute(B("zz"), &c));
    EXPECT_EQ(VT_NULL, c.vt);
    EXPECT_EQ("<e a=\"42\" c=\"1\"/>", Xml(e.p));
}

// VARIANTs set as values take the schema types' lexical forms.
TEST(Msxml, VariantValuesBecomeText) {
    CComPtr<IXMLDOMDocument2> doc = NewDocument();
    CComPtr<IXMLDOMAttribute> attr;
    ASSERT_EQ(S_OK, doc->createAttribute(B("v"), &attr));
    CY cy{};
    // A currency value counts ten-thousandths, so -12345 stands for -1.2345.
    cy.int64 = -12345;
    // The float 0.1f must be written with float precision, since widened to double it would show
    // further digits. In the date, 45458 is the number of days from 1899-12-30 to 2024-06-15, and
    // 0.4375 of a day is 10.5 hours, hence 10:30. The ampersand comes back unescaped because
    // get_text returns the value, not markup.
    const struct {
        CComVariant value;
        const char* text;
    } cases[] = {
        {CComVariant(), ""},
        {CComVariant("x&y"), "x&y"},
        {CComVariant(-7), "-7"},
        {CComVariant(0xFFFFFFFFu), "4294967295"},
        {CComVariant(static_cast<BYTE>(200)), "200"},
        {CComVariant(1.5), "1.5"},
        {CComVariant(0.1f), "0.1"},
        {CComVariant(false), "0"},
        {CComVariant(cy), "-1.2345"},
        {CComVariant(45458.4375, VT_DATE), "2024-06-15T10:30:00"},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(S_OK, attr->put_value(c.value)) << c.text;
        EXPECT_EQ(c.text, Text(attr)) << c.text;
    }
    // An object pointer has no text form, so it is refused.
    IUnknown* unknown = doc;
    EXPECT_EQ(DISP_E_TYPEMISMATCH, attr->put_value(CComVariant(unknown)));
}

TEST(Msxml, TypedValuesFollowTheDataType) {
    CComPtr<IXMLDOMDocument2> doc = Load(
        "<r xmlns:dt=\"urn:schemas-microsoft-com:datatypes\"><v dt:dt=\"i4\">-5</v><v dt:dt=\"ui1\">255</v>"
        "<v dt:dt=\"boolean\">true</v><v dt:dt=\"r8\">2.25</v><v dt:dt=\"bin.hex\">0aFF</v>"
        "<v dt:dt=\"dateTime\">2024-06-15T10:30:00</v><v dt:dt=\"date\">1899-12-29</v><v>plain</v>"
        "<v dt:dt=\"i1\">300</v></r>");
    CComPtr<IXMLDOMNodeList> list;
    ASSERT_EQ(S_OK, doc->selectNodes(B("r/v"), &list));
    // Fetches the typed value of the element at position i in the list, counted from 0 in the
    // order the v elements are written above.
    auto typed = [&](LONG i, CComVariant& out) {
        CComPtr<IXMLDOMNode> node;
        EXPECT_EQ(S_OK, list->get_item(i, &node));
        out.Clear();  // an out-parameter: whatever it held is not freed by the callee
        return node->get_nodeTypedValue(&out);
    };
    CComVariant v;
    ASSERT_EQ(S_OK, typed(0, v));
    EXPECT_EQ(VT_I4, v.vt);
    EXPECT_EQ(-5, v.lVal);
    ASSERT_EQ(S_OK, typed(1, v));
    EXPECT_EQ(VT_UI1, v.vt);
    EXPECT_EQ(255, v.bVal);
    ASSERT_EQ(S_OK, typed(2, v));
    EXPECT_EQ(VT_BOOL, v.vt);
    EXPECT_EQ(VARIANT_TRUE, v.boolVal);
    ASSERT_EQ(S_OK, typed(3, v));
    EXPECT_EQ(VT_R8, v.vt);
    EXPECT_EQ(2.25, v.dblVal);
    ASSERT_EQ(S_OK, typed(4, v));
    ASSERT_EQ(VT_ARRAY | VT_UI1, v.vt);
    // The four hex digits make two bytes, so the upper bound is 1; upper and lower case digits are
    // both accepted.
    LONG upper = -1;
    EXPECT_EQ(S_OK, SafeArrayGetUBound(v.parray, 1, &upper));
    EXPECT_EQ(1, upper);
    BYTE* bytes = nullptr;
    ASSERT_EQ(S_OK, SafeArrayAccessData(v.parray, reinterpret_cast<void**>(&bytes)));
    EXPECT_EQ(0x0A, bytes[0]);
    EXPECT_EQ(0xFF, bytes[1]);
    // Ends the access before the next call to typed clears v and with it the array that bytes
    // points into.
    SafeArrayUnaccessData(v.parray);
    ASSERT_EQ(S_OK, typed(5, v));
    EXPECT_EQ(VT_DATE, v.vt);
    EXPECT_DOUBLE_EQ(45458.4375, v.date);
    ASSERT_EQ(S_OK, typed(6, v));
    // Day zero is 1899-12-30, so the day before it is -1.
    EXPECT_DOUBLE_EQ(-1.0, v.date);
    // Without a dt attribute the value stays a string.
    ASSERT_EQ(S_OK, typed(7, v));
    EXPECT_EQ(VT_BSTR, v.vt);
    EXPECT_EQ("plain", Utf8(v.bstrVal));
    // An i1 is a signed byte, at most 127, so 300 does not fit.
    EXPECT_EQ(DISP_E_TYPEMISMATCH, typed(8, v));
}

TEST(Msxml, SchemaCacheValidatesAttachedDocuments) {
    CComPtr<IXMLDOMSchemaCollection> cache;
    ASSERT_EQ(S_OK, xt::CreateSchemaCache(&cache));
    ASSERT_EQ(S_OK, cache->add(B("x-schema:FDTDataTypesSchema.xml"),
                               CComVariant((kSchemaDir + "/FDTDataTypesSchema.xml").c_str())));
    // Neither a file that does not exist nor a number as the source may add an entry, so the
    // length below is still 1.
    EXPECT_TRUE(FAILED(cache->add(B("x-schema:None.xml"), CComVariant((kSchemaDir + "/None.xml").c_str()))));
    EXPECT_EQ(E_INVALIDARG, cache->add(B("x-schema:X.xml"), CComVariant(1)));
    LONG length = 0;
    EXPECT_EQ(S_OK, cache->get_length(&length));
    EXPECT_EQ(1, length);
    CComBSTR name;
    EXPECT_EQ(S_OK, cache->get_namespaceURI(0, &name));
    EXPECT_EQ("x-schema:FDTDataTypesSchema.xml", Utf8(name));

    CComPtr<IXMLDOMDocument2> doc = NewDocument();
    ASSERT_EQ(S_OK, doc->putref_schemas(CComVariant(static_cast<IUnknown*>(cache.p))));
    CComVariant attached;
    ASSERT_EQ(S_OK, doc->get_schemas(&attached));
    // The cache went in as an IUnknown and comes back as an IDispatch.
    EXPECT_EQ(VT_DISPATCH, attached.vt);
    VARIANT_BOOL ok = VARIANT_FALSE;
    // Ends inside an open start tag; each use adds the attributes and closes both elements.
    const std::string head = "<FDT xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\"><fdt:CommunicationError ";
    EXPECT_EQ(S_OK, doc->loadXML(B(head + "communicationError=\"busy\" tag=\"t\"/></FDT>"), &ok));
    EXPECT_EQ(VARIANT_TRUE, ok);
    // This text is well formed. It fails because loading also validates against the attached
    // cache, whose schema does not allow this attribute value.
    EXPECT_EQ(S_FALSE, doc->loadXML(B(head + "communicationError=\"nonsense\" tag=\"t\"/></FDT>"), &ok));
    EXPECT_EQ(VARIANT_FALSE, ok);

    // The cache has no entry for this x-schema namespace, so the load fails and the reason has to
    // name the schema that is lacking.
    EXPECT_EQ(S_FALSE, doc->loadXML(B("<FDT xmlns:x=\"x-schema:Lacking.xml\"><x:E/></FDT>"), &ok));
    CComPtr<IXMLDOMParseError> error;
    ASSERT_EQ(S_OK, doc->get_parseError(&error));
    LONG code = 0;
    CComBSTR reason;
    error->get_errorCode(&code);
    error->get_reason(&reason);
    EXPECT_EQ(static_cast<LONG>(0x800C0006u), code);
    EXPECT_NE(std::string::npos, Utf8(reason).find("Lacking.xml"));

    // A tree changed after loading is validated as it stands.
    EXPECT_EQ(S_OK, doc->loadXML(B(head + "communicationError=\"busy\" tag=\"t\"/></FDT>"), &ok));
    EXPECT_EQ(S_OK, doc->validate(nullptr));
    CComQIPtr<IXMLDOMElement> element(Select(doc, "FDT/fdt:CommunicationError"));
    ASSERT_TRUE(element);
    // Setting the attribute does not validate, so the bad value is accepted here and only the
    // validate call below reports it.
    ASSERT_EQ(S_OK, element->setAttribute(B("communicationError"), CComVariant("nonsense")));
    // Still holds the error of the earlier load, so it is emptied before validate writes a new
    // one.
    error.Release();
    EXPECT_EQ(S_FALSE, doc->validate(&error));
    ASSERT_TRUE(error);
    error->get_errorCode(&code);
    EXPECT_EQ(static_cast<LONG>(0xC00CE00Eu), code);

    // An empty variant detaches the cache. A document is an object too, but not a schema
    // collection, so the next call refuses it.
    EXPECT_EQ(S_OK, doc->putref_schemas(CComVariant()));
    EXPECT_EQ(E_INVALIDARG, doc->putref_schemas(CComVariant(static_cast<IUnknown*>(doc.p))));
}

}  // namespace
