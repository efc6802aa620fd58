// A parameter handler of the tests' own that answers only each parameter's kind (attribute 1),
// for user interfaces whose DTM's parameters are not the point.
#pragma once

#include <map>

#include "platform/ccomvariant.h"
#include "platform/com_object.h"
#include "xtfdt_parameterinterfaces.h"

namespace xt::test {

// A parameter handler that tells each parameter's kind (attribute 1): 0 lives in the data set,
// 1 in the device.
class CKindAnswers : public xt::ComClass<xt::Dual<IxtFdtParameterHandler4>, xt::Dual<IxtFdtParameterInfo>> {
public:
    std::map<DWORD, DWORD> kinds;

    HRESULT GetParameterAttribute(VARIANT vParID, VARIANT vAttribute, VARIANT* pvValue) override {
        CComVariant id, attribute;
        VariantChangeType(&id, &vParID, 0, VT_UI4);
        VariantChangeType(&attribute, &vAttribute, 0, VT_I4);
        const auto kind = kinds.find(id.ulVal);
        if (attribute.lVal != 1 || kind == kinds.end()) return E_INVALIDARG;
        return CComVariant(kind->second, VT_UI4).Detach(pvValue);
    }
    HRESULT GetParameterCount(VARIANT*) override { return E_NOTIMPL; }
    HRESULT GetParameterIdByIndex(VARIANT, VARIANT*) override { return E_NOTIMPL; }
    HRESULT PutParameterAttribute(VARIANT, VARIANT, VARIANT) override { return E_NOTIMPL; }
    HRESULT ReadDeviceParameter(VARIANT, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT WriteDeviceParameter(VARIANT, VARIANT, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT GetParameterInfo(VARIANT, VARIANT*, BSTR*, VARTYPE*, VARIANT*, VARIANT*, VARIANT*, VARIANT*) override {
        return E_NOTIMPL;
    }
    HRESULT OnDevParResponse(VARIANT_BOOL, VARIANT, VARIANT, BSTR) override { return E_NOTIMPL; }
    HRESULT GetParamAddress(VARIANT, VARIANT*) override { return E_NOTIMPL; }
    HRESULT PutParameterInfo(VARIANT, VARIANT*, VARIANT*) override { return E_NOTIMPL; }
    HRESULT GetParameterValue(VARIANT, VARIANT*) override { return E_NOTIMPL; }
    HRESULT SetParameterValue(VARIANT, VARIANT) override { return E_NOTIMPL; }
    HRESULT PutParameterAddress(VARIANT, VARIANT) override { return E_NOTIMPL; }
    HRESULT GetParameterMode(VARIANT, VARIANT*) override { return E_NOTIMPL; }
    HRESULT InitNewParameterHandler(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT LoadParameterHandler(IUnknown*, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT SaveParameterHandler(IUnknown*, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT UploadDeviceParameter(BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT DownloadDeviceParameter(BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT CancelRequestDeviceParameter(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT BlockingReadDeviceParameter(VARIANT, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT BlockingWriteDeviceParameter(VARIANT, VARIANT, VARIANT_BOOL*) override { return E_NOTIMPL; }
};

}  // namespace xt::test
