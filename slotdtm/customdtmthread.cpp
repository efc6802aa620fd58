/*
 * Hands each event to the toolkit's DTM thread and passes on only its failure codes unchanged.
 */
#include "customdtmthread.h"

namespace xt::slotdtm {

HRESULT CCustomDtmThread::HandleEvent(VARIANT vEvent, VARIANT vInData, VARIANT* pvOutData) {
    const HRESULT hRes = DtmThread::HandleEvent(vEvent, vInData, pvOutData);
    if (!XT_CHECK(SUCCEEDED(hRes), "_baseThreadClass::HandleEvent(vEvent, vInData, pvOutData)")) return hRes;
    // A base result of S_FALSE passes SUCCEEDED and becomes S_OK here.
    return S_OK;
}
}  // namespace xt::slotdtm

template HRESULT xt::CreateModuleObject<xt::slotdtm::CCustomDtmThread>(IUnknown*, REFIID, void**);
