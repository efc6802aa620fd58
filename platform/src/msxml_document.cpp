// The COM DOM document and its parse-error report, and creation by class id.
#include <utility>

#include "msxml_node_object.h"
#include "platform/com_ptr.h"
#include "platform/paths.h"

namespace xt::msxml {
namespace {

// A snapshot of one parse: the state is held by value, so a later load into the document does not
// change a report already handed out.
class ParseErrorObject : public ComClass<Dual<IXMLDOMParseError>, DispatchVia<IXMLDOMParseError>> {
public:
    // Bundles the three parts so that MakeParseError can hand them over as a single argument.
    struct State {
        xml::ParseError error;
        std::string srcText;
        std::string url;
    };
    void Attach(State state) { state_ = std::move(state); }

    HRESULT get_errorCode(LONG* code) override { return Number(state_.error.code, code); }
    HRESULT get_url(BSTR* url) override { return PutBstr(state_.url, url); }
    HRESULT get_reason(BSTR* reason) override { return PutBstr(state_.error.reason, reason); }
    HRESULT get_srcText(BSTR* text) override { return PutBstr(state_.srcText, text); }
    HRESULT get_line(LONG* line) override { return Number(state_.error.line, line); }
    HRESULT get_linepos(LONG* column) override { return Number(state_.error.column, column); }
    // The state carries no offset into the text, so the position is reported as 0 for every error.
    HRESULT get_filepos(LONG* offset) override { return Number(0, offset); }

private:
    static HRESULT Number(long value, LONG* out) {
        if (!out) return E_POINTER;
        *out = static_cast<LONG>(value);
        return S_OK;
    }
    State state_;
};

// The node type a createNode caller names, by number or by its type string.
bool NodeTypeOf(const VARIANT& type, xml::NodeType& out) {
    // Stays outside the accepted range unless a case below sets it. On a false return, out is left
    // untouched.
    LONG number = -1;
    switch (type.vt) {
    case VT_I1: number = type.cVal; break;
    case VT_UI1: number = type.bVal; break;
    case VT_I2: number = type.iVal; break;
    case VT_UI2: number = type.uiVal; break;
    case VT_I4:
    case VT_INT: number = type.lVal; break;
    case VT_UI4:
    // Large unsigned values are turned into -1 before the cast, which could otherwise make them
    // negative; 12 passes here but fails the range check below.
    case VT_UINT: number = type.ulVal <= 12 ? static_cast<LONG>(type.ulVal) : -1; break;
    case VT_BSTR: {
        static const std::pair<const char*, xml::NodeType> kNames[] = {
            {"element", xml::NodeType::Element},
            {"attribute", xml::NodeType::Attribute},
            {"text", xml::NodeType::Text},
            {"cdatasection", xml::NodeType::CData},
            {"processinginstruction", xml::NodeType::ProcessingInstruction},
            {"comment", xml::NodeType::Comment},
        };
        const std::string name = ToUtf8(type.bstrVal);
        // The match is exact and in lower case, so "element" is found and "Element" is not.
        for (const auto& [text, kind] : kNames)
            if (name == text) {
                out = kind;
                return true;
            }
        return false;
    }
    default: return false;
    }
    // The number is cast straight to the enum, so the range is checked first: 1 and 11 pass, 0 and
    // 12 do not.
    if (number < 1 || number > 11) return false;
    out = static_cast<xml::NodeType>(number);
    return true;
}

// The text of one line of a document (lines counted from 1), for the parse error's srcText.
std::string LineOf(std::string_view text, long line) {
    std::size_t start = 0;
    for (long n = 1; n < line; ++n) {
        const std::size_t end = text.find('\n', start);
        // The text has fewer lines than asked for, so there is nothing to quote.
        if (end == std::string_view::npos) return {};
        start = end + 1;
    }
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start && text[end - 1] == '\r') --end;
    return std::string(text.substr(start, end - start));
}

// Puts the COM document interfaces over one xml::Document. Tree work goes to doc_, while this
// class keeps what doc_ is not asked for: the address and source line for error reports, the async
// flag and the COM object behind the schemas.
class DocumentObject
    : public NodeObject<IXMLDOMDocument2, Inherited<IXMLDOMDocument>, Inherited<IXMLDOMNode>> {
public:
    void Attach(xml::Document document) { doc_ = std::move(document); }
    xml::Node Self() override { return doc_.node(); }

    HRESULT get_doctype(IXMLDOMDocumentType** doctype) override {
        if (!doctype) return E_POINTER;
        *doctype = nullptr;
        // S_FALSE counts as success, so callers must test the pointer as well as the result.
        return S_FALSE;
    }
    HRESULT get_implementation(IXMLDOMImplementation** implementation) override {
        if (implementation) *implementation = nullptr;
        return E_NOTIMPL;
    }
    HRESULT get_documentElement(IXMLDOMElement** element) override { return Wrap(doc_.documentElement(), element); }
    HRESULT putref_documentElement(IXMLDOMElement* element) override {
        const xml::Node root = NodeOf(element);
        // A null element is refused, so this call cannot be used to remove the root.
        if (!root) return E_INVALIDARG;
        const xml::Node old = doc_.documentElement();
        // An existing root is replaced in place, because a document has only one root element and
        // appending would add a second.
        return old ? doc_.node().replaceChild(root, old) : doc_.node().appendChild(root);
    }
    HRESULT createElement(BSTR tagName, IXMLDOMElement** element) override {
        return Created(xml::NodeType::Element, tagName, element);
    }
    HRESULT createDocumentFragment(IXMLDOMDocumentFragment** fragment) override { return NotHere(fragment); }
    HRESULT createTextNode(BSTR data, IXMLDOMText** text) override {
        if (!text) return E_POINTER;
        *text = nullptr;
        return Wrap(doc_.createTextNode(ToUtf8(data)), text);
    }
    HRESULT createComment(BSTR, IXMLDOMComment** comment) override { return NotHere(comment); }
    HRESULT createCDATASection(BSTR, IXMLDOMCDATASection** cdata) override { return NotHere(cdata); }
    HRESULT createProcessingInstruction(BSTR, BSTR, IXMLDOMProcessingInstruction** pi) override {
        return NotHere(pi);
    }
    HRESULT createAttribute(BSTR name, IXMLDOMAttribute** attribute) override {
        return Created(xml::NodeType::Attribute, name, attribute);
    }
    HRESULT createEntityReference(BSTR, IXMLDOMEntityReference** reference) override { return NotHere(reference); }
    HRESULT getElementsByTagName(BSTR, IXMLDOMNodeList** nodes) override { return NotHere(nodes); }
    HRESULT createNode(VARIANT type, BSTR name, BSTR namespaceURI, IXMLDOMNode** node) override {
        if (!node) return E_POINTER;
        *node = nullptr;
        xml::NodeType kind{};
        // The type is settled before doc_ is touched; an unknown name, number or variant type
        // makes no node.
        if (!NodeTypeOf(type, kind)) return E_INVALIDARG;
        xml::Node made;
        const HRESULT hr = doc_.createNode(kind, ToUtf8(name), ToUtf8(namespaceURI), made);
        if (FAILED(hr)) return hr;
        // A success code with an empty node becomes E_FAIL, so the caller does not get success
        // with nothing made.
        return made ? Wrap(made, node) : E_FAIL;
    }
    HRESULT nodeFromID(BSTR, IXMLDOMNode** node) override { return NotHere(node); }
    HRESULT load(VARIANT source, VARIANT_BOOL* isSuccessful) override {
        // Set to false first, so the early return below also reports failure through the flag.
        if (isSuccessful) *isSuccessful = VARIANT_FALSE;
        // Only a path or address in a string is accepted; other sources, such as streams, are
        // refused.
        if (source.vt != VT_BSTR) return E_INVALIDARG;
        url_ = ToUtf8(source.bstrVal);
        // The file's text is not kept here, so an error from load has a line number but an empty
        // srcText. Clearing also drops the line left by an earlier loadXML.
        srcText_.clear();
        // Only the path used for opening is converted; url_ keeps the caller's spelling for
        // get_url and error reports.
        return Outcome(doc_.load(ToLinuxPath(url_)), isSuccessful);
    }
    HRESULT get_readyState(LONG* state) override {
        if (!state) return E_POINTER;
        *state = 4;  // loading is synchronous: always complete
        return S_OK;
    }
    HRESULT get_parseError(IXMLDOMParseError** error) override {
        // Each call builds a new object from the current state, also after a successful load.
        return MakeParseError(doc_.parseError(), srcText_, url_, error);
    }
    HRESULT get_url(BSTR* url) override {
        if (!url) return E_POINTER;
        *url = nullptr;
        // Empty before the first load and again after loadXML, whose text has no address.
        return url_.empty() ? S_FALSE : PutBstr(url_, url);
    }
    HRESULT get_async(VARIANT_BOOL* async) override { return Flag(async_, async); }
    HRESULT put_async(VARIANT_BOOL async) override {
        // The flag is only stored for get_async; load finishes before it returns, whatever the
        // value.
        async_ = async != VARIANT_FALSE;
        return S_OK;
    }
    HRESULT abort() override { return S_OK; }
    // A document that is not well formed or breaks its schemas gives S_FALSE and VARIANT_FALSE;
    // parseError tells why.
    HRESULT loadXML(BSTR xml, VARIANT_BOOL* isSuccessful) override {
        if (isSuccessful) *isSuccessful = VARIANT_FALSE;
        const std::string text = ToUtf8(xml);
        url_.clear();
        const bool loaded = doc_.loadXml(text);
        // The line is cut out now because the text is not kept after this call. After a success it
        // is emptied, so an old error's line does not linger.
        srcText_ = loaded ? std::string() : LineOf(text, doc_.parseError().line);
        return Outcome(loaded, isSuccessful);
    }
    HRESULT save(VARIANT) override { return E_NOTIMPL; }
    HRESULT get_validateOnParse(VARIANT_BOOL* on) override { return Flag(doc_.validateOnParse(), on); }
    HRESULT put_validateOnParse(VARIANT_BOOL on) override {
        doc_.setValidateOnParse(on != VARIANT_FALSE);
        return S_OK;
    }
    HRESULT get_resolveExternals(VARIANT_BOOL* on) override { return Flag(doc_.resolveExternals(), on); }
    HRESULT put_resolveExternals(VARIANT_BOOL on) override {
        doc_.setResolveExternals(on != VARIANT_FALSE);
        return S_OK;
    }
    HRESULT get_preserveWhiteSpace(VARIANT_BOOL* on) override { return Flag(doc_.preserveWhiteSpace(), on); }
    HRESULT put_preserveWhiteSpace(VARIANT_BOOL on) override {
        doc_.setPreserveWhiteSpace(on != VARIANT_FALSE);
        return S_OK;
    }
    HRESULT put_onreadystatechange(VARIANT) override { return E_NOTIMPL; }
    HRESULT put_ondataavailable(VARIANT) override { return E_NOTIMPL; }
    HRESULT put_ontransformnode(VARIANT) override { return E_NOTIMPL; }

    HRESULT get_namespaces(IXMLDOMSchemaCollection** namespaces) override { return NotHere(namespaces); }
    HRESULT get_schemas(VARIANT* schemas) override {
        if (!schemas) return E_POINTER;
        VariantInit(schemas);
        // Only the cache attached through this object is known as a COM object here.
        if (!schemas_ || doc_.schemas() != cache_) {
            schemas->vt = VT_NULL;
            return S_FALSE;
        }
        schemas->vt = VT_DISPATCH;
        // QueryInterface adds the reference that the caller later gives up by clearing the
        // variant.
        return schemas_->QueryInterface(IDispatch::iid, reinterpret_cast<void**>(&schemas->pdispVal));
    }
    HRESULT putref_schemas(VARIANT schemas) override {
        // An empty or null variant, or a null pointer, detaches the schemas. The members of the
        // union share storage, so punkVal can be tested for VT_DISPATCH too.
        if (schemas.vt == VT_EMPTY || schemas.vt == VT_NULL ||
            ((schemas.vt == VT_UNKNOWN || schemas.vt == VT_DISPATCH) && !schemas.punkVal)) {
            schemas_.Release();
            cache_.reset();
            doc_.setSchemas(nullptr);
            return S_OK;
        }
        if (schemas.vt != VT_UNKNOWN && schemas.vt != VT_DISPATCH) return E_INVALIDARG;
        CComQIPtr<IXtSchemaCache> access(schemas.punkVal);
        CComQIPtr<IXMLDOMSchemaCollection> collection(schemas.punkVal);
        // Both interfaces are needed: one gives the cache that doc_ uses, the other is what
        // get_schemas returns. An object lacking either is refused before anything changes, so the
        // earlier schemas stay attached.
        if (!access || !collection) return E_INVALIDARG;
        schemas_ = collection;
        cache_ = access->XtCache();
        doc_.setSchemas(cache_);
        return S_OK;
    }
    // Validates the tree as it stands by loading its text into a scratch document with the same
    // schemas, so the caller's nodes stay untouched. S_OK when valid, S_FALSE when not.
    HRESULT validate(IXMLDOMParseError** error) override {
        if (error) *error = nullptr;
        // A document without a root gives S_FALSE with a null error object, so callers must test
        // the pointer before reading the reason.
        if (!doc_.documentElement()) return S_FALSE;
        xml::Document scratch;
        // Schemas and the white space setting must be in place before loadXml, which parses and
        // checks in one go.
        scratch.setSchemas(doc_.schemas());
        scratch.setPreserveWhiteSpace(doc_.preserveWhiteSpace());
        const std::string text = doc_.xml();
        const bool valid = scratch.loadXml(text);
        if (error) {
            // Line and srcText refer to the text just written out from the tree, which can differ
            // from the lines of the file at url_.
            const HRESULT hr = MakeParseError(scratch.parseError(), valid ? std::string() : LineOf(text, scratch.parseError().line),
                                              url_, error);
            // If the report cannot be made, that failure is returned in place of the verdict.
            if (FAILED(hr)) return hr;
        }
        return valid ? S_OK : S_FALSE;
    }
    HRESULT setProperty(BSTR name, VARIANT value) override {
        // Values must be strings; a number or boolean variant is refused, not converted.
        if (value.vt != VT_BSTR) return E_INVALIDARG;
        return doc_.setProperty(ToUtf8(name), ToUtf8(value.bstrVal));
    }
    HRESULT getProperty(BSTR name, VARIANT* value) override {
        if (!value) return E_POINTER;
        // Emptied first, so a failed look-up leaves a variant that the caller can clear without
        // harm.
        VariantInit(value);
        std::string text;
        const HRESULT hr = doc_.getProperty(ToUtf8(name), text);
        if (FAILED(hr)) return hr;
        value->vt = VT_BSTR;
        // The string now belongs to the caller, who frees it by clearing the variant.
        value->bstrVal = ToBstr(text);
        return value->bstrVal ? S_OK : E_OUTOFMEMORY;
    }

private:
    // Answers for the unsupported calls that return an object: the pointer is nulled so that a
    // caller who ignores the result does not use a stale one.
    template <class I>
    static HRESULT NotHere(I** out) {
        if (out) *out = nullptr;
        return E_NOTIMPL;
    }
    static HRESULT Flag(bool value, VARIANT_BOOL* out) {
        if (!out) return E_POINTER;
        *out = value ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    // A failed load gives S_FALSE, which FAILED does not catch; callers compare with S_OK or read
    // the flag.
    static HRESULT Outcome(bool loaded, VARIANT_BOOL* isSuccessful) {
        if (isSuccessful) *isSuccessful = loaded ? VARIANT_TRUE : VARIANT_FALSE;
        return loaded ? S_OK : S_FALSE;
    }
    // Shared by createElement and createAttribute. The namespace is passed as empty; a caller who
    // needs one uses createNode.
    template <class I>
    HRESULT Created(xml::NodeType kind, BSTR name, I** out) {
        if (!out) return E_POINTER;
        *out = nullptr;
        xml::Node made;
        const HRESULT hr = doc_.createNode(kind, ToUtf8(name), "", made);
        if (FAILED(hr)) return hr;
        return made ? Wrap(made, out) : E_FAIL;
    }

    xml::Document doc_;
    // Set and cleared together with cache_ by putref_schemas: this is the COM face of the schemas,
    // cache_ the object doc_ works with.
    CComPtr<IXMLDOMSchemaCollection> schemas_;
    std::shared_ptr<xml::SchemaCache> cache_;
    bool async_ = true;
    std::string url_;
    // The offending line of the last loadXML if it failed, otherwise empty.
    std::string srcText_;
};

}  // namespace

// Puts a COM object around a document that already exists; riid picks the interface returned, and
// out is null if that fails.
HRESULT WrapDocument(const xml::Document& document, REFIID riid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    return MakeObject<DocumentObject>(document, riid, out);
}

// Serves both get_parseError and validate. The strings are taken by value and moved into the
// object, so it does not depend on the caller's copies.
HRESULT MakeParseError(const xml::ParseError& error, std::string srcText, std::string url, IXMLDOMParseError** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    return MakeObject<ParseErrorObject>(ParseErrorObject::State{error, std::move(srcText), std::move(url)},
                                        IXMLDOMParseError::iid, reinterpret_cast<void**>(out));
}

}  // namespace xt::msxml

namespace xt {

HRESULT CreateXmlDocument(IXMLDOMDocument2** document) {
    if (!document) return E_POINTER;
    // Starts from an empty document, which the caller then fills through load, loadXML or the
    // create methods. WrapDocument nulls the pointer before it tries.
    return msxml::WrapDocument(xml::Document(), IXMLDOMDocument2::iid, reinterpret_cast<void**>(document));
}

}  // namespace xt
