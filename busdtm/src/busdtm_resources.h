// The compiled-in resources of BusDTM.
#pragma once

#include "platform/resources.h"

extern const xt::ResourceTable kBusDTMResources;
