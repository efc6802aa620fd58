// SlotDtm's DTM thread object: the toolkit's DTM thread (events, jobs, going online and offline),
// named by a class of the deliverable's own. Every success of an event is S_OK: the DTM does not
// tell an event it takes from one it ignores.
#pragma once

#include "platform/com_object.h"
#include "slotdtm_ids.h"
#include "slotdtm_interfaces.h"
#include "xtfdt_dtmthreadimpl.h"
#include "xtfdt_module.h"

namespace xt::slotdtm {

class CCustomDtmThread
    : public xt::ComClass<xt::Dual<ICustomDtmThread>, xt::DispatchVia<ICustomDtmThread>,
                          xt::Chain<CxtFDT_DtmThreadImpl<CCustomDtmThread>>> {
public:
    using DtmThread = CxtFDT_DtmThreadImpl<CCustomDtmThread>;

    // ---- IxtFdtDtmThread ----
    HRESULT HandleEvent(VARIANT vEvent, VARIANT vInData, VARIANT* pvOutData) override;
};
}  // namespace xt::slotdtm

// The class table's creator is compiled once, beside the class (customdtmthread.cpp): the object's
// interface tables name every member of the toolkit's bases.
extern template HRESULT xt::CreateModuleObject<xt::slotdtm::CCustomDtmThread>(IUnknown*, REFIID, void**);
