// The gateway protocol: the system's own FDT protocol between a gateway-module DTM and the
// communication DTM's channel.
#pragma once

#include "platform/guid.h"
#include "platform/types.h"

// The protocol's id, the bus category a channel names when it offers the protocol.
inline constexpr GUID BUSCAT_GatewayProtocol = MakeGuid("5198A23F-54CA-48FC-B33C-BA50AF7837C8");
inline constexpr OLECHAR BUSCAT_GatewayProtocolText[] = u"5198A23F-54CA-48FC-B33C-BA50AF7837C8";
