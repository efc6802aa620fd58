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
