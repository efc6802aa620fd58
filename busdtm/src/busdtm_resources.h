// The compiled-in resources of BusDTM.
#pragma once

#include "platform/resources.h"

namespace xt::busdtm {

extern const xt::ResourceTable kBusDTMResources;
}  // namespace xt::busdtm
