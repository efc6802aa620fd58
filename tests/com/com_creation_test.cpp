/*
 * Checks how a class id leads to an object: through creators registered for the process, through a
 * factory given to CoRegisterClassObject, or through a library path in the registry. Probe objects
 * answer with their own number, so WhichOf shows which registration served a request. Process
 * registrations are not part of the temporary registry, so a test that makes one revokes it before
 * it ends. The last test covers the mapping between ProgIDs and class ids, which rests on registry
 * keys alone.
 */
#include <gtest/gtest.h>

#include "platform/com_creation.h"
#include "platform/com_object.h"
#include "platform/com_ptr.h"
#include "platform/cotaskmem.h"
#include "platform/registrar.h"
#include "temp_registry.h"

namespace {

constexpr CLSID kLocal = MakeGuid("AAAAAAAA-0000-0000-0000-000000000001");
constexpr CLSID kMissing = MakeGuid("AAAAAAAA-0000-0000-0000-000000000002");

struct IProbe : IUnknown {
    static constexpr IID iid = MakeGuid("AAAAAAAA-0000-0000-0000-0000000000FF");
    virtual int Which() = 0;

protected:
    // Protected, so nobody can delete a probe through the interface; its lifetime goes by
    // reference count alone.
    ~IProbe() = default;
};
template <int N>
class Probe : public xt::ComClass<IProbe> {
public:
    int Which() override { return N; }
};
// Its signature is that of a class creator, so each instantiation can be registered by address.
// The outer object is passed on, leaving the decision about aggregation to ComObject.
template <int N>
HRESULT CreateProbe(IUnknown* outer, REFIID riid, void** object) {
    return xt::ComObject<Probe<N>>::CreateInstance(outer, riid, object);
}

// Returns 0 when the class cannot be created, which is unambiguous because the probes used here
// are numbered from 1.
int WhichOf(REFCLSID clsid) {
    CComPtr<IProbe> probe;
    if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IProbe::iid, reinterpret_cast<void**>(&probe))))
        return 0;
    return probe->Which();
}

TEST(ComCreation, ProcessClassesAreServedLatestFirstUntilRevoked) {
    xt::test::TempRegistry registry;
    EXPECT_EQ(WhichOf(kLocal), 0);
    const DWORD first = xt::RegisterProcessClass(kLocal, &CreateProbe<1>);
    // A second registration of the same id hides the first without replacing it: once it is
    // revoked, probe 1 is served again.
    const DWORD second = xt::RegisterProcessClass(kLocal, &CreateProbe<2>);
    EXPECT_EQ(WhichOf(kLocal), 2);
    EXPECT_EQ(xt::RevokeProcessClass(second), S_OK);
    EXPECT_EQ(WhichOf(kLocal), 1);
    EXPECT_EQ(xt::RevokeProcessClass(first), S_OK);
    // A cookie is good for one revocation. The refused registration below yields 0 in place of a
    // cookie.
    EXPECT_EQ(xt::RevokeProcessClass(first), E_INVALIDARG);
    EXPECT_EQ(xt::RegisterProcessClass(kLocal, nullptr), 0u);
}

TEST(ComCreation, AFactoryRegisteredForTheProcessIsHandedOut) {
    // The test owns this reference and gives it back at the end, after the registration has been
    // revoked.
    IClassFactory* factory = xt::CreatorFactory::Create(&CreateProbe<4>);
    DWORD cookie = 0;
    ASSERT_EQ(CoRegisterClassObject(kLocal, factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie),
              S_OK);
    CComPtr<IClassFactory> found;
    ASSERT_EQ(
        CoGetClassObject(kLocal, CLSCTX_ALL, nullptr, IClassFactory::iid, reinterpret_cast<void**>(&found)),
        S_OK);
    EXPECT_EQ(found.p, factory);
    EXPECT_EQ(WhichOf(kLocal), 4);
    EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
    factory->Release();
}

TEST(ComCreation, ProcessClassesAreAggregatable) {
    const DWORD cookie = xt::RegisterProcessClass(kLocal, &CreateProbe<3>);
    IUnknown* outer = reinterpret_cast<IUnknown*>(0x1);  // never called: the inner is asked only for IUnknown
    void* object = nullptr;
    // Together with an outer object only IUnknown may be asked for. IProbe is therefore refused,
    // and the outer pointer, which is no real object, is not touched.
    EXPECT_EQ(CoCreateInstance(kLocal, outer, CLSCTX_INPROC_SERVER, IProbe::iid, &object),
              CLASS_E_NOAGGREGATION);
    xt::RevokeProcessClass(cookie);
}

TEST(ComCreation, FailuresSayWhatIsMissing) {
    xt::test::TempRegistry registry;
    void* object = nullptr;
    // Without any record the class is unknown. Once the script below has recorded a library path
    // that does not exist, the error changes to the missing library.
    EXPECT_EQ(CoCreateInstance(kMissing, nullptr, CLSCTX_ALL, IUnknown::iid, &object), REGDB_E_CLASSNOTREG);
    const char* script = R"(HKCR
{
	NoRemove CLSID
	{
		{AAAAAAAA-0000-0000-0000-000000000002}
		{
			InprocServer32 = s '/nowhere/libNothing.so'
		}
	}
}
)";
    ASSERT_EQ(xt::UpdateRegistryFromScript(script, {}, true), S_OK);
    EXPECT_EQ(CoCreateInstance(kMissing, nullptr, CLSCTX_ALL, IUnknown::iid, &object), CO_E_DLLNOTFOUND);
    const DWORD cookie = xt::RegisterProcessClass(kLocal, &CreateProbe<1>);
    // The class is registered, but within this process; a request limited to a local server does
    // not match it.
    EXPECT_EQ(CoCreateInstance(kLocal, nullptr, CLSCTX_LOCAL_SERVER, IUnknown::iid, &object),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(object, nullptr);
    xt::RevokeProcessClass(cookie);
}

TEST(ComCreation, ProgIdsMapToClassIdsDirectlyOrThroughTheCurrentVersion) {
    xt::test::TempRegistry registry;
    const char* script = R"(HKCR
{
	Direct.Class = s 'x'
	{
		CLSID = s '{AAAAAAAA-0000-0000-0000-000000000001}'
	}
	Indirect.Class.1
	{
		CLSID = s '{AAAAAAAA-0000-0000-0000-000000000002}'
	}
	Indirect.Class
	{
		CurVer = s 'Indirect.Class.1'
	}
	Looping.Class
	{
		CurVer = s 'Looping.Class'
	}
	Broken.Class
	{
		CLSID = s 'not a class id'
	}
	NoRemove CLSID
	{
		{AAAAAAAA-0000-0000-0000-000000000001}
		{
			ProgID = s 'Direct.Class'
		}
	}
}
)";
    ASSERT_EQ(xt::UpdateRegistryFromScript(script, {}, true), S_OK);
    struct Case {
        const char16_t* progId;
        HRESULT hr;
        CLSID clsid;
    };
    // The lower-case "indirect.class" finds its key regardless of case, follows CurVer to
    // Indirect.Class.1 and gets that key's id, kMissing. Looping.Class names itself as current
    // version and must end in an error, not an endless search.
    for (const Case& c :
         {Case{u"Direct.Class", S_OK, kLocal}, Case{u"indirect.class", S_OK, kMissing},
          Case{u"Looping.Class", CO_E_CLASSSTRING, {}}, Case{u"Broken.Class", CO_E_CLASSSTRING, {}},
          Case{u"Unknown.Class", CO_E_CLASSSTRING, {}}, Case{u"CLSID\\x", CO_E_CLASSSTRING, {}}}) {
        CLSID found{};
        EXPECT_EQ(CLSIDFromProgID(c.progId, &found), c.hr);
        if (c.hr == S_OK) {
            EXPECT_EQ(found, c.clsid);
        }
    }
    LPOLESTR progId = nullptr;
    ASSERT_EQ(ProgIDFromCLSID(kLocal, &progId), S_OK);
    EXPECT_EQ(std::u16string(progId), u"Direct.Class");
    CoTaskMemFree(progId);
    // The way back reads the ProgID below the class's own CLSID key. kMissing has no such key
    // here, although Indirect.Class.1 points to it.
    EXPECT_EQ(ProgIDFromCLSID(kMissing, &progId), REGDB_E_CLASSNOTREG);
}

}  // namespace
