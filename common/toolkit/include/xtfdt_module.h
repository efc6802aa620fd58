// The COM module of a deliverable: its fixed class table, lock count, class factories and
// self-registration. Every deliverable links the toolkit statically with hidden symbols, so each
// has its own module state (lock count, cached factories, resource instances) even when several
// are loaded into one process.
//
// The class table is a constant array the deliverable defines; the module is built the first
// time an entry point needs it, never in a load hook, so no order of static initialisers can
// matter.
#pragma once

#include <mutex>
#include <span>
#include <vector>

#include "platform/categories.h"
#include "platform/com_object.h"
#include "platform/creator_factory.h"
#include "platform/resources.h"
#include "platform/typelib.h"

namespace xt {

// One creatable class of the deliverable.
struct ClassRegistration {
    const CLSID* clsid;
    UINT scriptId;  // its "REGISTRY" resource
    // Makes instances.
    ClassCreator create;
    std::span<const CATID> implementedCategories;
    // The DTM classes tell frames that the DTM catalogue changed, on register and unregister.
    bool writesCatalogueFlag = false;
};

struct ModuleDefinition {
    std::span<const ClassRegistration> classes;  // in registration order
    TypeLibInfo typeLibrary;
    const ResourceTable* resources;
};

// The frames' signal that the installed DTMs changed: HKLM "SOFTWARE\FDT\DTMCatalogUpdates"
// gets a new braced GUID as "ModificationFlag" and an empty "ModificationComment". Best effort.
inline constexpr const char* kCatalogueUpdatesKey = "SOFTWARE\\FDT\\DTMCatalogUpdates";
void WriteCatalogueFlag();

// The deliverable's lock count: live objects plus LockServer(TRUE) calls.
void ModuleLock();
void ModuleUnlock();
LONG ModuleLockCount();

// The library this toolkit copy is linked into (the program, in a test).
HMODULE ThisModule();

// Modules whose string tables user messages are looked up in, in order.
std::vector<HMODULE> ResourceInstances();
void AddResourceInstance(HMODULE module);
void RemoveResourceInstance(HMODULE module);

// Counts an object in the module's lock count for its life.
template <class T>
class ModuleObject : public T {
public:
    ModuleObject() { ModuleLock(); }
    ~ModuleObject() override { ModuleUnlock(); }
};
// The creator of a class table entry: aggregatable, counted in the lock count.
template <class T>
HRESULT CreateModuleObject(IUnknown* outer, REFIID riid, void** object) {
    return ComObject<ModuleObject<T>>::CreateInstance(outer, riid, object);
}

// Defined by each deliverable: its class table, type library and resources.
const ModuleDefinition& DeliverableDefinition();

class ComModule {
public:
    // Attaches the definition's resources to `self` and makes it a resource instance.
    ComModule(const ModuleDefinition& definition, HMODULE self);
    ~ComModule();
    ComModule(const ComModule&) = delete;
    ComModule& operator=(const ComModule&) = delete;

    HRESULT CanUnloadNow() const;
    HRESULT GetClassObject(REFCLSID clsid, REFIID riid, void** object);
    HRESULT RegisterServer();
    HRESULT UnregisterServer();

    // Applies or reverts one class's registry script with %MODULE% = the library's path.
    HRESULT UpdateRegistry(const ClassRegistration& entry, bool registering);

private:
    HRESULT RegisterCategories(const ClassRegistration& entry, bool registering);

    const ModuleDefinition& definition_;
    HMODULE self_;
    std::mutex lock_;
    std::vector<IClassFactory*> factories_;  // per class, made on first use
};

}  // namespace xt
