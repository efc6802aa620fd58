// The class table of LinkAgent: the connection object.

#include "xtfdt_module.h"
#include "linkagent_ids.h"
#include "linkagent_resources.h"
#include "orvelkestro7300_connection.h"

namespace {

// Registration order.
constexpr xt::ClassRegistration kClasses[] = {
    {&CLSID_OrvelNexConnection, 2013, &xt::CreateModuleObject<COrvelNexConnection>, {}, false},
};
}  // namespace

const xt::ModuleDefinition& xt::DeliverableDefinition() {
    static const ModuleDefinition definition{
        kClasses, {LIBID_OrvelNexLinkAgentLib, 1, 0, "OrvelNexLinkAgentLib"}, &kLinkAgentResources};
    return definition;
}
