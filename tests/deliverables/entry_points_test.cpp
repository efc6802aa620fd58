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

constexpr CLSID kProbe1 = MakeGuid("0F0F0F0F-0000-0000-0000-00000000A001");
constexpr CLSID kProbe1Later = MakeGuid("0F0F0F0F-0000-0000-0000-00000000A002");
constexpr CLSID kProbe2 = MakeGuid("0F0F0F0F-0000-0000-0000-00000000B001");

// The dynamic symbols a library defines, as nm lists them.
std::set<std::string> DefinedDynamicSymbols(const std::string& path) {
    std::set<std::string> names;
    std::FILE* pipe = ::popen(("nm -D --defined-only '" + path + "'").c_str(), "r");
    if (!pipe) return names;
    char line[512];
    while (std::fgets(line, sizeof line, pipe)) {
        std::string text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
        names.insert(text.substr(text.rfind(' ') + 1));
    }
    ::pclose(pipe);
    return names;
}

TEST(EntryPoints, EachDeliverableExportsOnlyItsFourEntryPoints) {
    const std::set<std::string> four{"DllCanUnloadNow", "DllGetClassObject", "DllRegisterServer",
                                     "DllUnregisterServer"};
    for (const char* path : {XT_SLOTDTM_PATH, XT_BUSDTM_PATH, XT_LINKAGENT_PATH})
        EXPECT_EQ(DefinedDynamicSymbols(path), four) << path;
}

// The classes whose code is built: the DTMs, their channels and threads, and their user
// interfaces.
const std::set<std::string> kServedClasses{"{A63F9D27-8227-43E8-8680-00477172A617}",
                                           "{E320982C-B6E0-49ED-8AE6-E5DBB7C50A45}",
                                           "{10F06CD7-DD1E-4541-BE12-93323B3214A4}",
                                           "{861BEC74-2F46-480E-A3AC-B84C6B825A78}",
                                           "{C4C30B86-99D3-4776-A69D-B6741EF509CC}",
                                           "{C559ED52-EB6C-4CFC-B4D2-0B517EBD7DBB}",
                                           "{C5CE35AD-5AB6-4B9F-862A-5525DD65DD5A}",
                                           "{AED5344A-F142-4C52-926D-790B2A739061}",
                                           "{0B6BBC6B-1144-427A-A7B1-3205AC41601F}",
                                           "{B41314E9-98E5-4EBB-8A75-7E6A93E899FB}",
                                           "{12C8B928-C2A4-4488-BB69-9FF7C8ACD61E}",
                                           "{9957B660-DA04-4D58-8435-4D896D7505AC}",
                                           "{5431A449-8A49-42DF-B00B-06B09AAC2F1E}",
                                           "{BDFA0559-9171-4087-803C-9F1F2F21717A}",
                                           "{9438544C-8344-4D9E-BAB5-FBC12A13FD5A}"};

TEST(EntryPoints, ClassesWhoseCodeIsNotBuiltYetAreNotServed) {
    struct Case {
        const char* path;
        const xt::test::LibraryRow* library;
    };
    for (const Case& c : {Case{XT_SLOTDTM_PATH, &xt::test::kSlotDtm}, Case{XT_BUSDTM_PATH, &xt::test::kBusDtm}}) {
        Deliverable deliverable(c.path);
        EXPECT_EQ(deliverable.canUnloadNow(), S_OK);
        for (const auto& row : c.library->classes) {
            if (kServedClasses.count(row.clsid)) continue;
            void* factory = reinterpret_cast<void*>(1);
            EXPECT_EQ(
                deliverable.getClassObject(*xt::ParseBracedGuid(row.clsid), IClassFactory::iid, &factory),
                CLASS_E_CLASSNOTAVAILABLE)
                << row.progId;
            EXPECT_EQ(factory, nullptr);
        }
        EXPECT_EQ(deliverable.getClassObject(kProbe1, IClassFactory::iid, nullptr), E_POINTER);
    }
}

// The connection object, as a DTM's communication client creates it from the library.
TEST(EntryPoints, LinkAgentServesItsConnectionObject) {
    Deliverable linkAgent(XT_LINKAGENT_PATH);
    CComPtr<IClassFactory> factory;
    ASSERT_EQ(S_OK, linkAgent.getClassObject(CLSID_OrvelNexConnection, IClassFactory::iid,
                                             reinterpret_cast<void**>(&factory)));
    {
        CComPtr<IUnknown> object;
        ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&object)));
        EXPECT_EQ(S_FALSE, linkAgent.canUnloadNow());
        CComPtr<IxtFDTLinkAgent> link;
        ASSERT_EQ(S_OK, object->QueryInterface(IID_IxtFDTLinkAgent, reinterpret_cast<void**>(&link)));
        CComBSTR id, protocol;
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
    EXPECT_EQ(LoadStringA(slot.module, 104, text, sizeof text), 12);
    EXPECT_STREQ(text, "Scanning ...");
    EXPECT_EQ(LoadStringA(bus.module, 104, text, sizeof text), 0);
    struct Case {
        HMODULE module;
        WORD script;
        bool present;
    };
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
        EXPECT_EQ(object->LockCount(), 1);
        EXPECT_EQ(probe.canUnloadNow(), S_FALSE);
    }
    EXPECT_EQ(probe.canUnloadNow(), S_OK);
    void* later = nullptr;
    EXPECT_EQ(probe.getClassObject(kProbe1Later, IClassFactory::iid, &later), CLASS_E_CLASSNOTAVAILABLE);
    // One cached factory per class.
    CComPtr<IClassFactory> again;
    ASSERT_EQ(probe.getClassObject(kProbe1, IClassFactory::iid, reinterpret_cast<void**>(&again)), S_OK);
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
        return inner->QueryInterface(riid, object);
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    IUnknown* inner = nullptr;
    ULONG refs = 1;
};

TEST(EntryPoints, EveryClassIsAggregatable) {
    Deliverable probe(XT_PROBE1_PATH);
    CComPtr<IClassFactory> factory;
    ASSERT_EQ(probe.getClassObject(kProbe1, IClassFactory::iid, reinterpret_cast<void**>(&factory)), S_OK);
    Outer outer;
    void* refused = nullptr;
    EXPECT_EQ(factory->CreateInstance(&outer, IProbe::iid, &refused), CLASS_E_NOAGGREGATION);
    ASSERT_EQ(factory->CreateInstance(&outer, IUnknown::iid, reinterpret_cast<void**>(&outer.inner)), S_OK);
    IProbe* asked = nullptr;
    ASSERT_EQ(outer.QueryInterface(IProbe::iid, reinterpret_cast<void**>(&asked)), S_OK);
    EXPECT_EQ(outer.refs, 2u);  // the reference went to the outer object
    IUnknown* identity = nullptr;
    ASSERT_EQ(asked->QueryInterface(IUnknown::iid, reinterpret_cast<void**>(&identity)), S_OK);
    EXPECT_EQ(identity, &outer);
    identity->Release();
    asked->Release();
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
    first->LockServer(FALSE);
}

TEST(EntryPoints, CreationByClassIdLoadsTheRegisteredLibraryOnce) {
    xt::test::TempRegistry registry;
    Deliverable probe(XT_PROBE1_PATH);
    ASSERT_EQ(probe.registerServer(), S_OK);
    CComPtr<IProbe> object;
    ASSERT_EQ(CoCreateInstance(kProbe1, nullptr, CLSCTX_ALL, IProbe::iid, reinterpret_cast<void**>(&object)),
              S_OK);
    EXPECT_EQ(object->LockCount(), 1);
    EXPECT_EQ(probe.canUnloadNow(), S_FALSE);  // the same library: loaded once
    void* later = nullptr;
    EXPECT_EQ(CoCreateInstance(kProbe1Later, nullptr, CLSCTX_ALL, IUnknown::iid, &later),
              CLASS_E_CLASSNOTAVAILABLE);
    object.Release();
    CoFreeUnusedLibraries();
    EXPECT_EQ(probe.canUnloadNow(), S_OK);
    EXPECT_EQ(LoadLibraryA(XT_PROBE1_PATH), probe.module);  // still loaded, the same handle
    ASSERT_EQ(probe.unregisterServer(), S_OK);
}

}  // namespace
