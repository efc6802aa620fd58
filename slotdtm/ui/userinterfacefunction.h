// What the module DTM's single-instance user interfaces share: their function listed enabled or
// disabled in the DTM's function list, and a dialog item enabled or disabled.
#pragma once

#include "platform/com_ptr.h"
#include "platform/window.h"
#include "xtfdt_activexcontainer.h"

namespace xt::slotdtm {

// Lists the DTM's function enabled or disabled (nothing for a DTM without a function container).
inline void SetFunctionEnabled(IUnknown* pDtm, LONG lFunctionId, bool bEnable) {
    CComPtr<IxtFdtActiveXContainer> spContainer;
    if (pDtm) pDtm->QueryInterface(IxtFdtActiveXContainer::iid, reinterpret_cast<void**>(&spContainer));
    if (spContainer) spContainer->SetActiveXEnable(lFunctionId, bEnable ? VARIANT_TRUE : VARIANT_FALSE);
}

inline void EnableDialogItem(HWND hDialog, int nId, bool bEnable) {
    if (HWND hItem = hDialog ? GetDlgItem(hDialog, nId) : nullptr) EnableWindow(hItem, bEnable ? TRUE : FALSE);
}

}  // namespace xt::slotdtm
