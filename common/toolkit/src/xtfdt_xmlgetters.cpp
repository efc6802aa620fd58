// Typed reading of values by path below a node.
#include <string>

#include "platform/ccomvariant.h"
#include "platform/codepage.h"
#include "xtfdt_functions_hex.h"
#include "xtfdt_serialization.h"
#include "xtfdt_variant.h"
#include "xtfdt_xmlcommon.h"
#include "xtfdt_xmlfunctions.h"

namespace {

// A text target holds null or a text its owner frees: the copy replaces that text.
void ReplaceText(BSTR* pTarget, BSTR text) {
    // The old text is freed only after the copy is made, so `text` may be the target's own text.
    // Null text leaves the target null.
    BSTR old = *pTarget;
    *pTarget = SysAllocString(text);
    SysFreeString(old);
}

// The decimal separator of the system's locale; the system runs with a fixed one.
constexpr char kDecimalSeparator = '.';

// Real numbers in documents are written with a point or a comma; the number conversion reads
// the locale's separator.
void LocalizeDecimalSeparator(VARIANT& value) {
    // The value must hold a BSTR. Only one separator is replaced, and a point wins over a comma:
    // "3,14" becomes "3.14", while in "1,234.5" the point is found first and the comma stays.
    std::string text = xt::Utf16ToAnsi(std::u16string_view(value.bstrVal, SysStringLen(value.bstrVal)));
    if (text.size() > 1023) text.resize(1023);
    std::size_t at = text.find('.');
    if (at == std::string::npos) at = text.find(',');
    // Text without a separator is left exactly as it was, including its length; the cut to 1023
    // takes effect only when the text is written back.
    if (at == std::string::npos) return;
    text[at] = kDecimalSeparator;
    const std::u16string localized = xt::AnsiToUtf16(text);
    BSTR replaced = SysAllocStringLen(localized.data(), static_cast<UINT>(localized.size()));
    if (!replaced) return;
    SysFreeString(value.bstrVal);
    value.bstrVal = replaced;
}

// A packed record or value list kept in an attribute as the hexadecimal text of its stream form.
HRESULT ReadPackedHex(VARIANT* vtRetValue) {
    // Goes from hex text to byte array to stream to VARIANT. The bytes get a variant of their own
    // because vtRetValue is both the source text and the target.
    CComVariant bytes;
    HRESULT hRes = HexBstrToByteArray(&bytes, vtRetValue->bstrVal, FALSE);
    if (!XT_ASSERT_SUCCEEDED(hRes)) return hRes;
    CComPtr<IStream> spStream;
    VariantArrayToStream(bytes, &spStream);
    if (!XT_ASSERT(spStream)) return E_POINTER;
    return ReadVariantFromStream(spStream, vtRetValue);
}

// The node a path selects below pNode, asked once: nullptr when it selects nothing.
CComPtr<IXMLDOMNode> SelectParam(IXMLDOMNode* pNode, BSTR bsPath) {
    // Bad arguments, a failed query and a path without a match all come back as null, so callers
    // can't tell them apart. The optional getters therefore treat each of them as an absent value.
    CComPtr<IXMLDOMNode> found;
    if (!XT_ASSERT(pNode != 0)) return found;
    if (!XT_ASSERT(SysStringLen(bsPath) != 0)) return found;
    if (pNode->selectSingleNode(bsPath, &found) != S_OK) found.Release();
    return found;
}

// Declared ahead because the templates below call it with arguments that don't depend on their
// parameters, so the name must be known there.
HRESULT ReadParam(IXMLDOMNode* spSubNode, VARIANT* vtRetValue, VARTYPE vt);

// `store` runs only after the value was read and converted, so on failure the caller's target is
// untouched. The value dies on return, so `store` must copy any text it keeps. An absent node is
// E_FAIL.
template <class Store>
HRESULT GetValue(IXMLDOMNode* pNode, BSTR bsPath, VARTYPE vt, Store store) {
    const CComPtr<IXMLDOMNode> found = SelectParam(pNode, bsPath);
    if (!found) return E_FAIL;
    CComVariant value;
    const HRESULT hRes = ReadParam(found, &value, vt);
    if (!XT_ASSERT_SUCCEEDED(hRes)) return hRes;
    store(value);
    return S_OK;
}

// An absent node is S_OK with *pbValid false, and the target is untouched. A node that exists but
// can't be read as vt is still an error, so callers need both the result and the flag.
template <class Store>
HRESULT GetOptValue(bool* pbValid, IXMLDOMNode* pNode, BSTR bsPath, VARTYPE vt, Store store) {
    if (!pbValid) return E_POINTER;
    *pbValid = false;
    const CComPtr<IXMLDOMNode> found = SelectParam(pNode, bsPath);
    if (!found) return S_OK;
    CComVariant value;
    const HRESULT hRes = ReadParam(found, &value, vt);
    if (!XT_ASSERT_SUCCEEDED(hRes)) return hRes;
    *pbValid = true;
    store(value);
    return S_OK;
}

// The value of the node a path selected, as vt.
HRESULT ReadParam(IXMLDOMNode* spSubNode, VARIANT* vtRetValue, VARTYPE vt) {
    VariantClear(vtRetValue);
    // Text is taken from nodeValue, the others from the typed value. An element's nodeValue is
    // null, so a path for text should select an attribute or a text node.
    HRESULT hRes = vt == VT_BSTR ? spSubNode->get_nodeValue(vtRetValue) : spSubNode->get_nodeTypedValue(vtRetValue);
    if (!XT_ASSERT_SUCCEEDED(hRes)) return hRes;
    // Values that are already numbers need no separator work; only text goes through it, and
    // before the conversion below.
    if ((vt == VT_R4 || vt == VT_R8) && vtRetValue->vt == VT_BSTR) LocalizeDecimalSeparator(*vtRetValue);
    if (vt == (VT_ARRAY | VT_VARIANT) && vtRetValue->vt == VT_BSTR) {
        hRes = ReadPackedHex(vtRetValue);
        if (FAILED(hRes)) return hRes;
    }
    // Converts in place, source and target being the same VARIANT. An unpacked value list goes
    // through here too.
    hRes = ConvertVariantType(vtRetValue, vtRetValue, vt, 0, 0);
    if (!XT_ASSERT_SUCCEEDED(hRes)) return hRes;
    return S_OK;
}

}  // namespace

// Unlike SelectParam, this passes a failed query's own code on and turns a path without a match
// into E_FAIL. vtRetValue must be initialised, because ReadParam clears it first.
HRESULT xml_GetParam(IXMLDOMNode* pNode, BSTR bsParam, VARIANT* vtRetValue, VARTYPE vt) {
    if (!XT_ASSERT(pNode != 0 && vtRetValue != 0)) return E_POINTER;
    if (!XT_ASSERT(SysStringLen(bsParam) != 0)) return E_INVALIDARG;
    CComPtr<IXMLDOMNode> spSubNode;
    HRESULT hRes = pNode->selectSingleNode(bsParam, &spSubNode);
    if (!XT_CHECK(SUCCEEDED(hRes) && spSubNode.p != 0, "(((HRESULT)(hRes)) >= 0) && (spSubNode.p != 0)"))
        return FAILED(hRes) ? hRes : E_FAIL;
    return ReadParam(spSubNode, vtRetValue, vt);
}

bool xml_ParamExists(IXMLDOMNode* pNode, BSTR bsParam) { return SelectParam(pNode, bsParam) != nullptr; }

HRESULT GetXMLValue(BYTE* pValue, IXMLDOMNode* pNode, BSTR bsPath) {
    return GetValue(pNode, bsPath, VT_UI1, [&](const VARIANT& v) { *pValue = v.bVal; });
}

HRESULT GetXMLValue(LONG* pValue, IXMLDOMNode* pNode, BSTR bsPath) {
    return GetValue(pNode, bsPath, VT_I4, [&](const VARIANT& v) { *pValue = v.lVal; });
}

HRESULT GetXMLValue(DWORD* pValue, IXMLDOMNode* pNode, BSTR bsPath) {
    return GetValue(pNode, bsPath, VT_UI4, [&](const VARIANT& v) { *pValue = v.ulVal; });
}

// Text copies end at the first NUL character.
HRESULT GetXMLValue(CComBSTR* pValue, IXMLDOMNode* pNode, BSTR bsPath) {
    // The text belongs to GetValue's local variant, so the target has to take a copy.
    return GetValue(pNode, bsPath, VT_BSTR, [&](const VARIANT& v) { *pValue = static_cast<LPCOLESTR>(v.bstrVal); });
}

// `&text` of a CComBSTR lands here, so a text the target already holds is freed, not dropped.
HRESULT GetXMLValue(BSTR* pValue, IXMLDOMNode* pNode, BSTR bsPath) {
    return GetValue(pNode, bsPath, VT_BSTR, [&](const VARIANT& v) { ReplaceText(pValue, v.bstrVal); });
}

HRESULT GetOptXMLValue(DWORD* pValue, bool* pbValid, IXMLDOMNode* pNode, BSTR bsPath) {
    return GetOptValue(pbValid, pNode, bsPath, VT_UI4, [&](const VARIANT& v) { *pValue = v.ulVal; });
}

HRESULT GetOptXMLValue(BYTE* pValue, bool* pbValid, IXMLDOMNode* pNode, BSTR bsPath) {
    return GetOptValue(pbValid, pNode, bsPath, VT_UI1, [&](const VARIANT& v) { *pValue = v.bVal; });
}

HRESULT GetOptXMLValue(bool* pValue, bool* pbValid, IXMLDOMNode* pNode, BSTR bsPath) {
    // VARIANT_TRUE is -1, so the value is compared with 0 instead of 1.
    return GetOptValue(pbValid, pNode, bsPath, VT_BOOL, [&](const VARIANT& v) { *pValue = v.boolVal != 0; });
}

HRESULT GetOptXMLValue(CComBSTR* pValue, bool* pbValid, IXMLDOMNode* pNode, BSTR bsPath) {
    return GetOptValue(pbValid, pNode, bsPath, VT_BSTR,
                       [&](const VARIANT& v) { *pValue = static_cast<LPCOLESTR>(v.bstrVal); });
}

HRESULT GetOptXMLValue(BSTR* pValue, bool* pbValid, IXMLDOMNode* pNode, BSTR bsPath) {
    return GetOptValue(pbValid, pNode, bsPath, VT_BSTR, [&](const VARIANT& v) { ReplaceText(pValue, v.bstrVal); });
}

// Tries the path below pNode, then below each ancestor in turn, and takes the nearest match. If
// pNode has none but its parent does, the parent's value is returned with *pbValid true.
HRESULT GetOptXMLValueInherited(BSTR* pbsValue, bool* pbValid, IXMLDOMNode* pNode, BSTR bsPath) {
    if (!pbsValue || !pbValid || !pNode) return E_POINTER;
    *pbValid = false;
    CComPtr<IXMLDOMNode> node = pNode;
    for (;;) {
        if (xml_ParamExists(node, bsPath)) {
            CComVariant value;
            const HRESULT hRes = xml_GetParam(node, bsPath, &value, VT_BSTR);
            // A nearest match that can't be read ends the search with its error; ancestors further
            // up are not tried.
            if (!XT_ASSERT_SUCCEEDED(hRes)) return hRes;
            *pbValid = true;
            ReplaceText(pbsValue, value.bstrVal);
            return S_OK;
        }
        CComPtr<IXMLDOMNode> parent;
        const HRESULT hRes = node->get_parentNode(&parent);
        // Above the top node get_parentNode gives S_FALSE and no parent. That is returned as a
        // success code, so only *pbValid tells the caller that nothing was found.
        if (hRes != S_OK || !parent) return hRes;
        node = parent;
    }
}

// Hands over the string from get_text without re-encoding; for an element that includes the text
// of its descendants. The target is set to null without being freed, so it must not hold a text on
// entry.
HRESULT xml_GetNodeText(IXMLDOMNode* pNode, BSTR bsPath, BSTR* pbsUtf8Text) {
    if (!XT_ASSERT(0 != pNode)) return E_INVALIDARG;
    if (!XT_ASSERT(0 != pbsUtf8Text)) return E_INVALIDARG;
    *pbsUtf8Text = nullptr;
    CComPtr<IXMLDOMNode> spNode;
    HRESULT hRes = pNode->selectSingleNode(bsPath, &spNode);
    if (!XT_ASSERT_SUCCEEDED(hRes)) return hRes;
    // A path without a match is E_POINTER here and isn't logged, while bad arguments give
    // E_INVALIDARG.
    if (!spNode) return E_POINTER;
    CComBSTR text;
    hRes = spNode->get_text(&text);
    if (!XT_ASSERT_SUCCEEDED(hRes)) return hRes;
    *pbsUtf8Text = text.Detach();
    return S_OK;
}
