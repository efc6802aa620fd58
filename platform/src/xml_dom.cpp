// Documents and node handles: tree reading and tree changes.
#include "xml_schema.h"
#include "xml_tree.h"

#include <algorithm>

namespace xt::xml {

// Keeps an XML document as a tree in memory and hands out Node handles to read and change it.
// Nodes are carved from blocks the DocumentImpl owns and are linked by plain pointers, so taking a
// node out of the tree cuts links and frees nothing. A load clears the tree, has ParseInto fill it
// and ValidateDocument check it. Structural changes go through MayContain, Detach and Copy, which
// keep a node's parent pointer and its parent's list in step. Nodes belong to the document that
// made them, so one from another document comes in as a copy.
DocumentImpl::DocumentImpl() {
    clear();
}

// Hands out the next free node, first from arenaFirst and then from heap blocks. Growing the arena
// vector moves only the block pointers, never the nodes, so the raw NodeImpl pointers in the tree
// stay valid.
NodeImpl* DocumentImpl::make(NodeType type) {
    constexpr std::size_t kFirstArenaBlock = 16;
    constexpr std::size_t kMaxArenaBlock = 256;
    if (arenaFirstUsed < arenaFirst.size()) {
        NodeImpl* node = &arenaFirst[arenaFirstUsed++];
        node->type = type;
        return node;
    }
    if (arenaBlockUsed == arenaBlockSize) {
        // The block size doubles between the two limits: 0 gives 16, 16 gives 32, 128 gives 256,
        // and 256 stays 256. Small documents thus take little memory and large ones need few
        // allocations.
        arenaBlockSize = std::min(kMaxArenaBlock, std::max(kFirstArenaBlock, arenaBlockSize * 2));
        arena.push_back(std::make_unique<NodeImpl[]>(arenaBlockSize));
        arenaBlockUsed = 0;
    }
    NodeImpl* node = &arena.back()[arenaBlockUsed++];
    node->type = type;
    return node;
}

// Starts a new tree under a fresh root and resets the error. Nodes of the old tree stay in the
// arena, merely out of reach from the new root. Schemas, flags and selection settings are not
// touched, so they carry over from one load to the next.
void DocumentImpl::clear() {
    root = make(NodeType::Document);
    error = ParseError{};
}

// Splits at the first colon only: "a:b" gives "a" and "b", while "a:b:c" gives "a" and "b:c".
// Without a colon the prefix is cleared, so nothing is left over from an earlier use of the
// string.
void SplitQualifiedName(std::string_view qualified, std::string& prefix, std::string& local) {
    const auto colon = qualified.find(':');
    if (colon == std::string_view::npos) {
        prefix.clear();
        local = std::string(qualified);
    } else {
        prefix = std::string(qualified.substr(0, colon));
        local = std::string(qualified.substr(colon + 1));
    }
}

// Returns a copy of what NamespaceInScope finds, for callers that keep the name while the tree may
// change.
std::string LookupNamespace(const NodeImpl* node, std::string_view prefix) {
    return std::string(NamespaceInScope(node, prefix));
}

// Finds the namespace bound to a prefix by walking from the node up to the root; the nearest
// declaration wins. An empty prefix asks for the default namespace. The result may view an
// attribute's own value, so it must not be held across a change to that attribute.
std::string_view NamespaceInScope(const NodeImpl* node, std::string_view prefix) {
    if (prefix == "xml") return kXmlNamespace;
    if (prefix == "xmlns") return kXmlnsNamespace;
    for (const NodeImpl* n = node; n; n = n->parent) {
        for (const NodeImpl* a : n->attributes) {
            if (!a->isNamespaceDeclaration()) continue;
            // The default namespace is declared by a plain "xmlns" attribute and a prefix p by
            // "xmlns:p", which is stored as prefix "xmlns" and local name "p".
            const bool match = prefix.empty() ? (a->prefix.empty() && a->local == "xmlns")
                                              : (a->prefix == "xmlns" && a->local == prefix);
            // An empty value also ends the search: xmlns="" on an inner element hides an outer
            // default, and the caller gets the same empty result as for no declaration.
            if (match) return a->value;
        }
    }
    return {};
}

// Tests for the four white space characters of XML, whatever the locale. Empty text passes too, so
// callers that care must check for it first.
bool IsWhiteSpace(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
}

bool HoldsOwnText(const NodeImpl* node) {
    switch (node->type) {
        case NodeType::Text:
        case NodeType::CData:
        case NodeType::Attribute:
        case NodeType::Comment:
        case NodeType::ProcessingInstruction:
            return true;
        default:
            return false;
    }
}

// Joins the text below a node in document order. Comments and processing instructions are skipped
// as children, yet give their own value when asked directly: <a>x<!--n--><b>y</b></a> yields "xy",
// and its comment yields "n". Attribute values are not part of an element's text.
std::string TextOf(const NodeImpl* node) {
    if (HoldsOwnText(node)) return node->value;
    std::string out;
    for (const NodeImpl* c : node->children) {
        if (c->type == NodeType::Comment || c->type == NodeType::ProcessingInstruction) continue;
        out += TextOf(c);
    }
    return out;
}

namespace {

// Walks the parent links up from node; insertBefore uses it to keep a node from being hung below
// itself.
bool IsAncestorOrSelf(const NodeImpl* maybeAncestor, const NodeImpl* node) {
    for (const NodeImpl* n = node; n; n = n->parent)
        if (n == maybeAncestor) return true;
    return false;
}

// Which node kinds may hang below which.
bool MayContain(const NodeImpl* parent, const NodeImpl* child) {
    if (child->type == NodeType::Attribute || child->type == NodeType::Document) return false;
    // The XML declaration stands only at the top of a document: anywhere below, the document's
    // text would no longer parse.
    if (child->type == NodeType::ProcessingInstruction && child->local == "xml" && parent->type != NodeType::Document)
        return false;
    switch (parent->type) {
        case NodeType::Element:
        case NodeType::DocumentFragment:
            return true;
        case NodeType::Document:
            if (child->type == NodeType::Text || child->type == NodeType::CData) return false;
            // A document has at most one element child. The child itself is left out of the test,
            // so the present root element can be moved among the comments around it.
            if (child->type == NodeType::Element)
                return std::none_of(
                    parent->children.begin(), parent->children.end(),
                    [child](const NodeImpl* c) { return c->type == NodeType::Element && c != child; });
            return true;
        default:
            return false;
    }
}

// Takes a node out of whichever parent list holds it, attributes or children, and clears its
// parent. A node without a parent is left as it is, so callers need not check. The node stays in
// the arena and can be inserted again.
void Detach(NodeImpl* node) {
    NodeImpl* parent = node->parent;
    if (!parent) return;
    auto& list = node->type == NodeType::Attribute ? parent->attributes : parent->children;
    list.erase(std::remove(list.begin(), list.end(), node), list.end());
    node->parent = nullptr;
}

// Makes a copy in doc's arena and returns it without a parent, ready to be linked. Names, value
// and data type are carried over; the source line is not.
NodeImpl* Copy(DocumentImpl& doc, const NodeImpl* src, bool deep) {
    NodeImpl* n = doc.make(src->type);
    n->prefix = src->prefix;
    n->local = src->local;
    n->nsUri = src->nsUri;
    n->value = src->value;
    n->dataType = src->dataType;
    // Attributes are copied even when deep is false, so a shallow copy of an element lacks only
    // its children.
    for (const NodeImpl* a : src->attributes) {
        NodeImpl* c = Copy(doc, a, true);
        c->parent = n;
        n->attributes.push_back(c);
    }
    if (deep || src->type == NodeType::Attribute) {
        for (const NodeImpl* k : src->children) {
            NodeImpl* c = Copy(doc, k, true);
            c->parent = n;
            n->children.push_back(c);
        }
    }
    return n;
}

}  // namespace

// Parses and validates; a failed load leaves an empty document with the error.
bool Load(DocumentImpl& doc, std::string_view bytes, bool bytesAreUtf8) {
    doc.clear();
    if (SUCCEEDED(ParseInto(doc, bytes, bytesAreUtf8)) && SUCCEEDED(ValidateDocument(doc, doc.error)))
        return true;
    // The error is saved first because clear resets it. This matters when the text parsed well but
    // validation failed: the tree is dropped, and the reason must outlive it.
    const ParseError kept = doc.error;
    doc.clear();
    doc.error = kept;
    return false;
}

// ---- Node: reading ----

NodeType Node::type() const {
    // An empty handle also reports Element, so test the handle itself before relying on the type.
    return node_ ? node_->type : NodeType::Element;
}

std::string Node::nodeName() const {
    if (!node_) return {};
    switch (node_->type) {
        case NodeType::Element:
        case NodeType::Attribute:
            return node_->qualifiedName();
        case NodeType::ProcessingInstruction:
            return node_->local;
        case NodeType::Text:
            return "#text";
        case NodeType::CData:
            return "#cdata-section";
        case NodeType::Comment:
            return "#comment";
        case NodeType::Document:
            return "#document";
        case NodeType::DocumentFragment:
            return "#document-fragment";
        default:
            return node_->local;
    }
}

std::string Node::baseName() const {
    if (!node_) return {};
    if (node_->type == NodeType::Element || node_->type == NodeType::Attribute ||
        node_->type == NodeType::ProcessingInstruction)
        return node_->local;
    return {};
}

std::string Node::prefix() const {
    return node_ ? node_->prefix : std::string();
}
std::string Node::namespaceUri() const {
    return node_ ? node_->nsUri : std::string();
}

// Gives an empty string for the kinds that hold no value of their own; text is the call that
// gathers what lies below them.
std::string Node::nodeValue() const {
    if (!node_ || node_->type == NodeType::Element || node_->type == NodeType::Document ||
        node_->type == NodeType::DocumentFragment)
        return {};
    return node_->value;
}

HRESULT Node::setNodeValue(std::string_view value) {
    if (!node_) return E_POINTER;
    if (node_->type == NodeType::Element || node_->type == NodeType::Document ||
        node_->type == NodeType::DocumentFragment)
        return E_FAIL;
    node_->value = std::string(value);
    return S_OK;
}

std::string Node::text() const {
    return node_ ? TextOf(node_) : std::string();
}

HRESULT Node::setText(std::string_view text) {
    if (!node_) return E_POINTER;
    if (node_->type != NodeType::Element && node_->type != NodeType::DocumentFragment)
        return setNodeValue(text);
    // The old children lose their parent link before the list is emptied. Handles to them stay
    // usable, but parent and sibling calls no longer lead back here.
    for (NodeImpl* c : node_->children) c->parent = nullptr;
    node_->children.clear();
    // Empty text leaves no children at all rather than an empty text node, so hasChildNodes is
    // then false.
    if (!text.empty()) {
        NodeImpl* t = doc_->make(NodeType::Text);
        t->value = std::string(text);
        t->parent = node_;
        node_->children.push_back(t);
    }
    return S_OK;
}

std::string Node::xml() const {
    return node_ ? Serialize(node_) : std::string();
}

// The schema's data type when validation found one, else an element's own dt:dt attribute.
std::string Node::dataType() const {
    if (!node_) return {};
    // Only elements go on to the dt attribute; other kinds answer with what validation stored,
    // even when that is empty.
    if (!node_->dataType.empty() || node_->type != NodeType::Element) return node_->dataType;
    for (const NodeImpl* a : node_->attributes)
        if (a->local == "dt" && a->nsUri == kDatatypesNamespace) return a->value;
    return {};
}

TypedValue Node::typedValue() const {
    if (!node_) return {};
    return {dataType(), node_->type == NodeType::Element || node_->type == NodeType::Document ? TextOf(node_)
                                                                                              : node_->value};
}

Document Node::ownerDocument() const {
    return Document(doc_);
}

Node Node::parent() const {
    // An attribute does have a parent link to its element, but it is not shown to callers, as an
    // attribute is not a child in the tree.
    if (!node_ || node_->type == NodeType::Attribute) return {};
    return doc_->handle(node_->parent);
}

Node Node::firstChild() const {
    return node_ && !node_->children.empty() ? doc_->handle(node_->children.front()) : Node();
}

Node Node::lastChild() const {
    return node_ && !node_->children.empty() ? doc_->handle(node_->children.back()) : Node();
}

namespace {
// Finds the neighbour by searching the parent's list, as nodes keep no sibling links. Each step
// costs a scan, so for long lists childNodes is the cheaper way to visit them in turn. Null comes
// back at either end of the list and for nodes without a parent.
NodeImpl* Sibling(const NodeImpl* node, int step) {
    if (!node || !node->parent || node->type == NodeType::Attribute) return nullptr;
    const auto& list = node->parent->children;
    auto it = std::find(list.begin(), list.end(), node);
    if (it == list.end()) return nullptr;
    if (step < 0) return it == list.begin() ? nullptr : *(it - 1);
    return it + 1 == list.end() ? nullptr : *(it + 1);
}
}  // namespace

Node Node::nextSibling() const {
    return node_ ? doc_->handle(Sibling(node_, 1)) : Node();
}
Node Node::previousSibling() const {
    return node_ ? doc_->handle(Sibling(node_, -1)) : Node();
}

std::vector<Node> Node::childNodes() const {
    std::vector<Node> out;
    if (node_)
        for (NodeImpl* c : node_->children) out.push_back(doc_->handle(c));
    return out;
}

bool Node::hasChildNodes() const {
    return node_ && !node_->children.empty();
}

std::vector<Node> Node::attributes() const {
    std::vector<Node> out;
    if (node_ && node_->type == NodeType::Element)
        for (NodeImpl* a : node_->attributes) out.push_back(doc_->handle(a));
    return out;
}

// Compares the name as written, prefix included, so "p:x" and "q:x" differ even when both prefixes
// stand for one namespace. getAttributeNodeNs compares by namespace instead.
Node Node::getAttributeNode(std::string_view qualifiedName) const {
    if (!node_) return {};
    for (NodeImpl* a : node_->attributes)
        if (a->qualifiedName() == qualifiedName) return doc_->handle(a);
    return {};
}

Node Node::getAttributeNodeNs(std::string_view baseName, std::string_view namespaceUri) const {
    if (!node_) return {};
    for (NodeImpl* a : node_->attributes)
        if (a->local == baseName && a->nsUri == namespaceUri) return doc_->handle(a);
    return {};
}

// Leaves value untouched when the attribute is absent, so a caller can set a default beforehand.
// An attribute that is present but empty returns true.
bool Node::getAttribute(std::string_view qualifiedName, std::string& value) const {
    const Node a = getAttributeNode(qualifiedName);
    if (!a) return false;
    value = a.node_->value;
    return true;
}

HRESULT Node::setAttribute(std::string_view qualifiedName, std::string_view value) {
    if (!node_) return E_POINTER;
    if (node_->type != NodeType::Element || qualifiedName.empty()) return E_INVALIDARG;
    // An existing attribute keeps its node and its place; only the value changes, so handles to it
    // see the new text.
    if (Node a = getAttributeNode(qualifiedName)) {
        a.node_->value = std::string(value);
        return S_OK;
    }
    Node a = ownerDocument().createAttribute(qualifiedName);
    a.node_->value = std::string(value);
    // The prefix is resolved from this element upwards, and one that is not declared leaves the
    // namespace empty. An attribute without a prefix gets no namespace, even under a default
    // xmlns, as the XML namespace rules demand.
    if (a.node_->prefix == "xmlns" || (a.node_->prefix.empty() && a.node_->local == "xmlns"))
        a.node_->nsUri = std::string(kXmlnsNamespace);
    else if (!a.node_->prefix.empty())
        a.node_->nsUri = LookupNamespace(node_, a.node_->prefix);
    return setAttributeNode(a);
}

// A missing attribute gives S_FALSE, which SUCCEEDED accepts; compare with S_OK to learn whether
// something was removed.
HRESULT Node::removeAttribute(std::string_view qualifiedName) {
    Node a = getAttributeNode(qualifiedName);
    if (!a) return S_FALSE;
    Detach(a.node_);
    return S_OK;
}

HRESULT Node::setAttributeNode(const Node& attribute, Node* replaced) {
    if (!node_ || !attribute) return E_POINTER;
    if (node_->type != NodeType::Element || attribute.node_->type != NodeType::Attribute) return E_INVALIDARG;
    NodeImpl* attr = attribute.node_;
    // An attribute of another document is copied and the original stays on its element, which is
    // why the in-use test covers this document only.
    if (attribute.doc_ != doc_)
        attr = Copy(*doc_, attr, true);
    else if (attr->parent && attr->parent != node_)
        return E_INVALIDARG;  // in use on another element
    if (replaced) *replaced = Node();
    for (NodeImpl*& a : node_->attributes) {
        // The new attribute takes the slot of the one with the same name, so the order of
        // attributes holds. The old one is cut loose and handed back through replaced.
        if (a != attr && a->local == attr->local && a->nsUri == attr->nsUri && a->prefix == attr->prefix) {
            if (replaced) *replaced = doc_->handle(a);
            a->parent = nullptr;
            a = attr;
            attr->parent = node_;
            return S_OK;
        }
    }
    // Setting an attribute that already sits on this element must not list it twice.
    if (attr->parent != node_) {
        attr->parent = node_;
        node_->attributes.push_back(attr);
    }
    return S_OK;
}

// ---- Node: tree changes ----

HRESULT Node::insertBefore(const Node& child, const Node& reference, Node* inserted) {
    if (!node_ || !child) return E_POINTER;
    if (reference && reference.node_->parent != node_) return E_INVALIDARG;
    NodeImpl* c = child.node_;
    // A node put before itself is already in place. Going on would detach it and then look for a
    // reference that is no longer in the list.
    if (c == reference.node_) {
        if (inserted) *inserted = child;
        return S_OK;
    }
    if (!MayContain(node_, c)) return E_INVALIDARG;
    if (child.doc_ != doc_) {
        // A node of another document moves by copy: it leaves its old tree, the copy joins this one.
        Detach(c);
        c = Copy(*doc_, c, true);
    } else if (IsAncestorOrSelf(c, node_)) {
        // Hanging a node below itself would close a ring of parent links, and walks up the tree
        // would never end. Only nodes of the same document can be ancestors, so copies skip this
        // test.
        return E_INVALIDARG;
    }
    auto insertOne = [&](NodeImpl* n) {
        Detach(n);
        auto& list = node_->children;
        // The position is looked up after Detach, because removing n from this same list shifts
        // the entries. With [a, b, c], putting c before a first leaves [a, b] and then gives [c,
        // a, b].
        auto at = reference ? std::find(list.begin(), list.end(), reference.node_) : list.end();
        list.insert(at, n);
        n->parent = node_;
    };
    if (c->type == NodeType::DocumentFragment) {
        // The list is copied because insertOne detaches each node from the fragment while the loop
        // runs. Inserting each one before the same reference keeps their order: a and b before r
        // give a, b, r.
        const std::vector<NodeImpl*> moving = c->children;
        for (NodeImpl* n : moving) insertOne(n);
    } else {
        insertOne(c);
    }
    // For a fragment this is the fragment itself, now empty; for a node of another document it is
    // the copy, not the node passed in.
    if (inserted) *inserted = doc_->handle(c);
    return S_OK;
}

HRESULT Node::appendChild(const Node& child, Node* inserted) {
    return insertBefore(child, Node(), inserted);
}

HRESULT Node::removeChild(const Node& child, Node* removed) {
    if (!node_ || !child) return E_POINTER;
    if (child.node_->parent != node_ || child.node_->type == NodeType::Attribute) return E_INVALIDARG;
    Detach(child.node_);
    if (removed) *removed = child;
    return S_OK;
}

HRESULT Node::replaceChild(const Node& newChild, const Node& oldChild, Node* replaced) {
    if (!node_ || !newChild || !oldChild) return E_POINTER;
    if (oldChild.node_->parent != node_) return E_INVALIDARG;
    if (newChild == oldChild) {
        if (replaced) *replaced = oldChild;
        return S_OK;
    }
    // The next sibling marks the place and must be read before Detach, which cuts the link to the
    // parent. It is empty when the old child was last, and the insert then appends. When the new
    // child is itself that sibling, insertBefore finds it already in place.
    const Node after = oldChild.nextSibling();
    Detach(oldChild.node_);
    HRESULT hr = insertBefore(newChild, after);
    if (FAILED(hr)) {
        insertBefore(oldChild, after);  // put the old child back: a failed replace changes nothing
        return hr;
    }
    if (replaced) *replaced = oldChild;
    return S_OK;
}

// The clone belongs to the same document but has no parent; insert it to make it part of the tree.
Node Node::cloneNode(bool deep) const {
    return node_ ? doc_->handle(Copy(*doc_, node_, deep)) : Node();
}

// ---- Document ----

Document::Document() : impl_(std::make_shared<DocumentImpl>()) {}

bool Document::loadXml(std::string_view utf8Text) {
    return Load(*impl_, utf8Text, true);
}

bool Document::load(const std::string& filePath) {
    // Clearing before the read means a file that cannot be read leaves an empty document, not the
    // one loaded before.
    impl_->clear();
    std::string bytes;
    const HRESULT read = ReadWholeFile(filePath, bytes);
    if (FAILED(read)) {
        impl_->error = {read, 0, 0, "The file \"" + filePath + "\" cannot be read."};
        return false;
    }
    // A file's own XML declaration decides its encoding, whereas loadXml treats its text as UTF-8
    // whatever the declaration says.
    return Load(*impl_, bytes, false);
}

const ParseError& Document::parseError() const {
    return impl_->error;
}

void Document::setSchemas(std::shared_ptr<const SchemaCache> schemas) {
    impl_->schemas = std::move(schemas);
}
std::shared_ptr<const SchemaCache> Document::schemas() const {
    return impl_->schemas;
}
void Document::setResolveExternals(bool on) {
    impl_->resolveExternals = on;
}
bool Document::resolveExternals() const {
    return impl_->resolveExternals;
}
void Document::setValidateOnParse(bool on) {
    impl_->validateOnParse = on;
}
bool Document::validateOnParse() const {
    return impl_->validateOnParse;
}
// The parser consults this as it builds text nodes, so set it before loading; it does not bring
// back white space already dropped.
void Document::setPreserveWhiteSpace(bool on) {
    impl_->preserveWhiteSpace = on;
}
bool Document::preserveWhiteSpace() const {
    return impl_->preserveWhiteSpace;
}

Node Document::node() const {
    return impl_->handle(impl_->root);
}

Node Document::documentElement() const {
    // The element need not come first: the XML declaration, comments and processing instructions
    // may precede it.
    for (NodeImpl* c : impl_->root->children)
        if (c->type == NodeType::Element) return impl_->handle(c);
    return {};
}

std::string Document::xml() const {
    return Serialize(impl_->root);
}

// The result of createNode is not passed on, so a refused name shows only as an empty handle. The
// namespace stays empty even for a prefixed name; use createNode to give one.
Node Document::createElement(std::string_view qualifiedName) {
    Node out;
    createNode(NodeType::Element, qualifiedName, "", out);
    return out;
}

Node Document::createAttribute(std::string_view qualifiedName) {
    Node out;
    createNode(NodeType::Attribute, qualifiedName, "", out);
    return out;
}

Node Document::createTextNode(std::string_view text) {
    NodeImpl* n = impl_->make(NodeType::Text);
    n->value = std::string(text);
    return impl_->handle(n);
}

Node Document::createComment(std::string_view text) {
    NodeImpl* n = impl_->make(NodeType::Comment);
    n->value = std::string(text);
    return impl_->handle(n);
}

Node Document::createProcessingInstruction(std::string_view target, std::string_view data) {
    NodeImpl* n = impl_->make(NodeType::ProcessingInstruction);
    n->local = std::string(target);
    n->value = std::string(data);
    return impl_->handle(n);
}

HRESULT Document::createNode(NodeType type, std::string_view qualifiedName, std::string_view namespaceUri,
                             Node& out) {
    out = Node();
    switch (type) {
        case NodeType::Element:
        case NodeType::Attribute: {
            // A colon at either end would leave the prefix or the local name empty after the
            // split, as in ":a" or "a:".
            if (qualifiedName.empty() || qualifiedName.front() == ':' || qualifiedName.back() == ':')
                return E_INVALIDARG;
            NodeImpl* n = impl_->make(type);
            SplitQualifiedName(qualifiedName, n->prefix, n->local);
            n->nsUri = std::string(namespaceUri);
            // Namespace declarations get the fixed xmlns namespace whatever the caller passed,
            // matching the ones the parser builds.
            if (type == NodeType::Attribute &&
                (n->prefix == "xmlns" || (n->prefix.empty() && n->local == "xmlns")))
                n->nsUri = std::string(kXmlnsNamespace);
            out = impl_->handle(n);
            return S_OK;
        }
        case NodeType::Text:
            out = createTextNode("");
            return S_OK;
        case NodeType::Comment:
            out = createComment("");
            return S_OK;
        case NodeType::CData: {
            out = createTextNode("");
            // A CDATA section is stored like text and differs only in its type, so a new text node
            // is simply relabelled.
            out.impl()->type = NodeType::CData;
            return S_OK;
        }
        case NodeType::ProcessingInstruction:
            out = createProcessingInstruction(qualifiedName, "");
            return S_OK;
        case NodeType::DocumentFragment:
            out = impl_->handle(impl_->make(NodeType::DocumentFragment));
            return S_OK;
        default:
            return E_INVALIDARG;
    }
}

HRESULT Document::setProperty(std::string_view name, std::string_view value, std::string* reason) {
    if (name == "SelectionNamespaces") {
        std::string why;
        // The value is parsed here only to check it, and the text is stored afterwards. A refused
        // value leaves the earlier setting in force.
        if (!ParseSelectionNamespaces(value, why)) {
            if (reason) *reason = why;
            return E_FAIL;
        }
        impl_->selectionNamespaces = std::string(value);
        return S_OK;
    }
    if (name == "SelectionLanguage") {
        if (value != "XPath" && value != "XSLPattern") {
            if (reason) *reason = "Unknown selection language.";
            return E_FAIL;
        }
        impl_->selectionLanguage = std::string(value);
        return S_OK;
    }
    if (reason) *reason = "Unknown property: " + std::string(name) + ".";
    return E_INVALIDARG;
}

// An unknown name leaves value as it was.
HRESULT Document::getProperty(std::string_view name, std::string& value) const {
    if (name == "SelectionNamespaces")
        value = impl_->selectionNamespaces;
    else if (name == "SelectionLanguage")
        value = impl_->selectionLanguage;
    else
        return E_INVALIDARG;
    return S_OK;
}

}  // namespace xt::xml
