// Inner shape of the document tree (private to the platform library).
// Every node ever made for a document lives in the document's arena until the document goes, so
// handles to removed nodes never dangle; a node's place in the tree is its parent and sibling list.
#pragma once

#include "platform/xml/dom.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace xt::xml {

inline constexpr std::string_view kXmlnsNamespace = "http://www.w3.org/2000/xmlns/";
inline constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";
inline constexpr std::string_view kDatatypesNamespace = "urn:schemas-microsoft-com:datatypes";

struct NodeImpl {
    NodeType type = NodeType::Element;
    std::string prefix;  // elements and attributes
    std::string local;   // elements, attributes; PI target
    std::string nsUri;
    std::string value;           // text, comment, PI data, attribute value
    std::string dataType;        // schema data type found by validation
    long line = 0;               // where a loaded element starts, for error reports
    NodeImpl* parent = nullptr;  // tree parent; for an attribute its element
    std::vector<NodeImpl*> children;
    std::vector<NodeImpl*> attributes;

    bool isNamespaceDeclaration() const { return type == NodeType::Attribute && nsUri == kXmlnsNamespace; }
    std::string qualifiedName() const { return prefix.empty() ? local : prefix + ":" + local; }
};

struct DocumentImpl : std::enable_shared_from_this<DocumentImpl> {
    // Every node made for the document: the first ones within the document itself, the rest in
    // blocks that never move, each block twice the size of the one before (up to 256 nodes), so
    // a small document costs one allocation and a load a few more, not one per node.
    std::array<NodeImpl, 8> arenaFirst;
    std::size_t arenaFirstUsed = 0;
    std::vector<std::unique_ptr<NodeImpl[]>> arena;
    std::size_t arenaBlockUsed = 0;
    std::size_t arenaBlockSize = 0;
    NodeImpl* root = nullptr;  // the document node
    ParseError error;
    std::shared_ptr<const SchemaCache> schemas;
    bool resolveExternals = true;
    bool validateOnParse = true;
    bool preserveWhiteSpace = false;
    std::string selectionNamespaces;
    std::string selectionLanguage = "XSLPattern";

    DocumentImpl();
    NodeImpl* make(NodeType type);
    Node handle(NodeImpl* node) { return node ? Node(shared_from_this(), node) : Node(); }
    void clear();  // a fresh, empty document node
};

// Helpers shared by the source files.
void SplitQualifiedName(std::string_view qualified, std::string& prefix, std::string& local);
std::string LookupNamespace(const NodeImpl* node, std::string_view prefix);  // in-scope declaration
// The same, as a view of the declaring node's value (alive while the tree is unchanged).
std::string_view NamespaceInScope(const NodeImpl* node, std::string_view prefix);
bool IsWhiteSpace(std::string_view text);
std::string TextOf(const NodeImpl* node);  // string value (text of descendants)
bool HoldsOwnText(const NodeImpl* node);   // its string value is its own value, not its descendants'
std::string Serialize(const NodeImpl* node);
bool ParseSelectionNamespaces(std::string_view text, std::string& reason);
HRESULT ParseInto(DocumentImpl& doc, std::string_view bytes, bool bytesAreUtf8);
// Parses and validates; a failed load leaves an empty document holding the error.
bool Load(DocumentImpl& doc, std::string_view bytes, bool bytesAreUtf8);
HRESULT ValidateDocument(DocumentImpl& doc, ParseError& error);

}  // namespace xt::xml
