// A channel's translated texts. A channel has no translation document of its own: it lends its
// DTM's translation to whoever asks the channel for IxtFdtTranslation (the DTM for the calling
// thread), and when the language changes it renames its parameters from the DTM's document
// ("localization/ChannelList/Channel/ParameterList/Parameter[@parId=...]"). A parameter the
// document does not list keeps its texts.
//
// T is the channel class (built on CxtFDT_CommChannel121Impl); it chains this map last. Reached
// through T: m_spDtm and GetDtmByCurrentThread. Holds no state of its own.
#pragma once

#include <string>
#include <type_traits>

#include "platform/ccombstr.h"
#include "platform/ccomvariant.h"
#include "platform/com_object.h"
#include "platform/com_ptr.h"
#include "platform/format.h"
#include "platform/variant_convert.h"
#include "xtfdt_defines.h"
#include "xtfdt_fdt.h"
#include "xtfdt_fdt_dtm.h"
#include "xtfdt_paramattributes.h"
#include "xtfdt_parameterinterfaces.h"
#include "xtfdt_tracelog.h"
#include "xtfdt_translationinterfaces.h"

namespace xt::channel {
// The DTM translation document's entry of a channel parameter.
inline std::u16string ParameterTranslationPath(DWORD dwParID) {
    return xt::StringFormatW(u"localization/ChannelList/Channel/ParameterList/Parameter[@parId=\"%d\"]",
                             static_cast<int>(dwParID));
}
}  // namespace xt::channel

template <class T, const CLSID* pClsid>
class CxtFDT_ChannelTranslationImpl
    : public xt::ComClass<xt::Dual<IxtFdtTranslationEvent>, xt::Function<IxtFdtTranslation>> {
public:
    // The DTM's translation has switched already: the channel's parameter texts follow it.
    HRESULT OnLanguageChanged(DWORD) override {
        XT_TRACE_FUNCTION("CxtFDT_ChannelTranslationImpl::OnLanguageChanged()");
        T* pT = static_cast<T*>(this);
        CComPtr<IxtFdtTranslation> spTranslation;
        if (pT->m_spDtm)
            pT->m_spDtm->QueryInterface(IID_IxtFdtTranslation, reinterpret_cast<void**>(&spTranslation));
        if (!spTranslation) return S_OK;
        CComPtr<IxtFdtParameterInfo> spParamInfo;
        if (IUnknown* pUnk = pT->GetControllingUnknown())
            pUnk->QueryInterface(IID_IxtFdtParameterInfo, reinterpret_cast<void**>(&spParamInfo));
        if (!XT_CHECK(spParamInfo, "spParamInfo")) return S_OK;
        CComVariant vCount;
        HRESULT hRes = spParamInfo->GetParameterCount(&vCount);
        if (SUCCEEDED(hRes)) hRes = VariantChangeType(&vCount, &vCount, 0, VT_UI4);
        if (!XT_CHECK(SUCCEEDED(hRes), xt::fdt::kSucceededText)) return S_OK;
        for (ULONG i = 0; i < vCount.ulVal; ++i)
            XT_CHECK(SUCCEEDED(Translation_UpdateParameter(spParamInfo, static_cast<LONG>(i))),
                     "Translation_UpdateParameter(spParamInfo, i)");
        return S_OK;
    }

    // The interface-map function for IxtFdtTranslation: the translation of the DTM proxy that
    // belongs to the calling thread, so what the channel lends out is valid where it is used.
    static HRESULT GetTransPtrFunc(void* pv, REFIID riid, LPVOID* ppv, DWORD_PTR) {
        if (!XT_CHECK(0 != ppv, "0 != ppv")) return E_INVALIDARG;
        *ppv = nullptr;
        if (!XT_CHECK(IID_IxtFdtTranslation == riid, "IID_IxtFdtTranslation == riid")) return E_NOINTERFACE;
        T* pT = static_cast<T*>(pv);
        if (!XT_CHECK(0 != pT, "0 != pT")) return E_NOINTERFACE;
        CComPtr<IDtm> spDtm;
        const HRESULT hRes = pT->GetDtmByCurrentThread(&spDtm);
        if (!XT_CHECK(SUCCEEDED(hRes) && spDtm, "((((HRESULT)(hRes)) >= 0)) && (spDtm)")) return E_NOINTERFACE;
        return spDtm->QueryInterface(IID_IxtFdtTranslation, ppv);
    }
    HRESULT AnswerFor(std::type_identity<IxtFdtTranslation>, REFIID riid, void** ppv) {
        return GetTransPtrFunc(static_cast<T*>(this), riid, ppv, 0);
    }

    // Name and description of the parameter at an index, from the DTM's translation document.
    HRESULT Translation_UpdateParameter(IxtFdtParameterInfo* pParamInfo, LONG lIndex) {
        if (!XT_CHECK(0 != pParamInfo, "pParamInfo")) return E_POINTER;
        CComVariant vParID;
        HRESULT hRes = pParamInfo->GetParameterIdByIndex(CComVariant(static_cast<int>(lIndex)), &vParID);
        if (!XT_CHECK(SUCCEEDED(hRes), xt::fdt::kSucceededText)) return hRes;
        hRes = VariantChangeType(&vParID, &vParID, 0, VT_UI4);
        if (!XT_CHECK(SUCCEEDED(hRes), xt::fdt::kSucceededText)) return hRes;
        const std::u16string base = xt::channel::ParameterTranslationPath(vParID.ulVal);
        T* pT = static_cast<T*>(this);
        CComPtr<IxtFdtTranslation> spTranslation;
        if (pT->m_spDtm)
            pT->m_spDtm->QueryInterface(IID_IxtFdtTranslation, reinterpret_cast<void**>(&spTranslation));
        if (!spTranslation) return S_OK;
        const struct {
            const char16_t* suffix;
            DWORD attribute;
        } texts[] = {{u"/Name", eMaskName}, {u"/Description", eMaskDescriptor}};
        for (const auto& text : texts) {
            CComBSTR bsTranslated;
            VARIANT_BOOL vbTranslated = VARIANT_FALSE;
            hRes = spTranslation->TranslateString(CComBSTR((base + text.suffix).c_str()), &bsTranslated, &vbTranslated);
            if (!XT_CHECK(SUCCEEDED(hRes), "spTranslation->TranslateString(bsPath, &bsText, &vbTranslated)")) return hRes;
            if (VARIANT_FALSE == vbTranslated) continue;
            hRes = pParamInfo->PutParameterAttribute(vParID, CComVariant(static_cast<int>(text.attribute)),
                                                    CComVariant(bsTranslated));
            XT_CHECK(SUCCEEDED(hRes), "pParamInfo->PutParameterAttribute(vParID, vAttribute, vText)");
        }
        return S_OK;
    }

    // The object CTranslationHelper asks for IxtFdtTranslation: the channel itself, which lends
    // its DTM's.
    IUnknown* TranslationSource() { return static_cast<T*>(this)->GetControllingUnknown(); }

protected:
    CxtFDT_ChannelTranslationImpl() = default;
};
