// The DTM translation part's helpers that do not depend on the DTM class.
#include "xtfdt_dtmtranslation.h"

namespace xt::translation {

bool IsPlainFileName(std::u16string_view name) {
    if (name.empty() || name == u"." || name == u"..") return false;
    for (char16_t c : name)
        if (c == u'\\' || c == u'/' || c == u':' || c < 0x20) return false;
    return true;
}

HRESULT MakeEnumTexts(const std::vector<CComBSTR>& texts, VARIANT* pvTexts) {
    if (!pvTexts) return E_POINTER;
    VariantInit(pvTexts);
    if (texts.empty()) return S_OK;
    SAFEARRAY* psa = SafeArrayCreateVector(VT_BSTR, 0, static_cast<ULONG>(texts.size()));
    if (!psa) return E_OUTOFMEMORY;
    for (LONG i = 0; i < static_cast<LONG>(texts.size()); ++i) {
        const HRESULT hRes = SafeArrayPutElement(psa, &i, texts[static_cast<std::size_t>(i)].m_str);
        if (FAILED(hRes)) {
            SafeArrayDestroy(psa);
            return hRes;
        }
    }
    pvTexts->vt = VT_ARRAY | VT_BSTR;
    pvTexts->parray = psa;
    return S_OK;
}

}  // namespace xt::translation
