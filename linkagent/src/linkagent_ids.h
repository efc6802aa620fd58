// Class and library ids of LinkAgent.
#pragma once

#include "platform/guid.h"
#include "xtfdt_commclientinterfaces.h"  // CLSID_OrvelNexConnection, which the DTMs' clients create

inline constexpr GUID LIBID_OrvelNexLinkAgentLib = MakeGuid("FDDF1A78-B924-4AE8-9320-F00E21B9846B");
