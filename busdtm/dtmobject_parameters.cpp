// The toolkit's parameter handler and persistence of the communication DTM, compiled once for the
// class.
#include "dtmobject.h"

template class CxtFDT_ParameterHandlerImpl<xt::busdtm::COrvelNexBusDTM, &xt::busdtm::CLSID_OrvelNexBusDTM>;
template class CxtFDT_PersistXXXImpl<xt::busdtm::COrvelNexBusDTM, &xt::busdtm::CLSID_OrvelNexBusDTM>;
