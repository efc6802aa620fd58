// The DTM of the HART gateway module 73K-1200G: the module DTM with this model's names, icon and
// module type code, and the model's own parameter rows.
#pragma once

#include "dtmobjectbase.h"
#include "xtfdt_module.h"

namespace xt::slotdtm {

class CDtmObj73K1200G : public CDtmObjectBase<CDtmObj73K1200G, &CLSID_HartGateway73K1200G> {
public:
    CDtmObj73K1200G();

    // The model's rows (tag, system label, names), then the module's.
    HRESULT DefineParameters(CParamCollection* pColl, LONG* pCount, DWORD dwDeviceType);
};
}  // namespace xt::slotdtm

// The class table's creator is compiled once, beside the class (dtmobj73k1200g.cpp): the object's
// interface tables name every member of the toolkit's bases.
extern template HRESULT xt::CreateModuleObject<xt::slotdtm::CDtmObj73K1200G>(IUnknown*, REFIID, void**);

// The module DTM base and the toolkit's parts of the class are compiled once each, in sources of
// their own beside the class, not in every source that includes this header; spread over several
// sources they build side by side. The module DTM base and the communication client, with the
// creator (dtmobj73k1200g.cpp):
extern template class xt::slotdtm::CDtmObjectBase<xt::slotdtm::CDtmObj73K1200G,
                                                  &xt::slotdtm::CLSID_HartGateway73K1200G>;
extern template class CxtFDT_GenericCommClientImpl<xt::slotdtm::CDtmObj73K1200G,
                                                   &xt::slotdtm::CLSID_HartGateway73K1200G>;
// The toolkit's DTM base with its XML handler, frame events and external documents
// (dtmobj73k1200g_dtmbase.cpp):
extern template class CxtFDT_BaseDTMImpl<xt::slotdtm::CDtmObj73K1200G, &xt::slotdtm::CLSID_HartGateway73K1200G,
                                         &xt::slotdtm::CLSID_CustomDtmThread>;
extern template class CxtFDTXMLHandlerImpl<xt::slotdtm::CDtmObj73K1200G>;
extern template class CxtFDT_FdtEventsImpl<xt::slotdtm::CDtmObj73K1200G>;
extern template class CxtFDT_ExtDocumentMgr<xt::slotdtm::CDtmObj73K1200G>;
// The parameter handler and the persistence (dtmobj73k1200g_parameters.cpp):
extern template class CxtFDT_ParameterHandlerImpl<xt::slotdtm::CDtmObj73K1200G,
                                                  &xt::slotdtm::CLSID_HartGateway73K1200G>;
extern template class CxtFDT_PersistXXXImpl<xt::slotdtm::CDtmObj73K1200G, &xt::slotdtm::CLSID_HartGateway73K1200G>;
// The channel container, the function container and the translation (dtmobj73k1200g_containers.cpp):
extern template class CxtFDT_ChannelContainerImpl<xt::slotdtm::CDtmObj73K1200G,
                                                  &xt::slotdtm::CLSID_HartGateway73K1200G>;
extern template class CxtFDT_BaseFunctionContainerImpl<xt::slotdtm::CDtmObj73K1200G>;
extern template class CxtFDT_FunctionContainerImpl<xt::slotdtm::CDtmObj73K1200G>;
extern template class IxtFdtTranslationImpl<xt::slotdtm::CDtmObj73K1200G, &xt::slotdtm::CLSID_HartGateway73K1200G>;
extern template class CxtFDT_DtmTranslationImpl<xt::slotdtm::CDtmObj73K1200G, &xt::slotdtm::CLSID_HartGateway73K1200G>;
