// Class and library ids of LinkAgent.
#pragma once

#include "platform/guid.h"

inline constexpr CLSID CLSID_OrvelNexConnection = MakeGuid("1D19FCC9-40CF-48B4-B06D-09273689BB38");
inline constexpr GUID LIBID_OrvelNexLinkAgentLib = MakeGuid("FDDF1A78-B924-4AE8-9320-F00E21B9846B");
