// Reading XDR schema files into the validator's model, and the cache that holds them.
#include "xml_schema.h"
#include "xml_tree.h"

#include <mutex>

namespace xt::xml {
namespace {

// Builds a Schema model from a parsed XDR document: read() collects the schema-level attribute
// types, then the element types with their content models, and last checks the references between
// elements. The bool methods pass a failure straight up, so the first problem ends the read with
// its message in reason. ParseSchema wraps this for the cache methods, which parse into a new
// Schema without holding the lock and take it only to store the finished one. Lookups share the
// lock and hand out shared pointers, so a schema replaced or removed meanwhile lives on for those
// still using it.
struct SchemaReader {
    // Comes from the caller of ParseSchema, not from the schema file. References without a prefix
    // resolve to it.
    std::string ownNs;
    std::string reason;

    // Returns false so that a check can record its message and leave in one statement.
    bool fail(const std::string& why) {
        reason = why;
        return false;
    }

    static std::string Attr(const Node& n, std::string_view name) {
        std::string v;
        n.getAttribute(name, v);
        return v;
    }
    static std::string DtAttr(const Node& n, std::string_view name) {
        const Node a = n.getAttributeNodeNs(name, kDatatypesNamespace);
        return a ? a.nodeValue() : std::string();
    }
    // Compares base name and namespace, so the prefix a file chooses for XDR does not matter.
    // Callers skip children that match none of their names instead of rejecting them.
    static bool IsXdr(const Node& n, std::string_view local) {
        return n.type() == NodeType::Element && n.baseName() == local && n.namespaceUri() == kXdrNamespace;
    }

    static std::vector<std::string> Words(std::string_view text) {
        std::vector<std::string> out;
        std::string cur;
        for (char c : text) {
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
                if (!cur.empty()) out.push_back(std::move(cur));
                // A moved-from string has unspecified contents, so it must be cleared before the
                // next word is gathered.
                cur.clear();
            } else {
                cur += c;
            }
        }
        if (!cur.empty()) out.push_back(std::move(cur));
        return out;
    }

    // A type on the node itself wins over a datatype child. An empty name is a valid result and
    // means any text; owner serves only the messages.
    bool valueType(const Node& n, ValueType& t, const std::string& owner) {
        t.name = DtAttr(n, "type");
        if (t.name.empty())
            for (const Node& c : n.childNodes())
                if (IsXdr(c, "datatype")) t.name = DtAttr(c, "type");
        if (!t.name.empty() && !IsKnownDataType(t.name))
            return fail("Unknown data type \"" + t.name + "\" on " + owner + ".");
        const std::string values = DtAttr(n, "values");
        if (!values.empty()) {
            t.values = Words(values);
            // Values alone imply the type: dt:values="a b" without dt:type gives an enumeration of
            // "a" and "b".
            if (t.name.empty()) t.name = "enumeration";
        }
        if (t.name == "enumeration" && t.values.empty())
            return fail("Enumeration without dt:values on " + owner + ".");
        return true;
    }

    // An absent attribute leaves the Particle default of 1. For example, minOccurs="0" with
    // maxOccurs="*" gives 0 and -1, while maxOccurs="5" is refused. Both texts are checked before
    // either bound is written.
    bool occurs(const Node& n, Particle& p) {
        const std::string minText = Attr(n, "minOccurs"), maxText = Attr(n, "maxOccurs");
        if (!minText.empty() && minText != "0" && minText != "1") return fail("minOccurs must be 0 or 1.");
        if (!maxText.empty() && maxText != "1" && maxText != "*")
            return fail("maxOccurs must be 1 or \"*\".");
        if (!minText.empty()) p.minOccurs = minText == "0" ? 0 : 1;
        if (!maxText.empty()) p.maxOccurs = maxText == "*" ? -1 : 1;
        return true;
    }

    bool order(const std::string& text, Order& o) {
        if (text == "seq")
            o = Order::Seq;
        else if (text == "one")
            o = Order::One;
        else if (text == "many")
            o = Order::Many;
        else
            return fail("Unknown order \"" + text + "\".");
        return true;
    }

    // A type reference "name" or "prefix:name", resolved with the schema file's declarations.
    bool reference(const Node& n, std::string& nsUri, std::string& name) {
        // With xmlns:p="urn:x" in scope, "p:item" yields the namespace "urn:x" and the name
        // "item".
        const std::string type = Attr(n, "type");
        if (type.empty()) return fail("An " + n.baseName() + " without type.");
        std::string prefix;
        SplitQualifiedName(type, prefix, name);
        // An unprefixed name means this schema's own namespace, whatever default namespace the
        // file declares; that default is usually the XDR namespace itself.
        if (prefix.empty()) {
            nsUri = ownNs;
            return true;
        }
        nsUri = LookupNamespace(n.impl(), prefix);
        if (nsUri.empty()) return fail("Undeclared prefix \"" + prefix + "\" in type \"" + type + "\".");
        return true;
    }

    // Serves both schema-level and element-local declarations; the caller decides which map
    // receives the result.
    bool attributeType(const Node& n, AttributeDecl& d) {
        d.name = Attr(n, "name");
        if (d.name.empty()) return fail("An AttributeType without name.");
        if (!valueType(n, d.type, "AttributeType \"" + d.name + "\"")) return false;
        const std::string required = Attr(n, "required");
        d.required = required == "yes";
        // Looks for the attribute node, not its text, so default="" counts as a default of empty
        // text and differs from having none.
        if (n.getAttributeNode("default")) d.defaultValue = Attr(n, "default");
        if (d.defaultValue) {
            std::string why;
            if (!CheckValue(d.type, *d.defaultValue, why))
                return fail("The default of AttributeType \"" + d.name + "\" does not fit its type: " + why);
        }
        return true;
    }

    // Appends the element and group children in document order, recursing into groups. Other
    // children, such as AttributeType and attribute, are passed over here because elementType
    // handles them.
    bool particles(const Node& parent, Particle& group, ElementDecl& e, const Schema& s) {
        for (const Node& c : parent.childNodes()) {
            if (IsXdr(c, "element")) {
                Particle p;
                if (!reference(c, p.nsUri, p.name) || !occurs(c, p)) return false;
                group.items.push_back(std::move(p));
            } else if (IsXdr(c, "group")) {
                Particle g;
                g.isGroup = true;
                // A nested group takes the order of the group around it unless it names its own.
                g.order = group.order;
                const std::string o = Attr(c, "order");
                if (!o.empty() && !order(o, g.order)) return false;
                if (!occurs(c, g) || !particles(c, g, e, s)) return false;
                group.items.push_back(std::move(g));
            }
        }
        return true;
    }

    bool elementType(const Node& n, Schema& s) {
        ElementDecl e;
        e.name = Attr(n, "name");
        const std::string where = "ElementType \"" + e.name + "\"";
        if (e.name.empty()) return fail("An ElementType without name.");
        if (!valueType(n, e.type, where)) return false;
        const std::string content = Attr(n, "content"), model = Attr(n, "model"), ord = Attr(n, "order");
        // Without a content attribute, a data type decides: an element with dt:type="int" holds
        // text only, an untyped one is mixed.
        if (content.empty())
            e.content = e.type.name.empty() ? Content::Mixed : Content::TextOnly;
        else if (content == "empty")
            e.content = Content::Empty;
        else if (content == "textOnly")
            e.content = Content::TextOnly;
        else if (content == "eltOnly")
            e.content = Content::EltOnly;
        else if (content == "mixed")
            e.content = Content::Mixed;
        else
            return fail("Unknown content \"" + content + "\" on " + where + ".");
        if (model == "closed")
            e.open = false;
        else if (!model.empty() && model != "open")
            return fail("Unknown model \"" + model + "\" on " + where + ".");
        e.model.isGroup = true;
        // The default order depends on the content, so content must be settled first. An explicit
        // order then replaces it: a mixed element starts as many, and order="seq" on it fails the
        // check below.
        e.model.order = e.content == Content::EltOnly ? Order::Seq : Order::Many;
        if (!ord.empty() && !order(ord, e.model.order)) return false;
        if (e.content == Content::Mixed && e.model.order != Order::Many)
            return fail("Mixed content needs order \"many\" on " + where + ".");
        // Local attribute types are gathered before any attribute is read, so an attribute may
        // stand ahead of its declaration. They hide schema-level ones of the same name, and a
        // repeated name keeps the last.
        std::map<std::string, AttributeDecl, std::less<>> local;
        for (const Node& c : n.childNodes()) {
            if (!IsXdr(c, "AttributeType")) continue;
            AttributeDecl d;
            if (!attributeType(c, d)) return false;
            local[d.name] = std::move(d);
        }
        for (const Node& c : n.childNodes()) {
            if (!IsXdr(c, "attribute")) continue;
            AttributeUse use;
            std::string name;
            if (!reference(c, use.nsUri, name)) return false;
            // Compares the resolved namespace, so a prefix bound to this schema's namespace counts
            // as local too. The declaration is copied, which lets the overrides below change this
            // use without touching the shared one. A reference to another namespace keeps only its
            // name, since that schema may not be loaded yet.
            if (use.nsUri == ownNs) {
                use.nsUri.clear();
                if (auto it = local.find(name); it != local.end())
                    use.decl = it->second;
                else if (auto g = s.attributes.find(name); g != s.attributes.end())
                    use.decl = g->second;
                else
                    return fail("Attribute \"" + name + "\" of " + where + " has no AttributeType.");
            } else {
                use.decl.name = name;
            }
            const std::string required = Attr(c, "required");
            // An attribute's own setting beats its AttributeType: required="no" lifts a
            // required="yes" there, and leaving it out keeps the declared value.
            if (!required.empty()) use.decl.required = required == "yes";
            if (c.getAttributeNode("default")) use.decl.defaultValue = Attr(c, "default");
            e.attributes.push_back(std::move(use));
        }
        if (!particles(n, e.model, e, s)) return false;
        // Can be tested only once particles() has filled the model. A group counts as an item even
        // when it is empty.
        if ((e.content == Content::Empty || e.content == Content::TextOnly) && !e.model.items.empty())
            return fail(where + " declares elements but its content is not eltOnly or mixed.");
        // A second ElementType of the same name replaces the first. The move takes effect inside
        // the assignment, after e.name has served as the key.
        s.elements[e.name] = std::move(e);
        return true;
    }

    // Every element this schema's content models name in its own namespace must be declared in it.
    bool checkReferences(const Particle& p, const Schema& s, const std::string& owner) {
        // Runs once all element types are known, so they may refer to each other in any order, or
        // to themselves. Names from other namespaces are not checked here.
        for (const Particle& item : p.items) {
            if (item.isGroup) {
                if (!checkReferences(item, s, owner)) return false;
            } else if (item.nsUri == ownNs && !s.elements.count(item.name)) {
                return fail("ElementType \"" + owner + "\" refers to the undeclared element \"" + item.name +
                            "\".");
            }
        }
        return true;
    }

    bool read(const Document& doc, Schema& s) {
        const Node root = doc.documentElement();
        if (!IsXdr(root, "Schema")) return fail("The root element is not an XDR Schema.");
        // Schema-level attribute types first: element types may use them before they appear.
        for (const Node& c : root.childNodes()) {
            if (!IsXdr(c, "AttributeType")) continue;
            AttributeDecl d;
            if (!attributeType(c, d)) return false;
            s.attributes[d.name] = std::move(d);
        }
        for (const Node& c : root.childNodes())
            if (IsXdr(c, "ElementType") && !elementType(c, s)) return false;
        for (const auto& [name, e] : s.elements)
            if (!checkReferences(e.model, s, name)) return false;
        return true;
    }
};

}  // namespace

// On failure out may be partly filled, so pass a fresh Schema and drop it on error. Malformed XML
// returns the parser's own code with line and column in reason; well-formed XML that breaks the
// schema rules returns XML_E_BAD_SCHEMA.
HRESULT ParseSchema(std::string_view nsUri, std::string_view text, bool textIsUtf8, Schema& out,
                    std::string& reason) {
    Document doc;
    // Files may carry their own encoding declaration: their bytes are parsed as they are.
    if (!Load(*doc.impl(), text, textIsUtf8)) {
        const ParseError& e = doc.parseError();
        reason = "Line " + std::to_string(e.line) + ", column " + std::to_string(e.column) + ": " + e.reason;
        return e.code;
    }
    SchemaReader reader{std::string(nsUri), {}};
    out.nsUri = std::string(nsUri);
    if (!reader.read(doc, out)) {
        reason = reader.reason;
        return XML_E_BAD_SCHEMA;
    }
    return S_OK;
}

// Any failure returns before the map is touched, so a schema already held for the namespace stays
// in use. Success replaces it. reason may be null.
HRESULT SchemaCache::add(std::string_view namespaceUri, const std::string& filePath, std::string* reason) {
    const std::string found = FindFileIgnoringCase(filePath);
    std::string bytes;
    const HRESULT read = found.empty() ? XML_E_FILE_NOT_FOUND : ReadWholeFile(found, bytes);
    if (FAILED(read)) {
        if (reason) *reason = "The schema file \"" + filePath + "\" cannot be read.";
        return read;
    }
    auto schema = std::make_shared<Schema>();
    std::string why;
    const HRESULT hr = ParseSchema(namespaceUri, bytes, false, *schema, why);
    if (FAILED(hr)) {
        if (reason) *reason = "Schema \"" + filePath + "\": " + why;
        return hr;
    }
    // Locked only now, so file reading and parsing do not hold up lookups.
    std::unique_lock lock(mutex_);
    schemas_[std::string(namespaceUri)] = std::move(schema);
    return S_OK;
}

// Works as add() does, but the text is taken as UTF-8 already and reason carries no file name.
HRESULT SchemaCache::addText(std::string_view namespaceUri, std::string_view schemaText,
                             std::string* reason) {
    auto schema = std::make_shared<Schema>();
    std::string why;
    const HRESULT hr = ParseSchema(namespaceUri, schemaText, true, *schema, why);
    if (FAILED(hr)) {
        if (reason) *reason = why;
        return hr;
    }
    std::unique_lock lock(mutex_);
    schemas_[std::string(namespaceUri)] = std::move(schema);
    return S_OK;
}

HRESULT SchemaCache::remove(std::string_view namespaceUri) {
    std::unique_lock lock(mutex_);
    auto it = schemas_.find(namespaceUri);
    // S_FALSE is a success code: FAILED() does not catch it, so compare with S_OK to learn whether
    // something was removed.
    if (it == schemas_.end()) return S_FALSE;
    schemas_.erase(it);
    return S_OK;
}

// Returns null when the namespace has no schema. The pointer shares ownership, so it stays valid
// after the lock is released.
std::shared_ptr<const Schema> SchemaCache::find(std::string_view namespaceUri) const {
    std::shared_lock lock(mutex_);
    auto it = schemas_.find(namespaceUri);
    return it == schemas_.end() ? nullptr : it->second;
}

// The names are copied under the lock; the list may be out of date as soon as it is returned.
std::vector<std::string> SchemaCache::namespaces() const {
    std::shared_lock lock(mutex_);
    std::vector<std::string> out;
    for (const auto& entry : schemas_) out.push_back(entry.first);
    return out;
}

std::size_t SchemaCache::length() const {
    std::shared_lock lock(mutex_);
    return schemas_.size();
}

}  // namespace xt::xml
