// Dialog and control ids of the communication DTM's user interfaces.
#pragma once

namespace xt::busdtm {

// What every dialog of the DTM has.
inline constexpr int IDC_XTFDTPARAMIDENTCTRL = 6093;  // the header (device, device type)
inline constexpr int IDC_XTFDTSTATUSBARCTRL = 6092;   // the status bar
inline constexpr int IDC_BtnCancel = 105;

// The controller configuration (dialog 103).
inline constexpr int IDD_ORVELNEXCONFIGCTRL = 103;
inline constexpr int IDC_BtnApply = 107;
inline constexpr int IDC_BtnOk = 108;
inline constexpr int IDC_IPADDRESS = 6101;
inline constexpr int IDC_STATIC_IPAddress = 6102;
inline constexpr int IDC_EDIT_Port = 6103;
inline constexpr int IDC_CHECK_UseDefaultPort = 6104;
inline constexpr int IDC_RADIO_Primary = 6105;
inline constexpr int IDC_RADIO_Secondary = 6106;
inline constexpr int IDC_STATIC_Timeout = 6107;
inline constexpr int IDC_EDIT_Timeout = 6108;
inline constexpr int IDC_BtnDeviceList = 6109;

// The port the controller's HART-IP server listens on unless told otherwise.
inline constexpr unsigned kDefaultHartIpPort = 5094;

}  // namespace xt::busdtm

namespace xt::busdtm {

// The controller device list (dialog 118).
inline constexpr int IDD_DEVICELISTCTRL = 118;
inline constexpr int IDC_LIST_Devices = 6501;
inline constexpr int IDC_BtnUpdateList = 6502;
inline constexpr int IDC_BtnChangeUnitSlot = 6503;
inline constexpr int IDB_DEVLIST_STATES = 6504;
// The description texts of the row states (translation only).
inline constexpr int IDS_DevListStatus_Configured = 6505;
inline constexpr int IDS_DevListStatus_Device = 6506;
inline constexpr int IDS_DevListStatus_DTM = 6507;
inline constexpr int IDS_DevListStatus_UnknownDevice = 6508;
inline constexpr int IDS_DevListStatus_NoOnlineDTM = 6509;
// The status bar's pane that shows a running configuration read, and its state while it runs.
inline constexpr LONG kScanPane = 1024;
inline constexpr LONG kScanPaneScanning = 12345;

// The gateway modules the controller reports.
inline constexpr ULONG kModuleType73K1200G = 0x17272A3F;
inline constexpr ULONG kModuleType73K2400G = 0x17272A42;

}  // namespace xt::busdtm

namespace xt::busdtm {

// The set-DeviceDTM-address dialog (dialog 110).
inline constexpr int IDD_SETDEVDTMADDRCTRL = 110;
inline constexpr int IDI_INFORMATION_ADDR = 112;
inline constexpr int IDI_WARNING_ADDR = 113;
// The icons of the set-address dialog's statics 114 and 115.
inline constexpr unsigned IDI_Information = 112;
inline constexpr unsigned IDI_Warning = 113;
inline constexpr int IDC_ICON_Info = 114;
inline constexpr int IDC_ICON_Warning = 115;
inline constexpr int IDS_SetDtmAddressInstructions = 116;
inline constexpr int IDS_WarningDuplicateDtmAddress = 117;
inline constexpr int IDC_STATIC_Instructions = 3000;
inline constexpr int IDC_GROUP_DeviceDtm = 3001;
inline constexpr int IDC_STATIC_DtmId = 3002;
inline constexpr int IDC_STATIC_NewTag = 3003;
inline constexpr int IDC_STATIC_Unit = 3004;
inline constexpr int IDC_STATIC_Slot = 3005;
inline constexpr int IDC_COMBO_Unit = 3006;
inline constexpr int IDC_COMBO_Slot = 3007;
inline constexpr int IDC_EDIT_DtmTag = 3008;
inline constexpr int IDC_EDIT_DtmId = 3009;
inline constexpr int IDC_BtnSetAddrOk = 107;

}  // namespace xt::busdtm
