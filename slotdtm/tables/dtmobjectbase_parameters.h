// The gateway-module DTM's parameter table, row by row: the model's own rows 1, 2, 990 and 991,
// then the module rows. Every row has no address and is a parameter of the DTM (leading flag word
// 0); the three trailing words are persistent flag, status and access level.
#pragma once

#include "xtfdt_paramcollection.h"

namespace xt::slotdtm {

// Parameters of the module DTM.
inline constexpr DWORD eTagID = 1;
inline constexpr DWORD PAR_ID_SystemLabel = 2;
inline constexpr DWORD PAR_ID_Device = 990;
inline constexpr DWORD PAR_ID_DeviceType = 991;
inline constexpr DWORD PAR_ID_LastScanTime = 1024;
inline constexpr DWORD PAR_ID_ScanActive = 1025;
inline constexpr DWORD PAR_ID_ChildDtmChanged = 1026;
inline constexpr DWORD PAR_ID_NewDeviceDtmId = 1027;
inline constexpr DWORD PAR_ID_SelectedDevice = 1028;
inline constexpr DWORD PAR_ID_SelectedChannel = 1029;
// The answer of the new-address user interface: the address chosen for a device DTM, the tag of
// that DTM it shows, and whether the user left without choosing one (1) or chose one (0).
inline constexpr DWORD PAR_ID_NewAddressForDtm = 1030;
inline constexpr DWORD PAR_ID_DtmTagForNewAddress = 1031;
inline constexpr DWORD PAR_ID_NewAddressCancelled = 1032;
inline constexpr DWORD PAR_ID_Expansion = 1033;
inline constexpr DWORD PAR_ID_Slot = 1034;
inline constexpr DWORD PAR_ID_HighestScanAddress = 1035;
// The scan range the scan-range user interface edits (first and last poll address).
inline constexpr DWORD PAR_ID_ScanRangeStart = 980;
inline constexpr DWORD PAR_ID_ScanRangeEnd = 981;

inline constexpr LPCSTR kExpansionTexts[] = {"0;Control Unit",     "1;Expansion Unit 1", "2;Expansion Unit 2",
                                             "3;Expansion Unit 3", "4;Expansion Unit 4", "5;Expansion Unit 5",
                                             "6;Expansion Unit 6", ""};

inline constexpr LPCSTR kSlotTexts[] = {"1;1",   "2;2",   "3;3",   "4;4",   "5;5",   "6;6",   "7;7",   "8;8",
                                        "9;9",   "10;10", "11;11", "12;12", "13;13", "14;14", "15;15", "16;16",
                                        "17;17", "18;18", "19;19", "20;20", "21;21", "22;22", "23;23", "24;24",
                                        "25;25", "26;26", "27;27", "28;28", "29;29", "30;30", "31;31", "32;32",
                                        "33;33", "34;34", "35;35", "36;36", ""};

// The model's own rows: tag, system label and the model's names.
template <class Handler>
void DefineModelParameters(Handler& h, CParamCollection* pColl) {
    constexpr LONG none = -1;
    h.AddParameter(pColl, 0, eTagID, none, "Tag", 0, VT_BSTR, "0", "255", "", "HART 73K-1200G", 1, 113, 2);
    h.AddParameter(pColl, 0, PAR_ID_SystemLabel, none, "SystemLabel", 0, VT_BSTR, "0", "255", "", "HART 73K-1200G", 0,
                   113, 2);
    h.AddParameter(pColl, 0, PAR_ID_Device, none, "Device", 0, VT_BSTR, "0", "255", "73K-1200G HART",
                   "73K-1200G HART", 0, 113, 2);
    h.AddParameter(pColl, 0, PAR_ID_DeviceType, none, "DeviceType", 0, VT_BSTR, "", "", "", "HART AI Module", 0, 16, 1);
}

// The module rows: scan and child notices, the hand-over to the address user interfaces, the
// module's position, and the scan range the scan-range user interface edits. The scan range is
// transient: it only carries the user's choice from that user interface back to the scan.
template <class Handler>
void DefineModuleParameters(Handler& h, CParamCollection* pColl) {
    constexpr LONG none = -1;
    constexpr double maxUI4 = 4294967295.0;
    h.AddRangeParameter(pColl, 0, PAR_ID_LastScanTime, none, "Last Scan Time", 0, VT_UI4, 0, maxUI4, 0, 0, 0, 16, 1);
    h.AddRangeParameter(pColl, 0, PAR_ID_ScanActive, none, "Scan Active", 0, VT_BOOL, 0, 65535, 0, 0, 0, 16, 1);
    h.AddRangeParameter(pColl, 0, PAR_ID_ChildDtmChanged, none, "ChildDTM was changed", 0, VT_UI4, 0, maxUI4, 0, 0, 0,
                        16, 1);
    h.AddParameter(pColl, 0, PAR_ID_NewDeviceDtmId, none, "ID of new deviceDTM", 0, VT_BSTR, "", "", "", "x", 0, 16, 1);
    h.AddRangeParameter(pColl, 0, PAR_ID_SelectedDevice, none, "selected device", 0, VT_UI1, 0, 255, 0, 0, 0, 16, 1);
    h.AddParameter(pColl, 0, PAR_ID_SelectedChannel, none, "selected channel", 0, VT_BSTR, "", "", "", "x", 0, 16, 1);
    h.AddRangeParameter(pColl, 0, PAR_ID_HighestScanAddress, none, "Highest Scan Address", 0, VT_UI1, 0, 63, 0, 0, 1,
                        49, 1);
    h.AddEnumParameter(pColl, 0, PAR_ID_Expansion, none, "Expansion", 0, VT_UI1, VALTYPE_ENUMERATION, kExpansionTexts,
                       0, 0, 1, 16, 1);
    h.AddEnumParameter(pColl, 0, PAR_ID_Slot, none, "Slot", 0, VT_UI1, VALTYPE_ENUMERATION, kSlotTexts, 1, 1, 1, 16, 1);
    h.AddRangeParameter(pColl, 0, PAR_ID_ScanRangeStart, none, "Scan Range Start", 0, VT_I4, 0, 63, 0, 0, 0, 16, 1);
    h.AddRangeParameter(pColl, 0, PAR_ID_ScanRangeEnd, none, "Scan Range End", 0, VT_I4, 0, 63, 63, 63, 0, 16, 1);
    // The new-address user interface's hand-over, transient like the scan range: without these
    // rows every read and write of that user interface would be refused. The address is the one
    // the user types, so it may be changed in the DTM; otherwise its bound edit stays read-only.
    h.AddRangeParameter(pColl, 0, PAR_ID_NewAddressForDtm, none, "New Address for DTM", 0, VT_I4, 0, 63, 0, 0, 0,
                        PS_OFFLINEWRITE | PS_DEVICEREAD, 1);
    h.AddParameter(pColl, 0, PAR_ID_DtmTagForNewAddress, none, "DTM Tag for New Address", 0, VT_BSTR, "", "", "", "",
                   0, 16, 1);
    h.AddRangeParameter(pColl, 0, PAR_ID_NewAddressCancelled, none, "New Address Cancelled", 0, VT_I4, 0, 1, 0, 0, 0,
                        16, 1);
}

// The whole table in its order.
template <class Handler>
void DefineModuleDtmParameters(Handler& h, CParamCollection* pColl) {
    DefineModelParameters(h, pColl);
    DefineModuleParameters(h, pColl);
}

}  // namespace xt::slotdtm
