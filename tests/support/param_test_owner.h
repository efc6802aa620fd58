// A stand-in for the DTM or channel that owns a parameter handler: it supplies what the handler
// uses of its owner (the error report) and records it.
#pragma once

#include <cstdarg>
#include <mutex>
#include <string>
#include <vector>

#include "platform/com_object.h"
#include "platform/com_ptr.h"
#include "platform/format.h"
#include "xtfdt_parameterhandlerimpl.h"

namespace xt::test {

inline constexpr CLSID CLSID_TestParamOwner = MakeGuid("7D0C5E21-3B8A-4C61-9E52-1F0A6B2D4C90");

class TestParamOwner : public xt::ComClass<xt::Chain<CxtFDT_ParameterHandlerImpl<TestParamOwner, &CLSID_TestParamOwner>>> {
public:
    using Handler = CxtFDT_ParameterHandlerImpl<TestParamOwner, &CLSID_TestParamOwner>;

    // The owner's error report, as the handler calls it.
    static void OnError(TestParamOwner* pOwner, LPCSTR szFormat, ...) {
        va_list args;
        va_start(args, szFormat);
        std::string text = xt::StringFormatVA(szFormat, args);
        va_end(args);
        std::lock_guard<std::mutex> hold(pOwner->m_errorLock);
        pOwner->m_errors.push_back(std::move(text));
    }

    std::vector<std::string> Errors() const {
        std::lock_guard<std::mutex> hold(m_errorLock);
        return m_errors;
    }

    CParamCollection& Collection() { return m_ParamCollection; }
    Handler& AsHandler() { return *this; }

    // A fresh owner with one reference held by the returned pointer.
    static CComPtr<xt::ComObject<TestParamOwner>> Create() {
        CComPtr<xt::ComObject<TestParamOwner>> owner;
        xt::ComObject<TestParamOwner>::CreateInstance(&owner.p);
        return owner;
    }

private:
    mutable std::mutex m_errorLock;
    std::vector<std::string> m_errors;
};

}  // namespace xt::test
