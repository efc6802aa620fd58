// The class table of SlotDtm: the gateway-module DTM, its HART channel, thread and user
// interfaces. Script 151 (the 73K-2400G gateway) stays among the resources, but no class
// registers or serves it.

#include "xtfdt_module.h"
#include "slotdtm_ids.h"
#include "slotdtm_resources.h"
#include "customdtmthread.h"
#include "dtmobj73k1200g.h"
#include "hartcommchannel.h"
#include "ui/devicelistctrl.h"
#include "ui/getnewaddressfordtmctrl.h"
#include "ui/hartsettingsctrl.h"
#include "ui/setdevanddtmaddrctrl.h"
#include "ui/setdevdtmaddrctrl.h"
#include "ui/setslaveaddrctrl.h"

using namespace xt::slotdtm;

namespace {

constexpr CATID kHartGateway73K1200GCategories[] = {MakeGuid("036D1490-387B-11D4-86E1-00E0987270B9")};
constexpr CATID kHartCommChannelCategories[] = {MakeGuid("036D1493-387B-11D4-86E1-00E0987270B9"),
                                                MakeGuid("036D1494-387B-11D4-86E1-00E0987270B9"),
                                                MakeGuid("036D1498-387B-11D4-86E1-00E0987270B9")};

// Registration order. Each creator is instantiated in the class's own source, as its header
// declares.
constexpr xt::ClassRegistration kClasses[] = {
    {&CLSID_HartGateway73K1200G, 150, &xt::CreateModuleObject<CDtmObj73K1200G>, kHartGateway73K1200GCategories, true},
    {&CLSID_HartCommChannel, 200, &xt::CreateModuleObject<CHartCommChannel>, kHartCommChannelCategories, false},
    {&CLSID_DeviceListCtrl, 201, &xt::CreateModuleObject<CDeviceListCtrl>, {}, false},
    {&CLSID_HartSettings, 275, &xt::CreateModuleObject<CHartSettingsCtrl>, {}, false},
    {&CLSID_GetNewAddressForDtmCtrl, 228, &xt::CreateModuleObject<CGetNewAddressForDtmCtrl>, {}, false},
    {&CLSID_SetDevAndDtmAddrCtrl, 227, &xt::CreateModuleObject<CSetDevAndDtmAddrCtrl>, {}, false},
    {&CLSID_SetDevDtmAddrCtrl, 226, &xt::CreateModuleObject<CSetDevDtmAddrCtrl>, {}, false},
    {&CLSID_SetSlaveAddrCtrl, 229, &xt::CreateModuleObject<CSetSlaveAddrCtrl>, {}, false},
    {&CLSID_CustomDtmThread, 2012, &xt::CreateModuleObject<CCustomDtmThread>, {}, false},
};
}  // namespace

const xt::ModuleDefinition& xt::DeliverableDefinition() {
    static const ModuleDefinition definition{
        kClasses, {LIBID_SlotDtmLib, 1, 0, "SlotDtmLib"}, &kSlotDtmResources};
    return definition;
}
