// The IXMLDOMNode slots, written once for every node kind: NodeObject<I, Extra...> is a COM class
// whose main interface is I (IXMLDOMElement, IXMLDOMAttribute, IXMLDOMText, IXMLDOMDocument2 or
// IXMLDOMNode itself) and which also answers the base interfaces listed in Extra and IXMLDOMNode.
// The node it stands for is Self(); a document object overrides it, since loading replaces the
// document's content.
#pragma once

#include "msxml_internal.h"
#include "platform/com_object.h"

namespace xt::msxml {

// Translates DOM property and method calls into calls on one engine node and turns the answers
// back into COM values. A slot fetches the node through Self(), calls the engine, then sends text
// out through PutBstr and nodes through Wrap, while VariantText reads incoming variants. The
// object's own state is a single node handle, which Attach must set before a slot is used; the
// tree itself belongs to the engine. Wrap makes a new COM object per call, so two different
// pointers can stand for the same node and must not be compared to test node identity.
template <class I, class... Extra>
class NodeObject : public ComClass<Dual<I>, Extra..., DispatchVia<I>, IXtXmlNode> {
public:
    // MakeObject calls this between creating the object and its QueryInterface, so a caller does
    // not get hold of an object whose node_ is still empty.
    void Attach(xml::Node node) { node_ = std::move(node); }
    // Slots go through this and not through node_, or the override in a document object would have
    // no effect on them.
    virtual xml::Node Self() { return node_; }
    xml::Node XtNode() override { return Self(); }

    HRESULT get_nodeName(BSTR* name) override { return PutBstr(Self().nodeName(), name); }
    // Kinds that have no value of their own answer VT_NULL with S_FALSE, which a caller can tell
    // from an empty string; the default branch serves attributes, text, CDATA, comments and
    // processing instructions.
    HRESULT get_nodeValue(VARIANT* value) override {
        if (!value) return E_POINTER;
        // VariantInit sets the type without releasing anything, so the caller's VARIANT must not
        // own a value on entry.
        VariantInit(value);
        switch (Self().type()) {
        case xml::NodeType::Element:
        case xml::NodeType::Document:
        case xml::NodeType::DocumentType:
        case xml::NodeType::DocumentFragment:
        case xml::NodeType::EntityReference:
            value->vt = VT_NULL;
            return S_FALSE;
        default:
            value->vt = VT_BSTR;
            value->bstrVal = ToBstr(Self().nodeValue());
            return value->bstrVal ? S_OK : E_OUTOFMEMORY;
        }
    }
    // The variant is converted before the engine is called, so a value with no text form returns
    // its error and leaves the node as it was.
    HRESULT put_nodeValue(VARIANT value) override {
        std::string text;
        const HRESULT hr = VariantText(value, text);
        return FAILED(hr) ? hr : Self().setNodeValue(text);
    }
    // The cast carries the number over unchanged, so xml::NodeType must keep the numbering of
    // DOMNodeType.
    HRESULT get_nodeType(DOMNodeType* type) override {
        if (!type) return E_POINTER;
        *type = static_cast<DOMNodeType>(Self().type());
        return S_OK;
    }
    HRESULT get_parentNode(IXMLDOMNode** parent) override { return Wrap(Self().parent(), parent); }
    // The list owns a vector taken at this moment: children added or removed later do not show in
    // it, unlike the map from get_attributes.
    HRESULT get_childNodes(IXMLDOMNodeList** children) override {
        return MakeNodeList(Self().childNodes(), children);
    }
    HRESULT get_firstChild(IXMLDOMNode** child) override { return Wrap(Self().firstChild(), child); }
    HRESULT get_lastChild(IXMLDOMNode** child) override { return Wrap(Self().lastChild(), child); }
    HRESULT get_previousSibling(IXMLDOMNode** sibling) override { return Wrap(Self().previousSibling(), sibling); }
    // Past the last sibling this gives null with S_FALSE, which is a success code, so a loop over
    // siblings must test the pointer or compare with S_OK, not use FAILED.
    HRESULT get_nextSibling(IXMLDOMNode** sibling) override { return Wrap(Self().nextSibling(), sibling); }
    HRESULT get_attributes(IXMLDOMNamedNodeMap** attributes) override {
        if (!attributes) return E_POINTER;
        *attributes = nullptr;
        if (Self().type() != xml::NodeType::Element) return S_FALSE;
        return MakeAttributeMap(Self(), attributes);
    }
    HRESULT insertBefore(IXMLDOMNode* newChild, VARIANT refChild, IXMLDOMNode** inserted) override {
        if (inserted) *inserted = nullptr;
        xml::Node reference;
        // IDispatch derives from IUnknown and both pointers share the union, so punkVal can be
        // read for either type.
        if (refChild.vt == VT_UNKNOWN || refChild.vt == VT_DISPATCH) {
            reference = NodeOf(refChild.punkVal);
            // A null pointer counts as no reference node, but an object of another implementation
            // is refused here; otherwise its empty node would look like a call without a
            // reference.
            if (refChild.punkVal && !reference) return E_INVALIDARG;
        } else if (refChild.vt != VT_EMPTY && refChild.vt != VT_NULL) {
            // By-reference variants end here too, since VT_BYREF combined with VT_DISPATCH equals
            // neither accepted type.
            return E_INVALIDARG;
        }
        xml::Node result;
        // Changed takes result by reference, so it sees what the engine call stored there
        // whichever argument is evaluated first; passed by value, it could be copied while still
        // empty.
        return Changed(Self().insertBefore(Required(newChild), reference, &result), result, inserted);
    }
    HRESULT replaceChild(IXMLDOMNode* newChild, IXMLDOMNode* oldChild, IXMLDOMNode** replaced) override {
        if (replaced) *replaced = nullptr;
        xml::Node result;
        return Changed(Self().replaceChild(Required(newChild), Required(oldChild), &result), result, replaced);
    }
    HRESULT removeChild(IXMLDOMNode* child, IXMLDOMNode** removed) override {
        if (removed) *removed = nullptr;
        xml::Node result;
        return Changed(Self().removeChild(Required(child), &result), result, removed);
    }
    HRESULT appendChild(IXMLDOMNode* newChild, IXMLDOMNode** appended) override {
        if (appended) *appended = nullptr;
        xml::Node result;
        return Changed(Self().appendChild(Required(newChild), &result), result, appended);
    }
    // The answer is given twice, in *has and in the return code; S_FALSE here means "no children"
    // and still passes SUCCEEDED.
    HRESULT hasChildNodes(VARIANT_BOOL* has) override {
        if (!has) return E_POINTER;
        *has = Self().hasChildNodes() ? VARIANT_TRUE : VARIANT_FALSE;
        return *has ? S_OK : S_FALSE;
    }
    HRESULT get_ownerDocument(IXMLDOMDocument** document) override {
        if (!document) return E_POINTER;
        *document = nullptr;
        // A document has no owner in the DOM, so it must be caught here: WrapNode relies on
        // ownerDocument() of a document node to reach that document.
        if (Self().type() == xml::NodeType::Document) return S_FALSE;
        return WrapDocument(Self().ownerDocument(), IXMLDOMDocument::iid, reinterpret_cast<void**>(document));
    }
    HRESULT cloneNode(VARIANT_BOOL deep, IXMLDOMNode** clone) override {
        if (!clone) return E_POINTER;
        *clone = nullptr;
        if (Self().type() == xml::NodeType::Document) return E_NOTIMPL;
        // Comparing with VARIANT_FALSE makes 1 as well as VARIANT_TRUE (-1) ask for a deep copy.
        return Wrap(Self().cloneNode(deep != VARIANT_FALSE), clone);
    }
    HRESULT get_nodeTypeString(BSTR* text) override { return PutBstr(TypeString(Self().type()), text); }
    HRESULT get_text(BSTR* text) override { return PutBstr(Self().text(), text); }
    HRESULT put_text(BSTR text) override { return Self().setText(ToUtf8(text)); }
    // Answers true for whatever node it is called on, without asking the engine.
    HRESULT get_specified(VARIANT_BOOL* specified) override {
        if (!specified) return E_POINTER;
        *specified = VARIANT_TRUE;
        return S_OK;
    }
    HRESULT get_definition(IXMLDOMNode** definition) override {
        // The pointer is cleared even though the call fails, so a caller that releases it without
        // checking the result does not release garbage.
        if (definition) *definition = nullptr;
        return E_NOTIMPL;
    }
    HRESULT get_nodeTypedValue(VARIANT* value) override {
        if (!value) return E_POINTER;
        return TypedVariant(Self().typedValue(), value);
    }
    // Writes through setText, where put_nodeValue uses setNodeValue; the node's data type is not
    // consulted when the variant is turned into text.
    HRESULT put_nodeTypedValue(VARIANT value) override {
        std::string text;
        const HRESULT hr = VariantText(value, text);
        return FAILED(hr) ? hr : Self().setText(text);
    }
    HRESULT get_dataType(VARIANT* dataType) override {
        if (!dataType) return E_POINTER;
        VariantInit(dataType);
        const std::string type = Self().dataType();
        // An empty type name means the node has no data type, reported as VT_NULL with S_FALSE and
        // not as an empty string.
        if (type.empty()) {
            dataType->vt = VT_NULL;
            return S_FALSE;
        }
        dataType->vt = VT_BSTR;
        dataType->bstrVal = ToBstr(type);
        return dataType->bstrVal ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT put_dataType(BSTR) override { return E_NOTIMPL; }
    HRESULT get_xml(BSTR* xml) override { return PutBstr(Self().xml(), xml); }
    HRESULT transformNode(IXMLDOMNode*, BSTR* output) override {
        if (output) *output = nullptr;
        return E_NOTIMPL;
    }
    HRESULT selectNodes(BSTR path, IXMLDOMNodeList** nodes) override { return SelectNodes(Self(), path, nodes); }
    HRESULT selectSingleNode(BSTR path, IXMLDOMNode** node) override { return SelectSingleNode(Self(), path, node); }
    HRESULT get_parsed(VARIANT_BOOL* parsed) override {
        if (!parsed) return E_POINTER;
        *parsed = VARIANT_TRUE;
        return S_OK;
    }
    HRESULT get_namespaceURI(BSTR* uri) override { return PutBstr(Self().namespaceUri(), uri); }
    HRESULT get_prefix(BSTR* prefix) override { return PutBstr(Self().prefix(), prefix); }
    HRESULT get_baseName(BSTR* name) override { return PutBstr(Self().baseName(), name); }
    HRESULT transformNodeToObject(IXMLDOMNode*, VARIANT) override { return E_NOTIMPL; }

protected:
    static const char* TypeString(xml::NodeType type) {
        switch (type) {
        case xml::NodeType::Element: return "element";
        case xml::NodeType::Attribute: return "attribute";
        case xml::NodeType::Text: return "text";
        case xml::NodeType::CData: return "cdatasection";
        case xml::NodeType::EntityReference: return "entityreference";
        case xml::NodeType::ProcessingInstruction: return "processinginstruction";
        case xml::NodeType::Comment: return "comment";
        case xml::NodeType::Document: return "document";
        case xml::NodeType::DocumentType: return "documenttype";
        case xml::NodeType::DocumentFragment: return "documentfragment";
        }
        // Reached only for a value outside the cases above; get_nodeTypeString then gives an empty
        // BSTR and S_OK.
        return "";
    }
    // The engine node of an argument; a null or foreign one gives an empty node, which the engine
    // refuses with E_POINTER.
    static xml::Node Required(IUnknown* node) { return NodeOf(node); }

private:
    // Hands the node a tree change produced to the caller's out-parameter.
    static HRESULT Changed(HRESULT hr, const xml::Node& result, IXMLDOMNode** out) {
        // A null out is allowed, as callers often do not want the node back; the engine's own
        // result is then returned unchanged.
        if (FAILED(hr) || !out) return hr;
        const HRESULT wrapped = Wrap(result, out);
        // A failed Wrap takes precedence, but its success codes are dropped: if the engine
        // returned S_OK and result is empty, the caller gets S_OK and not the S_FALSE of Wrap.
        return FAILED(wrapped) ? wrapped : hr;
    }

    // A handle to the engine node, empty until Attach.
    xml::Node node_;
};

}  // namespace xt::msxml
