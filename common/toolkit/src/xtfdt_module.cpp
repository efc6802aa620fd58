/*
 * Runs the COM server side of a deliverable: it decides when the module may be unloaded, hands out
 * class factories and writes or removes the registration. ComModule works from the class table of
 * its ModuleDefinition, and that table drives class lookup, registration and removal alike.
 * Factories are created on first request and report their locks to the shared lock count, which
 * CanUnloadNow reads. Registration collects its changes in a RegistryBatch, which has to exist
 * before the first change and is committed by Written at the end. The lock count and the list of
 * resource modules are shared by all callers in the module and can be used from several threads.
 */
#include "xtfdt_module.h"

#include <algorithm>
#include <atomic>

#include "platform/com_creation.h"
#include "platform/com_ptr.h"
#include "platform/guid_text.h"
#include "platform/registrar.h"
#include "platform/registry.h"
#include "platform/registry_batch.h"

namespace xt {
namespace {

std::atomic<LONG> lockCount{0};

struct ResourceInstanceList {
    std::mutex lock;
    std::vector<HMODULE> modules;
};
// The list is created on first use, so it is ready even for a caller that runs during static
// initialisation.
ResourceInstanceList& TheResourceInstances() {
    static ResourceInstanceList list;
    return list;
}

// Adapts the signed change a factory reports to the two count functions: a positive value locks,
// anything else unlocks.
void ServerLock(int change) {
    change > 0 ? ModuleLock() : ModuleUnlock();
}

void SetText(HKEY key, const char* name, const std::string& text) {
    // The size of a REG_SZ value includes its terminating NUL, hence the extra byte: "abc" is
    // stored with size 4.
    RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>(text.size() + 1));
}

// A failure's result, or the batch's when only writing the file failed.
HRESULT Written(HRESULT hr, RegistryBatch& batch) {
    // The commit runs even when hr is already a failure, so the changes made up to that point are
    // still written. A commit error is returned only if hr itself was a success.
    const LONG status = batch.Commit();
    return FAILED(hr) || status == ERROR_SUCCESS ? hr : HRESULT_FROM_WIN32(static_cast<DWORD>(status));
}

}  // namespace

void ModuleLock() {
    lockCount.fetch_add(1, std::memory_order_relaxed);
}
void ModuleUnlock() {
    // The release half pairs with the acquire load in ModuleLockCount: a thread that sees zero
    // also sees everything done before the last unlock. Adding a lock needs no such ordering.
    lockCount.fetch_sub(1, std::memory_order_acq_rel);
}
LONG ModuleLockCount() {
    return lockCount.load(std::memory_order_acquire);
}

HMODULE ThisModule() {
    // The address of a variable inside this module identifies the module. It is looked up once and
    // then kept.
    static const HMODULE self = ModuleFromAddress(reinterpret_cast<const void*>(&lockCount));
    return self;
}

std::vector<HMODULE> ResourceInstances() {
    auto& list = TheResourceInstances();
    std::lock_guard hold(list.lock);
    // The list is copied under the lock, so the caller can walk its copy while other threads add
    // or remove modules.
    return list.modules;
}
void AddResourceInstance(HMODULE module) {
    auto& list = TheResourceInstances();
    std::lock_guard hold(list.lock);
    // A module is listed once however often it is added, so a single removal takes it out;
    // additions are not counted.
    if (std::find(list.modules.begin(), list.modules.end(), module) == list.modules.end())
        list.modules.push_back(module);
}
void RemoveResourceInstance(HMODULE module) {
    auto& list = TheResourceInstances();
    std::lock_guard hold(list.lock);
    std::erase(list.modules, module);
}

void WriteCatalogueFlag() {
    UUID id{};
    const RPC_STATUS status = UuidCreate(&id);
    // An id that is unique only on this machine is good enough, because it is compared with
    // earlier values of the same local registry key.
    if (status != RPC_S_OK && status != RPC_S_UUID_LOCAL_ONLY) return;
    HKEY key = nullptr;
    // The key is opened first and created only if that fails. If neither works the flag is left as
    // it is, and the caller is not told.
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kCatalogueUpdatesKey, 0, KEY_WRITE, &key) != ERROR_SUCCESS &&
        RegCreateKeyExA(HKEY_LOCAL_MACHINE, kCatalogueUpdatesKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_READ | KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return;
    // Each call writes a fresh id, so a reader that remembers the last value can tell that
    // something has changed.
    SetText(key, "ModificationFlag", FormatBracedGuid(id));
    SetText(key, "ModificationComment", std::string());
    RegCloseKey(key);
}

// factories_ has one empty slot for each class, and the slot index equals the index in
// definition_.classes.
ComModule::ComModule(const ModuleDefinition& definition, HMODULE self)
    : definition_(definition), self_(self), factories_(definition.classes.size(), nullptr) {
    AttachResources(self_, definition_.resources);
    AddResourceInstance(self_);
}

ComModule::~ComModule() {
    for (IClassFactory* factory : factories_)
        if (factory) factory->Release();
}

HRESULT ComModule::CanUnloadNow() const {
    return ModuleLockCount() == 0 ? S_OK : S_FALSE;
}

HRESULT ComModule::GetClassObject(REFCLSID clsid, REFIID riid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    // The lock covers both the test and the creation, so two threads asking for the same class
    // share one factory. The slot keeps its own reference until the destructor, while
    // QueryInterface gives the caller a separate one.
    for (std::size_t i = 0; i < definition_.classes.size(); ++i) {
        const ClassRegistration& entry = definition_.classes[i];
        if (*entry.clsid != clsid) continue;
        std::lock_guard hold(lock_);
        if (!factories_[i]) factories_[i] = CreatorFactory::Create(entry.create, &ServerLock);
        if (!factories_[i]) return E_OUTOFMEMORY;
        return factories_[i]->QueryInterface(riid, object);
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

// The same script serves both directions, and the flag decides whether its entries are written or
// removed. MODULE in the script stands for the path of this module.
HRESULT ComModule::UpdateRegistry(const ClassRegistration& entry, bool registering) {
    HRSRC found = FindResourceA(self_, MAKEINTRESOURCEA(static_cast<WORD>(entry.scriptId)), "REGISTRY");
    if (!found) return E_UNEXPECTED;
    // The view reads the resource in place and takes its length from the resource size, so the
    // script needs no terminating NUL.
    const std::string_view script(static_cast<const char*>(LockResource(LoadResource(self_, found))),
                                  SizeofResource(self_, found));
    const RegistrarReplacements replacements{{"MODULE", ModulePath(self_)}};
    return UpdateRegistryFromScript(script, replacements, registering);
}

HRESULT ComModule::RegisterCategories(const ClassRegistration& entry, bool registering) {
    // A class without categories succeeds at once, without creating the category manager.
    if (entry.implementedCategories.empty()) return S_OK;
    CComPtr<ICatRegister> categories;
    HRESULT hr = CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_INPROC_SERVER,
                                  ICatRegister::iid, reinterpret_cast<void**>(&categories));
    if (FAILED(hr)) return hr;
    std::vector<CATID> ids(entry.implementedCategories.begin(), entry.implementedCategories.end());
    const auto count = static_cast<ULONG>(ids.size());
    return registering ? categories->RegisterClassImplCategories(*entry.clsid, count, ids.data())
                       : categories->UnRegisterClassImplCategories(*entry.clsid, count, ids.data());
}

// Stops at the first failure, and the type library is registered only when every class has
// succeeded. Each exit goes through Written, since the batch has to be committed on failure too.
HRESULT ComModule::RegisterServer() {
    RegistryBatch batch;  // the whole deliverable in one write of the registry file
    for (const ClassRegistration& entry : definition_.classes) {
        if (entry.writesCatalogueFlag) WriteCatalogueFlag();
        HRESULT hr = UpdateRegistry(entry, true);
        if (SUCCEEDED(hr)) hr = RegisterCategories(entry, true);
        if (FAILED(hr)) return Written(hr, batch);
    }
    return Written(RegisterTypeLibrary(definition_.typeLibrary, ModulePath(self_)), batch);
}

// Goes on past a failure, so that one stubborn key does not leave the rest of the deliverable
// registered; the first failure is the result.
HRESULT ComModule::UnregisterServer() {
    RegistryBatch batch;
    HRESULT result = S_OK;
    // Records only the first failure; later ones do not replace it.
    const auto keep = [&result](HRESULT hr) {
        if (FAILED(hr) && SUCCEEDED(result)) result = hr;
    };
    for (const ClassRegistration& entry : definition_.classes) {
        if (entry.writesCatalogueFlag) WriteCatalogueFlag();
        // The order is the reverse of registration: categories go first, while the class entries
        // they belong to still exist.
        keep(RegisterCategories(entry, false));
        keep(UpdateRegistry(entry, false));
    }
    keep(UnRegisterTypeLibrary(definition_.typeLibrary));
    return Written(result, batch);
}

}  // namespace xt
