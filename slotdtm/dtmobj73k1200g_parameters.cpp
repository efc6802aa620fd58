// The toolkit's parameter handler and persistence of the module DTM, compiled once for the class.
#include "dtmobj73k1200g.h"

template class CxtFDT_ParameterHandlerImpl<xt::slotdtm::CDtmObj73K1200G, &xt::slotdtm::CLSID_HartGateway73K1200G>;
template class CxtFDT_PersistXXXImpl<xt::slotdtm::CDtmObj73K1200G, &xt::slotdtm::CLSID_HartGateway73K1200G>;
