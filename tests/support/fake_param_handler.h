// A parameter handler of the tests' own for user interfaces: parameters with a type, value,
// device-value cache, status word, kind (0 data set, 1 device) and an optional range; validation
// sets 0x04 for a value outside the range or not of the type and 0x02 for a value other than the
// stored one; every device request is recorded and answered as the test sets.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/com_object.h"
#include "platform/variant.h"
#include "variant_text.h"
#include "xtfdt_parameterinterfaces.h"

namespace xt::test {

// Serves parameter queries, device requests and validation from an in-memory map that a test fills
// and reads directly. Calls that look up a parameter turn the id into a VT_UI4 number and answer
// E_INVALIDARG when the map has no such entry. Device requests bypass the map: they are appended
// to a list and answered from preset results, so no value or cache changes because of them.
// Validation computes status bits from an entry without changing it, and the set-and-validate call
// then stores both the status and the value.
struct FakeParameter {
    VARTYPE vt = VT_UI4;
    CComVariant value;
    CComVariant cache;
    // Validation rewrites bits 0x02 and 0x04 only; the other bits stay as set here.
    DWORD status = 0x01;
    DWORD kind = 0;
    // While this is false, ValidateValue ignores min and max, though GetParameterInfo still
    // reports them.
    bool ranged = false;
    double min = 0;
    double max = 0;
};

class CFakeParamHandler : public xt::ComClass<xt::Dual<IxtFdtParameterHandler4>, xt::Dual<IxtFdtParameterInfo>,
                                              xt::Dual<IxtFdtParameterValidation>> {
public:
    std::map<DWORD, FakeParameter> params;
    std::vector<std::string> requests;  // "read 7", "write 7 ui4:5", "blocking read 7", "blocking write 7 ui4:5"
    // Both blocking calls report this through their flag and still return S_OK, so VARIANT_FALSE
    // plays a request that failed at the device.
    VARIANT_BOOL blockingSuccess = VARIANT_TRUE;
    // The non-blocking read and write return this; their flag is VARIANT_TRUE even when it holds a
    // failure code.
    HRESULT firedAnswer = S_OK;

    // ---- IxtFdtParameterHandler4 ----
    HRESULT GetParameterInfo(VARIANT vParID, VARIANT* pvValue, BSTR* pbsName, VARTYPE* pvt, VARIANT* pvMin,
                             VARIANT* pvMax, VARIANT* pvDefault, VARIANT* pvStatus) override {
        FakeParameter* p = Find(vParID);
        if (!p) return E_INVALIDARG;
        if (pvValue) VariantCopy(pvValue, &p->value);
        // The caller owns this string and frees it.
        if (pbsName) *pbsName = SysAllocString(u"fake");
        if (pvt) *pvt = p->vt;
        // The limits go out as doubles, whatever the parameter's own type is.
        if (pvMin) CComVariant(p->min).Detach(pvMin);
        if (pvMax) CComVariant(p->max).Detach(pvMax);
        if (pvDefault) VariantInit(pvDefault);
        if (pvStatus) CComVariant(p->status, VT_UI4).Detach(pvStatus);
        return S_OK;
    }
    HRESULT GetParameterValue(VARIANT vParID, VARIANT* pvValue) override {
        FakeParameter* p = Find(vParID);
        return p ? VariantCopy(pvValue, &p->value) : E_INVALIDARG;
    }
    HRESULT SetParameterValue(VARIANT vParID, VARIANT vValue) override {
        FakeParameter* p = Find(vParID);
        if (!p) return E_INVALIDARG;
        // Stored with the type it came in and without touching the status, unlike
        // SetValidateParameter.
        p->value = vValue;
        return S_OK;
    }
    HRESULT ReadDeviceParameter(VARIANT vParID, VARIANT_BOOL* pvb) override {
        // No lookup here: an id that params lacks is recorded and answered just the same.
        requests.push_back("read " + Id(vParID));
        if (pvb) *pvb = VARIANT_TRUE;
        return firedAnswer;
    }
    HRESULT WriteDeviceParameter(VARIANT vParID, VARIANT vValue, VARIANT_BOOL* pvb) override {
        requests.push_back("write " + Id(vParID) + " " + Describe(vValue));
        if (pvb) *pvb = VARIANT_TRUE;
        return firedAnswer;
    }
    HRESULT BlockingReadDeviceParameter(VARIANT vParID, VARIANT_BOOL* pvb) override {
        requests.push_back("blocking read " + Id(vParID));
        *pvb = blockingSuccess;
        return S_OK;
    }
    HRESULT BlockingWriteDeviceParameter(VARIANT vParID, VARIANT vValue, VARIANT_BOOL* pvb) override {
        requests.push_back("blocking write " + Id(vParID) + " " + Describe(vValue));
        *pvb = blockingSuccess;
        return S_OK;
    }
    HRESULT OnDevParResponse(VARIANT_BOOL, VARIANT, VARIANT, BSTR) override { return E_NOTIMPL; }
    HRESULT GetParamAddress(VARIANT, VARIANT*) override { return E_NOTIMPL; }
    HRESULT PutParameterInfo(VARIANT, VARIANT*, VARIANT*) override { return E_NOTIMPL; }
    HRESULT PutParameterAddress(VARIANT, VARIANT) override { return E_NOTIMPL; }
    HRESULT GetParameterMode(VARIANT, VARIANT*) override { return E_NOTIMPL; }
    HRESULT InitNewParameterHandler(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT LoadParameterHandler(IUnknown*, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT SaveParameterHandler(IUnknown*, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT UploadDeviceParameter(BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT DownloadDeviceParameter(BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT CancelRequestDeviceParameter(VARIANT_BOOL*) override { return E_NOTIMPL; }

    // ---- IxtFdtParameterInfo: attribute 1 the kind, 0x200000 the device-value cache ----
    HRESULT GetParameterAttribute(VARIANT vParID, VARIANT vAttribute, VARIANT* pvValue) override {
        FakeParameter* p = Find(vParID);
        const DWORD attribute = ToUI4(vAttribute);
        if (!p) return E_INVALIDARG;
        if (attribute == 1) return CComVariant(p->kind, VT_UI4).Detach(pvValue);
        if (attribute == 0x200000) return VariantCopy(pvValue, &p->cache);
        return E_INVALIDARG;
    }
    HRESULT PutParameterAttribute(VARIANT vParID, VARIANT vAttribute, VARIANT vValue) override {
        FakeParameter* p = Find(vParID);
        // Only the cache can be written this way; the kind is changed through params.
        if (!p || ToUI4(vAttribute) != 0x200000) return E_INVALIDARG;
        p->cache = vValue;
        return S_OK;
    }
    HRESULT GetParameterCount(VARIANT*) override { return E_NOTIMPL; }
    HRESULT GetParameterIdByIndex(VARIANT, VARIANT*) override { return E_NOTIMPL; }

    // ---- IxtFdtParameterValidation ----
    HRESULT ValidateValue(VARIANT vParID, VARIANT vValue, LONG* plResult) override {
        FakeParameter* p = Find(vParID);
        if (!p) return E_INVALIDARG;
        // Clears the outcome of an earlier validation, so 0x07 starts again from 0x01.
        DWORD result = p->status & ~0x06u;
        CComVariant typed, number;
        if (FAILED(VariantChangeType(&typed, &vValue, 0, p->vt))) result |= 0x04;
        // Both limits are inclusive and compared as doubles. With a range of 0 to 63, status 0x01
        // and a stored VT_UI4 5, the value 64 gives 0x01 | 0x04 | 0x02 = 0x07, while 63 gives
        // 0x03.
        if (p->ranged && (FAILED(VariantChangeType(&number, &vValue, 0, VT_R8)) || number.dblVal < p->min ||
                          number.dblVal > p->max))
            result |= 0x04;
        // Compares after conversion to the parameter's type, so the string "5" counts as unchanged
        // against a stored VT_UI4 5.
        if (Describe(typed) != Describe(p->value)) result |= 0x02;
        *plResult = static_cast<LONG>(result);
        return S_OK;
    }
    HRESULT SetValidateParameter(VARIANT vParID, VARIANT vValue, VARIANT_BOOL* pvb) override {
        LONG result = 0;
        // Must run before the value is stored: 0x02 is judged against the old value. A value out
        // of range is no failure here; it is stored too, and 0x04 in the status tells of it.
        if (const HRESULT hr = ValidateValue(vParID, vValue, &result); FAILED(hr)) return hr;
        FakeParameter* p = Find(vParID);
        p->status = static_cast<DWORD>(result);
        VariantChangeType(&p->value, &vValue, 0, p->vt);
        *pvb = VARIANT_TRUE;
        return S_OK;
    }

private:
    static DWORD ToUI4(const VARIANT& v) {
        CComVariant id;
        // An id that does not convert becomes 0xFFFFFFFF, so that number should not be used as a
        // key in params.
        return SUCCEEDED(VariantChangeType(&id, &v, 0, VT_UI4)) ? id.ulVal : 0xFFFFFFFF;
    }
    static std::string Id(const VARIANT& v) { return std::to_string(ToUI4(v)); }
    FakeParameter* Find(const VARIANT& v) {
        // Uses find rather than operator[], so asking for an unknown id adds no entry.
        const auto it = params.find(ToUI4(v));
        return it == params.end() ? nullptr : &it->second;
    }
};

using FakeParamHandler = xt::ComObject<CFakeParamHandler>;

}  // namespace xt::test
