// Reading XML text into the document tree with libxml2 as the tokenizer.
// Outside text is untrusted: no network, no external DTD or entity is loaded, a document that
// declares entities is refused before any could be expanded, depth and size are bounded, and each
// parse keeps its errors in its own parser context (no process-wide error handler).
#include "xml_tree.h"

#include <libxml/parser.h>
#include <libxml/SAX2.h>
#include <libxml/dict.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>

namespace xt::xml {
namespace {

struct TreeBuilder;

struct ParseState {
    ParseError first;      // the first fault reported by the parser or by our hooks
    bool refused = false;  // set by our own hooks
    TreeBuilder* builder = nullptr;
};

void RecordError(void* userData, xmlErrorPtr err) {
    auto* ctxt = static_cast<xmlParserCtxtPtr>(userData);
    auto* state = static_cast<ParseState*>(ctxt->_private);
    if (!state || state->first.code != S_OK || !err || err->level < XML_ERR_ERROR) return;
    HRESULT code = XML_E_NOT_WELL_FORMED;
    switch (err->code) {
        case XML_ERR_DOCUMENT_EMPTY:
            code = XML_E_MISSING_ROOT;
            break;
        case XML_ERR_TAG_NOT_FINISHED:
        case XML_ERR_LTSLASH_REQUIRED:
        case XML_ERR_GT_REQUIRED:
            code = XML_E_UNEXPECTED_EOF;
            break;
        case XML_ERR_INTERNAL_ERROR:
            code = std::strstr(err->message ? err->message : "", "depth") ? XML_E_TOO_DEEP
                                                                          : XML_E_NOT_WELL_FORMED;
            break;
        default:
            break;
    }
    state->first.code = code;
    state->first.line = err->line;
    state->first.column = err->int2;
    std::string msg = err->message ? err->message : "XML parse error";
    while (!msg.empty() && (msg.back() == '\n' || msg.back() == '\r')) msg.pop_back();
    state->first.reason = msg + ".";
}

void Refuse(xmlParserCtxtPtr ctxt, HRESULT code, const char* reason) {
    auto* state = static_cast<ParseState*>(ctxt->_private);
    if (state->first.code == S_OK) {
        state->first.code = code;
        state->first.line = xmlSAX2GetLineNumber(ctxt);
        state->first.column = xmlSAX2GetColumnNumber(ctxt);
        state->first.reason = reason;
    }
    state->refused = true;
    xmlStopParser(ctxt);
}

// Entity declarations are the way to billion-laughs and external entity attacks: none is accepted.
void RefuseEntityDecl(void* userData, const xmlChar*, int, const xmlChar*, const xmlChar*, xmlChar*) {
    Refuse(static_cast<xmlParserCtxtPtr>(userData), XML_E_ENTITY_DECLARATION,
           "Entity declarations are not accepted.");
}

// A DOCTYPE naming an external subset is tolerated, but the subset is never fetched.
void IgnoreExternalSubset(void*, const xmlChar*, const xmlChar*, const xmlChar*) {}

// The pseudo-attributes of a leading XML declaration ("" when there is none).
std::string_view DeclarationOf(std::string_view bytes) {
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    if (bytes.substr(0, 5) != "<?xml" || bytes.size() < 6 || !IsWhiteSpace(bytes.substr(5, 1))) return {};
    const auto end = bytes.find("?>");
    if (end == std::string_view::npos) return {};
    std::string_view body = bytes.substr(5, end - 5);
    while (!body.empty() && IsWhiteSpace(body.substr(0, 1))) body.remove_prefix(1);
    while (!body.empty() && IsWhiteSpace(body.substr(body.size() - 1))) body.remove_suffix(1);
    return body;
}

// Where a start tag holds more than kMaxAttributes attributes (npos when none does). A literal
// "<" cannot stand inside an attribute value, so each "<" begins a fresh count; the "=" signs
// outside quotes up to the tag's ">" are its attributes. Text and the insides of comments are not
// tags, and a count that strays into them can only refuse a document that is refused anyway or
// holds a run of hundreds of "=" before its next ">".
std::size_t CrowdedStartTag(std::string_view bytes) {
    std::size_t tagStart = std::string_view::npos, count = 0;
    char quote = 0;
    bool inTag = false;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '<') {
            tagStart = i;
            count = 0;
            quote = 0;
            inTag = true;
        } else if (!inTag) {
            continue;
        } else if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            inTag = false;
        } else if (c == '=' && ++count > kMaxAttributes) {
            return tagStart;
        }
    }
    return std::string_view::npos;
}

void InitLibraryOnce() {
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

// Builds the document tree straight from the parser's events, so a load makes one tree: libxml2
// tokenizes and checks, and no tree of its own is made and then copied. The tree is the one a
// libxml2 tree would have been turned into: adjacent text joined, text that holds only white
// space dropped (unless kept on request), adjacent CDATA sections joined, nothing of a DOCTYPE
// kept. A fault of the tree's own (nesting too deep, an entity reference) is kept aside and
// reported only when the text is well formed, as a parser fault found later in the text wins.
struct TreeBuilder {
    DocumentImpl& doc;
    ParseError fault;        // the first fault of the tree's own
    NodeImpl* current;       // the element (or document) events add to
    std::size_t depth = 0;   // elements open
    std::string text;        // character data not yet made a node
    bool lastIsCData = false;  // the last child added to current is a CDATA section

    TreeBuilder(DocumentImpl& d) : doc(d), current(d.root) {}

    bool failed() const { return fault.code != S_OK; }

    void fail(HRESULT code, const char* reason, long line) {
        if (failed()) return;
        fault.code = code;
        fault.line = line;
        fault.column = 0;
        fault.reason = reason;
    }

    void add(NodeImpl* n) {
        n->parent = current;
        current->children.push_back(n);
    }

    // Character data gathered since the last other event becomes one text node.
    void flushText() {
        if (text.empty()) return;
        lastIsCData = false;
        // Text that holds only white space carries no data: dropped, as documents are indented
        // freely by their writers.
        if (!doc.preserveWhiteSpace && IsWhiteSpace(text)) {
            text.clear();
            return;
        }
        NodeImpl* t = doc.make(NodeType::Text);
        t->value = text;
        text.clear();
        add(t);
    }

    // A namespace declaration's value as written: libxml2 keeps each '&' of it as the reference
    // "&#38;" (its way of telling a literal ampersand from an entity it did not expand), which
    // would make the name another one and grow with every save and load.
    static std::string NamespaceName(const xmlChar* href) {
        const std::string_view raw = href ? reinterpret_cast<const char*>(href) : "";
        std::string name;
        name.reserve(raw.size());
        for (std::size_t i = 0; i < raw.size();) {
            if (raw.compare(i, 5, "&#38;") == 0) {
                name += '&';
                i += 5;
            } else {
                name += raw[i++];
            }
        }
        return name;
    }

    // An attribute value the parser had to rewrite (it ends in a NUL, where one read in place ends
    // at its quote) still holds its ampersands as references: "&#38;" for a literal one, "&name;"
    // for an entity it did not expand. The first become characters, the second are refused.
    bool attributeValue(const xmlChar* begin, const xmlChar* end, std::string& out) {
        const std::string_view raw(reinterpret_cast<const char*>(begin), static_cast<std::size_t>(end - begin));
        if (*end != 0) {
            out.assign(raw);
            return true;
        }
        out.clear();
        out.reserve(raw.size());
        for (std::size_t i = 0; i < raw.size();) {
            if (raw[i] != '&') {
                out += raw[i++];
                continue;
            }
            const std::size_t semi = raw.find(';', i);
            if (semi == std::string_view::npos) return false;
            const std::string_view ref = raw.substr(i + 1, semi - i - 1);
            if (ref == "#38" || ref == "amp") out += '&';
            else if (ref == "lt") out += '<';
            else if (ref == "gt") out += '>';
            else if (ref == "quot") out += '"';
            else if (ref == "apos") out += '\'';
            else return false;
            i = semi + 1;
        }
        return true;
    }

    void startElement(xmlParserCtxtPtr ctxt, const xmlChar* local, const xmlChar* prefix, const xmlChar* uri,
                      int nbNamespaces, const xmlChar** namespaces, int nbAttributes, int nbDefaulted,
                      const xmlChar** attributes) {
        flushText();
        lastIsCData = false;
        ++depth;
        if (failed()) return;
        const long line = ctxt->input ? ctxt->input->line : 0;
        if (depth > kMaxDepth) return fail(XML_E_TOO_DEEP, "The document is nested too deeply.", line);
        NodeImpl* e = doc.make(NodeType::Element);
        e->local = reinterpret_cast<const char*>(local);
        e->line = line;
        if (uri) {
            if (prefix) e->prefix = reinterpret_cast<const char*>(prefix);
            e->nsUri = NamespaceName(uri);
        }
        add(e);
        e->attributes.reserve(static_cast<std::size_t>(nbNamespaces + nbAttributes));
        for (int i = 0; i < nbNamespaces; ++i) {
            NodeImpl* a = doc.make(NodeType::Attribute);
            if (const xmlChar* p = namespaces[2 * i]) {
                a->prefix = "xmlns";
                a->local = reinterpret_cast<const char*>(p);
            } else {
                a->local = "xmlns";
            }
            a->nsUri = std::string(kXmlnsNamespace);
            a->value = NamespaceName(namespaces[2 * i + 1]);
            a->parent = e;
            e->attributes.push_back(a);
        }
        // Attributes the DTD's defaults added are not kept, as the DTD is not.
        for (int i = 0; i < nbAttributes - nbDefaulted; ++i) {
            const xmlChar** at = attributes + 5 * i;
            NodeImpl* a = doc.make(NodeType::Attribute);
            a->local = reinterpret_cast<const char*>(at[0]);
            if (at[1]) {
                a->prefix = reinterpret_cast<const char*>(at[1]);
                a->nsUri = NamespaceName(at[2]);
            }
            if (!attributeValue(at[3], at[4], a->value))
                return fail(XML_E_ENTITY_DECLARATION, "Entity references are not accepted.", line);
            a->parent = e;
            e->attributes.push_back(a);
        }
        current = e;
    }

    void endElement() {
        flushText();
        lastIsCData = false;
        if (depth-- > kMaxDepth || failed()) return;
        if (current->parent) current = current->parent;
    }

    void characters(const xmlChar* ch, int len) {
        if (!failed()) text.append(reinterpret_cast<const char*>(ch), static_cast<std::size_t>(len));
    }

    void cdata(const xmlChar* ch, int len) {
        flushText();
        if (failed()) return;
        const std::string_view value(reinterpret_cast<const char*>(ch), static_cast<std::size_t>(len));
        if (lastIsCData && !current->children.empty()) {
            current->children.back()->value += value;
            return;
        }
        NodeImpl* c = doc.make(NodeType::CData);
        c->value = std::string(value);
        add(c);
        lastIsCData = true;
    }

    void other(NodeType type, const xmlChar* target, const xmlChar* data) {
        flushText();
        lastIsCData = false;
        if (failed()) return;
        NodeImpl* n = doc.make(type);
        if (target) n->local = reinterpret_cast<const char*>(target);
        if (data) n->value = reinterpret_cast<const char*>(data);
        add(n);
    }

    void reference() {
        flushText();
        lastIsCData = false;
        fail(XML_E_ENTITY_DECLARATION, "Entity references are not accepted.", current->line);
    }
};

TreeBuilder* BuilderOf(void* userData) {
    return static_cast<ParseState*>(static_cast<xmlParserCtxtPtr>(userData)->_private)->builder;
}

void OnStartElement(void* ctx, const xmlChar* local, const xmlChar* prefix, const xmlChar* uri, int nbNamespaces,
                    const xmlChar** namespaces, int nbAttributes, int nbDefaulted, const xmlChar** attributes) {
    BuilderOf(ctx)->startElement(static_cast<xmlParserCtxtPtr>(ctx), local, prefix, uri, nbNamespaces, namespaces,
                                 nbAttributes, nbDefaulted, attributes);
}
void OnEndElement(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) { BuilderOf(ctx)->endElement(); }
void OnCharacters(void* ctx, const xmlChar* ch, int len) { BuilderOf(ctx)->characters(ch, len); }
void OnCData(void* ctx, const xmlChar* ch, int len) { BuilderOf(ctx)->cdata(ch, len); }
// Comments and processing instructions inside a DOCTYPE's subset belong to it and are not kept.
void OnComment(void* ctx, const xmlChar* value) {
    if (static_cast<xmlParserCtxtPtr>(ctx)->inSubset == 0) BuilderOf(ctx)->other(NodeType::Comment, nullptr, value);
}
void OnProcessingInstruction(void* ctx, const xmlChar* target, const xmlChar* data) {
    if (static_cast<xmlParserCtxtPtr>(ctx)->inSubset == 0)
        BuilderOf(ctx)->other(NodeType::ProcessingInstruction, target, data);
}
void OnReference(void* ctx, const xmlChar*) { BuilderOf(ctx)->reference(); }

// Parser contexts pass from load to load over a few shelves: a load takes one (or makes one
// when the shelves are bare) and puts it back after, with no lock between the loading threads.
// A context is let go when no shelf is free or when its name dictionary has grown large (a
// document of many distinct names). None is freed as its thread ends, which may be while the
// process exits and libxml2 cleans up: the shelves are emptied as this library unloads, before
// libxml2, which it depends on, is.
constexpr std::size_t kMaxKeptNames = 4096;
constexpr std::size_t kShelves = 16;

struct Shelves {
    std::array<std::atomic<xmlParserCtxtPtr>, kShelves> slots{};
    ~Shelves() {
        for (auto& slot : slots)
            if (xmlParserCtxtPtr ctxt = slot.exchange(nullptr)) xmlFreeParserCtxt(ctxt);
    }
};
Shelves gShelves;

xmlParserCtxtPtr NewContext() {
    xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
    if (!ctxt) return nullptr;
    xmlSAXHandler* sax = ctxt->sax;
    // Only the events the tree is made of; no handler builds a libxml2 tree or keeps a DTD.
    std::memset(sax, 0, sizeof(*sax));
    sax->initialized = XML_SAX2_MAGIC;
    sax->startElementNs = OnStartElement;
    sax->endElementNs = OnEndElement;
    sax->characters = OnCharacters;
    sax->ignorableWhitespace = OnCharacters;
    sax->cdataBlock = OnCData;
    sax->comment = OnComment;
    sax->processingInstruction = OnProcessingInstruction;
    sax->reference = OnReference;
    sax->getEntity = xmlSAX2GetEntity;
    sax->serror = RecordError;
    sax->entityDecl = RefuseEntityDecl;
    sax->externalSubset = IgnoreExternalSubset;
    ctxt->vctxt.error = nullptr;
    ctxt->vctxt.warning = nullptr;
    return ctxt;
}

xmlParserCtxtPtr TakeContext() {
    for (auto& slot : gShelves.slots)
        if (slot.load(std::memory_order_relaxed))
            if (xmlParserCtxtPtr ctxt = slot.exchange(nullptr)) return ctxt;
    return NewContext();
}

void PutBack(xmlParserCtxtPtr ctxt) {
    ctxt->_private = nullptr;
    if (!ctxt->dict || static_cast<std::size_t>(xmlDictSize(ctxt->dict)) <= kMaxKeptNames) {
        for (auto& slot : gShelves.slots) {
            xmlParserCtxtPtr empty = nullptr;
            if (slot.compare_exchange_strong(empty, ctxt)) return;
        }
    }
    xmlFreeParserCtxt(ctxt);
}

}  // namespace

// Parses bytes into doc (already cleared). bytesAreUtf8: the text is UTF-8 whatever its
// declaration says (text handed over as a string); otherwise the declaration decides (files).
HRESULT ParseInto(DocumentImpl& doc, std::string_view bytes, bool bytesAreUtf8) {
    ParseError& error = doc.error;
    error = ParseError{};
    if (bytes.size() > kMaxBytes) {
        error = {XML_E_TOO_LARGE, 0, 0, "The document is larger than the limit of 64 MiB."};
        return error.code;
    }
    if (const std::size_t at = CrowdedStartTag(bytes); at != std::string_view::npos) {
        const std::string_view before = bytes.substr(0, at);
        const std::size_t lineStart = before.rfind('\n');
        error = {XML_E_TOO_LARGE, static_cast<long>(std::count(before.begin(), before.end(), '\n') + 1),
                 static_cast<long>(lineStart == std::string_view::npos ? at + 1 : at - lineStart),
                 "An element has more than " + std::to_string(kMaxAttributes) + " attributes."};
        return error.code;
    }
    InitLibraryOnce();
    xmlParserCtxtPtr ctxt = TakeContext();
    if (!ctxt) {
        error = {E_OUTOFMEMORY, 0, 0, "Out of memory."};
        return error.code;
    }
    if (std::string_view decl = DeclarationOf(bytes); !decl.empty()) {
        // The declaration stays the first child, with its pseudo-attributes as written.
        NodeImpl* pi = doc.make(NodeType::ProcessingInstruction);
        pi->local = "xml";
        pi->value = std::string(decl);
        pi->parent = doc.root;
        doc.root->children.push_back(pi);
    }
    TreeBuilder builder(doc);
    ParseState state;
    state.builder = &builder;
    ctxt->_private = &state;
    // No NOENT (entities are never substituted), no DTDLOAD/DTDATTR, no HUGE (libxml2 keeps its
    // own depth limit too). Text handed over as a string is UTF-8 whatever its declaration says.
    const int options =
        XML_PARSE_NONET | XML_PARSE_NOWARNING | XML_PARSE_NOERROR | (bytesAreUtf8 ? XML_PARSE_IGNORE_ENC : 0);
    xmlDocPtr parsed = xmlCtxtReadMemory(ctxt, bytes.data(), static_cast<int>(bytes.size()), nullptr,
                                         bytesAreUtf8 ? "UTF-8" : nullptr, options);
    if (parsed) xmlFreeDoc(parsed);  // none is made without a handler that makes one
    builder.flushText();
    const bool wellFormed = ctxt->wellFormed && state.first.code == S_OK && !state.refused;
    PutBack(ctxt);
    if (!wellFormed) {
        error = state.first;
        if (error.code == S_OK) error = {XML_E_NOT_WELL_FORMED, 0, 0, "The document is not well formed."};
    } else if (builder.failed()) {
        error = builder.fault;
    }
    if (FAILED(error.code)) {
        const ParseError kept = error;
        doc.clear();
        doc.error = kept;
    }
    return error.code;
}

}  // namespace xt::xml
