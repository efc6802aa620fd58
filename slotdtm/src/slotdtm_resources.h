// The compiled-in resources of SlotDtm.
#pragma once

#include "platform/resources.h"

namespace xt::slotdtm {

extern const xt::ResourceTable kSlotDtmResources;
}  // namespace xt::slotdtm
