// Validation of a loaded document against the XDR schemas of its cache.
// Every element and attribute in a namespace the cache holds is checked against its declaration;
// a namespace "x-schema:NAME" the cache lacks fails the load with XML_E_SCHEMA_NOT_FOUND and a
// reason naming "NAME.xml", which lets the caller find, add and retry.
// Open content models accept elements and attributes their model does not name (those in a
// cached namespace are still checked against their own declarations); closed ones refuse them.
#include "xml_schema.h"
#include "xml_tree.h"

#include <algorithm>
#include <map>
#include <set>

namespace xt::xml {
namespace {

constexpr std::string_view kSchemaScheme = "x-schema:";

struct Fault {
    long line;
    std::string reason;
};

class Validator {
public:
    explicit Validator(const SchemaCache& cache) : cache_(cache) {}

    // The first namespace of the document naming a schema the cache lacks, "" when none.
    std::string missingSchema(const NodeImpl* n) {
        auto missing = [this](const std::string& uri) {
            return uri.compare(0, kSchemaScheme.size(), kSchemaScheme) == 0 && !schemaFor(uri);
        };
        if (n->type == NodeType::Element) {
            if (missing(n->nsUri)) return n->nsUri;
            for (const NodeImpl* a : n->attributes) {
                if (a->isNamespaceDeclaration() ? missing(a->value) : missing(a->nsUri))
                    return a->isNamespaceDeclaration() ? a->value : a->nsUri;
            }
        }
        for (const NodeImpl* c : n->children)
            if (std::string uri = missingSchema(c); !uri.empty()) return uri;
        return {};
    }

    bool element(NodeImpl* e) {
        const Schema* schema = schemaFor(e->nsUri);
        const ElementDecl* decl = nullptr;
        if (schema) {
            auto it = schema->elements.find(e->local);
            if (it == schema->elements.end())
                return fail(e, "Element '" + e->qualifiedName() + "' is not declared in the schema \"" +
                                   e->nsUri + "\".");
            decl = &it->second;
            if (!attributes(e, *decl)) return false;
        } else if (!foreignAttributes(e)) {
            return false;
        }
        // Children first, so that the deepest fault is the one reported.
        for (NodeImpl* c : e->children)
            if (c->type == NodeType::Element && !element(c)) return false;
        return !decl || content(e, *decl);
    }

    Fault fault;

private:
    const SchemaCache& cache_;
    // The schemas this document is checked against, each taken from the cache once and held
    // until the check ends: the cache may replace a schema meanwhile, and the declarations in use
    // must stay alive.
    std::map<std::string, std::shared_ptr<const Schema>, std::less<>> held_;

    const Schema* schemaFor(const std::string& nsUri) {
        auto it = held_.find(nsUri);
        if (it == held_.end()) it = held_.emplace(nsUri, cache_.find(nsUri)).first;
        return it->second.get();
    }

    bool fail(const NodeImpl* at, std::string reason) {
        fault = {at->type == NodeType::Attribute && at->parent ? at->parent->line : at->line,
                 std::move(reason)};
        return false;
    }

    static bool Ignored(const NodeImpl* a) {
        return a->isNamespaceDeclaration() || a->nsUri == kXmlNamespace || a->nsUri == kDatatypesNamespace;
    }

    // A prefixed attribute of a cached namespace must be one of that schema's global attribute types.
    bool global(NodeImpl* a, const AttributeDecl** out) {
        *out = nullptr;
        const Schema* s = schemaFor(a->nsUri);
        if (!s) return true;
        auto it = s->attributes.find(a->local);
        if (it == s->attributes.end())
            return fail(a, "Attribute '" + a->qualifiedName() + "' is not declared in the schema \"" +
                               a->nsUri + "\".");
        *out = &it->second;
        return true;
    }

    bool checkValue(NodeImpl* a, const AttributeDecl& d) {
        std::string why;
        if (!CheckValue(d.type, a->value, why))
            return fail(a, "Attribute '" + a->qualifiedName() + "' of element '" +
                               a->parent->qualifiedName() + "': " + why + ".");
        a->dataType = d.type.name;
        return true;
    }

    bool foreignAttributes(NodeImpl* e) {
        for (NodeImpl* a : e->attributes) {
            if (Ignored(a) || a->nsUri.empty()) continue;
            const AttributeDecl* d = nullptr;
            if (!global(a, &d)) return false;
            if (d && !checkValue(a, *d)) return false;
        }
        return true;
    }

    bool attributes(NodeImpl* e, const ElementDecl& decl) {
        const std::string where = "element '" + e->qualifiedName() + "'";
        for (NodeImpl* a : e->attributes) {
            if (Ignored(a)) continue;
            const AttributeUse* use = nullptr;
            for (const AttributeUse& u : decl.attributes)
                if (u.decl.name == a->local && (u.nsUri.empty() ? a->nsUri.empty() : u.nsUri == a->nsUri))
                    use = &u;
            if (!a->nsUri.empty()) {
                const AttributeDecl* d = nullptr;
                if (!global(a, &d)) return false;
                if (d && !checkValue(a, *d)) return false;
                if (!d && !use && !decl.open)
                    return fail(a, "Attribute '" + a->qualifiedName() + "' is not allowed on " + where +
                                       " (closed content model).");
                continue;
            }
            if (!use) {
                if (decl.open) continue;
                return fail(a, "Attribute '" + a->qualifiedName() + "' is not declared for " + where +
                                   " (closed content model).");
            }
            if (!checkValue(a, use->decl)) return false;
        }
        for (const AttributeUse& u : decl.attributes) {
            if (!u.decl.required) continue;
            bool present = false;
            for (const NodeImpl* a : e->attributes)
                present = present || (a->local == u.decl.name &&
                                      (u.nsUri.empty() ? a->nsUri.empty() : a->nsUri == u.nsUri));
            if (!present)
                return fail(e, "Required attribute '" + u.decl.name + "' is missing on " + where + ".");
        }
        return true;
    }

    // ---- content models ----

    struct Key {
        std::string nsUri, name;
        bool operator==(const Key&) const = default;
    };
    using Positions = std::set<std::size_t>;

    static void Names(const Particle& p, std::vector<Key>& out) {
        for (const Particle& item : p.items) {
            if (item.isGroup)
                Names(item, out);
            else
                out.push_back({item.nsUri, item.name});
        }
    }

    Positions once(const Particle& p, const Positions& from, const std::vector<Key>& seq) const {
        Positions out;
        if (!p.isGroup) {
            for (std::size_t s : from)
                if (s < seq.size() && seq[s] == Key{p.nsUri, p.name}) out.insert(s + 1);
            return out;
        }
        switch (p.order) {
            case Order::Seq: {
                out = from;
                for (const Particle& item : p.items) out = repeat(item, out, seq);
                return out;
            }
            case Order::One:
                for (const Particle& item : p.items) {
                    Positions r = repeat(item, from, seq);
                    out.insert(r.begin(), r.end());
                }
                return out;
            case Order::Many: {
                // Any of the items, in any order, any number of times.
                Particle choice;
                choice.isGroup = true;
                choice.order = Order::One;
                choice.minOccurs = 0;
                choice.maxOccurs = -1;
                for (Particle item : p.items) {
                    item.minOccurs = item.maxOccurs = 1;
                    choice.items.push_back(std::move(item));
                }
                return repeat(choice, from, seq);
            }
        }
        return out;
    }

    // The particle taken between minOccurs (0 or 1) and maxOccurs (1 or unbounded) times.
    Positions repeat(const Particle& p, const Positions& from, const std::vector<Key>& seq) const {
        Positions result = p.minOccurs == 0 ? from : Positions{};
        Positions current = from;
        for (int count = 1; !current.empty(); ++count) {
            Positions fresh;
            for (std::size_t s : once(p, current, seq))
                if (result.insert(s).second) fresh.insert(s);
            if (p.maxOccurs != -1 && count >= p.maxOccurs) break;
            current = std::move(fresh);
        }
        return result;
    }

    static std::string List(const std::vector<Key>& seq) {
        std::string out;
        for (const Key& k : seq) out += (out.empty() ? "" : ", ") + k.name;
        return out.empty() ? "nothing" : out;
    }

    bool content(NodeImpl* e, const ElementDecl& decl) {
        const std::string where = "Element '" + e->qualifiedName() + "'";
        std::string text;
        std::vector<Key> declared;
        Names(decl.model, declared);
        std::vector<Key> seq;
        for (NodeImpl* c : e->children) {
            if (c->type == NodeType::Text || c->type == NodeType::CData) {
                text += c->value;
                continue;
            }
            if (c->type != NodeType::Element) continue;
            const Key k{c->nsUri, c->local};
            if (std::find(declared.begin(), declared.end(), k) != declared.end()) {
                seq.push_back(k);
            } else if (!decl.open || decl.content == Content::Empty) {
                return fail(c, "Element '" + c->qualifiedName() + "' is not allowed in element '" +
                                   e->qualifiedName() + "' (closed content model).");
            }
        }
        switch (decl.content) {
            case Content::Empty:
                if (!text.empty()) return fail(e, where + " must be empty (content \"empty\").");
                return true;
            case Content::TextOnly: {
                std::string why;
                if (!CheckValue(decl.type, text, why)) return fail(e, where + ": " + why + ".");
                e->dataType = decl.type.name;
                return true;
            }
            case Content::EltOnly:
                if (!IsWhiteSpace(text))
                    return fail(e, where + " may hold elements only, not text (content \"eltOnly\").");
                break;
            case Content::Mixed:
                break;
        }
        const Positions ends = once(decl.model, Positions{0}, seq);
        if (!ends.count(seq.size()))
            return fail(e, where + " has content that its content model does not allow: " + List(seq) + ".");
        return true;
    }
};

std::string SchemaFileName(const std::string& nsUri) {
    return nsUri.substr(kSchemaScheme.size());
}

}  // namespace

HRESULT ValidateDocument(DocumentImpl& doc, ParseError& error) {
    if (!doc.schemas || !doc.resolveExternals || !doc.validateOnParse) return S_OK;
    Validator v(*doc.schemas);
    if (const std::string uri = v.missingSchema(doc.root); !uri.empty()) {
        error = {XML_E_SCHEMA_NOT_FOUND, 0, 0,
                 "The schema \"" + SchemaFileName(uri) +
                     "\" that a namespace of the document names is not in the schema cache."};
        return error.code;
    }
    for (NodeImpl* c : doc.root->children) {
        if (c->type == NodeType::Element && !v.element(c)) {
            error = {XML_E_INVALID, v.fault.line, 1, v.fault.reason};
            return error.code;
        }
    }
    return S_OK;
}

}  // namespace xt::xml
