// The toolkit's parameter handler of the HART channel, compiled once for the class.
#include "hartcommchannel.h"

template class CxtFDT_ParameterHandlerImpl<xt::slotdtm::CHartCommChannel, &xt::slotdtm::CLSID_HartCommChannel>;
