// A VT_ARRAY | VT_BSTR variant of the given texts, in order: what enumeration definitions and
// item lists take.
#pragma once

#include <initializer_list>

#include "platform/ccombstr.h"
#include "platform/ccomvariant.h"
#include "platform/safearray.h"

namespace xt::test {

inline CComVariant TextArray(std::initializer_list<const char16_t*> entries) {
    SAFEARRAY* psa = SafeArrayCreateVector(VT_BSTR, 0, static_cast<ULONG>(entries.size()));
    LONG i = 0;
    for (const char16_t* entry : entries) {
        CComBSTR text(entry);
        SafeArrayPutElement(psa, &i, text.m_str);
        ++i;
    }
    CComVariant v;
    v.vt = VT_ARRAY | VT_BSTR;
    v.parray = psa;
    return v;
}

}  // namespace xt::test
