// The XML DOM and schema cache as COM interfaces, in the form callers written against the
// Windows XML library expect: the published interface ids, the method slots in their published
// order, dual interfaces answered through their vtables. Served in-process by the platform over
// the XML engine (platform/xml/dom.h); slots nobody here calls answer E_NOTIMPL.
//
// Texts cross these interfaces as BSTRs (UTF-16); the engine works in UTF-8.
// A node object keeps its document alive, so a node outlives the document object it came from.
#pragma once

#include "platform/dispatch.h"
#include "platform/variant.h"

// Interfaces a slot names but this layer never hands out.
struct IXMLDOMDocumentType;
// This and the five names below stay incomplete in this header: a slot can take or return a
// pointer to one, but code that includes only this header can't call through it or convert it to
// IXMLDOMNode.
struct IXMLDOMImplementation;
struct IXMLDOMDocumentFragment;
struct IXMLDOMComment;
struct IXMLDOMCDATASection;
struct IXMLDOMProcessingInstruction;
struct IXMLDOMEntityReference;
// These are declared ahead because slots name one another's interfaces in a circle: a node returns
// its document, and a document is itself a node. Their definitions follow below.
struct IXMLDOMNodeList;
struct IXMLDOMNamedNodeMap;
struct IXMLDOMParseError;
struct IXMLDOMDocument;
struct IXMLDOMElement;
struct IXMLDOMAttribute;
struct IXMLDOMText;

// Values 1 to 12 are the node type numbers of the W3C DOM. They cross the interface as numbers, so
// an entry must keep its value. The enum is unscoped, so a value converts to an integer without a
// cast, and its names land in the enclosing namespace.
enum tagDOMNodeType {
    NODE_INVALID = 0,
    NODE_ELEMENT = 1,
    NODE_ATTRIBUTE = 2,
    NODE_TEXT = 3,
    NODE_CDATA_SECTION = 4,
    NODE_ENTITY_REFERENCE = 5,
    NODE_ENTITY = 6,
    NODE_PROCESSING_INSTRUCTION = 7,
    NODE_COMMENT = 8,
    NODE_DOCUMENT = 9,
    NODE_DOCUMENT_TYPE = 10,
    NODE_DOCUMENT_FRAGMENT = 11,
    NODE_NOTATION = 12,
};
using DOMNodeType = tagDOMNodeType;

// The order of declaration is the binary contract: callers reach a method by its place in the
// vtable. With three IUnknown and four IDispatch slots in front, get_nodeName is slot 7 counting
// from 0, and the 36 methods here end at slot 42. Inserting, removing or reordering one shifts
// those after it, and the slots of every interface derived from this one.
struct IXMLDOMNode : IDispatch {
    // Each derived interface declares its own iid, which hides this one. One that left it out
    // would still compile, and would be asked for under the node's id.
    static constexpr IID iid = MakeGuid("2933BF80-7B36-11D2-B20E-00C04F983E60");
    virtual HRESULT get_nodeName(BSTR* name) = 0;
    virtual HRESULT get_nodeValue(VARIANT* value) = 0;
    // The VARIANT arrives by value, but only the struct is copied. By COM convention the string or
    // object inside still belongs to the caller, who clears it after the call.
    virtual HRESULT put_nodeValue(VARIANT value) = 0;
    virtual HRESULT get_nodeType(DOMNodeType* type) = 0;
    virtual HRESULT get_parentNode(IXMLDOMNode** parent) = 0;
    virtual HRESULT get_childNodes(IXMLDOMNodeList** children) = 0;
    virtual HRESULT get_firstChild(IXMLDOMNode** child) = 0;
    virtual HRESULT get_lastChild(IXMLDOMNode** child) = 0;
    virtual HRESULT get_previousSibling(IXMLDOMNode** sibling) = 0;
    virtual HRESULT get_nextSibling(IXMLDOMNode** sibling) = 0;
    virtual HRESULT get_attributes(IXMLDOMNamedNodeMap** attributes) = 0;
    // The reference child is a VARIANT, unlike the plain pointer in replaceChild, because the
    // published method lets it be null or empty to mean "append at the end".
    virtual HRESULT insertBefore(IXMLDOMNode* newChild, VARIANT refChild, IXMLDOMNode** inserted) = 0;
    virtual HRESULT replaceChild(IXMLDOMNode* newChild, IXMLDOMNode* oldChild, IXMLDOMNode** replaced) = 0;
    virtual HRESULT removeChild(IXMLDOMNode* child, IXMLDOMNode** removed) = 0;
    virtual HRESULT appendChild(IXMLDOMNode* newChild, IXMLDOMNode** appended) = 0;
    // VARIANT_BOOL holds true as -1, so compare the result with VARIANT_FALSE; a test against TRUE
    // (1) fails for a true answer.
    virtual HRESULT hasChildNodes(VARIANT_BOOL* has) = 0;
    virtual HRESULT get_ownerDocument(IXMLDOMDocument** document) = 0;
    virtual HRESULT cloneNode(VARIANT_BOOL deep, IXMLDOMNode** clone) = 0;
    virtual HRESULT get_nodeTypeString(BSTR* text) = 0;
    virtual HRESULT get_text(BSTR* text) = 0;
    virtual HRESULT put_text(BSTR text) = 0;
    virtual HRESULT get_specified(VARIANT_BOOL* specified) = 0;
    virtual HRESULT get_definition(IXMLDOMNode** definition) = 0;
    virtual HRESULT get_nodeTypedValue(VARIANT* value) = 0;
    virtual HRESULT put_nodeTypedValue(VARIANT value) = 0;
    virtual HRESULT get_dataType(VARIANT* dataType) = 0;
    virtual HRESULT put_dataType(BSTR dataType) = 0;
    virtual HRESULT get_xml(BSTR* xml) = 0;
    virtual HRESULT transformNode(IXMLDOMNode* stylesheet, BSTR* output) = 0;
    virtual HRESULT selectNodes(BSTR path, IXMLDOMNodeList** nodes) = 0;
    // In the published contract a path that matches nothing gives S_FALSE and a null node.
    // SUCCEEDED accepts S_FALSE, so check the pointer before using it.
    virtual HRESULT selectSingleNode(BSTR path, IXMLDOMNode** node) = 0;
    virtual HRESULT get_parsed(VARIANT_BOOL* parsed) = 0;
    virtual HRESULT get_namespaceURI(BSTR* uri) = 0;
    virtual HRESULT get_prefix(BSTR* prefix) = 0;
    virtual HRESULT get_baseName(BSTR* name) = 0;
    virtual HRESULT transformNodeToObject(IXMLDOMNode* stylesheet, VARIANT output) = 0;

protected:
    // Protected, so deleting through an interface pointer doesn't compile and lifetime stays with
    // Release. Not virtual, because a virtual destructor would take up vtable space and move the
    // first slot of each derived interface. The other interfaces here follow the same rule.
    ~IXMLDOMNode() = default;
};

// A document is a node, so a document pointer can go wherever a node is taken. Its own methods
// start at slot 43, right after the node's.
struct IXMLDOMDocument : IXMLDOMNode {
    static constexpr IID iid = MakeGuid("2933BF81-7B36-11D2-B20E-00C04F983E60");
    virtual HRESULT get_doctype(IXMLDOMDocumentType** doctype) = 0;
    virtual HRESULT get_implementation(IXMLDOMImplementation** implementation) = 0;
    virtual HRESULT get_documentElement(IXMLDOMElement** element) = 0;
    virtual HRESULT putref_documentElement(IXMLDOMElement* element) = 0;
    virtual HRESULT createElement(BSTR tagName, IXMLDOMElement** element) = 0;
    virtual HRESULT createDocumentFragment(IXMLDOMDocumentFragment** fragment) = 0;
    virtual HRESULT createTextNode(BSTR data, IXMLDOMText** text) = 0;
    virtual HRESULT createComment(BSTR data, IXMLDOMComment** comment) = 0;
    virtual HRESULT createCDATASection(BSTR data, IXMLDOMCDATASection** cdata) = 0;
    virtual HRESULT createProcessingInstruction(BSTR target, BSTR data, IXMLDOMProcessingInstruction** pi) = 0;
    virtual HRESULT createAttribute(BSTR name, IXMLDOMAttribute** attribute) = 0;
    virtual HRESULT createEntityReference(BSTR name, IXMLDOMEntityReference** reference) = 0;
    virtual HRESULT getElementsByTagName(BSTR tagName, IXMLDOMNodeList** nodes) = 0;
    virtual HRESULT createNode(VARIANT type, BSTR name, BSTR namespaceURI, IXMLDOMNode** node) = 0;
    virtual HRESULT nodeFromID(BSTR id, IXMLDOMNode** node) = 0;
    // Two results come back: the HRESULT for the call and isSuccessful for the parse. The
    // published method reports malformed XML through the second, with details in get_parseError,
    // so a SUCCEEDED check alone is not enough.
    virtual HRESULT load(VARIANT source, VARIANT_BOOL* isSuccessful) = 0;
    virtual HRESULT get_readyState(LONG* state) = 0;
    virtual HRESULT get_parseError(IXMLDOMParseError** error) = 0;
    virtual HRESULT get_url(BSTR* url) = 0;
    virtual HRESULT get_async(VARIANT_BOOL* async) = 0;
    virtual HRESULT put_async(VARIANT_BOOL async) = 0;
    // Inside an implementing class an unqualified abort() finds this method, not the C library
    // function that ends the process.
    virtual HRESULT abort() = 0;
    // Takes the XML text itself, where load takes a source to read from.
    virtual HRESULT loadXML(BSTR xml, VARIANT_BOOL* isSuccessful) = 0;
    virtual HRESULT save(VARIANT destination) = 0;
    virtual HRESULT get_validateOnParse(VARIANT_BOOL* on) = 0;
    virtual HRESULT put_validateOnParse(VARIANT_BOOL on) = 0;
    virtual HRESULT get_resolveExternals(VARIANT_BOOL* on) = 0;
    virtual HRESULT put_resolveExternals(VARIANT_BOOL on) = 0;
    virtual HRESULT get_preserveWhiteSpace(VARIANT_BOOL* on) = 0;
    virtual HRESULT put_preserveWhiteSpace(VARIANT_BOOL on) = 0;
    virtual HRESULT put_onreadystatechange(VARIANT handler) = 0;
    virtual HRESULT put_ondataavailable(VARIANT handler) = 0;
    virtual HRESULT put_ontransformnode(VARIANT handler) = 0;

protected:
    ~IXMLDOMDocument() = default;
};

struct IXMLDOMSchemaCollection;

// Adds its slots behind the 33 of IXMLDOMDocument, so get_namespaces is slot 76 (43 + 33) and code
// that knows only the older interface can use the same pointer.
struct IXMLDOMDocument2 : IXMLDOMDocument {
    static constexpr IID iid = MakeGuid("2933BF95-7B36-11D2-B20E-00C04F983E60");
    virtual HRESULT get_namespaces(IXMLDOMSchemaCollection** namespaces) = 0;
    // The schema cache as VT_DISPATCH (VT_NULL when none is attached).
    virtual HRESULT get_schemas(VARIANT* schemas) = 0;
    // VT_UNKNOWN / VT_DISPATCH holding a schema cache of this layer; VT_EMPTY / VT_NULL detaches.
    virtual HRESULT putref_schemas(VARIANT schemas) = 0;
    // Validates the loaded document against the attached cache; the outcome is also get_parseError.
    virtual HRESULT validate(IXMLDOMParseError** error) = 0;
    virtual HRESULT setProperty(BSTR name, VARIANT value) = 0;
    virtual HRESULT getProperty(BSTR name, VARIANT* value) = 0;

protected:
    ~IXMLDOMDocument2() = default;
};

struct IXMLDOMElement : IXMLDOMNode {
    static constexpr IID iid = MakeGuid("2933BF86-7B36-11D2-B20E-00C04F983E60");
    virtual HRESULT get_tagName(BSTR* name) = 0;
    // The value is a VARIANT so that a missing attribute (VT_NULL in the published contract) can
    // be told from one that is present with empty text.
    virtual HRESULT getAttribute(BSTR name, VARIANT* value) = 0;
    virtual HRESULT setAttribute(BSTR name, VARIANT value) = 0;
    virtual HRESULT removeAttribute(BSTR name) = 0;
    virtual HRESULT getAttributeNode(BSTR name, IXMLDOMAttribute** attribute) = 0;
    virtual HRESULT setAttributeNode(IXMLDOMAttribute* attribute, IXMLDOMAttribute** replaced) = 0;
    virtual HRESULT removeAttributeNode(IXMLDOMAttribute* attribute, IXMLDOMAttribute** removed) = 0;
    // Shares its name with the document's method but not its slot: 50 here, 55 there. Neither
    // overrides the other, so call it through the interface that matches the object.
    virtual HRESULT getElementsByTagName(BSTR tagName, IXMLDOMNodeList** nodes) = 0;
    virtual HRESULT normalize() = 0;

protected:
    ~IXMLDOMElement() = default;
};

struct IXMLDOMAttribute : IXMLDOMNode {
    static constexpr IID iid = MakeGuid("2933BF85-7B36-11D2-B20E-00C04F983E60");
    virtual HRESULT get_name(BSTR* name) = 0;
    virtual HRESULT get_value(VARIANT* value) = 0;
    virtual HRESULT put_value(VARIANT value) = 0;

protected:
    ~IXMLDOMAttribute() = default;
};

// The shared text-editing slots, 43 to 50; IXMLDOMText continues at 51 with splitText. It has no
// IID_ constant below, so its id is reached as IXMLDOMCharacterData::iid.
struct IXMLDOMCharacterData : IXMLDOMNode {
    static constexpr IID iid = MakeGuid("2933BF84-7B36-11D2-B20E-00C04F983E60");
    virtual HRESULT get_data(BSTR* data) = 0;
    virtual HRESULT put_data(BSTR data) = 0;
    virtual HRESULT get_length(LONG* length) = 0;
    // Offsets and counts here refer to the BSTR, in UTF-16 units from 0. "é" is one unit there but
    // two bytes in UTF-8, so an offset can't serve as a byte index into the engine's text.
    virtual HRESULT substringData(LONG offset, LONG count, BSTR* data) = 0;
    virtual HRESULT appendData(BSTR data) = 0;
    virtual HRESULT insertData(LONG offset, BSTR data) = 0;
    virtual HRESULT deleteData(LONG offset, LONG count) = 0;
    virtual HRESULT replaceData(LONG offset, LONG count, BSTR data) = 0;

protected:
    ~IXMLDOMCharacterData() = default;
};

struct IXMLDOMText : IXMLDOMCharacterData {
    static constexpr IID iid = MakeGuid("2933BF87-7B36-11D2-B20E-00C04F983E60");
    virtual HRESULT splitText(LONG offset, IXMLDOMText** rest) = 0;

protected:
    ~IXMLDOMText() = default;
};

struct IXMLDOMNodeList : IDispatch {
    static constexpr IID iid = MakeGuid("2933BF82-7B36-11D2-B20E-00C04F983E60");
    virtual HRESULT get_item(LONG index, IXMLDOMNode** node) = 0;
    virtual HRESULT get_length(LONG* length) = 0;
    // The next node of the iteration and S_OK; null and S_FALSE past the end.
    virtual HRESULT nextNode(IXMLDOMNode** node) = 0;
    // The iteration position belongs to the list object, so holders of the same pointer share it.
    // Go back to the start before a second pass, and end a nextNode loop on anything but S_OK:
    // S_FALSE also passes SUCCEEDED.
    virtual HRESULT reset() = 0;
    // The second underscore belongs to the property name, _newEnum, which automation clients use
    // for "for each" loops.
    virtual HRESULT get__newEnum(IUnknown** enumerator) = 0;

protected:
    ~IXMLDOMNodeList() = default;
};

// Resembles IXMLDOMNodeList but is not laid out like it: nextNode is slot 14 here and slot 9
// there, so a pointer to one must never be cast to the other.
struct IXMLDOMNamedNodeMap : IDispatch {
    static constexpr IID iid = MakeGuid("2933BF83-7B36-11D2-B20E-00C04F983E60");
    virtual HRESULT getNamedItem(BSTR name, IXMLDOMNode** node) = 0;
    virtual HRESULT setNamedItem(IXMLDOMNode* node, IXMLDOMNode** added) = 0;
    virtual HRESULT removeNamedItem(BSTR name, IXMLDOMNode** removed) = 0;
    virtual HRESULT get_item(LONG index, IXMLDOMNode** node) = 0;
    virtual HRESULT get_length(LONG* length) = 0;
    // Looks up by namespace and name without prefix: for p:id, pass "id" and the URI that p is
    // bound to. The prefix itself plays no part.
    virtual HRESULT getQualifiedItem(BSTR baseName, BSTR namespaceURI, IXMLDOMNode** node) = 0;
    virtual HRESULT removeQualifiedItem(BSTR baseName, BSTR namespaceURI, IXMLDOMNode** removed) = 0;
    virtual HRESULT nextNode(IXMLDOMNode** node) = 0;
    virtual HRESULT reset() = 0;
    virtual HRESULT get__newEnum(IUnknown** enumerator) = 0;

protected:
    ~IXMLDOMNamedNodeMap() = default;
};

// Carries the outcome of both parsing and validation: get_parseError and validate on the document
// each return one.
struct IXMLDOMParseError : IDispatch {
    static constexpr IID iid = MakeGuid("3EFAA426-272F-11D2-836F-0000F87A7782");
    virtual HRESULT get_errorCode(LONG* code) = 0;
    virtual HRESULT get_url(BSTR* url) = 0;
    virtual HRESULT get_reason(BSTR* reason) = 0;
    virtual HRESULT get_srcText(BSTR* text) = 0;
    virtual HRESULT get_line(LONG* line) = 0;
    virtual HRESULT get_linepos(LONG* column) = 0;
    virtual HRESULT get_filepos(LONG* offset) = 0;

protected:
    ~IXMLDOMParseError() = default;
};

struct IXMLDOMSchemaCollection : IDispatch {
    static constexpr IID iid = MakeGuid("373984C8-B845-449B-91E7-45AC83036ADE");
    // Reads the schema that `location` (VT_BSTR, a file path in either path form) names and holds
    // it under namespaceURI.
    virtual HRESULT add(BSTR namespaceURI, VARIANT location) = 0;
    virtual HRESULT get(BSTR namespaceURI, IXMLDOMNode** schema) = 0;
    virtual HRESULT remove(BSTR namespaceURI) = 0;
    virtual HRESULT get_length(LONG* length) = 0;
    // Gives the key at an index, so the whole cache can be walked: count with get_length, take
    // each URI here, then pass it to get for the schema.
    virtual HRESULT get_namespaceURI(LONG index, BSTR* uri) = 0;
    virtual HRESULT addCollection(IXMLDOMSchemaCollection* other) = 0;
    virtual HRESULT get__newEnum(IUnknown** enumerator) = 0;

protected:
    ~IXMLDOMSchemaCollection() = default;
};

// These are references to the iid members, not copies, so each id is written only once, in its
// interface.
inline constexpr const IID& IID_IXMLDOMNode = IXMLDOMNode::iid;
inline constexpr const IID& IID_IXMLDOMDocument = IXMLDOMDocument::iid;
inline constexpr const IID& IID_IXMLDOMDocument2 = IXMLDOMDocument2::iid;
inline constexpr const IID& IID_IXMLDOMElement = IXMLDOMElement::iid;
inline constexpr const IID& IID_IXMLDOMAttribute = IXMLDOMAttribute::iid;
inline constexpr const IID& IID_IXMLDOMText = IXMLDOMText::iid;
inline constexpr const IID& IID_IXMLDOMNodeList = IXMLDOMNodeList::iid;
inline constexpr const IID& IID_IXMLDOMNamedNodeMap = IXMLDOMNamedNodeMap::iid;
inline constexpr const IID& IID_IXMLDOMParseError = IXMLDOMParseError::iid;
inline constexpr const IID& IID_IXMLDOMSchemaCollection = IXMLDOMSchemaCollection::iid;

// The classes: the DOM document and the schema cache.
inline constexpr CLSID CLSID_DOMDocument = MakeGuid("F6D90F11-9C73-11D3-B32E-00C04F990BB4");
// Differs from the id of IXMLDOMSchemaCollection in one digit: 373984C9 names the class, 373984C8
// the interface.
inline constexpr CLSID CLSID_XMLSchemaCache = MakeGuid("373984C9-B845-449B-91E7-45AC83036ADE");

namespace xt {
// Returns the most derived document interface, so node and document methods can be called on it
// without QueryInterface.
XT_EXPORT HRESULT CreateXmlDocument(IXMLDOMDocument2** document);
// To validate, add schemas to the cache, hand it to the document in a VARIANT through
// putref_schemas, load the document, then call validate, which works on what is loaded and
// attached.
XT_EXPORT HRESULT CreateSchemaCache(IXMLDOMSchemaCollection** cache);
// Creation by class id, for class registration: CLSID_DOMDocument or CLSID_XMLSchemaCache, asked
// for any interface of the object; CLASS_E_CLASSNOTAVAILABLE for other ids.
XT_EXPORT HRESULT CreateMsxmlObject(REFCLSID clsid, REFIID riid, void** object);
}  // namespace xt
