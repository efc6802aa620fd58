// The one serialized form of nodes (the `xml` text), pinned by a golden test:
// - no indentation is added: loading dropped white-space-only text, so the form is compact;
// - a document writes each top-level node followed by "\r\n";
// - attributes in document order, each as ` name="value"` with double quotes;
// - an element without children is written `<a/>`, else `<a>...</a>`;
// - text escapes & < >; attribute values also escape " and the tab, line feed and carriage
//   return characters, so a value reads back unchanged;
// - an element or attribute made with a namespace that no declaration in scope binds to its
//   prefix carries the declaration it needs, so the text parses back into the same names.
#include "xml_tree.h"

namespace xt::xml {
namespace {

void Escape(std::string& out, std::string_view text, bool attribute) {
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                attribute ? out += "&quot;" : out += c;
                break;
            case '\t':
                attribute ? out += "&#9;" : out += c;
                break;
            case '\n':
                attribute ? out += "&#10;" : out += c;
                break;
            case '\r':
                attribute ? out += "&#13;" : out += c;
                break;
            default:
                out += c;
        }
    }
}

void WriteAttribute(std::string& out, std::string_view name, std::string_view value) {
    out += name;
    out += "=\"";
    Escape(out, value, true);
    out += '"';
}

bool DeclaredInScope(const NodeImpl* element, const std::string& prefix, const std::string& uri) {
    if (prefix == "xml" || prefix == "xmlns") return true;
    for (const NodeImpl* n = element; n; n = n->parent)
        for (const NodeImpl* a : n->attributes) {
            if (!a->isNamespaceDeclaration()) continue;
            const bool same = prefix.empty() ? (a->prefix.empty() && a->local == "xmlns")
                                             : (a->prefix == "xmlns" && a->local == prefix);
            if (same) return a->value == uri;
        }
    return uri.empty();
}

void Write(std::string& out, const NodeImpl* node) {
    switch (node->type) {
        case NodeType::Document:
            for (const NodeImpl* c : node->children) {
                Write(out, c);
                out += "\r\n";
            }
            break;
        case NodeType::DocumentFragment:
            for (const NodeImpl* c : node->children) Write(out, c);
            break;
        case NodeType::Element: {
            const std::string name = node->qualifiedName();
            out += '<';
            out += name;
            std::vector<std::pair<std::string, std::string>> needed;
            if (!DeclaredInScope(node, node->prefix, node->nsUri))
                needed.emplace_back(node->prefix.empty() ? "xmlns" : "xmlns:" + node->prefix, node->nsUri);
            for (const NodeImpl* a : node->attributes) {
                if (a->isNamespaceDeclaration() || a->prefix.empty() ||
                    DeclaredInScope(node, a->prefix, a->nsUri))
                    continue;
                bool already = false;
                for (const auto& n : needed) already = already || n.first == "xmlns:" + a->prefix;
                if (!already) needed.emplace_back("xmlns:" + a->prefix, a->nsUri);
            }
            for (const NodeImpl* a : node->attributes) {
                out += ' ';
                WriteAttribute(out, a->qualifiedName(), a->value);
            }
            for (const auto& [declName, uri] : needed) {
                out += ' ';
                WriteAttribute(out, declName, uri);
            }
            if (node->children.empty()) {
                out += "/>";
                break;
            }
            out += '>';
            for (const NodeImpl* c : node->children) Write(out, c);
            out += "</";
            out += name;
            out += '>';
            break;
        }
        case NodeType::Attribute:
            WriteAttribute(out, node->qualifiedName(), node->value);
            break;
        case NodeType::Text:
            Escape(out, node->value, false);
            break;
        case NodeType::CData:
            // A "]]>" inside the data would end the section: it is split over two sections.
            out += "<![CDATA[";
            for (std::size_t at = 0, end; at <= node->value.size(); at = end + 2) {
                end = node->value.find("]]>", at);
                if (end == std::string::npos) {
                    out.append(node->value, at);
                    break;
                }
                out.append(node->value, at, end + 2 - at);
                out += "]]><![CDATA[";
            }
            out += "]]>";
            break;
        case NodeType::Comment:
            out += "<!--";
            out += node->value;
            out += "-->";
            break;
        case NodeType::ProcessingInstruction:
            out += "<?";
            out += node->local;
            if (!node->value.empty()) {
                out += ' ';
                out += node->value;
            }
            out += "?>";
            break;
        default:
            break;
    }
}

}  // namespace

std::string Serialize(const NodeImpl* node) {
    std::string out;
    Write(out, node);
    return out;
}

std::string EscapeAttributeValue(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    Escape(out, value, true);
    return out;
}

}  // namespace xt::xml
