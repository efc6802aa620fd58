/*
 * Checks XPath-style selection on the XML DOM against small documents held as string constants. A
 * path goes through selectNodes or selectSingleNode, and Show flattens the resulting node list
 * into one line of text, so a test row is just a path and the string it should give. Prefixes in a
 * path are resolved through the SelectionNamespaces property or the document's own declarations.
 * Apart from results, the tests pin down how malformed paths are refused, how text is compared
 * with numbers, and how parsed paths are cached per thread.
 */
#include "platform/xml/dom.h"
#include "xml_engine_load.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <thread>
#include <utility>

using namespace xt::xml;

namespace {

Document Load(std::string_view text) { return xt::test::LoadWellFormed(text); }

// The selected nodes, each as "name=value" for attributes and text, "<name>" for elements.
std::string Show(const std::vector<Node>& nodes) {
    std::string out;
    for (const Node& n : nodes) {
        if (!out.empty()) out += ' ';
        if (n.type() == NodeType::Element) {
            out += '<';
            out += n.nodeName();
            out += '>';
        } else if (n.type() == NodeType::Document) {
            out += "#document";
        } else {
            // Attributes, text and comments all end here, the latter two under their DOM names, as
            // in "#text=five #comment=c".
            out += n.nodeName() + "=" + n.nodeValue();
        }
    }
    return out;
}

// Holds one DtmVariable directly under the outer DtmVariables and one inside the nested group "g",
// so a "//" step that looked only at direct children would find "a" and miss "b".
const char* const kParameterDoc =
    "<?xml version=\"1.0\"?> <FDT xmlns=\"x-schema:DTMParameterSchema.xml\" "
    "xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\""
    " fdt:storageState=\"persistent\"> <DtmDevice fdt:tag=\"TT-101\"> <ExportedVariables>"
    "<fdt:DtmVariables name=\"ExportedVariables\"><fdt:DtmVariable name=\"a\"/><fdt:DtmVariables name=\"g\">"
    "<fdt:DtmVariable name=\"b\"/></fdt:DtmVariables></fdt:DtmVariables></ExportedVariables></DtmDevice> "
    "</FDT>";

// The elements carry a default namespace and no prefix. They can therefore be reached both by
// plain names and by a prefix that only SelectionNamespaces binds.
const char* const kConnectDoc =
    "<?xml version=\"1.0\"?>\n<FDT xmlns=\"x-schema:FDTHARTCommunicationSchema.xml\" \n"
    "     xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\">\n    <ConnectRequest fdt:tag=\"PT-7\" "
    "preambleCount=\"5\">\n"
    "        <LongAddress manufacturerId=\"1\" deviceTypeId=\"2\" address1=\"3\" address2=\"4\" "
    "address3=\"5\" />\n"
    "        <ShortAddress shortAddress=\"0\" />\n</ConnectRequest>\n</FDT>";

const char* const kInfoDoc =
    "<FDT xmlns=\"x-schema:DTMInformationSchema.xml\" xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\"><DtmInfo>"
    "<DtmDeviceTypes><fdt:DtmDeviceType dtmDevTypeID=\"1\"><fdt:VersionInformation name=\"Bus "
    "DTM\"/></fdt:DtmDeviceType>"
    "<fdt:DtmDeviceType dtmDevTypeID=\"2\"><fdt:VersionInformation name=\"Slot DTM\"/></fdt:DtmDeviceType>"
    "</DtmDeviceTypes></DtmInfo></FDT>";

// The comment inside the second Parameter splits its text into two nodes, "five" and "!", while
// its string value is still "five!". Only the second and third have a kind, which makes [2] and
// [@kind][2] pick different elements.
const char* const kParametersDoc =
    "<PARAMETERS><Parameter id=\"4\">four</Parameter><Parameter id='5' kind=\"x\">five<!--c-->!</Parameter>"
    "<Parameter id=\"6\" kind=\"x\">six</Parameter></PARAMETERS>";

// Elements of one name inside each other: a step from such nodes gathers in an order of its own.
const char* const kNestedDoc =
    "<r><x n='a'><y id='1'><x n='b'><y id='2'/></x></y><y id='3'/></x><x n='c'><y id='4'/></x></r>";

// One row of the selection table. An empty selectionNamespaces means the property is never set for
// that row, and an empty expected means the path is valid but selects nothing.
struct PathCase {
    const char* doc;
    const char* selectionNamespaces;
    const char* path;
    const char* expected;
};

TEST(XmlPath, SelectsLikeTheComDom) {
    // Prefixes are matched by namespace, not by spelling: p:* also selects q:b because both
    // prefixes are bound to "u". Predicates filter one after another, so Parameter[@kind][2] first
    // keeps ids 5 and 6 and then takes the second of those, 6. In the nested document, walking
    // //x/y node by node would yield ids 1, 3, 2, 4, since the outer x is visited before the inner
    // one; the expected 1, 2, 3, 4 needs a sort. For //y/.. the elements y 1 and y 3 share a
    // parent, which must appear once.
    const PathCase cases[] = {
        // Unprefixed steps match unprefixed elements whatever their default namespace.
        {kParameterDoc, "", "FDT/DtmDevice/@fdt:tag", "fdt:tag=TT-101"},
        {kParameterDoc, "", "/FDT/@fdt:storageState", "fdt:storageState=persistent"},
        {kParameterDoc, "", "FDT/DtmDevice/ExportedVariables/fdt:DtmVariables//fdt:DtmVariable",
         "<fdt:DtmVariable> <fdt:DtmVariable>"},
        {kParameterDoc, "",
         "FDT/DtmDevice/ExportedVariables/fdt:DtmVariables//fdt:DtmVariable[@name = \"b\"]/@name", "name=b"},
        {kParameterDoc, "", "//fdt:DtmVariables[@name='g']/fdt:DtmVariable/@name", "name=b"},
        // A prefix written nowhere in the document, bound by SelectionNamespaces.
        {kConnectDoc,
         "xmlns:a=\"x-schema:FDTHARTCommunicationSchema.xml\" xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\"",
         "a:FDT/a:ConnectRequest/@fdt:tag", "fdt:tag=PT-7"},
        {kConnectDoc, "xmlns:a=\"x-schema:FDTHARTCommunicationSchema.xml\"",
         "a:FDT/a:ConnectRequest/a:LongAddress/@address3", "address3=5"},
        {kConnectDoc, "xmlns:a='x-schema:FDTHARTCommunicationSchema.xml'",
         "a:FDT/a:ConnectRequest/@preambleCount", "preambleCount=5"},
        {kConnectDoc, "xmlns:a=\"x-schema:Other.xml\"", "a:FDT/a:ConnectRequest", ""},
        {kConnectDoc, "", "FDT/ConnectRequest/ShortAddress/@shortAddress", "shortAddress=0"},
        {kConnectDoc, "", "FDT/ConnectRequest/@fdt:systemTag", ""},
        {kConnectDoc, "", "fdt:FDT", ""},
        // A prefixed document element is not matched by an unprefixed step.
        {"<p:a xmlns:p=\"u\"><b/></p:a>", "", "a", ""},
        {"<p:a xmlns:p=\"u\"><b/></p:a>", "", "p:a/b", "<b>"},
        {"<p:a xmlns:p=\"u\"><p:b/><q:b xmlns:q=\"u\"/></p:a>", "", "p:a/p:*", "<p:b> <q:b>"},
        // The fragment wrapper: children of f in a default namespace.
        {"<f xmlns=\"x-schema:DTMParameterSchema.xml\" ><A/><B/>text</f>", "", "//f/*", "<A> <B>"},
        {kParametersDoc, "", "PARAMETERS/Parameter[@id=\"5\"]", "<Parameter>"},
        {kParametersDoc, "", "PARAMETERS/Parameter[@id=\"5\"]/text()", "#text=five #text=!"},
        {kParametersDoc, "", "PARAMETERS/Parameter[@kind=\"x\" and @id='6']/@id", "id=6"},
        {kParametersDoc, "", "PARAMETERS/Parameter[@id='4' or @id='6']/@id", "id=4 id=6"},
        {kParametersDoc, "", "PARAMETERS/Parameter[@kind]/@id", "id=5 id=6"},
        {kParametersDoc, "", "PARAMETERS/Parameter[not]", ""},
        {kParametersDoc, "", "PARAMETERS/Parameter[@id!='4']/@id", "id=5 id=6"},
        {kParametersDoc, "", "PARAMETERS/Parameter['4'=@id]/@id", "id=4"},
        {kParametersDoc, "", "PARAMETERS/Parameter['five!'!=.]/@id", "id=4 id=6"},
        {kParametersDoc, "", "PARAMETERS/Parameter[2]/@id", "id=5"},
        {kParametersDoc, "", "PARAMETERS/Parameter[position()=3]/@id", "id=6"},
        {kParametersDoc, "", "PARAMETERS/Parameter[@kind][2]/@id", "id=6"},
        {kParametersDoc, "", "PARAMETERS/Parameter[4]", ""},
        {kParametersDoc, "", "PARAMETERS/Parameter[.='six']/@id", "id=6"},
        {kParametersDoc, "", "PARAMETERS/Parameter[@id=5]/@kind", "kind=x"},
        {kParametersDoc, "", "PARAMETERS/*[1]/@*", "id=4"},
        {kParametersDoc, "", "PARAMETERS/Parameter/@id/..", "<Parameter> <Parameter> <Parameter>"},
        {kParametersDoc, "", "PARAMETERS/Parameter[3]/../Parameter[1]/.", "<Parameter>"},
        {kParametersDoc, "", "PARAMETERS/Parameter[2]/node()", "#text=five #comment=c #text=!"},
        {kParametersDoc, "", "//Parameter[ ../Parameter/@id = @id and @id = '4' ]/@id", "id=4"},
        {kParametersDoc, "", "/", "#document"},
        {kParametersDoc, "", ".", "#document"},
        {kParametersDoc, "", "//@id", "id=4 id=5 id=6"},
        {kInfoDoc, "", "//fdt:DtmDeviceType[ fdt:VersionInformation/@name=\"Slot DTM\" ]/@dtmDevTypeID",
         "dtmDevTypeID=2"},
        {kInfoDoc, "", "//DtmInfo/DtmDeviceTypes/fdt:DtmDeviceType/@dtmDevTypeID",
         "dtmDevTypeID=1 dtmDevTypeID=2"},
        {kInfoDoc, "", "FDT/DtmInfo/DtmDeviceTypes/fdt:DtmDeviceType[fdt:VersionInformation]/@dtmDevTypeID",
         "dtmDevTypeID=1 dtmDevTypeID=2"},
        // Results come in document order, each node once, whatever order the steps found them in.
        {kNestedDoc, "", "//x/y/@id", "id=1 id=2 id=3 id=4"},
        {kNestedDoc, "", "r/x//y/@id", "id=1 id=2 id=3 id=4"},
        {kNestedDoc, "", "//y/../@n", "n=a n=b n=c"},
        {kNestedDoc, "", "r/x/y/x/../../@n", "n=a"},
        {kNestedDoc, "", "//x[@n='b']/../../y/@id", "id=1 id=3"},
    };
    for (const PathCase& c : cases) {
        Document doc = Load(c.doc);
        if (*c.selectionNamespaces) {
            ASSERT_EQ(S_OK, doc.setProperty("SelectionNamespaces", c.selectionNamespaces));
        }
        std::vector<Node> nodes;
        std::string reason;
        // A path that selects nothing still returns S_OK with an empty list; only a path that
        // cannot be parsed fails. ASSERT ends the whole test at such a row, while a wrong result
        // below is recorded and the remaining rows still run.
        ASSERT_EQ(S_OK, doc.node().selectNodes(c.path, nodes, &reason)) << c.path << ": " << reason;
        EXPECT_EQ(c.expected, Show(nodes)) << c.path;
    }
}

// The context node is the second Parameter. Relative steps, including "..", start from it, whereas
// a leading "/" goes back to the document, so /PARAMETERS/Parameter gives the first match "four"
// and not a sibling.
TEST(XmlPath, RelativePathsStartAtTheNodeAsked) {
    Document doc = Load(kParametersDoc);
    Node second;
    ASSERT_EQ(S_OK, doc.node().selectSingleNode("PARAMETERS/Parameter[2]", second));
    Node found;
    EXPECT_EQ(S_OK, second.selectSingleNode("@kind", found));
    EXPECT_EQ("x", found.nodeValue());
    EXPECT_EQ(S_OK, second.selectSingleNode("../Parameter[3]", found));
    EXPECT_EQ("six", found.text());
    EXPECT_EQ(S_OK, second.selectSingleNode("/PARAMETERS/Parameter", found));
    EXPECT_EQ("four", found.text());
    // The context node has no Parameter child. Unlike selectNodes, the single-node call reports a
    // miss as S_FALSE, and it also clears the output: found still held the "four" element before
    // this call.
    EXPECT_EQ(S_FALSE, second.selectSingleNode("Parameter", found));
    EXPECT_FALSE(found);
}

TEST(XmlPath, MalformedPathsAreRefusedWithAReason) {
    Document doc = Load(kParametersDoc);
    // Covers an empty path, steps that break off, unclosed brackets, quotes and parentheses, and
    // tokens left over after a complete step, such as "a b" or "]". Each must give both the error
    // code and a non-empty reason.
    for (const char* path : {"", "PARAMETERS/", "PARAMETERS[", "PARAMETERS[@id='5'", "a/[1]", "a[@id=]",
                             "a[@id='x]", "a b", "@", "a:", "a/text(", "a[(@id='1']", "]", "a[[1]]"}) {
        std::vector<Node> nodes;
        std::string reason;
        EXPECT_EQ(XML_E_BAD_PATH, doc.node().selectNodes(path, nodes, &reason)) << path;
        EXPECT_FALSE(reason.empty()) << path;
    }
    // A thousand open parentheses must come back as an ordinary bad-path error, however deep the
    // nesting goes. The call also leaves out the reason argument, which is optional.
    std::string deep(1000, '(');
    std::vector<Node> nodes;
    EXPECT_EQ(XML_E_BAD_PATH, doc.node().selectNodes("a[" + deep + "]", nodes));
}

// "position" is the function only when "(" follows; otherwise it is an element's name.
TEST(XmlPath, AnElementNamedPositionIsAStep) {
    Document doc = Load("<r><position>p</position><positionX>x</positionX><b/></r>");
    // The table covers both readings. In r[position]/b the name is a child element test, while
    // "position ()=2" is the function even with a space before the parenthesis and picks the
    // second child, positionX. The longer name positionX must not be cut at "position" either.
    const std::pair<const char*, const char*> cases[] = {
        {"r/*[positionX]", ""},
        {"r/positionX", "<positionX>"},
        {"r/position", "<position>"},
        {"r[position]/b", "<b>"},
        {"r[positionX='x']/b", "<b>"},
        {"r/*[position ()=2]", "<positionX>"},
        {"r/*[position()=3]", "<b>"},
    };
    for (const auto& [path, expected] : cases) {
        std::vector<Node> nodes;
        std::string reason;
        ASSERT_EQ(S_OK, doc.node().selectNodes(path, nodes, &reason)) << path << ": " << reason;
        EXPECT_EQ(expected, Show(nodes)) << path;
    }
}

// A text compared with a number counts only when it is a plain decimal number; anything else is
// NaN and equals nothing, whatever the process's locale.
TEST(XmlPath, ATextEqualsANumberOnlyWhenItIsAPlainDecimal) {
    // Several values would match if parsing were looser: "0x10" as hexadecimal 16, "1e1" as 10,
    // "1abc" as 1 by its leading digit, "1,5" as 1.5 under a comma locale, and "" or "." as 0. A
    // sign is accepted only as a minus directly before the number, so "+16" and "- 3" match
    // nothing.
    const char* const values[] = {"16", " 16 ", "16.0", "-3", "-3.", ".5", "1abc", "0x10", "inf", "nan",
                                  "1e1", "", "1,5", "1.5.1", "+16", "- 3", "."};
    std::string doc = "<r>";
    for (const char* v : values) doc += std::string("<v t=\"") + v + "\"/>";
    doc += "</r>";
    Document d = Load(doc);
    const std::pair<const char*, const char*> cases[] = {
        {"r/v[@t=16]/@t", "t=16 t= 16  t=16.0"},
        {"r/v[@t=-3]/@t", "t=-3 t=-3."},
        {"r/v[@t=0.5]/@t", "t=.5"},
        {"r/v[@t=1]/@t", ""},
        {"r/v[@t=10]/@t", ""},
        {"r/v[@t=15]/@t", ""},
        {"r/v[@t=1.5]/@t", ""},
        {"r/v[@t=0]/@t", ""},
    };
    // German uses a comma as decimal separator, so number parsing that followed the locale would
    // read "1,5" as 1.5 and stop "16.0" at the point. setlocale returns null when this locale is
    // not installed; the checks then run under the current one and there is nothing to restore.
    const char* const locale = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    for (const auto& [path, expected] : cases) {
        std::vector<Node> nodes;
        ASSERT_EQ(S_OK, d.node().selectNodes(path, nodes)) << path;
        EXPECT_EQ(expected, Show(nodes)) << path;
    }
    if (locale) std::setlocale(LC_NUMERIC, "C");
}

TEST(XmlPath, SelectionNamespacesMustBeDeclarations) {
    // No text has been loaded: the property is checked and stored by itself, before there is a
    // document to select from.
    Document doc;
    std::string reason;
    // An unquoted value is refused, and so is an attribute that is not an xmlns declaration. An
    // empty string is accepted.
    EXPECT_EQ(E_FAIL, doc.setProperty("SelectionNamespaces", "xmlns:a=x", &reason));
    EXPECT_FALSE(reason.empty());
    EXPECT_EQ(E_FAIL, doc.setProperty("SelectionNamespaces", "foo:a='x'"));
    EXPECT_EQ(S_OK, doc.setProperty("SelectionNamespaces", ""));
    std::string value;
    EXPECT_EQ(S_OK, doc.setProperty("SelectionNamespaces", "xmlns:a='x'  xmlns:b=\"y\""));
    EXPECT_EQ(S_OK, doc.getProperty("SelectionNamespaces", value));
    // The property reads back exactly as it was written, including the two spaces and the mixed
    // quote styles.
    EXPECT_EQ("xmlns:a='x'  xmlns:b=\"y\"", value);
}

}  // namespace

// A path is parsed once by each thread that asks it, then taken from that thread's cache, which
// keeps a bounded number of paths and never a malformed one.
TEST(XmlPath, EachThreadParsesAPathOnce) {
    // A new thread starts with a cache that no earlier test has filled, so the counts below do not
    // depend on the order in which tests run.
    std::thread([] {
        Document doc = Load(kParametersDoc);
        Document other = Load(kNestedDoc);
        const PathCacheUse start = ThisThreadsPathCache();
        std::vector<Node> nodes;
        // Twenty selections of one path over two different documents must cost a single parse. A
        // cached path is therefore not tied to the document it was first used on: the second
        // document has no PARAMETERS element and correctly yields nothing.
        for (int i = 0; i < 10; ++i) {
            ASSERT_EQ(S_OK, doc.node().selectNodes("PARAMETERS/Parameter[@id='5']/@kind", nodes));
            EXPECT_EQ("kind=x", Show(nodes));
            ASSERT_EQ(S_OK, other.node().selectNodes("PARAMETERS/Parameter[@id='5']/@kind", nodes));
            EXPECT_EQ("", Show(nodes));
        }
        EXPECT_EQ(ThisThreadsPathCache().parsed, start.parsed + 1);
        EXPECT_EQ(ThisThreadsPathCache().kept, start.kept + 1);
        // Refused paths must not take up cache entries, even when the same one is asked
        // repeatedly.
        for (int i = 0; i < 3; ++i) EXPECT_EQ(XML_E_BAD_PATH, doc.node().selectNodes("PARAMETERS[", nodes));
        EXPECT_EQ(ThisThreadsPathCache().kept, start.kept + 1);
        // Asks ten more distinct paths than the cache may hold and checks the bound after every
        // one. Only positions 1 to 3 exist in the document; the later paths select nothing but
        // still parse.
        for (std::size_t i = 0; i < kCachedPathsPerThread + 10; ++i) {
            ASSERT_EQ(S_OK, doc.node().selectNodes("PARAMETERS/Parameter[" + std::to_string(i + 1) + "]", nodes));
            EXPECT_LE(ThisThreadsPathCache().kept, kCachedPathsPerThread);
        }
    }).join();
}
