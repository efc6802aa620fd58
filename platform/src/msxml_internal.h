// What the COM DOM objects share: the private interfaces through which one object of this layer
// reaches the engine state behind another (a node handed to appendChild, a cache handed to
// putref_schemas), text conversion between BSTR and the engine's UTF-8, and object creation.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/com_object.h"
#include "platform/msxml.h"
#include "platform/xml/dom.h"
#include "platform/xml/schema_cache.h"

namespace xt::msxml {

// Answered by every node object of this layer: the engine node behind it.
struct IXtXmlNode : IUnknown {
    static constexpr IID iid = MakeGuid("8E3C1F40-52A7-4B9D-9C61-2F0A7D4B1E01");
    virtual xml::Node XtNode() = 0;

protected:
    ~IXtXmlNode() = default;
};

// Answered by the schema cache object: the engine cache behind it.
struct IXtSchemaCache : IUnknown {
    static constexpr IID iid = MakeGuid("8E3C1F40-52A7-4B9D-9C61-2F0A7D4B1E02");
    virtual std::shared_ptr<xml::SchemaCache> XtCache() = 0;

protected:
    ~IXtSchemaCache() = default;
};

std::string ToUtf8(BSTR text);
// A new BSTR (empty, not null, for an empty text); null when out of memory.
BSTR ToBstr(std::string_view utf8);
HRESULT PutBstr(std::string_view utf8, BSTR* out);

// The engine node behind a COM node of this layer; an empty node for null or foreign objects.
xml::Node NodeOf(IUnknown* object);

// A COM object for an engine node, answering riid (E_NOINTERFACE when the node's kind does not
// offer it). A null node gives *out null and S_FALSE, the DOM's answer for "there is none".
HRESULT WrapNode(const xml::Node& node, REFIID riid, void** out);
template <class I>
HRESULT Wrap(const xml::Node& node, I** out) {
    if (!out) return E_POINTER;
    return WrapNode(node, I::iid, reinterpret_cast<void**>(out));
}
HRESULT WrapDocument(const xml::Document& document, REFIID riid, void** out);
HRESULT MakeNodeList(std::vector<xml::Node> nodes, IXMLDOMNodeList** out);
HRESULT MakeAttributeMap(const xml::Node& element, IXMLDOMNamedNodeMap** out);
HRESULT MakeParseError(const xml::ParseError& error, std::string srcText, std::string url,
                       IXMLDOMParseError** out);

// A node's typed value as a VARIANT, typed by its data type name (see msxml_values.cpp).
HRESULT TypedVariant(const xml::TypedValue& value, VARIANT* out);
// The text form of a VARIANT that is set as a node's value.
HRESULT VariantText(const VARIANT& value, std::string& text);

// A new object of class T given its state (T::Attach takes it), answering riid.
template <class T, class State>
HRESULT MakeObject(State state, REFIID riid, void** out) {
    ComObject<T>* object = nullptr;
    HRESULT hr = ComObject<T>::CreateInstance(&object);
    if (FAILED(hr)) return hr;
    object->Attach(std::move(state));
    hr = object->QueryInterface(riid, out);
    object->Release();
    return hr;
}

// The shared implementation of the IXMLDOMNode slots, for every node kind.
HRESULT SelectNodes(const xml::Node& node, BSTR path, IXMLDOMNodeList** out);
HRESULT SelectSingleNode(const xml::Node& node, BSTR path, IXMLDOMNode** out);

}  // namespace xt::msxml
