// The dialog templates of SlotDtm's user interfaces, each defined beside its class, for the
// deliverable's resource table.
#pragma once

#include "platform/dialog.h"

namespace xt::slotdtm {

extern const xt::ui::DialogTemplate kSetDevDtmAddrDialog;        // 260
extern const xt::ui::DialogTemplate kSetDevAndDtmAddrDialog;     // 261
extern const xt::ui::DialogTemplate kGetNewAddressForDtmDialog;  // 262
extern const xt::ui::DialogTemplate kSetSlaveAddrDialog;         // 263
extern const xt::ui::DialogTemplate kHartSettingsDialog;         // 276
extern const xt::ui::DialogTemplate kDeviceListDialog;           // 209

}  // namespace xt::slotdtm
