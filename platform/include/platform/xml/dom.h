// The XML document object model the COM document classes sit on: a tree of nodes owned by its
// document, reached through handles that share that ownership, so a node stays valid for as long
// as anybody holds it (even after it was removed from the tree or its document was dropped).
// Text is UTF-8 throughout. A document and its nodes are used by one thread at a time.
#pragma once

#include "platform/hresult.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace xt::xml {

class SchemaCache;
struct DocumentImpl;
struct NodeImpl;

// DOM node types with their numeric values (the COM interface hands these out unchanged).
enum class NodeType : int {
    Element = 1,
    Attribute = 2,
    Text = 3,
    CData = 4,
    EntityReference = 5,
    ProcessingInstruction = 7,
    Comment = 8,
    Document = 9,
    DocumentType = 10,
    DocumentFragment = 11,
};

// Status codes of loading. Well-formedness faults share the 0xC00CE5xx family, schema faults the
// 0xC00CE0xx family; a namespace that names a schema the cache lacks is 0x800C0006.
inline constexpr HRESULT XML_E_NOT_WELL_FORMED = MakeHResult(0xC00CE501u);
inline constexpr HRESULT XML_E_UNEXPECTED_EOF = MakeHResult(0xC00CE556u);
inline constexpr HRESULT XML_E_MISSING_ROOT = MakeHResult(0xC00CE558u);
inline constexpr HRESULT XML_E_ENTITY_DECLARATION = MakeHResult(0xC00CE55Au);  // refused, never expanded
inline constexpr HRESULT XML_E_TOO_DEEP = MakeHResult(0xC00CE55Bu);
inline constexpr HRESULT XML_E_TOO_LARGE = MakeHResult(0xC00CE55Cu);
inline constexpr HRESULT XML_E_FILE_NOT_FOUND = MakeHResult(0x800C0005u);
inline constexpr HRESULT XML_E_SCHEMA_NOT_FOUND = MakeHResult(0x800C0006u);
inline constexpr HRESULT XML_E_INVALID = MakeHResult(0xC00CE00Eu);     // document breaks its schema
inline constexpr HRESULT XML_E_BAD_SCHEMA = MakeHResult(0xC00CE010u);  // schema file itself unusable
inline constexpr HRESULT XML_E_BAD_PATH = MakeHResult(0x80004005u);    // malformed selection path (E_FAIL)

// Limits for text from outside: deeper or bigger documents are refused.
inline constexpr std::size_t kMaxDepth = 256;
inline constexpr std::size_t kMaxBytes = 64u * 1024u * 1024u;
// Attributes (namespace declarations included) of one element: the tokenizer checks them for
// duplicates pair by pair, so its time grows with the square of their number.
inline constexpr std::size_t kMaxAttributes = 256;

// The last load's outcome; code 0 after a successful load. Line and column count from 1.
struct ParseError {
    HRESULT code = S_OK;
    long line = 0;
    long column = 0;
    std::string reason;
};

// A node's value together with the schema data type that governs it ("" when none is known:
// then the value is plain text).
struct TypedValue {
    std::string dataType;
    std::string text;
};

class Document;

class Node {
public:
    Node() = default;
    explicit operator bool() const { return node_ != nullptr; }
    friend bool operator==(const Node& a, const Node& b) { return a.node_ == b.node_; }

    NodeType type() const;
    std::string nodeName() const;  // qualified name as written ("fdt:tag"); "#text" etc. for others
    std::string baseName() const;  // local part
    std::string prefix() const;
    std::string namespaceUri() const;
    std::string nodeValue() const;  // attributes, text, comments, PIs; "" for elements and documents
    HRESULT setNodeValue(std::string_view value);
    std::string text() const;  // concatenated text of the node and its descendants
    HRESULT setText(std::string_view text);
    std::string xml() const;  // serialized form, see serialize rules in the source
    TypedValue typedValue() const;
    std::string dataType() const;

    Document ownerDocument() const;
    Node parent() const;  // null for attributes, documents and detached nodes
    Node firstChild() const;
    Node lastChild() const;
    Node nextSibling() const;
    Node previousSibling() const;
    std::vector<Node> childNodes() const;
    bool hasChildNodes() const;

    // Attributes of an element, namespace declarations included, in document order.
    std::vector<Node> attributes() const;
    Node getAttributeNode(std::string_view qualifiedName) const;
    Node getAttributeNodeNs(std::string_view baseName, std::string_view namespaceUri) const;
    bool getAttribute(std::string_view qualifiedName, std::string& value) const;
    HRESULT setAttribute(std::string_view qualifiedName, std::string_view value);
    HRESULT removeAttribute(std::string_view qualifiedName);
    // Puts an attribute node on this element; an attribute of the same name is replaced and
    // handed back in *replaced.
    HRESULT setAttributeNode(const Node& attribute, Node* replaced = nullptr);

    // Tree changes; a node of another document is copied into this one and the copy inserted.
    HRESULT appendChild(const Node& child, Node* inserted = nullptr);
    HRESULT insertBefore(const Node& child, const Node& reference, Node* inserted = nullptr);
    HRESULT removeChild(const Node& child, Node* removed = nullptr);
    HRESULT replaceChild(const Node& newChild, const Node& oldChild, Node* replaced = nullptr);
    Node cloneNode(bool deep) const;

    // Selection paths. S_OK with the nodes, S_FALSE for nothing selected (selectSingleNode),
    // XML_E_BAD_PATH with *reason for a malformed path.
    HRESULT selectNodes(std::string_view path, std::vector<Node>& out, std::string* reason = nullptr) const;
    HRESULT selectSingleNode(std::string_view path, Node& out, std::string* reason = nullptr) const;

    NodeImpl* impl() const { return node_; }

private:
    friend class Document;
    friend struct DocumentImpl;
    Node(std::shared_ptr<DocumentImpl> doc, NodeImpl* node) : doc_(std::move(doc)), node_(node) {}
    std::shared_ptr<DocumentImpl> doc_;
    NodeImpl* node_ = nullptr;
};

class Document {
public:
    Document();  // a new, empty document
    explicit Document(std::shared_ptr<DocumentImpl> impl) : impl_(std::move(impl)) {}

    // Loading replaces the content; on failure the document is empty and parseError() tells why.
    bool loadXml(std::string_view utf8Text);
    bool load(const std::string& filePath);
    const ParseError& parseError() const;

    // With a cache attached, external resolution and validation on (the defaults), each
    // "x-schema:" namespace of a loaded document is validated against the cache's schema for it.
    void setSchemas(std::shared_ptr<const SchemaCache> schemas);
    std::shared_ptr<const SchemaCache> schemas() const;
    void setResolveExternals(bool on);
    bool resolveExternals() const;
    void setValidateOnParse(bool on);  // on by default; off loads without validation
    bool validateOnParse() const;
    // Off by default: text nodes holding only white space are dropped while loading.
    void setPreserveWhiteSpace(bool on);
    bool preserveWhiteSpace() const;

    // "SelectionNamespaces" (xmlns declarations separated by blanks) and "SelectionLanguage"
    // ("XPath" or "XSLPattern"; both select by the same rules here).
    HRESULT setProperty(std::string_view name, std::string_view value, std::string* reason = nullptr);
    HRESULT getProperty(std::string_view name, std::string& value) const;

    Node node() const;  // the document node
    Node documentElement() const;
    std::string xml() const;

    Node createElement(std::string_view qualifiedName);
    Node createAttribute(std::string_view qualifiedName);
    Node createTextNode(std::string_view text);
    Node createComment(std::string_view text);
    Node createProcessingInstruction(std::string_view target, std::string_view data);
    // type Element or Attribute with a namespace (an empty one means none), or the text kinds.
    HRESULT createNode(NodeType type, std::string_view qualifiedName, std::string_view namespaceUri,
                       Node& out);

    const std::shared_ptr<DocumentImpl>& impl() const { return impl_; }

private:
    std::shared_ptr<DocumentImpl> impl_;
};

// The calling thread's cache of parsed selection paths: how many paths it keeps now, how many
// it has parsed since the thread began (a path asked again is taken from the cache), and how
// many selections the thread has made.
struct PathCacheUse {
    std::size_t kept = 0;
    std::size_t parsed = 0;
    std::size_t selections = 0;
};
PathCacheUse ThisThreadsPathCache();
inline constexpr std::size_t kCachedPathsPerThread = 256;

// A text as the serialized form writes it between an attribute's double quotes (UTF-8 in and out).
std::string EscapeAttributeValue(std::string_view value);

}  // namespace xt::xml
