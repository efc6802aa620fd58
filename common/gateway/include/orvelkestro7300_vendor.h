// The system's vendor name: the vendor of both DTMs' information and documentation documents
// and of the communication DTM's channel, and the vendor a child DTM must name to be placed
// below that channel.
#pragma once

inline constexpr char16_t kOrvelVendorName[] = u"ORVEL";
