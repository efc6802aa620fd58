// The toolkit's channel container, function container and translation of the communication DTM,
// compiled once for the class.
#include "dtmobject.h"

template class CxtFDT_ChannelContainerImpl<xt::busdtm::COrvelNexBusDTM, &xt::busdtm::CLSID_OrvelNexBusDTM>;
template class CxtFDT_BaseFunctionContainerImpl<xt::busdtm::COrvelNexBusDTM>;
template class CxtFDT_FunctionContainerImpl<xt::busdtm::COrvelNexBusDTM>;
template class IxtFdtTranslationImpl<xt::busdtm::COrvelNexBusDTM, &xt::busdtm::CLSID_OrvelNexBusDTM>;
template class CxtFDT_DtmTranslationImpl<xt::busdtm::COrvelNexBusDTM, &xt::busdtm::CLSID_OrvelNexBusDTM>;
