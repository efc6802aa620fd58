// The toolkit's parameter handler of the gateway channel, compiled once for the class.
#include "channelobject.h"

template class CxtFDT_ParameterHandlerImpl<xt::busdtm::COrvelNexChannel, &xt::busdtm::CLSID_OrvelNexChannel>;
