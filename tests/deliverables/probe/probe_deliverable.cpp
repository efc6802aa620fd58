// A deliverable for tests: one class served (a probe object that counts in the lock count),
// one registered but not served. Built twice, with different ids, to load both into one process.

#include "probe_interface.h"
#include "xtfdt_module.h"

namespace {

#if XT_PROBE_VARIANT == 1
constexpr CLSID kServed = MakeGuid("0F0F0F0F-0000-0000-0000-00000000A001");
constexpr CLSID kUnserved = MakeGuid("0F0F0F0F-0000-0000-0000-00000000A002");
#define XT_PROBE_SERVED "{0F0F0F0F-0000-0000-0000-00000000A001}"
#define XT_PROBE_UNSERVED "{0F0F0F0F-0000-0000-0000-00000000A002}"
#else
constexpr CLSID kServed = MakeGuid("0F0F0F0F-0000-0000-0000-00000000B001");
constexpr CLSID kUnserved = MakeGuid("0F0F0F0F-0000-0000-0000-00000000B002");
#define XT_PROBE_SERVED "{0F0F0F0F-0000-0000-0000-00000000B001}"
#define XT_PROBE_UNSERVED "{0F0F0F0F-0000-0000-0000-00000000B002}"
#endif

class Probe : public xt::ComClass<IProbe> {
public:
    LONG LockCount() override { return xt::ModuleLockCount(); }
};

constexpr char kServedScript[] = "HKCR\n{\n NoRemove CLSID\n {\n  ForceRemove " XT_PROBE_SERVED
                                 " = s 'Probe'\n  {\n   InprocServer32 = s '%MODULE%'\n  }\n }\n}\n";
constexpr char kUnservedScript[] = "HKCR\n{\n NoRemove CLSID\n {\n  ForceRemove " XT_PROBE_UNSERVED
                                   " = s 'Later'\n  {\n   InprocServer32 = s '%MODULE%'\n  }\n }\n}\n";
constexpr xt::DataResource kData[] = {{"REGISTRY", 1, kServedScript}, {"REGISTRY", 2, kUnservedScript}};
constexpr xt::ResourceTable kResources{{}, kData};

constexpr xt::ClassRegistration kClasses[] = {
    {&kServed, 1, &xt::CreateModuleObject<Probe>, {}, false},
    {&kUnserved, 2, nullptr, {}, false},
};
}  // namespace

const xt::ModuleDefinition& xt::DeliverableDefinition() {
    static const ModuleDefinition definition{
        kClasses, {MakeGuid("0F0F0F0F-0000-0000-0000-0000000000FF"), 1, 0, "ProbeLib"}, &kResources};
    return definition;
}
