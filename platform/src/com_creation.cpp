// Class look-up and creation (order in com_creation.h).

#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/categories.h"
#include "platform/channel_collection.h"
#include "platform/hart_tables.h"
#include "platform/codepage.h"
#include "platform/com_creation.h"
#include "platform/creator_factory.h"
#include "platform/msxml.h"
#include "platform/cotaskmem.h"
#include "platform/guid_text.h"
#include "platform/registry.h"
#include "platform/registry_read.h"
#include "registry_status.h"

namespace {

using xt::detail::kDone;

// One registration made at run time; the cookie is the handle by which it is later revoked.
struct ProcessClass {
    CLSID clsid;
    IUnknown* factory;  // holds a reference
    DWORD cookie;
};

// The classes that Windows or other vendors would provide, served by the platform.
// The XML layer's DOM document and schema cache (they cannot be aggregated).
template <const CLSID& Class>
HRESULT CreateXmlClass(IUnknown* outer, REFIID riid, void** object) {
    if (outer) return CLASS_E_NOAGGREGATION;
    return xt::CreateMsxmlObject(Class, riid, object);
}

struct BuiltInClass {
    CLSID clsid;
    xt::ClassCreator create;
};
// CoGetClassObject searches this table after the process's own registrations and makes a new
// factory from `create` for each request.
constexpr BuiltInClass kBuiltInClasses[] = {
    {CLSID_StdComponentCategoriesMgr, &xt::CreateComponentCategoriesManager},
    {CLSID_DOMDocument, &CreateXmlClass<CLSID_DOMDocument>},
    {CLSID_XMLSchemaCache, &CreateXmlClass<CLSID_XMLSchemaCache>},
    {CLSID_ChannelCollection, &xt::CreateChannelCollection},
    {CLSID_xtHartTables, &xt::CreateHartTables},
};

// Holds the run-time registrations in the order they were made. Each entry owns one reference to
// its factory, taken in Add and given back by Remove or the destructor. The mutex guards both the
// list and the cookie counter.
class ProcessClasses {
public:
    DWORD Add(REFCLSID clsid, IUnknown* factory) {
        std::lock_guard hold(lock_);
        factory->AddRef();
        // The counter is raised before use, so the first cookie is 1 and RegisterProcessClass can
        // return 0 for failure.
        classes_.push_back({clsid, factory, ++lastCookie_});
        return lastCookie_;
    }
    HRESULT Remove(DWORD cookie) {
        IUnknown* factory = nullptr;
        {
            std::lock_guard hold(lock_);
            for (auto it = classes_.begin(); it != classes_.end(); ++it)
                if (it->cookie == cookie) {
                    // The entry's reference passes to this local, so erasing the entry does not
                    // drop it; the Release below does.
                    factory = it->factory;
                    classes_.erase(it);
                    break;
                }
        }
        if (!factory) return E_INVALIDARG;
        factory->Release();  // outside the lock: the factory's end may revoke others
        return S_OK;
    }
    // The latest registration for the class, with a reference of the caller's own.
    IUnknown* Find(REFCLSID clsid) {
        std::lock_guard hold(lock_);
        for (auto it = classes_.rbegin(); it != classes_.rend(); ++it)
            if (it->clsid == clsid) {
                // Taken while the lock is held: otherwise a Remove on another thread could release
                // the last reference before the caller had its own.
                it->factory->AddRef();
                return it->factory;
            }
        return nullptr;
    }
    ~ProcessClasses() {
        for (auto& c : classes_) c.factory->Release();
    }

private:
    std::mutex lock_;
    std::vector<ProcessClass> classes_;
    DWORD lastCookie_ = 0;
};

// A function-local static is built on first use, so a registration made during another file's
// static initialisation finds the list ready.
ProcessClasses& TheProcessClasses() {
    static ProcessClasses classes;
    return classes;
}

// On success the caller owns the reference in `factory` and must release it.
HRESULT MakeCreatorFactory(xt::ClassCreator create, IUnknown** factory) {
    *factory = xt::CreatorFactory::Create(create);
    return *factory ? S_OK : E_OUTOFMEMORY;
}

// The default value of an HKCR key, or nullopt.
std::optional<std::string> ClassesRootText(const std::string& path) {
    return xt::ReadRegistryText(HKEY_CLASSES_ROOT, path.c_str(), nullptr);
}

// Reads the library's path from the default value of HKCR\CLSID\{...}\InprocServer32, loads it and
// asks its DllGetClassObject for the class object. An unregistered class, a library that does not
// load and a missing export each have their own error code. On success the module stays loaded,
// because the object's code lives in it.
HRESULT LibraryClassObject(REFCLSID clsid, REFIID riid, void** object) {
    const auto path = ClassesRootText("CLSID\\" + xt::FormatBracedGuid(clsid) + "\\InprocServer32");
    if (!path || path->empty()) return REGDB_E_CLASSNOTREG;
    HMODULE module = LoadLibraryA(path->c_str());
    if (!module) return CO_E_DLLNOTFOUND;
    const FARPROC entry = GetProcAddress(module, "DllGetClassObject");
    if (!entry) return CO_E_ERRORINDLL;
    return reinterpret_cast<LPFNGETCLASSOBJECT>(entry)(clsid, riid, object);
}

}  // namespace

// Tries the process's registrations, then the built-in table, then the registered library, and the
// first match decides. A process registration therefore takes precedence over a built-in class
// with the same CLSID, and a match whose factory lacks `riid` returns that error instead of
// searching on.
HRESULT CoGetClassObject(REFCLSID clsid, DWORD clsctx, LPVOID, REFIID riid, LPVOID* object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (!(clsctx & CLSCTX_INPROC)) return REGDB_E_CLASSNOTREG;  // nothing runs out of process here
    if (IUnknown* factory = TheProcessClasses().Find(clsid)) {
        const HRESULT hr = factory->QueryInterface(riid, object);
        factory->Release();
        return hr;
    }
    for (const BuiltInClass& builtIn : kBuiltInClasses)
        if (builtIn.clsid == clsid) {
            IUnknown* factory = nullptr;
            HRESULT hr = MakeCreatorFactory(builtIn.create, &factory);
            if (FAILED(hr)) return hr;
            // A successful QueryInterface gives the caller its own reference, so the Release below
            // drops just the one from creation; after a failure it lets the unused factory go.
            hr = factory->QueryInterface(riid, object);
            factory->Release();
            return hr;
        }
    return LibraryClassObject(clsid, riid, object);
}

// Gets the class factory, makes one object with it and releases it again. `outer` is handed on
// unchecked, so the factory's side decides whether aggregation is allowed.
HRESULT CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD clsctx, REFIID riid, LPVOID* object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    IClassFactory* factory = nullptr;
    HRESULT hr =
        CoGetClassObject(clsid, clsctx, nullptr, IClassFactory::iid, reinterpret_cast<void**>(&factory));
    if (FAILED(hr)) return hr;
    hr = factory->CreateInstance(outer, riid, object);
    factory->Release();
    return hr;
}

HRESULT CLSIDFromProgID(LPCOLESTR progId, CLSID* clsid) {
    if (!progId || !clsid) return E_INVALIDARG;
    // The name becomes part of a registry path. An empty name, or one with a backslash that would
    // reach into a deeper key, ends the search, whether it came from the caller or from a CurVer
    // value.
    std::string name = xt::Utf16ToAnsi(progId);
    // A version-independent ProgID names its class directly or through its current version;
    // the hop count stops a CurVer that names itself.
    for (int hop = 0; hop < 8 && !name.empty() && name.find('\\') == std::string::npos; ++hop) {
        if (const auto text = ClassesRootText(name + "\\CLSID")) {
            // A CLSID value that does not parse fails at once; CurVer is consulted only when the
            // CLSID value is absent.
            const auto parsed = xt::ParseBracedGuid(*text);
            if (!parsed) return CO_E_CLASSSTRING;
            *clsid = *parsed;
            return S_OK;
        }
        const auto current = ClassesRootText(name + "\\CurVer");
        if (!current) break;
        // If App.Doc has no CLSID but its CurVer says App.Doc.2, the next round reads
        // App.Doc.2\CLSID.
        name = *current;
    }
    return CO_E_CLASSSTRING;
}

HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* progId) {
    if (!progId) return E_INVALIDARG;
    *progId = nullptr;
    const auto text = ClassesRootText("CLSID\\" + xt::FormatBracedGuid(clsid) + "\\ProgID");
    if (!text || text->empty()) return REGDB_E_CLASSNOTREG;
    const std::u16string wide = xt::AnsiToUtf16(*text);
    // The extra unit is for the terminating null, which the copy below includes. The buffer
    // becomes the caller's, to be freed with CoTaskMemFree.
    auto* out = static_cast<OLECHAR*>(CoTaskMemAlloc((wide.size() + 1) * sizeof(OLECHAR)));
    if (!out) return E_OUTOFMEMORY;
    std::memcpy(out, wide.c_str(), (wide.size() + 1) * sizeof(OLECHAR));
    *progId = out;
    return S_OK;
}

// The context and flags arguments are ignored. Registering a class twice makes two entries with
// separate cookies: Find returns the later one, and revoking that brings the earlier one back into
// use.
HRESULT CoRegisterClassObject(REFCLSID clsid, LPUNKNOWN factory, DWORD, DWORD, DWORD* cookie) {
    if (!factory || !cookie) return E_INVALIDARG;
    *cookie = TheProcessClasses().Add(clsid, factory);
    return S_OK;
}

HRESULT CoRevokeClassObject(DWORD cookie) {
    return TheProcessClasses().Remove(cookie);
}

void CoFreeUnusedLibraries() {}

// Registers a class by its creator function and returns the cookie, or 0 on failure. Add takes its
// own reference, so the local one is released and the list alone keeps the factory.
DWORD xt::RegisterProcessClass(REFCLSID clsid, ClassCreator create) {
    if (!create) return 0;
    IUnknown* factory = nullptr;
    if (FAILED(MakeCreatorFactory(create, &factory))) return 0;
    const DWORD cookie = TheProcessClasses().Add(clsid, factory);
    factory->Release();
    return cookie;
}

HRESULT xt::RevokeProcessClass(DWORD cookie) {
    return TheProcessClasses().Remove(cookie);
}
