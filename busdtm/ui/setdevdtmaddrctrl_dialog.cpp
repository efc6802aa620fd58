// Dialog 110 of the set-DeviceDTM-address dialog, in the order of its tab stops.
#include "platform/controls.h"
#include "setdevdtmaddrctrl.h"

namespace xt::busdtm {

namespace {
// Lays out a child dialog as constant data: the style shorthands feed the control table, the table
// goes into one template with the dialog's size and font, and the class hands out that template's
// address.
constexpr DWORD kVisible = WS_VISIBLE;
constexpr DWORD kTab = WS_VISIBLE | WS_TABSTOP;

// Entry order is the tab order, so moving an entry changes keyboard navigation. The two icons
// share one rectangle and only the first starts visible; showing the other means hiding this one.
// A combo box's height of 100 includes its dropped list.
constexpr xt::ui::DialogItem kItems[] = {
    {IDC_XTFDTPARAMIDENTCTRL, "{793DE791-E17D-47C1-8D08-88CA6F8E168D}", "", kVisible, 0, 0, 0, 450, 33},
    {IDC_ICON_Info, "Static", "", SS_ICON | kVisible, 0, 10, 40, 20, 20},
    {IDC_ICON_Warning, "Static", "", SS_ICON, 0, 10, 40, 20, 20},
    {IDC_STATIC_Instructions, "Static",
     "A new DeviceDTM was attached. Please\nverify the information for the new DeviceDTM.", SS_LEFT | kVisible, 0, 40,
     40, 400, 20},
    {IDC_GROUP_DeviceDtm, "Button", "DeviceDTM Information", BS_GROUPBOX | kVisible, 0, 7, 64, 436, 58},
    {IDC_STATIC_DtmId, "Static", "DTM ID:", SS_LEFT | kVisible, 0, 15, 79, 60, 8},
    {IDC_EDIT_DtmId, "Edit", "", ES_READONLY | ES_AUTOHSCROLL | kTab, WS_EX_CLIENTEDGE, 80, 77, 150, 12},
    {IDC_STATIC_NewTag, "Static", "New DTM Tag:", SS_LEFT | kVisible, 0, 15, 99, 60, 8},
    {IDC_EDIT_DtmTag, "Edit", "", ES_AUTOHSCROLL | WS_BORDER | kTab, 0, 80, 97, 150, 12},
    {IDC_STATIC_Unit, "Static", "Unit:", SS_LEFT | kVisible, 0, 245, 79, 30, 8},
    {IDC_COMBO_Unit, "ComboBox", "", CBS_DROPDOWNLIST | WS_VSCROLL | kTab, 0, 280, 77, 110, 100},
    {IDC_STATIC_Slot, "Static", "Slot:", SS_LEFT | kVisible, 0, 245, 99, 30, 8},
    {IDC_COMBO_Slot, "ComboBox", "", CBS_DROPDOWNLIST | WS_VSCROLL | kTab, 0, 280, 97, 110, 100},
    {IDC_BtnSetAddrOk, "Button", "OK", BS_DEFPUSHBUTTON | kTab, 0, 333, 127, 50, 14},
    {IDC_BtnCancel, "Button", "Cancel", BS_PUSHBUTTON | kTab, 0, 388, 127, 50, 14},
    {IDC_XTFDTSTATUSBARCTRL, "{0B53A1FA-A4F0-41E2-87CA-D310C439F236}", "", kVisible, 0, 0, 145, 450, 15},
};
// Positions are dialog units, which scale with this font. The height of 160 just holds the bottom
// strip: 145 + 15.
constexpr xt::ui::DialogTemplate kDialog{
    DS_CONTROL | DS_SETFONT | WS_CHILD, 0, 450, 160, "MS Sans Serif", 8, "", kItems};
}  // namespace

// The template has static storage, so the pointer stays valid and callers must not free it.
const xt::ui::DialogTemplate* CSetDevDtmAddrCtrl::GetDialogTemplate() { return &kDialog; }

}  // namespace xt::busdtm
