// Dialog 103 of the controller configuration, in the order of its tab stops.
#include "configctrl.h"
#include "platform/commctrl.h"
#include "xtfdt_displaycontrolinterfaces.h"

namespace xt::busdtm {

namespace {
constexpr DWORD kVisible = WS_VISIBLE;
// Contains WS_VISIBLE, so an item takes either kTab or kVisible and needs no combination of the
// two.
constexpr DWORD kTab = WS_VISIBLE | WS_TABSTOP;
// The two class names in braces are class ids of hosted controls, not names of registered window
// classes.
constexpr std::string_view kHeaderClass = "{793DE791-E17D-47C1-8D08-88CA6F8E168D}";
constexpr std::string_view kStatusBarClass = "{0B53A1FA-A4F0-41E2-87CA-D310C439F236}";

// Primary starts the radio group with WS_GROUP and alone has the tab stop; the arrow keys lead to
// Secondary. Moving an entry changes the tab order. Positions are dialog units: x, y, width,
// height.
constexpr xt::ui::DialogItem kItems[] = {
    {IDC_XTFDTPARAMIDENTCTRL, kHeaderClass, "", kVisible, 0, 0, 0, 450, 33},
    {IDC_BtnDeviceList, "Button", "Device List", BS_PUSHBUTTON | kTab, 0, 383, 40, 60, 14},
    {IDC_STATIC_IPAddress, "Static", "IP address:", SS_LEFT | kVisible, 0, 10, 45, 80, 8},
    {IDC_IPADDRESS, WC_IPADDRESSA, "", kTab, 0, 100, 43, 100, 14},
    {IDC_STATIC_Timeout, "Static", "Timeout (ms):", SS_LEFT | kVisible, 0, 10, 65, 80, 8},
    {IDC_EDIT_Timeout, "Edit", "", ES_NUMBER | ES_AUTOHSCROLL | WS_BORDER | kTab, 0, 100, 63, 60, 14},
    {IDC_CHECK_UseDefaultPort, "Button", "Use default port:", BS_AUTOCHECKBOX | kTab, 0, 10, 85, 85, 10},
    {IDC_EDIT_Port, "Edit", "", ES_NUMBER | ES_AUTOHSCROLL | WS_BORDER | kTab, 0, 100, 83, 60, 14},
    {IDC_RADIO_Primary, "Button", "Primary", BS_AUTORADIOBUTTON | WS_GROUP | kTab, 0, 10, 105, 80, 10},
    {IDC_RADIO_Secondary, "Button", "Secondary", BS_AUTORADIOBUTTON | kVisible, 0, 100, 105, 80, 10},
    {IDC_BtnOk, "Button", "OK", BS_PUSHBUTTON | kTab, 0, 278, 158, 50, 14},
    {IDC_BtnApply, "Button", "Apply", BS_PUSHBUTTON | kTab, 0, 333, 158, 50, 14},
    {IDC_BtnCancel, "Button", "Cancel", BS_PUSHBUTTON | kTab, 0, 388, 158, 50, 14},
    {IDC_XTFDTSTATUSBARCTRL, kStatusBarClass, "", kVisible, 0, 0, 178, 450, 15},
};
// The size follows from the items: the status bar begins at 178 and is 15 high, which gives 193,
// and it spans the full width of 450.
constexpr xt::ui::DialogTemplate kDialog{
    DS_CONTROL | DS_SETFONT | WS_CHILD, 0, 450, 193, "MS Sans Serif", 8, "", kItems};
}  // namespace

// The template has static storage, so the pointer stays valid and must not be freed.
const xt::ui::DialogTemplate* COrvelNexConfigCtrl::GetDialogTemplate() { return &kDialog; }

}  // namespace xt::busdtm
