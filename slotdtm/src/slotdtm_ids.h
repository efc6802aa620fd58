// Class and library ids of SlotDtm.
#pragma once

#include "platform/guid.h"

namespace xt::slotdtm {

inline constexpr CLSID CLSID_HartGateway73K1200G = MakeGuid("861BEC74-2F46-480E-A3AC-B84C6B825A78");
inline constexpr CLSID CLSID_HartCommChannel = MakeGuid("C4C30B86-99D3-4776-A69D-B6741EF509CC");
inline constexpr CLSID CLSID_DeviceListCtrl = MakeGuid("B41314E9-98E5-4EBB-8A75-7E6A93E899FB");
inline constexpr CLSID CLSID_HartSettings = MakeGuid("0B6BBC6B-1144-427A-A7B1-3205AC41601F");
inline constexpr CLSID CLSID_GetNewAddressForDtmCtrl = MakeGuid("AED5344A-F142-4C52-926D-790B2A739061");
inline constexpr CLSID CLSID_SetDevAndDtmAddrCtrl = MakeGuid("12C8B928-C2A4-4488-BB69-9FF7C8ACD61E");
inline constexpr CLSID CLSID_SetDevDtmAddrCtrl = MakeGuid("9957B660-DA04-4D58-8435-4D896D7505AC");
inline constexpr CLSID CLSID_SetSlaveAddrCtrl = MakeGuid("5431A449-8A49-42DF-B00B-06B09AAC2F1E");
inline constexpr CLSID CLSID_CustomDtmThread = MakeGuid("C559ED52-EB6C-4CFC-B4D2-0B517EBD7DBB");
inline constexpr CLSID CLSID_HartGateway73K2400G = MakeGuid("FF340A1B-2B06-4EA5-A3C2-364D90375CB9");
inline constexpr GUID LIBID_SlotDtmLib = MakeGuid("43E09983-B38C-4372-AAAC-936275414261");
// The scan-range user interface: a component outside the system that the frame opens as the
// module DTM's function 7.
inline constexpr CLSID CLSID_ScanRangeActiveX = MakeGuid("874C920F-6700-4AB5-8285-06F8F09804E9");
}  // namespace xt::slotdtm
