// A DTM for the frame host's tests: it agrees to be placed (its environment, a new data set) and
// to its communication, and answers E_NOTIMPL to all else; a test overrides the steps it is about.
#pragma once

#include "platform/com_object.h"
#include "xtfdt_fdt_dtm.h"

namespace xt::test {

class StubDtm : public xt::ComClass<xt::Dual<IDtm>> {
public:
    HRESULT Environment(BSTR, IFdtContainer*, VARIANT_BOOL* result) override { return Answer(result, true); }
    HRESULT InitNew(BSTR, VARIANT_BOOL* result) override { return Answer(result, true); }
    HRESULT Config(BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT SetCommunication(IFdtCommunication*, VARIANT_BOOL* result) override { return Answer(result, true); }
    HRESULT PrepareToRelease(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT PrepareToReleaseCommunication(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT ReleaseCommunication(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT PrepareToDelete(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT SetLanguage(LONG, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT GetFunctions(BSTR, BSTR*) override { return E_NOTIMPL; }
    HRESULT InvokeFunctionRequest(BSTR, BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT PrivateDialogEnabled(VARIANT_BOOL, VARIANT_BOOL*) override { return E_NOTIMPL; }

protected:
    static HRESULT Answer(VARIANT_BOOL* result, bool yes) {
        *result = yes ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
};

}  // namespace xt::test
