/*
 * Hands events to the toolkit's DTM thread and turns whatever succeeds there into S_OK. Both user
 * hooks do no more than accept an id that is, or converts to, a VT_UI4.
 */
#include "customdtmthread.h"

namespace xt::busdtm {

namespace {
// An event or message id is a number; one that is none stops it.
HRESULT CheckEventId(const VARIANT& vId) {
    // The text "12" converts and passes; "abc" fails, and the hooks return the conversion's own
    // HRESULT.
    if (vId.vt == VT_UI4) return S_OK;
    CComVariant vNumber;
    const HRESULT hRes = VariantChangeType(&vNumber, &vId, 0, VT_UI4);
    XT_CHECK(SUCCEEDED(hRes), "(((HRESULT)(hRes)) >= 0)");
    return hRes;
}
}  // namespace

HRESULT CCustomDtmThread::HandleEvent(VARIANT vEvent, VARIANT vInData, VARIANT* pvOutData) {
    const HRESULT hRes = DtmThread::HandleEvent(vEvent, vInData, pvOutData);
    if (!XT_CHECK(SUCCEEDED(hRes), "_baseThreadClass::HandleEvent(vEvent, vInData, pvOutData)")) return hRes;
    return S_OK;
}

// The handled flag stays as the caller set it.
HRESULT CCustomDtmThread::HandleUserEvent(const VARIANT& vEvent, const VARIANT&, VARIANT*, bool*) {
    return CheckEventId(vEvent);
}

HRESULT CCustomDtmThread::HandleUserThreadMessage(const VARIANT& vMessageId, const VARIANT&, bool*) {
    return CheckEventId(vMessageId);
}
}  // namespace xt::busdtm

template HRESULT xt::CreateModuleObject<xt::busdtm::CCustomDtmThread>(IUnknown*, REFIID, void**);
