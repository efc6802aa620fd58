// A deliverable for tests: one class, a probe object that counts in the lock count. Built twice,
// with different ids, to load both into one process.

#include "probe_interface.h"
#include "xtfdt_module.h"

namespace {

#if XT_PROBE_VARIANT == 1
constexpr CLSID kProbe = MakeGuid("0F0F0F0F-0000-0000-0000-00000000A001");
#define XT_PROBE_CLASS "{0F0F0F0F-0000-0000-0000-00000000A001}"
#else
constexpr CLSID kProbe = MakeGuid("0F0F0F0F-0000-0000-0000-00000000B001");
#define XT_PROBE_CLASS "{0F0F0F0F-0000-0000-0000-00000000B001}"
#endif

class Probe : public xt::ComClass<IProbe> {
public:
    LONG LockCount() override { return xt::ModuleLockCount(); }
};

constexpr char kProbeScript[] = "HKCR\n{\n NoRemove CLSID\n {\n  ForceRemove " XT_PROBE_CLASS
                                " = s 'Probe'\n  {\n   InprocServer32 = s '%MODULE%'\n  }\n }\n}\n";
constexpr xt::DataResource kData[] = {{"REGISTRY", 1, kProbeScript}};
constexpr xt::ResourceTable kResources{{}, kData};

constexpr xt::ClassRegistration kClasses[] = {
    {&kProbe, 1, &xt::CreateModuleObject<Probe>, {}, false},
};
}  // namespace

const xt::ModuleDefinition& xt::DeliverableDefinition() {
    static const ModuleDefinition definition{
        kClasses, {MakeGuid("0F0F0F0F-0000-0000-0000-0000000000FF"), 1, 0, "ProbeLib"}, &kResources};
    return definition;
}
