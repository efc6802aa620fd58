/*
 * Drives the in-memory XML tree through Document and Node: text is loaded, walked, changed and
 * written out again, and the written form is compared character by character. Load serves text
 * that must parse, while refused text goes through loadXml, which returns false and leaves a code,
 * position and reason in parseError. Node acts as a handle: two are equal when they name the same
 * node, and one that names nothing tests as false. After a refused change the tree is checked
 * again, since a failure has to leave it untouched. Size, depth and attribute limits are tried
 * both at the limit and beyond it where a test depends on them.
 */
#include "platform/xml/dom.h"
#include "xml_engine_load.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace xt::xml;

namespace {

Document Load(std::string_view text) { return xt::test::LoadWellFormed(text); }

TEST(XmlDom, LoadingDropsBlankTextAndKeepsTheDeclaration) {
    Document doc = Load(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- head -->\n<a x=\"1\">\n  <b> two words </b>\n  "
        "<c/>\n</a>\n");
    const std::vector<Node> top = doc.node().childNodes();
    // The declaration, the comment and the root make three; the line breaks between them leave no
    // nodes.
    ASSERT_EQ(3u, top.size());
    EXPECT_EQ(NodeType::ProcessingInstruction, top[0].type());
    EXPECT_EQ("xml", top[0].nodeName());
    EXPECT_EQ("version=\"1.0\" encoding=\"UTF-8\"", top[0].nodeValue());
    EXPECT_EQ(NodeType::Comment, top[1].type());
    const Node a = doc.documentElement();
    EXPECT_EQ(a, top[2]);
    ASSERT_EQ(2u, a.childNodes().size());
    // The blanks around the words stay, because text is dropped only when it is blank throughout.
    EXPECT_EQ(" two words ", a.firstChild().text());
    EXPECT_EQ("c", a.lastChild().nodeName());
    EXPECT_EQ(a.lastChild(), a.firstChild().nextSibling());
    EXPECT_EQ(a.firstChild(), a.lastChild().previousSibling());
    EXPECT_FALSE(a.lastChild().nextSibling());
    EXPECT_EQ(a, a.firstChild().parent());
    EXPECT_EQ(doc.node(), a.parent());
}

TEST(XmlDom, WhiteSpaceIsKeptOnRequest) {
    Document doc;
    // Set before loading, since the blank text is lost while the tree is built. The three children
    // are text, b and text, where a default load would keep b alone.
    doc.setPreserveWhiteSpace(true);
    ASSERT_TRUE(doc.loadXml("<a>\n  <b/>\n</a>"));
    EXPECT_EQ(3u, doc.documentElement().childNodes().size());
    EXPECT_EQ("<a>\n  <b/>\n</a>", doc.documentElement().xml());
}

// The pinned `xml` text: compact, attributes in document order with double quotes, empty
// elements as <a/>, the declaration as written, "\r\n" after each top-level node.
TEST(XmlDom, SerializedFormIsPinned) {
    Document doc = Load(
        "<?xml version=\"1.0\"?>\n<FDT xmlns=\"x-schema:S.xml\"\txmlns:fdt='x-schema:T.xml' "
        "fdt:tag='a\"b&amp;c&lt;'>\n"
        "  <E  x = \"1\"   y='2' ></E>\n  <T>1 &lt; 2 &amp;&gt; \"q\"</T><![CDATA[<raw>]]><?pi "
        "data?><!--note--></FDT>\n");
    // A double quote is escaped inside an attribute value but stays plain in text. The tab between
    // attributes, the blanks around the equals signs and the single quotes are not kept.
    EXPECT_EQ(
        "<?xml version=\"1.0\"?>\r\n"
        "<FDT xmlns=\"x-schema:S.xml\" xmlns:fdt=\"x-schema:T.xml\" fdt:tag=\"a&quot;b&amp;c&lt;\"><E "
        "x=\"1\" y=\"2\"/>"
        "<T>1 &lt; 2 &amp;&gt; \"q\"</T><![CDATA[<raw>]]><?pi data?><!--note--></FDT>\r\n",
        doc.xml());
    EXPECT_EQ("<E x=\"1\" y=\"2\"/>", doc.documentElement().firstChild().xml());
    EXPECT_EQ("fdt:tag=\"a&quot;b&amp;c&lt;\"", doc.documentElement().getAttributeNode("fdt:tag").xml());
}

TEST(XmlDom, AttributeValuesRoundTripThroughTheirText) {
    Document doc;
    Node attr = doc.createAttribute("test");
    ASSERT_EQ(S_OK, attr.setNodeValue("say \"hi\" & <go>\tnow\r\n"));
    // Tab, carriage return and line feed are written as character references because a parser
    // turns the raw characters into spaces in an attribute value.
    EXPECT_EQ("test=\"say &quot;hi&quot; &amp; &lt;go&gt;&#9;now&#13;&#10;\"", attr.xml());
    Document back = Load("<a " + attr.xml() + "/>");
    std::string value;
    ASSERT_TRUE(back.documentElement().getAttribute("test", value));
    EXPECT_EQ("say \"hi\" & <go>\tnow\r\n", value);
}

// An ampersand in a namespace name is the name's own character, not the reference the tokenizer
// keeps it as: read as written, saved and read again unchanged.
TEST(XmlDom, NamespaceNamesWithAnAmpersandRoundTrip) {
    Document doc = Load("<a xmlns=\"urn:x&amp;y\" xmlns:p=\"urn:p&#38;q\"><p:b/></a>");
    EXPECT_EQ("urn:x&y", doc.documentElement().namespaceUri());
    EXPECT_EQ("urn:p&q", doc.documentElement().firstChild().namespaceUri());
    const std::string text = doc.xml();
    EXPECT_EQ("<a xmlns=\"urn:x&amp;y\" xmlns:p=\"urn:p&amp;q\"><p:b/></a>\r\n", text);
    // Writing the reloaded text must give the same text again, so a second round adds no further
    // escaping.
    EXPECT_EQ(text, Load(text).xml());
}

TEST(XmlDom, CDataThatHoldsItsOwnEndRoundTrips) {
    Document doc = Load("<a/>");
    Node cdata;
    ASSERT_EQ(S_OK, doc.createNode(NodeType::CData, "", "", cdata));
    ASSERT_EQ(S_OK, cdata.setNodeValue("x]]>y"));
    ASSERT_EQ(S_OK, doc.documentElement().appendChild(cdata));
    // A CDATA section cannot contain its own end mark, so the value is cut inside it: the first
    // section holds x]] and the second >y. Loading joins the two neighbours back into one value.
    EXPECT_EQ("<a><![CDATA[x]]]]><![CDATA[>y]]></a>", doc.documentElement().xml());
    EXPECT_EQ("x]]>y", Load(doc.xml()).documentElement().text());
}

// The tree a load makes from the parser's events: adjacent text joined across references,
// adjacent CDATA sections joined (but not across text dropped as blank), what the parser rewrote
// in an attribute value read back as characters, nothing of a DOCTYPE kept (neither its comments
// nor the attributes its defaults add), blank text dropped only where it is all of a text.
TEST(XmlDom, LoadedTreeHoldsWhatTheTextSays) {
    const struct {
        const char* text;
        const char* tree;
    } cases[] = {
        {"<a>x&amp;y&#65;z</a>", "<a>x&amp;yAz</a>"},
        {"<a><![CDATA[x]]><![CDATA[y]]></a>", "<a><![CDATA[xy]]></a>"},
        {"<a><![CDATA[x]]> <![CDATA[y]]></a>", "<a><![CDATA[x]]><![CDATA[y]]></a>"},
        {"<a>t<![CDATA[x]]>u</a>", "<a>t<![CDATA[x]]>u</a>"},
        {"<a><![CDATA[x]]><!--c--><![CDATA[y]]></a>", "<a><![CDATA[x]]><!--c--><![CDATA[y]]></a>"},
        {"<a x='1&#38;2&amp;&lt;3&#9;4&quot;' y='plain'/>", "<a x=\"1&amp;2&amp;&lt;3&#9;4&quot;\" y=\"plain\"/>"},
        {"<!DOCTYPE a [<!ATTLIST a d CDATA \"dv\"><!--in--><?pi in?>]><a/>", "<a/>"},
        {"<a>\n <b> </b> t <c/>\n</a>", "<a><b/> t <c/></a>"},
        {"<a xmlns:p='urn:p'><p:b p:c='1'/><?t d?></a>", "<a xmlns:p=\"urn:p\"><p:b p:c=\"1\"/><?t d?></a>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Only the root element is compared here, so what stands outside it needs the separate
        // check after the loop.
        EXPECT_EQ(c.tree, Load(c.text).documentElement().xml());
    }
    // The outer comment and the root make two top-level nodes, less one gives 1. A comment or
    // instruction kept from the DOCTYPE would raise the count.
    EXPECT_EQ(1u, Load("<!DOCTYPE a [<!--in--><?pi in?>]><!--out--><a/>").node().childNodes().size() - 1);
}

// Parsers pass from load to load: a load after a refused one, after one that failed on its tree
// and after one of many distinct names is read whole.
TEST(XmlDom, ALoadAfterAnyOtherReadsItsOwnText) {
    std::string manyNames = "<r>";
    for (int i = 0; i < 5000; ++i) manyNames += "<n" + std::to_string(i) + "/>";
    manyNames += "</r>";
    std::string nested;
    // The loop runs to kMaxDepth inclusive, which opens one element more than the limit allows.
    for (std::size_t i = 0; i <= kMaxDepth; ++i) nested += "<d>";
    for (const std::string& before : {std::string("<a><b></a>"), nested, manyNames,
                                      std::string("<!DOCTYPE a [<!ENTITY e 'x'>]><a>&e;</a>")}) {
        Document first;
        // The result is left unchecked because the list mixes texts that load with texts that are
        // refused. What matters is the state they leave behind for the next load.
        first.loadXml(before);
        Document doc = Load("<a x='1'><b>t</b></a>");
        EXPECT_EQ("<a x=\"1\"><b>t</b></a>", doc.documentElement().xml());
    }
}

// Threads loading at once, each ending when done, each read their own texts whole.
TEST(XmlDom, ThreadsLoadingAtOnceReadTheirOwnTexts) {
    constexpr int kThreads = 6;
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    // Each text carries its thread number and round, so a mix-up between threads changes the
    // output. t is captured by value because the loop goes on changing it, while wrong is shared
    // and therefore atomic.
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t, &wrong] {
            for (int i = 0; i < 40; ++i) {
                const std::string text = "<a t='" + std::to_string(t) + "'><b>" + std::to_string(i) + "</b></a>";
                Document doc;
                if (!doc.loadXml(text) || doc.documentElement().xml() != "<a t=\"" + std::to_string(t) + "\"><b>" +
                                                                          std::to_string(i) + "</b></a>")
                    ++wrong;
            }
        });
    // The threads refer to wrong on this stack, so all are joined before it is read or goes away.
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(0, wrong.load());
}

TEST(XmlDom, CreatedNodesCarryTheDeclarationsTheyNeed) {
    Document doc = Load("<FDT xmlns=\"x-schema:P.xml\" xmlns:fdt=\"x-schema:T.xml\"><DtmDevice/></FDT>");
    Node device = doc.documentElement().firstChild();
    Node exported, vars, added;
    ASSERT_EQ(S_OK, doc.createNode(NodeType::Element, "ExportedVariables", "x-schema:P.xml", exported));
    ASSERT_EQ(S_OK, device.appendChild(exported, &added));
    // Within one document the appended node is the same node, not a copy; a move from another
    // document differs, as a later test shows.
    EXPECT_EQ(exported, added);
    ASSERT_EQ(S_OK, doc.createNode(NodeType::Element, "fdt:DtmVariables", "x-schema:T.xml", vars));
    ASSERT_EQ(S_OK, exported.appendChild(vars));
    ASSERT_EQ(S_OK, vars.setAttribute("name", "ExportedVariables"));
    Node other;
    ASSERT_EQ(S_OK, doc.createNode(NodeType::Element, "q:Other", "urn:other", other));
    ASSERT_EQ(S_OK, vars.appendChild(other));
    Node plain = doc.createElement("Plain");
    ASSERT_EQ(S_OK, device.appendChild(plain));
    // A declaration is written only where the surrounding scope lacks it. The default and fdt
    // namespaces are already declared on the root, q is new and gets its own xmlns:q, and Plain
    // has no namespace, so it needs an empty xmlns to undo the inherited default.
    EXPECT_EQ(
        "<DtmDevice><ExportedVariables><fdt:DtmVariables name=\"ExportedVariables\"><q:Other "
        "xmlns:q=\"urn:other\"/>"
        "</fdt:DtmVariables></ExportedVariables><Plain xmlns=\"\"/></DtmDevice>",
        device.xml());
    EXPECT_EQ("DtmVariables", vars.baseName());
    EXPECT_EQ("fdt", vars.prefix());
    EXPECT_EQ("x-schema:T.xml", vars.namespaceUri());
    // The text parses back into the same names.
    Document back = Load(doc.xml());
    Node found;
    // FDT has no prefix in the path, yet it finds an element that lies in the default namespace
    // x-schema:P.xml.
    ASSERT_EQ(S_OK, back.node().selectSingleNode("FDT/DtmDevice/ExportedVariables/fdt:DtmVariables/q:Other",
                                                 found));
    EXPECT_EQ("urn:other", found.namespaceUri());
}

TEST(XmlDom, TreeChangesKeepNodesAliveAndMoveAcrossDocuments) {
    Document doc = Load("<r><a/><b/><c/></r>");
    Node r = doc.documentElement();
    Node a = r.firstChild(), b = a.nextSibling(), c = r.lastChild();
    Node removed;
    ASSERT_EQ(S_OK, r.removeChild(b, &removed));
    EXPECT_EQ(b, removed);
    // A removed node stays usable through its handle but has no parent, which allows it to be
    // inserted again below.
    EXPECT_FALSE(b.parent());
    ASSERT_EQ(S_OK, r.insertBefore(b, a));
    EXPECT_EQ("<r><b/><a/><c/></r>", r.xml());
    Node x = doc.createElement("x");
    Node old;
    ASSERT_EQ(S_OK, r.replaceChild(x, c, &old));
    EXPECT_EQ(c, old);
    EXPECT_EQ("<r><b/><a/><x/></r>", r.xml());
    // r is the parent of a, so this would put r inside itself.
    EXPECT_EQ(E_INVALIDARG, a.appendChild(r));                                     // no cycles
    EXPECT_EQ(E_INVALIDARG, r.removeChild(c));                                     // not a child any more
    EXPECT_EQ(E_INVALIDARG, doc.node().appendChild(doc.createElement("second")));  // one root only
    Document other = Load("<o><p/></o>");
    // The document already has a root, so p is refused. The check has to come before p is taken
    // out of its own tree, as the next line confirms.
    EXPECT_EQ(E_INVALIDARG, doc.node().appendChild(other.documentElement().firstChild()));
    EXPECT_TRUE(other.documentElement().hasChildNodes());  // a refused move leaves the source alone
    Document declared = Load("<?xml version=\"1.0\"?><d/>");
    EXPECT_EQ(E_INVALIDARG, r.appendChild(declared.node().firstChild()));  // a declaration stays on top
    EXPECT_EQ(E_INVALIDARG, r.appendChild(doc.createProcessingInstruction("xml", "version=\"1.0\"")));
    EXPECT_EQ("<r><b/><a/><x/></r>", r.xml());

    // A node of another document moves by copy; the scratch document may go away.
    Node moved;
    {
        Document scratch = Load("<f><A k=\"1\"><i/></A></f>");
        Node frag = scratch.documentElement().firstChild();
        // moved receives the node that now lives in this tree. frag came from the scratch
        // document, so later work should go through moved.
        ASSERT_EQ(S_OK, r.appendChild(frag, &moved));
        EXPECT_FALSE(scratch.documentElement().hasChildNodes());
    }
    EXPECT_EQ("<r><b/><a/><x/><A k=\"1\"><i/></A></r>", r.xml());
    EXPECT_EQ(r, moved.parent());

    // A node outlives its document handle.
    Node keep = doc.documentElement();
    // Replaces the only Document handle while keep still points into the old tree, which must stay
    // whole with its four children.
    doc = Document();
    EXPECT_EQ("r", keep.nodeName());
    EXPECT_EQ(4u, keep.childNodes().size());
}

TEST(XmlDom, AttributesAndTexts) {
    Document doc = Load("<r xmlns:p=\"urn:p\" a=\"1\" p:b=\"2\">x<k>y</k>z</r>");
    Node r = doc.documentElement();
    // An element's text joins the text of all its descendants in document order, here x, y and z,
    // whereas its own node value is empty.
    EXPECT_EQ("xyz", r.text());
    EXPECT_EQ("", r.nodeValue());
    const std::vector<Node> attrs = r.attributes();
    // The namespace declaration counts as an attribute, so xmlns:p comes first and a and p:b
    // follow.
    ASSERT_EQ(3u, attrs.size());
    EXPECT_EQ("xmlns:p", attrs[0].nodeName());
    EXPECT_EQ("p:b", attrs[2].nodeName());
    EXPECT_EQ("urn:p", attrs[2].namespaceUri());
    EXPECT_EQ("2", r.getAttributeNodeNs("b", "urn:p").nodeValue());
    EXPECT_FALSE(attrs[1].parent());  // attributes have no parent node

    Node replacement = doc.createAttribute("a"), replaced;
    replacement.setNodeValue("9");
    ASSERT_EQ(S_OK, r.setAttributeNode(replacement, &replaced));
    // The replaced node is the very one fetched earlier through attributes, not a copy of it.
    EXPECT_EQ(attrs[1], replaced);
    ASSERT_EQ(S_OK, r.setAttribute("p:c", "3"));
    // Only the name p:c was given; the namespace comes from the xmlns:p declaration in scope on r.
    EXPECT_EQ("urn:p", r.getAttributeNode("p:c").namespaceUri());
    EXPECT_EQ(S_OK, r.removeAttribute("p:b"));
    // A missing attribute gives S_FALSE, which is still a success code, so a caller that only
    // tests for failure will not notice it.
    EXPECT_EQ(S_FALSE, r.removeAttribute("p:b"));
    EXPECT_EQ("<r xmlns:p=\"urn:p\" a=\"9\" p:c=\"3\">x<k>y</k>z</r>", r.xml());
    ASSERT_EQ(S_OK, r.setText("new"));
    // Setting the text replaces every child, including the element k, and leaves the attributes
    // alone.
    EXPECT_EQ("<r xmlns:p=\"urn:p\" a=\"9\" p:c=\"3\">new</r>", r.xml());
    EXPECT_EQ(TypedValue{}.dataType, r.typedValue().dataType);
    EXPECT_EQ("new", r.typedValue().text);
}

// One refused text with the code and line it must report. The column is only required to be
// positive, so it has no field.
struct BadText {
    const char* name;
    std::string text;
    HRESULT code;
    long line;
};

TEST(XmlDom, BadTextGivesCodeLineColumnAndReason) {
    const BadText cases[] = {
        {"empty", "", XML_E_MISSING_ROOT, 1},
        {"blank", "   \n", XML_E_MISSING_ROOT, 2},
        {"truncated", "<a>\n<b>text", XML_E_UNEXPECTED_EOF, 2},
        {"mismatch", "<a>\n\n<b></c></a>", XML_E_NOT_WELL_FORMED, 3},
        {"two roots", "<a/><b/>", XML_E_NOT_WELL_FORMED, 1},
        {"bad attribute", "<a x=1/>", XML_E_NOT_WELL_FORMED, 1},
        {"undeclared prefix", "<p:a/>", XML_E_NOT_WELL_FORMED, 1},
        {"undeclared entity", "<a>&nope;</a>", XML_E_NOT_WELL_FORMED, 1},
    };
    for (const BadText& c : cases) {
        Document doc;
        EXPECT_FALSE(doc.loadXml(c.text)) << c.name;
        const ParseError& e = doc.parseError();
        EXPECT_EQ(c.code, e.code) << c.name << ": " << e.reason;
        EXPECT_EQ(c.line, e.line) << c.name;
        EXPECT_GT(e.column, 0) << c.name;
        EXPECT_FALSE(e.reason.empty()) << c.name;
        // A refused load must not leave a partial tree behind.
        EXPECT_FALSE(doc.documentElement()) << c.name;
    }
}

TEST(XmlDom, HostileTextIsRefusedQuickly) {
    std::string laughs = "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\">";
    // Each entity repeats the one before it ten times: lol1 holds ten of lol, lol2 ten of lol1.
    // Fully expanded, lol9 would be 10 to the power of 9 copies of a three-letter word, about 3
    // GB.
    for (int i = 1; i < 10; ++i) {
        laughs += "<!ENTITY lol" + std::to_string(i) + " \"";
        // The first level refers to plain lol, since an empty string is added when i is 1; from i
        // = 2 on the name carries the number i - 1.
        for (int j = 0; j < 10; ++j) laughs += "&lol" + (i > 1 ? std::to_string(i - 1) : std::string()) + ";";
        laughs += "\">";
    }
    laughs += "]><lolz>&lol9;</lolz>";
    const std::string external =
        "<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY xxe SYSTEM \"file:///etc/passwd\">]><a>&xxe;</a>";
    const std::string parameter = "<!DOCTYPE a [<!ENTITY % p SYSTEM \"http://127.0.0.1:1/x.dtd\"> %p;]><a/>";
    // No entity is declared in this text itself, so the code expected is the one for malformed
    // text and not the one for entity declarations.
    const std::string externalDtd = "<!DOCTYPE a SYSTEM \"http://127.0.0.1:1/x.dtd\"><a>&x;</a>";
    // The tags are left open. A report of too much depth, and not of an unexpected end, shows that
    // the limit applies before the end of the text is reached.
    std::string deep;
    for (int i = 0; i < 5000; ++i) deep += "<d>";
    // Exactly kMaxDepth elements, all closed, which is the deepest text that must still load.
    const std::string justDeepEnough = [] {
        std::string s;
        for (std::size_t i = 0; i < kMaxDepth; ++i) s += "<d>";
        for (std::size_t i = 0; i < kMaxDepth; ++i) s += "</d>";
        return s;
    }();
    // Blank text of a permitted size would be reported as lacking a root, so the code expected
    // here shows that size is tested first.
    const std::string huge(kMaxBytes + 1, ' ');
    // The tokenizer's time grows with the square of one element's attributes.
    auto attributes = [](std::size_t n) {
        std::string s = "<a";
        for (std::size_t i = 0; i < n; ++i) s += " a" + std::to_string(i) + "='>'";
        return s + "/>";
    };

    const std::pair<std::string, HRESULT> cases[] = {
        {laughs, XML_E_ENTITY_DECLARATION},
        {external, XML_E_ENTITY_DECLARATION},
        {parameter, XML_E_ENTITY_DECLARATION},
        {externalDtd, XML_E_NOT_WELL_FORMED},
        {deep, XML_E_TOO_DEEP},
        {huge, XML_E_TOO_LARGE},
        {attributes(kMaxAttributes + 1), XML_E_TOO_LARGE},
        {"<r>\n<b/>" + attributes(20000) + "</r>", XML_E_TOO_LARGE},
    };
    for (const auto& [text, code] : cases) {
        Document doc;
        EXPECT_FALSE(doc.loadXml(text));
        EXPECT_EQ(code, doc.parseError().code) << doc.parseError().reason;
        EXPECT_FALSE(doc.parseError().reason.empty());
    }
    Document ok;
    EXPECT_TRUE(ok.loadXml(justDeepEnough)) << ok.parseError().reason;
    EXPECT_TRUE(ok.loadXml(attributes(kMaxAttributes))) << ok.parseError().reason;
    // Equals signs in a value, in text or in a comment are not attributes and must not be counted
    // as such.
    EXPECT_TRUE(ok.loadXml("<r a='=\"='>" + std::string(1000, '=') + "<!-- = --></r>")) << ok.parseError().reason;
    Document crowded;
    EXPECT_FALSE(crowded.loadXml("<r>\n<b/>" + attributes(kMaxAttributes + 1) + "</r>"));
    EXPECT_EQ(2, crowded.parseError().line);
    EXPECT_EQ(5, crowded.parseError().column);
}

TEST(XmlDom, TextIsUtf8WhateverItsDeclarationSays) {
    // The bytes C3 A9 are é in UTF-8, and loadXml reads them so although the declaration names
    // UTF-16.
    Document doc = Load("<?xml version=\"1.0\" encoding=\"UTF-16\"?><a>\xC3\xA9</a>");
    EXPECT_EQ("\xC3\xA9", doc.documentElement().text());
    Document bad;
    // E9 is é in Latin-1, but in UTF-8 it opens a three-byte sequence that the following < cannot
    // continue.
    EXPECT_FALSE(bad.loadXml("<a>\xE9</a>"));
    EXPECT_EQ(XML_E_NOT_WELL_FORMED, bad.parseError().code);
}

TEST(XmlDom, AnElementMayStateItsOwnDataType) {
    Document doc =
        Load("<a xmlns:dt=\"urn:schemas-microsoft-com:datatypes\"><n dt:dt=\"i4\">42</n><s>x</s></a>");
    // The type comes from the dt:dt attribute on the element; its neighbour without one reports an
    // empty type.
    EXPECT_EQ("i4", doc.documentElement().firstChild().typedValue().dataType);
    EXPECT_EQ("42", doc.documentElement().firstChild().typedValue().text);
    EXPECT_EQ("", doc.documentElement().lastChild().dataType());
}

TEST(XmlDom, LoadsFilesByTheirOwnEncoding) {
    Document doc;
    EXPECT_TRUE(doc.load(std::string(XT_SCHEMA_DIR) + "/DTMStateSchema.xml")) << doc.parseError().reason;
    EXPECT_EQ("Schema", doc.documentElement().baseName());
    // The same Document is used again after a good load, so the failed one has to replace the
    // earlier result with its own error.
    EXPECT_FALSE(doc.load(std::string(XT_SCHEMA_DIR) + "/NoSuchFile.xml"));
    EXPECT_EQ(XML_E_FILE_NOT_FOUND, doc.parseError().code);
}

}  // namespace
