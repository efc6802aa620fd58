// XML documents from the frame and from device DTMs: parsed, validated against the shipped
// schemas (the namespaces "x-schema:<file>"), then searched with a selection path. The input's
// first line is the path, the rest the document (without a line break all of it is the document
// and the path "//*"). The document is read twice: as text handed over (UTF-8 whatever its
// declaration says) and as a file's bytes (its declaration decides the encoding).
// - A failed load leaves an empty document holding a failure code and a reason.
// - A document that loads serializes to text that loads again, with the same schemas, to the
//   same text (a fixed point).
// - A path is refused with a reason, or selects nodes; selectSingleNode gives the first of what
//   selectNodes gives (S_FALSE when nothing), and the reloaded document gives the same count.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "platform/xml/dom.h"
#include "xml_schemas.h"
#include "xml_tree.h"

using namespace xt::xml;

namespace {

constexpr std::string_view kNamespaces =
    "xmlns:fdt='x-schema:FDTDataTypesSchema.xml' xmlns:p='x-schema:DTMParameterSchema.xml' "
    "xmlns:h='x-schema:FDTHARTCommunicationSchema.xml'";

Document NewDocument() {
    static const auto schemas = xt::fuzz::ShippedSchemas();
    Document doc;
    doc.setSchemas(schemas);
    FUZZ_CHECK(doc.setProperty("SelectionNamespaces", kNamespaces) == S_OK, "the selection namespaces are taken");
    return doc;
}

// The number of nodes the path selects, or -1 for a path refused.
long Select(const Document& doc, std::string_view path) {
    std::vector<Node> nodes;
    std::string reason;
    const HRESULT hr = doc.node().selectNodes(path, nodes, &reason);
    Node single;
    std::string singleReason;
    const HRESULT singleHr = doc.node().selectSingleNode(path, single, &singleReason);
    if (FAILED(hr)) {
        FUZZ_CHECK(hr == XML_E_BAD_PATH && !reason.empty(), "a refused path says why");
        FUZZ_CHECK(singleHr == hr, "both selections refuse the same paths");
        return -1;
    }
    FUZZ_CHECK(hr == S_OK, "selectNodes answers S_OK");
    for (const Node& n : nodes) FUZZ_CHECK(static_cast<bool>(n), "every node selected is a node");
    if (nodes.empty()) FUZZ_CHECK(singleHr == S_FALSE && !single, "nothing selected gives S_FALSE");
    else FUZZ_CHECK(singleHr == S_OK && single == nodes.front(), "selectSingleNode gives the first node");
    return static_cast<long>(nodes.size());
}

void Check(Document& doc, bool loaded, std::string_view path) {
    if (!loaded) {
        FUZZ_CHECK(FAILED(doc.parseError().code) && !doc.parseError().reason.empty(), "a failed load says why");
        FUZZ_CHECK(!doc.documentElement() && !doc.node().hasChildNodes(), "a failed load leaves an empty document");
        return;
    }
    FUZZ_CHECK(doc.parseError().code == S_OK, "a load that succeeds has no error");
    const std::string text = doc.xml();
    Document again = NewDocument();
    const bool reloaded = again.loadXml(text);
    if (!reloaded) std::fprintf(stderr, "%s\n--- %s\n", text.c_str(), again.parseError().reason.c_str());
    FUZZ_CHECK(reloaded, "a loaded document's text loads again");
    FUZZ_CHECK(again.xml() == text, "the text is a fixed point");
    FUZZ_CHECK(Select(doc, path) == Select(again, path), "the reloaded document selects the same nodes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t lineEnd = input.find('\n');
    const std::string_view path = lineEnd == std::string_view::npos ? "//*" : input.substr(0, lineEnd);
    const std::string_view text = lineEnd == std::string_view::npos ? input : input.substr(lineEnd + 1);

    Document handed = NewDocument();
    Check(handed, handed.loadXml(text), path);

    Document file = NewDocument();
    Check(file, Load(*file.impl(), text, false), path);
    return 0;
}
