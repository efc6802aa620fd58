// The layer's own window classes.
#include "builtin_classes.h"

#include "platform/dialog.h"

namespace xt::ui::detail {
std::span<const BuiltinClass> BuiltinClasses() {
    // Static storage keeps the table alive after the return, so the span handed out stays valid
    // for the life of the program.
    static const BuiltinClass kClasses[] = {
        {kDialogClass, DialogWindowProc},   {kButtonClass, ButtonProc},       {kEditClass, EditProc},
        {kStaticClass, StaticProc},         {kComboBoxClass, ComboBoxProc},   {kListBoxClass, ListBoxProc},
    };
    return kClasses;
}
}  // namespace xt::ui::detail
