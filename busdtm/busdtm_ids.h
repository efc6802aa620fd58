// Class and library ids of BusDTM.
#pragma once

#include "platform/guid.h"

namespace xt::busdtm {

// The ids are compile-time constants with one shared inline definition across all including
// sources, so that their addresses can serve as template arguments, as the channel's base class
// templates do with CLSID_OrvelNexChannel.
inline constexpr CLSID CLSID_OrvelNexBusDTM = MakeGuid("A63F9D27-8227-43E8-8680-00477172A617");
inline constexpr CLSID CLSID_OrvelNexChannel = MakeGuid("E320982C-B6E0-49ED-8AE6-E5DBB7C50A45");
inline constexpr CLSID CLSID_ConfigCtrl = MakeGuid("C5CE35AD-5AB6-4B9F-862A-5525DD65DD5A");
inline constexpr CLSID CLSID_DeviceListCtrl = MakeGuid("BDFA0559-9171-4087-803C-9F1F2F21717A");
inline constexpr CLSID CLSID_SetDevDtmAddrCtrl = MakeGuid("9438544C-8344-4D9E-BAB5-FBC12A13FD5A");
inline constexpr CLSID CLSID_CustomDtmThread = MakeGuid("10F06CD7-DD1E-4541-BE12-93323B3214A4");
inline constexpr GUID LIBID_OrvelNexCOMMLib = MakeGuid("E102B838-E743-4DFC-A1FB-ED382682E9D6");
}  // namespace xt::busdtm
