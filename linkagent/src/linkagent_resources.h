// The compiled-in resources of LinkAgent.
#pragma once

#include "platform/resources.h"

extern const xt::ResourceTable kLinkAgentResources;
