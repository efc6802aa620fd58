// The class table of LinkAgent: the connection object.

#include "xtfdt_module.h"
#include "linkagent_ids.h"
#include "linkagent_resources.h"

namespace {

// Registration order. A null creator registers the class without serving it yet; the class's
// code switches it on by putting &xt::CreateModuleObject<Class> there.
constexpr xt::ClassRegistration kClasses[] = {
    {&CLSID_OrvelNexConnection, 2013, nullptr, {}, false},
};
}  // namespace

const xt::ModuleDefinition& xt::DeliverableDefinition() {
    static const ModuleDefinition definition{
        kClasses, {LIBID_OrvelNexLinkAgentLib, 1, 0, "OrvelNexLinkAgentLib"}, &kLinkAgentResources};
    return definition;
}
