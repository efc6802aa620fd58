// The toolkit's DTM base of the module DTM, with its XML handler, frame events and external
// documents, compiled once for the class.
#include "dtmobj73k1200g.h"

template class CxtFDT_BaseDTMImpl<xt::slotdtm::CDtmObj73K1200G, &xt::slotdtm::CLSID_HartGateway73K1200G,
                                  &xt::slotdtm::CLSID_CustomDtmThread>;
template class CxtFDTXMLHandlerImpl<xt::slotdtm::CDtmObj73K1200G>;
template class CxtFDT_FdtEventsImpl<xt::slotdtm::CDtmObj73K1200G>;
template class CxtFDT_ExtDocumentMgr<xt::slotdtm::CDtmObj73K1200G>;
