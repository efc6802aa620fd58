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
