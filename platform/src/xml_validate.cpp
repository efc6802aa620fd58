// Validation of a loaded document against the XDR schemas of its cache.
// Every element and attribute in a namespace the cache holds is checked against its declaration;
// a namespace "x-schema:NAME" the cache lacks fails the load with XML_E_SCHEMA_NOT_FOUND and a
// reason naming "NAME.xml", which lets the caller find, add and retry.
// Open content models accept elements and attributes their model does not name (those in a
// cached namespace are still checked against their own declarations); closed ones refuse them.
#include "xml_schema.h"
#include "xml_tree.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>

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
        auto where = [e] { return "element '" + e->qualifiedName() + "'"; };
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
                    return fail(a, "Attribute '" + a->qualifiedName() + "' is not allowed on " + where() +
                                       " (closed content model).");
                continue;
            }
            if (!use) {
                if (decl.open) continue;
                return fail(a, "Attribute '" + a->qualifiedName() + "' is not declared for " + where() +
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
                return fail(e, "Required attribute '" + u.decl.name + "' is missing on " + where() + ".");
        }
        return true;
    }

    // ---- content models ----

    // An element's name in a content model or among the element's children: views of the
    // schema's and the document's own strings, both alive for the whole check.
    struct Key {
        std::string_view nsUri, name;
        bool operator==(const Key&) const = default;
    };

    // A set of positions in an element's child sequence (0 up to its length), as bits: the words
    // for the first 128 positions stand inline, so the sets of most elements take no heap.
    class Positions {
    public:
        Positions() = default;
        explicit Positions(std::size_t only) { insert(only); }

        bool insert(std::size_t at) {
            std::uint64_t& w = word(at);
            const std::uint64_t bit = std::uint64_t{1} << (at % 64);
            if (w & bit) return false;
            w |= bit;
            return true;
        }
        bool count(std::size_t at) const {
            const std::size_t i = at / 64;
            const std::uint64_t w =
                i < kInline ? inline_[i] : (i - kInline < more_.size() ? more_[i - kInline] : 0);
            return (w >> (at % 64)) & 1;
        }
        bool empty() const {
            auto zero = [](std::uint64_t w) { return w == 0; };
            return std::all_of(inline_.begin(), inline_.end(), zero) && std::all_of(more_.begin(), more_.end(), zero);
        }
        // Calls f for each position held, lowest first.
        template <class F>
        void each(F f) const {
            const std::size_t words = kInline + more_.size();
            for (std::size_t i = 0; i < words; ++i)
                for (std::uint64_t w = i < kInline ? inline_[i] : more_[i - kInline]; w; w &= w - 1)
                    f(i * 64 + static_cast<std::size_t>(__builtin_ctzll(w)));
        }
        void merge(const Positions& other) {
            other.each([this](std::size_t at) { insert(at); });
        }

    private:
        static constexpr std::size_t kInline = 2;
        std::array<std::uint64_t, kInline> inline_{};
        std::vector<std::uint64_t> more_;

        std::uint64_t& word(std::size_t at) {
            const std::size_t i = at / 64;
            if (i < kInline) return inline_[i];
            if (i - kInline >= more_.size()) more_.resize(i - kInline + 1);
            return more_[i - kInline];
        }
    };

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
            const Key self{p.nsUri, p.name};
            from.each([&](std::size_t s) {
                if (s < seq.size() && seq[s] == self) out.insert(s + 1);
            });
            return out;
        }
        switch (p.order) {
            case Order::Seq: {
                out = from;
                for (const Particle& item : p.items) out = repeat(item, out, seq);
                return out;
            }
            case Order::One:
                for (const Particle& item : p.items) out.merge(repeat(item, from, seq));
                return out;
            case Order::Many: {
                // Any of the items, one at a time (each taken once whatever its own bounds), in
                // any order, any number of times, none included.
                out = from;
                Positions current = from;
                while (!current.empty()) {
                    Positions fresh;
                    for (const Particle& item : p.items)
                        once(item, current, seq).each([&](std::size_t s) {
                            if (out.insert(s)) fresh.insert(s);
                        });
                    current = std::move(fresh);
                }
                return out;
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
            once(p, current, seq).each([&](std::size_t s) {
                if (result.insert(s)) fresh.insert(s);
            });
            if (p.maxOccurs != -1 && count >= p.maxOccurs) break;
            current = std::move(fresh);
        }
        return result;
    }

    static std::string List(const std::vector<Key>& seq) {
        std::string out;
        for (const Key& k : seq) {
            if (!out.empty()) out += ", ";
            out += k.name;
        }
        return out.empty() ? "nothing" : out;
    }

    bool content(NodeImpl* e, const ElementDecl& decl) {
        auto where = [e] { return "Element '" + e->qualifiedName() + "'"; };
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
                if (!text.empty()) return fail(e, where() + " must be empty (content \"empty\").");
                return true;
            case Content::TextOnly: {
                std::string why;
                if (!CheckValue(decl.type, text, why)) return fail(e, where() + ": " + why + ".");
                e->dataType = decl.type.name;
                return true;
            }
            case Content::EltOnly:
                if (!IsWhiteSpace(text))
                    return fail(e, where() + " may hold elements only, not text (content \"eltOnly\").");
                break;
            case Content::Mixed:
                break;
        }
        const Positions ends = once(decl.model, Positions(0), seq);
        if (!ends.count(seq.size()))
            return fail(e, where() + " has content that its content model does not allow: " + List(seq) + ".");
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
