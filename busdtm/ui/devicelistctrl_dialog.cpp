// Dialog 118 of the controller device list, in the order of its tab stops.
#include "devicelistctrl.h"
#include "platform/commctrl.h"

namespace xt::busdtm {

namespace {
// Every item gets at least this style; the ident and status bar controls get no more, so the Tab
// key skips them.
constexpr DWORD kVisible = WS_VISIBLE;
constexpr DWORD kTab = WS_VISIBLE | WS_TABSTOP;

// The array order is the tab order. The status bar ends at 175 + 15 = 190, the dialog's height, so
// a taller bar needs a taller dialog.
constexpr xt::ui::DialogItem kItems[] = {
    {IDC_XTFDTPARAMIDENTCTRL, "{793DE791-E17D-47C1-8D08-88CA6F8E168D}", "", kVisible, 0, 0, 0, 436, 33},
    {IDC_LIST_Devices, WC_LISTVIEWA, "List1", LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | WS_BORDER | kTab, 0, 7,
     40, 422, 112},
    {IDC_BtnUpdateList, "Button", "Update List", BS_PUSHBUTTON | kTab, 0, 7, 157, 60, 14},
    {IDC_BtnChangeUnitSlot, "Button", "Change Unit/Slot ...", BS_PUSHBUTTON | WS_DISABLED | kTab, 0, 294, 157, 80, 14},
    {IDC_BtnCancel, "Button", "Close", BS_PUSHBUTTON | kTab, 0, 379, 157, 50, 14},
    {IDC_XTFDTSTATUSBARCTRL, "{0B53A1FA-A4F0-41E2-87CA-D310C439F236}", "", kVisible, 0, 0, 175, 436, 15},
};
constexpr xt::ui::DialogTemplate kDialog{
    DS_CONTROL | DS_SETFONT | WS_CHILD, 0, 436, 190, "MS Sans Serif", 8, "", kItems};
}  // namespace

// Returns the address of a constant with static lifetime, so callers must not free it.
const xt::ui::DialogTemplate* CDeviceListCtrl::GetDialogTemplate() { return &kDialog; }

}  // namespace xt::busdtm
