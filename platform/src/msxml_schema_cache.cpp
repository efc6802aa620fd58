// The COM schema cache over the engine's shared cache, and creation by class id.
#include "msxml_internal.h"
#include "platform/paths.h"

namespace xt::msxml {
namespace {

// Every call lands on one xml::SchemaCache held through cache_. The methods use the pointer
// unchecked, so Attach has to run before anything else is called on the object.
class SchemaCacheObject
    : public ComClass<Dual<IXMLDOMSchemaCollection>, DispatchVia<IXMLDOMSchemaCollection>, IXtSchemaCache> {
public:
    void Attach(std::shared_ptr<xml::SchemaCache> cache) { cache_ = std::move(cache); }
    // Hands out shared ownership, so whoever takes the cache can keep using it after this COM
    // object is released.
    std::shared_ptr<xml::SchemaCache> XtCache() override { return cache_; }

    HRESULT add(BSTR namespaceURI, VARIANT location) override {
        // Only a string location is taken, and it is read as a Windows path. A VARIANT of another
        // type is refused before the cache is touched.
        if (location.vt != VT_BSTR) return E_INVALIDARG;
        return cache_->add(ToUtf8(namespaceURI), ToLinuxPath(ToUtf8(location.bstrVal)));
    }
    HRESULT get(BSTR, IXMLDOMNode** schema) override {
        // The out pointer is cleared even though the call fails, so a caller that ignores the
        // result finds null and not a stray pointer.
        if (schema) *schema = nullptr;
        return E_NOTIMPL;
    }
    HRESULT remove(BSTR namespaceURI) override { return cache_->remove(ToUtf8(namespaceURI)); }
    HRESULT get_length(LONG* length) override {
        if (!length) return E_POINTER;
        *length = static_cast<LONG>(cache_->length());
        return S_OK;
    }
    HRESULT get_namespaceURI(LONG index, BSTR* uri) override {
        if (!uri) return E_POINTER;
        *uri = nullptr;
        const std::vector<std::string> names = cache_->namespaces();
        // With three namespaces the indexes 0 to 2 are good; -1 and 3 give E_INVALIDARG with *uri
        // already null.
        if (index < 0 || static_cast<std::size_t>(index) >= names.size()) return E_INVALIDARG;
        return PutBstr(names[static_cast<std::size_t>(index)], uri);
    }
    HRESULT addCollection(IXMLDOMSchemaCollection*) override { return E_NOTIMPL; }
    HRESULT get__newEnum(IUnknown** enumerator) override {
        if (enumerator) *enumerator = nullptr;
        return E_NOTIMPL;
    }

private:
    std::shared_ptr<xml::SchemaCache> cache_;
};

}  // namespace
}  // namespace xt::msxml

namespace xt {

HRESULT CreateSchemaCache(IXMLDOMSchemaCollection** cache) {
    if (!cache) return E_POINTER;
    *cache = nullptr;
    return msxml::MakeObject<msxml::SchemaCacheObject>(std::make_shared<xml::SchemaCache>(),
                                                        IXMLDOMSchemaCollection::iid, reinterpret_cast<void**>(cache));
}

HRESULT CreateMsxmlObject(REFCLSID clsid, REFIID riid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (clsid == CLSID_DOMDocument)
        return msxml::WrapDocument(xml::Document(), riid, object);
    // Each creation gets a cache of its own, so schemas added through one object do not show up in
    // another.
    if (clsid == CLSID_XMLSchemaCache)
        return msxml::MakeObject<msxml::SchemaCacheObject>(std::make_shared<xml::SchemaCache>(), riid, object);
    return CLASS_E_CLASSNOTAVAILABLE;
}

}  // namespace xt
