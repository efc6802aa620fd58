// The composite part's share in an edit: a change the user made enables Apply. Included at the
// end of xtfdt_baseactiveximplex.h.
#pragma once

#include "xtfdt_baseactiveximplex.h"

template <class T, const CLSID* pClsid>
LRESULT CxtFDT_BaseActiveXImplEx<T, pClsid>::CompositeOnChangeParam(WORD wCode, WORD wId, HWND hWndCtl,
                                                                    BOOL& bHandled) {
    T& ui = *Self();
    const LRESULT lResult = ui.Base::OnChangeParam(wCode, wId, hWndCtl, bHandled);
    if (!ui.m_bLoadingParams && !ui.m_bDisplayingValue) EnableApplyButton(TRUE);
    return lResult;
}
