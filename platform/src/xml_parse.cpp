// Reading XML text into the document tree with libxml2 as the tokenizer.
// Outside text is untrusted: no network, no external DTD or entity is loaded, a document that
// declares entities is refused before any could be expanded, depth and size are bounded, and each
// parse keeps its errors in its own parser context (no process-wide error handler).
#include "xml_tree.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace xt::xml {
namespace {

struct ParseState {
    ParseError first;      // the first fault reported by the parser or by our hooks
    bool refused = false;  // set by our own hooks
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

struct Converter {
    DocumentImpl& doc;
    ParseError& error;

    bool fail(HRESULT code, const char* reason, const xmlNode* at) {
        error.code = code;
        error.line = at ? static_cast<long>(xmlGetLineNo(at)) : 0;
        error.column = 0;
        error.reason = reason;
        return false;
    }

    static std::string S(const xmlChar* s) { return s ? reinterpret_cast<const char*>(s) : ""; }

    // A namespace declaration's value as written: libxml2 keeps each '&' of it as the reference
    // "&#38;" (its way of telling a literal ampersand from an entity it did not expand), which
    // would make the name another one and grow with every save and load.
    static std::string NamespaceName(const xmlChar* href) {
        std::string name = S(href);
        for (std::size_t at = name.find("&#38;"); at != std::string::npos; at = name.find("&#38;", at + 1))
            name.replace(at, 5, "&");
        return name;
    }

    bool element(const xmlNode* src, NodeImpl* parent, std::size_t depth) {
        if (depth > kMaxDepth) return fail(XML_E_TOO_DEEP, "The document is nested too deeply.", src);
        NodeImpl* e = doc.make(NodeType::Element);
        e->local = S(src->name);
        e->line = static_cast<long>(xmlGetLineNo(src));
        if (src->ns) {
            e->prefix = S(src->ns->prefix);
            e->nsUri = NamespaceName(src->ns->href);
        }
        e->parent = parent;
        parent->children.push_back(e);
        for (const xmlNs* ns = src->nsDef; ns; ns = ns->next) {
            NodeImpl* a = doc.make(NodeType::Attribute);
            if (ns->prefix) {
                a->prefix = "xmlns";
                a->local = S(ns->prefix);
            } else {
                a->local = "xmlns";
            }
            a->nsUri = std::string(kXmlnsNamespace);
            a->value = NamespaceName(ns->href);
            a->parent = e;
            e->attributes.push_back(a);
        }
        for (const xmlAttr* at = src->properties; at; at = at->next) {
            NodeImpl* a = doc.make(NodeType::Attribute);
            a->local = S(at->name);
            if (at->ns) {
                a->prefix = S(at->ns->prefix);
                a->nsUri = NamespaceName(at->ns->href);
            }
            for (const xmlNode* t = at->children; t; t = t->next) {
                if (t->type == XML_TEXT_NODE)
                    a->value += S(t->content);
                else
                    return fail(XML_E_ENTITY_DECLARATION, "Entity references are not accepted.", src);
            }
            a->parent = e;
            e->attributes.push_back(a);
        }
        return children(src, e, depth + 1);
    }

    bool children(const xmlNode* src, NodeImpl* parent, std::size_t depth) {
        for (const xmlNode* c = src->children; c; c = c->next) {
            switch (c->type) {
                case XML_ELEMENT_NODE:
                    if (!element(c, parent, depth)) return false;
                    break;
                case XML_TEXT_NODE:
                case XML_CDATA_SECTION_NODE: {
                    std::string text = S(c->content);
                    // Text that holds only white space carries no data: dropped, as documents are
                    // indented freely by their writers.
                    if (c->type == XML_TEXT_NODE && !doc.preserveWhiteSpace && IsWhiteSpace(text)) break;
                    NodeImpl* t = doc.make(c->type == XML_TEXT_NODE ? NodeType::Text : NodeType::CData);
                    t->value = std::move(text);
                    t->parent = parent;
                    parent->children.push_back(t);
                    break;
                }
                case XML_COMMENT_NODE:
                case XML_PI_NODE: {
                    NodeImpl* n = doc.make(c->type == XML_COMMENT_NODE ? NodeType::Comment
                                                                       : NodeType::ProcessingInstruction);
                    n->local = c->type == XML_PI_NODE ? S(c->name) : "";
                    n->value = S(c->content);
                    n->parent = parent;
                    parent->children.push_back(n);
                    break;
                }
                case XML_DTD_NODE:
                    break;  // a bare DOCTYPE without declarations is tolerated and not kept
                case XML_ENTITY_REF_NODE:
                    return fail(XML_E_ENTITY_DECLARATION, "Entity references are not accepted.", c);
                default:
                    break;
            }
        }
        return true;
    }
};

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
    xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
    if (!ctxt) {
        error = {E_OUTOFMEMORY, 0, 0, "Out of memory."};
        return error.code;
    }
    ParseState state;
    ctxt->_private = &state;
    ctxt->sax->initialized = XML_SAX2_MAGIC;
    ctxt->sax->serror = RecordError;
    ctxt->sax->entityDecl = RefuseEntityDecl;
    ctxt->sax->externalSubset = IgnoreExternalSubset;
    ctxt->vctxt.error = nullptr;
    ctxt->vctxt.warning = nullptr;
    // No NOENT (entities are never substituted), no DTDLOAD/DTDATTR, no HUGE (libxml2 keeps its
    // own depth limit too). Text handed over as a string is UTF-8 whatever its declaration says.
    const int options =
        XML_PARSE_NONET | XML_PARSE_NOWARNING | XML_PARSE_NOERROR | (bytesAreUtf8 ? XML_PARSE_IGNORE_ENC : 0);
    xmlDocPtr parsed = xmlCtxtReadMemory(ctxt, bytes.data(), static_cast<int>(bytes.size()), nullptr,
                                         bytesAreUtf8 ? "UTF-8" : nullptr, options);
    const bool wellFormed = parsed && ctxt->wellFormed && state.first.code == S_OK && !state.refused;
    if (!wellFormed) {
        error = state.first;
        if (error.code == S_OK) error = {XML_E_NOT_WELL_FORMED, 0, 0, "The document is not well formed."};
    } else {
        NodeImpl* root = doc.root;
        if (std::string_view decl = DeclarationOf(bytes); !decl.empty()) {
            // The declaration stays the first child, with its pseudo-attributes as written.
            NodeImpl* pi = doc.make(NodeType::ProcessingInstruction);
            pi->local = "xml";
            pi->value = std::string(decl);
            pi->parent = root;
            root->children.push_back(pi);
        }
        Converter convert{doc, error};
        if (!convert.children(reinterpret_cast<xmlNodePtr>(parsed), root, 1)) {
            const ParseError kept = error;
            doc.clear();
            doc.error = kept;
        }
    }
    if (parsed) xmlFreeDoc(parsed);
    xmlFreeParserCtxt(ctxt);
    return error.code;
}

}  // namespace xt::xml
