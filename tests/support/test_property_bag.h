// A frame's property bag for persistence tests: named values in a map, read back as written (a
// requested type converts the stored value), with the reads and writes counted.
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "platform/ccomvariant.h"
#include "platform/com_object.h"
#include "platform/com_ptr.h"
#include "platform/persist.h"
#include "platform/variant_convert.h"

namespace xt::test {

class TestPropertyBag : public xt::ComClass<IPropertyBag> {
public:
    HRESULT Read(LPCOLESTR name, VARIANT* value, IErrorLog*) override {
        if (!name || !value) return E_POINTER;
        std::lock_guard<std::mutex> hold(lock_);
        ++reads_;
        auto found = values_.find(name);
        if (found == values_.end()) return E_INVALIDARG;
        if (value->vt == VT_EMPTY) return VariantCopy(value, &found->second);
        return VariantChangeType(value, &found->second, 0, value->vt);
    }
    HRESULT Write(LPCOLESTR name, VARIANT* value) override {
        if (!name || !value) return E_POINTER;
        std::lock_guard<std::mutex> hold(lock_);
        ++writes_;
        return values_[name].Copy(value);
    }

    // ---- for the tests ----
    void Put(const std::u16string& name, const VARIANT& value) {
        std::lock_guard<std::mutex> hold(lock_);
        values_[name].Copy(&value);
    }
    // The stored value; VT_EMPTY when there is none.
    CComVariant Get(const std::u16string& name) const {
        std::lock_guard<std::mutex> hold(lock_);
        auto found = values_.find(name);
        return found == values_.end() ? CComVariant() : found->second;
    }
    int Writes() const {
        std::lock_guard<std::mutex> hold(lock_);
        return writes_;
    }

    // A new bag with one reference held by the returned pointer.
    static CComPtr<IPropertyBag> Create(TestPropertyBag** ppBag = nullptr) {
        xt::ComObject<TestPropertyBag>* bag = nullptr;
        xt::ComObject<TestPropertyBag>::CreateInstance(&bag);
        if (ppBag) *ppBag = bag;
        CComPtr<IPropertyBag> result;
        result.Attach(bag);
        return result;
    }

private:
    mutable std::mutex lock_;
    std::map<std::u16string, CComVariant> values_;
    int reads_ = 0;
    int writes_ = 0;
};

}  // namespace xt::test
