// BusDTM's DTM thread object: the toolkit's DTM thread (events, jobs, going online through the
// channels and offline again), named by a class of the deliverable's own. Its hooks only check
// that an event id is a number; an id the toolkit does not handle is no failure.
#pragma once

#include "busdtm_ids.h"
#include "busdtm_interfaces.h"
#include "platform/com_object.h"
#include "xtfdt_dtmthreadimpl.h"
#include "xtfdt_module.h"

namespace xt::busdtm {

class CCustomDtmThread
    : public xt::ComClass<xt::Dual<ICustomDtmThread>, xt::DispatchVia<ICustomDtmThread>,
                          xt::Chain<CxtFDT_DtmThreadImpl<CCustomDtmThread>>> {
public:
    using DtmThread = CxtFDT_DtmThreadImpl<CCustomDtmThread>;

    // ---- IxtFdtDtmThread ----
    // Every success is S_OK: the DTM does not tell an event it takes from one it ignores.
    HRESULT HandleEvent(VARIANT vEvent, VARIANT vInData, VARIANT* pvOutData) override;

    // ---- hooks of the toolkit's DTM thread ----
    HRESULT HandleUserEvent(const VARIANT& vEvent, const VARIANT& vInData, VARIANT* pvOutData, bool* pbHandled);
    HRESULT HandleUserThreadMessage(const VARIANT& vMessageId, const VARIANT& vData, bool* pbHandled);
};
}  // namespace xt::busdtm

// The class table's creator is compiled once, beside the class (customdtmthread.cpp): the object's
// interface tables name every member of the toolkit's bases.
extern template HRESULT xt::CreateModuleObject<xt::busdtm::CCustomDtmThread>(IUnknown*, REFIID, void**);
