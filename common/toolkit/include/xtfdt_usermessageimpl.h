// The function container's message boxes: the user-message document goes to the frame, whose
// answer names the button the user pressed. Included at the end of
// xtfdt_basefunctioncontainerimpl.h.
#pragma once

#include "xtfdt_basefunctioncontainerimpl.h"
#include "xtfdt_usermessage.h"
#include "xtfdt_xmlfunctions.h"

namespace xt::functions {
inline constexpr const char16_t* kResultMessagePath = u".//@resultMessage";
}  // namespace xt::functions

// A message that could not be shown, or whose answer cannot be read, has no pressed button: the
// caller gets a failure and result 0, never the default button as if the user had chosen it.
template <class T>
HRESULT CxtFDT_BaseFunctionContainerImpl<T>::UserMessage(BSTR bsText, BSTR bsTitle, VARIANT vType,
                                                         LONG* plResult) {
    XT_TRACE_FUNCTION("CxtFDT_BaseFunctionContainerImpl::UserMessage()");
    if (!XT_CHECK(plResult, "0 != pnResult")) return E_POINTER;
    *plResult = 0;
    CComVariant vTypeWord;
    HRESULT hRes = VariantChangeType(&vTypeWord, &vType, 0, VT_UI4);
    if (!XT_CHECK(SUCCEEDED(hRes), "vtType.ChangeType(VT_UI4)")) return hRes;
    CComPtr<IFdtContainer> spContainer = Self()->GetFrameContainer();
    if (!XT_CHECK(spContainer, "spContainer")) return E_FAIL;
    CComPtr<FrameUserDialogInterface> spDialog = xt::functions::Ask<FrameUserDialogInterface>(spContainer);
    if (!spDialog) return E_NOINTERFACE;
    CComBSTR bsUserMessage;
    hRes = BuildUserMessage(bsText, bsTitle, vTypeWord.ulVal, &bsUserMessage);
    if (!XT_CHECK(SUCCEEDED(hRes), xt::fdt::kSucceededText)) return hRes;
    CComBSTR bsSystemTag, bsAnswer;
    hRes = Self()->GetSystemTag(&bsSystemTag);
    if (SUCCEEDED(hRes)) hRes = spDialog->UserDialog(bsSystemTag, bsUserMessage, &bsAnswer);
    if (!XT_CHECK(SUCCEEDED(hRes), xt::fdt::kSucceededText)) return hRes;
    CComPtr<IXMLDOMDocument2> spAnswer;
    VARIANT_BOOL vbSuccess = VARIANT_FALSE;
    hRes = bsAnswer ? Self()->LoadXMLDocument(bsAnswer, &spAnswer, &vbSuccess) : E_FAIL;
    if (!XT_CHECK(SUCCEEDED(hRes), xt::fdt::kSucceededText)) return hRes;
    if (!XT_CHECK(((VARIANT_BOOL)0) != vbSuccess, "((VARIANT_BOOL)0) != vbSuccess")) return E_FAIL;
    CComVariant vtResult;
    hRes = xml_GetParam(spAnswer, CComBSTR(xt::functions::kResultMessagePath), &vtResult, VT_BSTR);
    if (!XT_CHECK(SUCCEEDED(hRes), xt::fdt::kSucceededText)) return hRes;
    if (!XT_CHECK(VT_BSTR == vtResult.vt, "VT_BSTR == ((&vtResult)->vt)")) return E_FAIL;
    *plResult = GetUserMessageResult(vtResult.bstrVal);
    return S_OK;
}
