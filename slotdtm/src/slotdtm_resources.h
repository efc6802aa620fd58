// The compiled-in resources of SlotDtm.
#pragma once

#include "platform/resources.h"

extern const xt::ResourceTable kSlotDtmResources;
