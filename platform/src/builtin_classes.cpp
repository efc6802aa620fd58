// The layer's own window classes.
#include "builtin_classes.h"

#include "commctrl_state.h"
#include "platform/commctrl.h"
#include "platform/dialog.h"

namespace xt::ui::detail {
std::span<const BuiltinClass> BuiltinClasses() {
    static const BuiltinClass kClasses[] = {
        {kDialogClass, DialogWindowProc},   {kButtonClass, ButtonProc},       {kEditClass, EditProc},
        {kStaticClass, StaticProc},         {kComboBoxClass, ComboBoxProc},   {kListBoxClass, ListBoxProc},
        {WC_LISTVIEWA, ListViewProc},       {WC_IPADDRESSA, IpAddressProc},   {TOOLTIPS_CLASSA, TooltipProc},
        {PROGRESS_CLASSA, ProgressProc},
    };
    return kClasses;
}
}  // namespace xt::ui::detail
