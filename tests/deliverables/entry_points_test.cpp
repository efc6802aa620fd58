/*
 * Loads the built libraries and drives their entry points, mostly by direct call and once through
 * the registry. The real deliverables are checked for their exports, the classes they serve and
 * their resources. Two small probe libraries are used for locking, aggregation and isolation,
 * because their object can report its library's lock count. Many tests follow the same path: get a
 * class factory, create an object, then ask canUnloadNow whether the library is busy. References
 * must be given back before the final S_OK check, which is why some tests use inner blocks.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <set>

#include "class_table.h"
#include "deliverable_fixture.h"
#include "platform/com_ptr.h"
#include "platform/guid_text.h"
#include "platform/resources.h"
#include "probe_interface.h"
#include "platform/ccombstr.h"
#include "xtfdt_commclientinterfaces.h"

namespace {

using xt::test::Deliverable;

// Must match the id compiled into the probe library when XT_PROBE_VARIANT is 1; kProbe2 matches
// the other build.
constexpr CLSID kProbe1 = MakeGuid("0F0F0F0F-0000-0000-0000-00000000A001");
// No deliverable's class.
constexpr const char* kStaleClass = "{0F0F0F0F-0000-0000-0000-00000000A002}";
constexpr CLSID kProbe2 = MakeGuid("0F0F0F0F-0000-0000-0000-00000000B001");

// The dynamic symbols a library defines, as nm lists them.
std::set<std::string> DefinedDynamicSymbols(const std::string& path) {
    std::set<std::string> names;
    std::FILE* pipe = ::popen(("nm -D --defined-only '" + path + "'").c_str(), "r");
    // An empty set cannot equal the four expected names, so a failure to start nm fails the test
    // instead of passing it.
    if (!pipe) return names;
    char line[512];
    while (std::fgets(line, sizeof line, pipe)) {
        std::string text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
        // The name is the last column: "0000000000001139 T DllCanUnloadNow" yields
        // "DllCanUnloadNow". With no space in the line, rfind gives npos, and adding 1 wraps to 0,
        // which keeps the whole line.
        names.insert(text.substr(text.rfind(' ') + 1));
    }
    ::pclose(pipe);
    return names;
}

TEST(EntryPoints, EachDeliverableExportsOnlyItsFourEntryPoints) {
    const std::set<std::string> four{"DllCanUnloadNow", "DllGetClassObject", "DllRegisterServer",
                                     "DllUnregisterServer"};
    // Comparing whole sets catches an extra export as well as a missing one.
    for (const char* path : {XT_SLOTDTM_PATH, XT_BUSDTM_PATH, XT_LINKAGENT_PATH})
        EXPECT_EQ(DefinedDynamicSymbols(path), four) << path;
}

// A deliverable serves each class of its own table and refuses any other (the classes of the
// other deliverables, an id nobody has), clearing the caller's pointer.
TEST(EntryPoints, EachDeliverableServesItsOwnClassesAndRefusesAnyOther) {
    struct Case {
        const char* path;
        const xt::test::LibraryRow* library;
    };
    const Case cases[] = {{XT_SLOTDTM_PATH, &xt::test::kSlotDtm},
                          {XT_BUSDTM_PATH, &xt::test::kBusDtm},
                          {XT_LINKAGENT_PATH, &xt::test::kLinkAgent}};
    for (const Case& c : cases) {
        Deliverable deliverable(c.path);
        // The probe's id stands for the class nobody has. With the 9, 6 and 1 classes of the
        // tables, each library is asked for 17 ids.
        std::vector<CLSID> asked{kProbe1};
        for (const Case& other : cases)
            for (const auto& row : other.library->classes) asked.push_back(*xt::ParseBracedGuid(row.clsid));
        for (const CLSID& clsid : asked) {
            bool own = false;
            // Ownership comes from the table and not from the library's answer, so a class that is
            // wrongly served or wrongly refused shows up.
            for (const auto& row : c.library->classes) own = own || *xt::ParseBracedGuid(row.clsid) == clsid;
            void* factory = reinterpret_cast<void*>(1);  // a refusal clears it
            const HRESULT hr = deliverable.getClassObject(clsid, IClassFactory::iid, &factory);
            EXPECT_EQ(hr, own ? S_OK : CLASS_E_CLASSNOTAVAILABLE) << c.path << " " << xt::FormatBracedGuid(clsid);
            if (hr == S_OK) static_cast<IClassFactory*>(factory)->Release();
            else EXPECT_EQ(factory, nullptr) << c.path << " " << xt::FormatBracedGuid(clsid);
        }
        // The class is unknown here too, so this also fixes the order of the checks: the null
        // pointer is reported before the missing class.
        EXPECT_EQ(deliverable.getClassObject(kProbe1, IClassFactory::iid, nullptr), E_POINTER);
        EXPECT_EQ(deliverable.canUnloadNow(), S_OK);  // a factory alone holds nothing
    }
}

// The connection object, as a DTM's communication client creates it from the library.
TEST(EntryPoints, LinkAgentServesItsConnectionObject) {
    Deliverable linkAgent(XT_LINKAGENT_PATH);
    CComPtr<IClassFactory> factory;
    ASSERT_EQ(S_OK, linkAgent.getClassObject(CLSID_OrvelNexConnection, IClassFactory::iid,
                                             reinterpret_cast<void**>(&factory)));
    {
        // The block ends the life of the object and its interfaces, so that the last check sees a
        // library with no live objects.
        CComPtr<IUnknown> object;
        ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&object)));
        EXPECT_EQ(S_FALSE, linkAgent.canUnloadNow());
        CComPtr<IxtFDTLinkAgent> link;
        ASSERT_EQ(S_OK, object->QueryInterface(IID_IxtFDTLinkAgent, reinterpret_cast<void**>(&link)));
        CComBSTR id, protocol;
        // Starts as true so that the false expected below can only have been written by the call.
        VARIANT_BOOL online = VARIANT_TRUE;
        ASSERT_EQ(S_OK, link->GetConnectionInformation(&id, &protocol, &online));
        EXPECT_EQ(u"5198A23F-54CA-48FC-B33C-BA50AF7837C8", protocol.View());
        EXPECT_EQ(VARIANT_FALSE, online);
        CComPtr<IUnknown> own;  // IOrvelNexConnection
        EXPECT_EQ(S_OK, object->QueryInterface(MakeGuid("2ED65B8F-A7AD-450D-BB9E-A2A78CBAA777"),
                                               reinterpret_cast<void**>(&own)));
        CComPtr<IUnknown> dispatch;
        EXPECT_EQ(E_NOINTERFACE, object->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)));
    }
    EXPECT_EQ(S_OK, linkAgent.canUnloadNow());
}

TEST(EntryPoints, EachDeliverableHasItsOwnCompiledInResources) {
    Deliverable slot(XT_SLOTDTM_PATH);
    Deliverable bus(XT_BUSDTM_PATH);
    slot.canUnloadNow();  // the first entry point called builds the module and attaches its resources
    bus.canUnloadNow();
    char text[64];
    // The result counts characters without the terminator: "Scanning" is 8, the space 1 and the
    // dots 3, which makes 12.
    EXPECT_EQ(LoadStringA(slot.module, 104, text, sizeof text), 12);
    EXPECT_STREQ(text, "Scanning ...");
    // The same id finds nothing in the other library; one string table shared by the process would
    // return 12 again.
    EXPECT_EQ(LoadStringA(bus.module, 104, text, sizeof text), 0);
    struct Case {
        HMODULE module;
        WORD script;
        bool present;
    };
    // Scripts 150 and 101 are each looked up in both libraries and must be found in just one, so a
    // mix-up of the resource tables fails either way.
    for (const Case& c :
         {Case{slot.module, 150, true}, Case{slot.module, 151, true}, Case{slot.module, 101, false},
          Case{bus.module, 101, true}, Case{bus.module, 150, false}})
        EXPECT_EQ(FindResourceA(c.module, MAKEINTRESOURCEA(c.script), "REGISTRY") != nullptr, c.present)
            << c.script;
    EXPECT_EQ(std::filesystem::path(slot.Path()).filename(), "libSlotDtm.so");
    EXPECT_EQ(std::filesystem::path(bus.Path()).filename(), "libBusDTM.so");
}

TEST(EntryPoints, LockedFactoriesAndLiveObjectsKeepTheLibraryBusy) {
    Deliverable probe(XT_PROBE1_PATH);
    CComPtr<IClassFactory> factory;
    ASSERT_EQ(probe.getClassObject(kProbe1, IClassFactory::iid, reinterpret_cast<void**>(&factory)), S_OK);
    EXPECT_EQ(probe.canUnloadNow(), S_OK);  // a factory alone is no lock
    ASSERT_EQ(factory->LockServer(TRUE), S_OK);
    EXPECT_EQ(probe.canUnloadNow(), S_FALSE);
    ASSERT_EQ(factory->LockServer(FALSE), S_OK);
    EXPECT_EQ(probe.canUnloadNow(), S_OK);
    {
        CComPtr<IProbe> object;
        ASSERT_EQ(factory->CreateInstance(nullptr, IProbe::iid, reinterpret_cast<void**>(&object)), S_OK);
        // The object is the one thing counted: the factory that made it is still held but adds
        // nothing.
        EXPECT_EQ(object->LockCount(), 1);
        EXPECT_EQ(probe.canUnloadNow(), S_FALSE);
    }
    EXPECT_EQ(probe.canUnloadNow(), S_OK);
    // One cached factory per class.
    CComPtr<IClassFactory> again;
    ASSERT_EQ(probe.getClassObject(kProbe1, IClassFactory::iid, reinterpret_cast<void**>(&again)), S_OK);
    // The first factory is still referenced, so equal addresses mean the same object and not
    // reused memory.
    EXPECT_EQ(again.p, factory.p);
}

// An outer object that only holds the inner unknown it aggregates.
class Outer : public IUnknown {
public:
    HRESULT QueryInterface(REFIID riid, void** object) override {
        if (riid == IUnknown::iid) {
            *object = this;
            AddRef();
            return S_OK;
        }
        // Other interfaces come from the aggregated object, whose own unknown is asked directly
        // and so does not call back here for the lookup.
        return inner->QueryInterface(riid, object);
    }
    ULONG AddRef() override { return ++refs; }
    // Counts without deleting, because the test keeps this object on the stack.
    ULONG Release() override { return --refs; }
    // A plain pointer that carries one reference, which the test must release by hand.
    IUnknown* inner = nullptr;
    ULONG refs = 1;
};

TEST(EntryPoints, EveryClassIsAggregatable) {
    Deliverable probe(XT_PROBE1_PATH);
    CComPtr<IClassFactory> factory;
    ASSERT_EQ(probe.getClassObject(kProbe1, IClassFactory::iid, reinterpret_cast<void**>(&factory)), S_OK);
    Outer outer;
    void* refused = nullptr;
    // Under aggregation the creator may ask for IUnknown alone, since it needs the inner object's
    // own unknown to control its lifetime.
    EXPECT_EQ(factory->CreateInstance(&outer, IProbe::iid, &refused), CLASS_E_NOAGGREGATION);
    ASSERT_EQ(factory->CreateInstance(&outer, IUnknown::iid, reinterpret_cast<void**>(&outer.inner)), S_OK);
    IProbe* asked = nullptr;
    ASSERT_EQ(outer.QueryInterface(IProbe::iid, reinterpret_cast<void**>(&asked)), S_OK);
    EXPECT_EQ(outer.refs, 2u);  // the reference went to the outer object
    IUnknown* identity = nullptr;
    ASSERT_EQ(asked->QueryInterface(IUnknown::iid, reinterpret_cast<void**>(&identity)), S_OK);
    // COM identity: asking any interface of the aggregate for IUnknown must lead to the outer
    // object. This raises refs from 2 to 3.
    EXPECT_EQ(identity, &outer);
    identity->Release();
    asked->Release();
    // Comes last because it destroys the probe. The two releases above bring refs back to 1, and
    // asked points into the probe, so it could not be used after this.
    outer.inner->Release();
    EXPECT_EQ(probe.canUnloadNow(), S_OK);
}

TEST(EntryPoints, TwoDeliverablesInOneProcessKeepTheirOwnMapsAndLockCounts) {
    Deliverable one(XT_PROBE1_PATH);
    Deliverable two(XT_PROBE2_PATH);
    ASSERT_NE(one.module, two.module);
    void* factory = nullptr;
    EXPECT_EQ(one.getClassObject(kProbe2, IClassFactory::iid, &factory), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(two.getClassObject(kProbe1, IClassFactory::iid, &factory), CLASS_E_CLASSNOTAVAILABLE);
    CComPtr<IClassFactory> first;
    ASSERT_EQ(one.getClassObject(kProbe1, IClassFactory::iid, reinterpret_cast<void**>(&first)), S_OK);
    ASSERT_EQ(first->LockServer(TRUE), S_OK);
    EXPECT_EQ(one.canUnloadNow(), S_FALSE);
    EXPECT_EQ(two.canUnloadNow(), S_OK);
    // The library stays loaded after the test, so a lock left here would still be counted by later
    // tests.
    first->LockServer(FALSE);
}

TEST(EntryPoints, CreationByClassIdLoadsTheRegisteredLibraryOnce) {
    // Comes before registration so that the keys go to the temporary registry.
    xt::test::TempRegistry registry;
    Deliverable probe(XT_PROBE1_PATH);
    ASSERT_EQ(probe.registerServer(), S_OK);
    CComPtr<IProbe> object;
    ASSERT_EQ(CoCreateInstance(kProbe1, nullptr, CLSCTX_ALL, IProbe::iid, reinterpret_cast<void**>(&object)),
              S_OK);
    EXPECT_EQ(object->LockCount(), 1);
    EXPECT_EQ(probe.canUnloadNow(), S_FALSE);  // the same library: loaded once
    // A class the registry names the library for, which the library does not have (a key left by
    // another version, say): the library's refusal is the answer.
    HKEY stale = nullptr;
    const std::string key = std::string("CLSID\\") + kStaleClass + "\\InprocServer32";
    ASSERT_EQ(RegCreateKeyA(HKEY_CLASSES_ROOT, key.c_str(), &stale), ERROR_SUCCESS);
    const std::string path = probe.Path();
    // The size of a REG_SZ value includes its terminating null, hence the added 1.
    ASSERT_EQ(RegSetValueExA(stale, "", 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                             static_cast<DWORD>(path.size() + 1)),
              ERROR_SUCCESS);
    RegCloseKey(stale);
    // A non-null start value shows that the refusal clears the pointer.
    void* refused = reinterpret_cast<void*>(1);
    EXPECT_EQ(CoCreateInstance(*xt::ParseBracedGuid(kStaleClass), nullptr, CLSCTX_ALL, IUnknown::iid, &refused),
              CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(refused, nullptr);
    // The object must go first, or its lock would keep the library busy. The fixture's own load
    // keeps the library in memory through the cleanup call, so probe can still be used.
    object.Release();
    CoFreeUnusedLibraries();
    EXPECT_EQ(probe.canUnloadNow(), S_OK);
    EXPECT_EQ(LoadLibraryA(XT_PROBE1_PATH), probe.module);  // still loaded, the same handle
    ASSERT_EQ(probe.unregisterServer(), S_OK);
}

}  // namespace
