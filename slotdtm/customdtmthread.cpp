#include "customdtmthread.h"

HRESULT CCustomDtmThread::HandleEvent(VARIANT vEvent, VARIANT vInData, VARIANT* pvOutData) {
    const HRESULT hRes = DtmThread::HandleEvent(vEvent, vInData, pvOutData);
    if (!XT_CHECK(SUCCEEDED(hRes), "_baseThreadClass::HandleEvent(vEvent, vInData, pvOutData)")) return hRes;
    return S_OK;
}

template HRESULT xt::CreateModuleObject<CCustomDtmThread>(IUnknown*, REFIID, void**);
