// The class table of BusDTM: the communication DTM, its channel, thread and user interfaces.

#include "busdtm_ids.h"
#include "busdtm_resources.h"
#include "channelobject.h"
#include "configctrl.h"
#include "devicelistctrl.h"
#include "setdevdtmaddrctrl.h"
#include "customdtmthread.h"
#include "dtmobject.h"
#include "xtfdt_module.h"

using namespace xt::busdtm;

namespace {

// The class table gives this list to COrvelNexBusDTM and the next one to COrvelNexChannel. The two
// share their second id and differ in the first; the other four classes are registered without a
// category.
constexpr CATID kOrvelNexBusDTMCategories[] = {MakeGuid("036D1490-387B-11D4-86E1-00E0987270B9"),
                                               MakeGuid("036D1494-387B-11D4-86E1-00E0987270B9")};
constexpr CATID kOrvelNexChannelCategories[] = {MakeGuid("036D1493-387B-11D4-86E1-00E0987270B9"),
                                                MakeGuid("036D1494-387B-11D4-86E1-00E0987270B9")};

// Registration order. Each creator is instantiated in the class's own source, as its header
// declares.
constexpr xt::ClassRegistration kClasses[] = {
    {&CLSID_OrvelNexBusDTM, 101, &xt::CreateModuleObject<COrvelNexBusDTM>, kOrvelNexBusDTMCategories, true},
    {&CLSID_OrvelNexChannel, 106, &xt::CreateModuleObject<COrvelNexChannel>, kOrvelNexChannelCategories, false},
    {&CLSID_ConfigCtrl, 102, &xt::CreateModuleObject<COrvelNexConfigCtrl>, {}, false},
    {&CLSID_DeviceListCtrl, 119, &xt::CreateModuleObject<CDeviceListCtrl>, {}, false},
    {&CLSID_SetDevDtmAddrCtrl, 111, &xt::CreateModuleObject<CSetDevDtmAddrCtrl>, {}, false},
    {&CLSID_CustomDtmThread, 104, &xt::CreateModuleObject<CCustomDtmThread>, {}, false},
};
}  // namespace

// The number beside each class in kClasses is also the id of its "REGISTRY" script in
// busdtm_resources.cpp, so a class added here needs a script under the same number there.
const xt::ModuleDefinition& xt::DeliverableDefinition() {
    // Built once, on the first call, even when several threads arrive together; the reference
    // returned stays valid until the module's statics are destroyed.
    static const ModuleDefinition definition{
        kClasses, {LIBID_OrvelNexCOMMLib, 1, 0, "OrvelNexCOMMLib"}, &kBusDTMResources};
    return definition;
}
