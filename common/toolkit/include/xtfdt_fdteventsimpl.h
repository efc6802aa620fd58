// The frame's events to a DTM (IFdtEvents), a part of the DTM base: changes made by others to
// the DTM's data set and to its children's, and the frame's data-set lock of another party.
#pragma once

#include "platform/dispatch.h"
#include "xtfdt_fdt_dtm.h"
#include "xtfdt_partnotinbuild.h"

template <class T>
class CxtFDT_FdtEventsImpl : public xt::DispatchImpl<IFdtEvents> {
public:
    // A child's parameters changed: nothing to do for the base (a DTM class may hide it).
    HRESULT OnChildParameterChanged(BSTR) override {
        XT_TRACE_FUNCTION("CxtFDT_FdtEventsImpl::OnChildParameterChanged()");
        return S_FALSE;
    }
    HRESULT OnParameterChanged(BSTR, BSTR) override {
        return xt::dtm::PartNotInBuild("CxtFDT_FdtEventsImpl::OnParameterChanged", "the frame events");
    }
    HRESULT OnLockDataSet(BSTR, BSTR) override {
        return xt::dtm::PartNotInBuild("CxtFDT_FdtEventsImpl::OnLockDataSet", "the data-set locking");
    }
    HRESULT OnUnlockDataSet(BSTR, BSTR, VARIANT_BOOL*) override {
        return xt::dtm::PartNotInBuild("CxtFDT_FdtEventsImpl::OnUnlockDataSet", "the data-set locking");
    }

protected:
    CxtFDT_FdtEventsImpl() = default;
    ~CxtFDT_FdtEventsImpl() = default;
};
