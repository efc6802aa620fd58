// The validator's model of an XDR schema (private to the platform library).
#pragma once

#include "platform/xml/schema_cache.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace xt::xml {

inline constexpr std::string_view kXdrNamespace = "urn:schemas-microsoft-com:xml-data";

// A data type with its enumeration values (dt:values) when the type is "enumeration".
struct ValueType {
    std::string name;  // "" = any text
    std::vector<std::string> values;
};

struct AttributeDecl {
    std::string name;
    ValueType type;
    bool required = false;
    std::optional<std::string> defaultValue;
};

// An attribute an element type allows: its own declaration, or a reference to a global one of
// another schema (nsUri set), checked when a document is validated.
struct AttributeUse {
    std::string nsUri;  // "" for this schema's own attributes
    AttributeDecl decl;
};

enum class Order { Seq, One, Many };

struct Particle {
    bool isGroup = false;
    std::string nsUri;  // element: the namespace of the referenced element type
    std::string name;   // element: the referenced element type's name
    Order order = Order::Seq;
    int minOccurs = 1;
    int maxOccurs = 1;  // -1 = unbounded
    std::vector<Particle> items;
};

enum class Content { Empty, TextOnly, EltOnly, Mixed };

struct ElementDecl {
    std::string name;
    Content content = Content::Mixed;
    bool open = true;
    ValueType type;
    Particle model;  // a group holding the element's content model
    std::vector<AttributeUse> attributes;
};

struct Schema {
    std::string nsUri;
    std::map<std::string, ElementDecl, std::less<>> elements;
    std::map<std::string, AttributeDecl, std::less<>> attributes;  // schema-level AttributeTypes
};

// Checks text against a data type; *why says what is wrong when it does not fit.
bool CheckValue(const ValueType& type, std::string_view text, std::string& why);
bool IsKnownDataType(std::string_view name);

HRESULT ParseSchema(std::string_view nsUri, std::string_view text, bool textIsUtf8, Schema& out,
                    std::string& reason);
HRESULT ReadWholeFile(const std::string& path, std::string& bytes);

}  // namespace xt::xml
