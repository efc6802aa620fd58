// The toolkit's channel container, function container and translation of the module DTM, compiled
// once for the class.
#include "dtmobj73k1200g.h"

template class CxtFDT_ChannelContainerImpl<xt::slotdtm::CDtmObj73K1200G, &xt::slotdtm::CLSID_HartGateway73K1200G>;
template class CxtFDT_BaseFunctionContainerImpl<xt::slotdtm::CDtmObj73K1200G>;
template class CxtFDT_FunctionContainerImpl<xt::slotdtm::CDtmObj73K1200G>;
template class IxtFdtTranslationImpl<xt::slotdtm::CDtmObj73K1200G, &xt::slotdtm::CLSID_HartGateway73K1200G>;
template class CxtFDT_DtmTranslationImpl<xt::slotdtm::CDtmObj73K1200G, &xt::slotdtm::CLSID_HartGateway73K1200G>;
