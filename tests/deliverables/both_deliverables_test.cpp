// Both deliverables' classes in one program: each keeps its own DTM thread class, class ids,
// interfaces and translation key under the same names, side by side.
#include <gtest/gtest.h>

#include <string>

#include "busdtm_translationkey.h"
#include "platform/com_creation.h"
#include "platform/com_ptr.h"
#include "slotdtm_translationkey.h"
#include "xtfdt_dtminterfaces.h"

// Both deliverables name their DTM thread's header alike: each is reached by its folder.
#include "busdtm/customdtmthread.h"
#include "slotdtm/customdtmthread.h"

namespace {

namespace bus = xt::busdtm;
namespace slot = xt::slotdtm;

// Serves one class of the process by its id for the life of the object.
class ServedClass {
public:
    ServedClass(REFCLSID clsid, xt::ClassCreator create) : cookie_(xt::RegisterProcessClass(clsid, create)) {}
    ~ServedClass() { xt::RevokeProcessClass(cookie_); }
    ServedClass(const ServedClass&) = delete;
    ServedClass& operator=(const ServedClass&) = delete;

private:
    DWORD cookie_;
};

CComPtr<IxtFdtDtmThread> MakeThread(REFCLSID clsid) {
    CComPtr<IxtFdtDtmThread> thread;
    EXPECT_EQ(S_OK, CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IxtFdtDtmThread,
                                     reinterpret_cast<void**>(&thread)));
    return thread;
}

bool Answers(IUnknown* object, REFIID iid) {
    CComPtr<IUnknown> asked;
    return object && SUCCEEDED(object->QueryInterface(iid, reinterpret_cast<void**>(&asked))) && asked;
}

TEST(BothDeliverables, EachDtmThreadClassIsServedByItsOwnIdAndAnswersItsOwnInterface) {
    ServedClass busThread(bus::CLSID_CustomDtmThread, &xt::CreateModuleObject<bus::CCustomDtmThread>);
    ServedClass slotThread(slot::CLSID_CustomDtmThread, &xt::CreateModuleObject<slot::CCustomDtmThread>);
    CComPtr<IxtFdtDtmThread> busObject = MakeThread(bus::CLSID_CustomDtmThread);
    CComPtr<IxtFdtDtmThread> slotObject = MakeThread(slot::CLSID_CustomDtmThread);
    ASSERT_TRUE(busObject && slotObject);
    EXPECT_TRUE(Answers(busObject, bus::IID_ICustomDtmThread));
    EXPECT_FALSE(Answers(busObject, slot::IID_ICustomDtmThread));
    EXPECT_TRUE(Answers(slotObject, slot::IID_ICustomDtmThread));
    EXPECT_FALSE(Answers(slotObject, bus::IID_ICustomDtmThread));
    // Each runs its own event handling: an event the toolkit does not know is no failure to
    // either, and an id that is not a number is refused by both.
    CComVariant out;
    EXPECT_EQ(S_OK, busObject->HandleEvent(CComVariant(34u, VT_UI4), CComVariant(), &out));
    EXPECT_EQ(S_OK, slotObject->HandleEvent(CComVariant(34u, VT_UI4), CComVariant(), &out));
    EXPECT_EQ(DISP_E_TYPEMISMATCH, busObject->HandleEvent(CComVariant(u"ten"), CComVariant(), &out));
    EXPECT_EQ(DISP_E_TYPEMISMATCH, slotObject->HandleEvent(CComVariant(u"ten"), CComVariant(), &out));
}

TEST(BothDeliverables, SameNamedIdsAndKeysAreEachDeliverablesOwn) {
    struct Pair {
        const char* name;
        const GUID& bus;
        const GUID& slot;
    };
    const Pair pairs[] = {
        {"CLSID_CustomDtmThread", bus::CLSID_CustomDtmThread, slot::CLSID_CustomDtmThread},
        {"CLSID_DeviceListCtrl", bus::CLSID_DeviceListCtrl, slot::CLSID_DeviceListCtrl},
        {"CLSID_SetDevDtmAddrCtrl", bus::CLSID_SetDevDtmAddrCtrl, slot::CLSID_SetDevDtmAddrCtrl},
        {"IID_ICustomDtmThread", bus::IID_ICustomDtmThread, slot::IID_ICustomDtmThread},
    };
    for (const Pair& pair : pairs) EXPECT_FALSE(IsEqualGUID(pair.bus, pair.slot)) << pair.name;
    EXPECT_EQ(std::string("Software\\Orvel\\ORVEL Kestro 7300\\HART BusDTM\\"), bus::g_szMainTranslationKey);
    EXPECT_EQ(std::string("Software\\Orvel\\ORVEL Kestro 7300\\HART SlotDtm\\"), slot::g_szMainTranslationKey);
}

}  // namespace
