// The toolkit's DTM base of the communication DTM, with its XML handler, frame events and external
// documents, compiled once for the class.
#include "dtmobject.h"

template class CxtFDT_BaseDTMImpl<xt::busdtm::COrvelNexBusDTM, &xt::busdtm::CLSID_OrvelNexBusDTM,
                                  &xt::busdtm::CLSID_CustomDtmThread>;
template class CxtFDTXMLHandlerImpl<xt::busdtm::COrvelNexBusDTM>;
template class CxtFDT_FdtEventsImpl<xt::busdtm::COrvelNexBusDTM>;
template class CxtFDT_ExtDocumentMgr<xt::busdtm::COrvelNexBusDTM>;
