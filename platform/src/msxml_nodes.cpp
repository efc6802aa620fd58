// COM objects for the nodes of a document: elements, attributes, text, and every other kind
// through IXMLDOMNode alone; node lists and attribute maps.
#include <utility>

#include "msxml_node_object.h"
#include "platform/codepage.h"
#include "utf_append.h"

namespace xt::msxml {

// Moves nodes and text across the border between COM and the engine. WrapNode picks a COM class by
// node type, and NodeOf goes the other way by asking an object for IXtXmlNode, which objects of
// other implementations do not answer. Collections come in two forms: NodeListObject holds a
// vector fixed at creation, while AttributeMapObject asks its element again on each call; both use
// Item, Length and Cursor, which take the nodes or their count as arguments. The classes are local
// to this code, so objects are made through WrapNode and the Make functions. A null BSTR is read
// as empty text.
std::string ToUtf8(BSTR text) {
    return text ? Utf16ToUtf8(std::u16string_view(text, SysStringLen(text))) : std::string();
}

BSTR ToBstr(std::string_view utf8) {
    // Converted in a buffer the thread keeps, so the BSTR is the one allocation.
    thread_local std::u16string text;
    // The conversion appends, so without this a call for "ab" followed by one for "c" would return
    // "abc".
    text.clear();
    AppendUtf8AsUtf16(utf8, text);
    // The length is passed in UTF-16 units, so embedded zero characters survive; a character of
    // four UTF-8 bytes takes two units.
    return SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
}

namespace {
// A selection path as UTF-8, in a buffer the thread keeps: the engine reads it only while it
// selects (and copies it to keep it).
std::string_view PathText(BSTR path) {
    // The returned view points into this buffer and holds only until the next PathText call on the
    // same thread, so two paths cannot be kept side by side.
    thread_local std::string text;
    text.clear();
    if (path) AppendUtf16AsUtf8(std::u16string_view(path, SysStringLen(path)), text);
    return text;
}
}  // namespace

// The text is read only during the call, so callers may pass a temporary string. ToBstr gives an
// empty BSTR for empty text, which leaves null to mean out of memory alone.
HRESULT PutBstr(std::string_view utf8, BSTR* out) {
    if (!out) return E_POINTER;
    *out = ToBstr(utf8);
    return *out ? S_OK : E_OUTOFMEMORY;
}

xml::Node NodeOf(IUnknown* object) {
    if (!object) return {};
    IXtXmlNode* access = nullptr;
    if (FAILED(object->QueryInterface(IXtXmlNode::iid, reinterpret_cast<void**>(&access))) || !access) return {};
    // XtNode goes through Self(), so a document object gives its current content. The handle is
    // taken before Release, which returns the reference that QueryInterface added.
    xml::Node node = access->XtNode();
    access->Release();
    return node;
}

namespace {

class ElementObject : public NodeObject<IXMLDOMElement, Inherited<IXMLDOMNode>> {
public:
    HRESULT get_tagName(BSTR* name) override { return PutBstr(Self().nodeName(), name); }
    // A missing attribute gives VT_NULL and S_FALSE, while one that is present with an empty value
    // gives a VT_BSTR of length zero.
    HRESULT getAttribute(BSTR name, VARIANT* value) override {
        if (!value) return E_POINTER;
        VariantInit(value);
        std::string text;
        if (!Self().getAttribute(ToUtf8(name), text)) {
            value->vt = VT_NULL;
            return S_FALSE;
        }
        value->vt = VT_BSTR;
        value->bstrVal = ToBstr(text);
        return value->bstrVal ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT setAttribute(BSTR name, VARIANT value) override {
        std::string text;
        const HRESULT hr = VariantText(value, text);
        return FAILED(hr) ? hr : Self().setAttribute(ToUtf8(name), text);
    }
    HRESULT removeAttribute(BSTR name) override { return Self().removeAttribute(ToUtf8(name)); }
    HRESULT getAttributeNode(BSTR name, IXMLDOMAttribute** attribute) override {
        return Wrap(Self().getAttributeNode(ToUtf8(name)), attribute);
    }
    HRESULT setAttributeNode(IXMLDOMAttribute* attribute, IXMLDOMAttribute** replaced) override {
        if (replaced) *replaced = nullptr;
        xml::Node old;
        const HRESULT hr = Self().setAttributeNode(Required(attribute), &old);
        // When nothing was replaced, the engine's result is returned and *replaced stays null;
        // passing the empty node to Wrap would turn that result into S_FALSE.
        if (FAILED(hr) || !replaced || !old) return hr;
        return Wrap(old, replaced);
    }
    HRESULT removeAttributeNode(IXMLDOMAttribute* attribute, IXMLDOMAttribute** removed) override {
        if (removed) *removed = nullptr;
        const xml::Node node = Required(attribute);
        if (!node) return E_INVALIDARG;
        // Removal below goes by name, so the node itself must be compared first. If elements A and
        // B both have an attribute "id" and B's is passed to A, the names match but the nodes
        // differ, and A keeps its own.
        if (!(Self().getAttributeNode(node.nodeName()) == node)) return E_INVALIDARG;
        const HRESULT hr = Self().removeAttribute(node.nodeName());
        if (FAILED(hr) || !removed) return hr;
        // The caller receives a new COM object for the same node, not the pointer it passed in.
        return Wrap(node, removed);
    }
    HRESULT getElementsByTagName(BSTR, IXMLDOMNodeList** nodes) override {
        if (nodes) *nodes = nullptr;
        return E_NOTIMPL;
    }
    HRESULT normalize() override { return E_NOTIMPL; }
};

// The value of an attribute is its node value, so get_value and put_value forward to the shared
// slots and follow their conversion and error rules.
class AttributeObject : public NodeObject<IXMLDOMAttribute, Inherited<IXMLDOMNode>> {
public:
    HRESULT get_name(BSTR* name) override { return PutBstr(Self().nodeName(), name); }
    HRESULT get_value(VARIANT* value) override { return get_nodeValue(value); }
    HRESULT put_value(VARIANT value) override { return put_nodeValue(value); }
};

// Serves both text and CDATA nodes; callers tell them apart by get_nodeType or get_nodeTypeString.
class TextObject
    : public NodeObject<IXMLDOMText, Inherited<IXMLDOMCharacterData>, Inherited<IXMLDOMNode>> {
public:
    HRESULT get_data(BSTR* data) override { return PutBstr(Self().nodeValue(), data); }
    HRESULT put_data(BSTR data) override { return Self().setNodeValue(ToUtf8(data)); }
    // Counts UTF-16 units, as BSTR lengths do, not the engine's UTF-8 bytes: "é" is two bytes but
    // has length 1. The whole text is converted on each call to find this out.
    HRESULT get_length(LONG* length) override {
        if (!length) return E_POINTER;
        *length = static_cast<LONG>(Utf8ToUtf16(Self().nodeValue()).size());
        return S_OK;
    }
    HRESULT substringData(LONG, LONG, BSTR* data) override {
        if (data) *data = nullptr;
        return E_NOTIMPL;
    }
    // Editing part of the text is not offered; a caller can read it with get_data, change it and
    // write it back whole with put_data.
    HRESULT appendData(BSTR) override { return E_NOTIMPL; }
    HRESULT insertData(LONG, BSTR) override { return E_NOTIMPL; }
    HRESULT deleteData(LONG, LONG) override { return E_NOTIMPL; }
    HRESULT replaceData(LONG, LONG, BSTR) override { return E_NOTIMPL; }
    HRESULT splitText(LONG, IXMLDOMText** rest) override {
        if (rest) *rest = nullptr;
        return E_NOTIMPL;
    }
};

class OtherNodeObject : public NodeObject<IXMLDOMNode> {};

// Steps through a list of nodes for nextNode / reset.
class Cursor {
public:
    // The nodes come in as an argument and only the position is kept, which lets one class serve
    // both a fixed list and a live one.
    HRESULT Next(const std::vector<xml::Node>& nodes, IXMLDOMNode** node) {
        if (!node) return E_POINTER;
        *node = nullptr;
        // Tested with >= because a live list may have shrunk below the position since the last
        // call. At the end the cursor stays put and keeps answering S_FALSE until Reset.
        if (next_ >= nodes.size()) return S_FALSE;
        return Wrap(nodes[next_++], node);
    }
    void Reset() { next_ = 0; }

private:
    // An index, not a node: if "a" was read from a, b, c and is then removed, the position is 1 in
    // b, c, and "c" comes next.
    std::size_t next_ = 0;
};

// An index out of range is an ordinary answer, not an error: with three nodes, 0 to 2 give a node,
// while -1 and 3 give null and S_FALSE.
HRESULT Item(const std::vector<xml::Node>& nodes, LONG index, IXMLDOMNode** node) {
    if (!node) return E_POINTER;
    *node = nullptr;
    if (index < 0 || static_cast<std::size_t>(index) >= nodes.size()) return S_FALSE;
    return Wrap(nodes[static_cast<std::size_t>(index)], node);
}

HRESULT Length(std::size_t count, LONG* length) {
    if (!length) return E_POINTER;
    *length = static_cast<LONG>(count);
    return S_OK;
}

class NodeListObject : public ComClass<Dual<IXMLDOMNodeList>, DispatchVia<IXMLDOMNodeList>> {
public:
    void Attach(std::vector<xml::Node> nodes) { nodes_ = std::move(nodes); }
    HRESULT get_item(LONG index, IXMLDOMNode** node) override { return Item(nodes_, index, node); }
    HRESULT get_length(LONG* length) override { return Length(nodes_.size(), length); }
    // The position belongs to the list object, so all holders of the same pointer advance it
    // together; get_item neither uses nor moves it.
    HRESULT nextNode(IXMLDOMNode** node) override { return cursor_.Next(nodes_, node); }
    HRESULT reset() override {
        cursor_.Reset();
        return S_OK;
    }
    HRESULT get__newEnum(IUnknown** enumerator) override {
        if (enumerator) *enumerator = nullptr;
        return E_NOTIMPL;
    }

private:
    std::vector<xml::Node> nodes_;
    Cursor cursor_;
};

// The attributes of one element, read live: changes through the element show here.
class AttributeMapObject : public ComClass<Dual<IXMLDOMNamedNodeMap>, DispatchVia<IXMLDOMNamedNodeMap>> {
public:
    void Attach(xml::Node element) { element_ = std::move(element); }
    HRESULT getNamedItem(BSTR name, IXMLDOMNode** node) override {
        return Wrap(element_.getAttributeNode(ToUtf8(name)), node);
    }
    // Hands back the attribute just set, unlike setAttributeNode on the element, which returns the
    // one it replaced. A null or foreign node is refused before the element is touched.
    HRESULT setNamedItem(IXMLDOMNode* node, IXMLDOMNode** added) override {
        if (added) *added = nullptr;
        const xml::Node attribute = NodeOf(node);
        if (!attribute) return E_INVALIDARG;
        const HRESULT hr = element_.setAttributeNode(attribute);
        if (FAILED(hr) || !added) return hr;
        return Wrap(attribute, added);
    }
    HRESULT removeNamedItem(BSTR name, IXMLDOMNode** removed) override {
        return Remove(element_.getAttributeNode(ToUtf8(name)), removed);
    }
    // The attributes are fetched anew, so after a change through the element the same index can
    // give a different attribute.
    HRESULT get_item(LONG index, IXMLDOMNode** node) override { return Item(element_.attributes(), index, node); }
    HRESULT get_length(LONG* length) override { return Length(element_.attributes().size(), length); }
    // ToUtf8 turns a null namespaceURI into an empty string, so the engine sees no difference
    // between the two.
    HRESULT getQualifiedItem(BSTR baseName, BSTR namespaceURI, IXMLDOMNode** node) override {
        return Wrap(element_.getAttributeNodeNs(ToUtf8(baseName), ToUtf8(namespaceURI)), node);
    }
    HRESULT removeQualifiedItem(BSTR baseName, BSTR namespaceURI, IXMLDOMNode** removed) override {
        return Remove(element_.getAttributeNodeNs(ToUtf8(baseName), ToUtf8(namespaceURI)), removed);
    }
    HRESULT nextNode(IXMLDOMNode** node) override { return cursor_.Next(element_.attributes(), node); }
    HRESULT reset() override {
        cursor_.Reset();
        return S_OK;
    }
    HRESULT get__newEnum(IUnknown** enumerator) override {
        if (enumerator) *enumerator = nullptr;
        return E_NOTIMPL;
    }

private:
    // Shared end of both removals: the caller looks the attribute up, by name or by base name and
    // namespace, and this removes it by its full node name. The lookup has to come first, because
    // the node is still needed for *removed once the element has let go of it.
    HRESULT Remove(const xml::Node& attribute, IXMLDOMNode** removed) {
        if (removed) *removed = nullptr;
        // Removing an attribute that is not there is no error: it gives null and S_FALSE.
        if (!attribute) return S_FALSE;
        const HRESULT hr = element_.removeAttribute(attribute.nodeName());
        if (FAILED(hr) || !removed) return hr;
        return Wrap(attribute, removed);
    }

    xml::Node element_;
    Cursor cursor_;
};

}  // namespace

HRESULT WrapNode(const xml::Node& node, REFIID riid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // Must precede the switch, since an empty node has no kind to choose by.
    if (!node) return S_FALSE;
    switch (node.type()) {
    case xml::NodeType::Element: return MakeObject<ElementObject>(node, riid, out);
    case xml::NodeType::Attribute: return MakeObject<AttributeObject>(node, riid, out);
    case xml::NodeType::Text:
    case xml::NodeType::CData: return MakeObject<TextObject>(node, riid, out);
    // Documents have their own COM class, which is attached to an xml::Document and not to a node;
    // ownerDocument() supplies it.
    case xml::NodeType::Document: return WrapDocument(node.ownerDocument(), riid, out);
    // Comments, processing instructions, document types, fragments and entity references offer the
    // plain IXMLDOMNode slots; asking for a more specific interface fails in the QueryInterface of
    // MakeObject.
    default: return MakeObject<OtherNodeObject>(node, riid, out);
    }
}

// An empty vector still makes a list object, of length 0, so get_childNodes on a node without
// children gives a usable list and S_OK, not null.
HRESULT MakeNodeList(std::vector<xml::Node> nodes, IXMLDOMNodeList** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    return MakeObject<NodeListObject>(std::move(nodes), IXMLDOMNodeList::iid, reinterpret_cast<void**>(out));
}

// The node's kind is not checked here; get_attributes lets only elements through.
HRESULT MakeAttributeMap(const xml::Node& element, IXMLDOMNamedNodeMap** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    return MakeObject<AttributeMapObject>(element, IXMLDOMNamedNodeMap::iid, reinterpret_cast<void**>(out));
}

HRESULT SelectNodes(const xml::Node& node, BSTR path, IXMLDOMNodeList** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    std::vector<xml::Node> nodes;
    // PathText's buffer is only borrowed for this call. An engine error returns with *out null,
    // whereas a selection that succeeds with no match goes on to give an empty list.
    const HRESULT hr = node.selectNodes(PathText(path), nodes);
    if (FAILED(hr)) return hr;
    return MakeNodeList(std::move(nodes), out);
}

HRESULT SelectSingleNode(const xml::Node& node, BSTR path, IXMLDOMNode** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    xml::Node found;
    const HRESULT hr = node.selectSingleNode(PathText(path), found);
    // Keeps two outcomes apart: an engine failure returns its own code, while a path that matches
    // nothing gives S_FALSE with *out null.
    if (FAILED(hr) || !found) return FAILED(hr) ? hr : S_FALSE;
    return Wrap(found, out);
}

}  // namespace xt::msxml
