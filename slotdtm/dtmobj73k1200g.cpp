#include "dtmobj73k1200g.h"

namespace xt::slotdtm {

CDtmObj73K1200G::CDtmObj73K1200G() {
    m_bsModuleName = u"HART 73K-1200G";
    m_bsIconName = u"OrvelHART_73K_1200G.ico";
    m_dwModuleID = 0x17272A3F;
}

HRESULT CDtmObj73K1200G::DefineParameters(CParamCollection* pColl, LONG* pCount, DWORD) {
    XT_TRACE_FUNCTION("CDtmObj73K1200G::DefineParameters()");
    xt::slotdtm::DefineModelParameters(*this, pColl);
    return DefineModuleParameters(pColl, pCount);
}
}  // namespace xt::slotdtm

template HRESULT xt::CreateModuleObject<xt::slotdtm::CDtmObj73K1200G>(IUnknown*, REFIID, void**);
// The class's module DTM base and communication client, compiled here once (the header declares them).
template class xt::slotdtm::CDtmObjectBase<xt::slotdtm::CDtmObj73K1200G, &xt::slotdtm::CLSID_HartGateway73K1200G>;
template class CxtFDT_GenericCommClientImpl<xt::slotdtm::CDtmObj73K1200G, &xt::slotdtm::CLSID_HartGateway73K1200G>;
