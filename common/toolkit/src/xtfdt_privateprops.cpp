// The private-properties document of a parameter.
#include "xtfdt_privateprops.h"

#include "platform/ccombstr.h"
#include "platform/ccomvariant.h"
#include "platform/com_ptr.h"
#include "platform/msxml.h"
#include "xtfdt_defines.h"
#include "xtfdt_paramvalidation.h"
#include "xtfdt_tracelog.h"
#include "xtfdt_variant.h"
#include "xtfdt_xmlfunctions.h"

namespace xt::param {
using xt::fdt::kSucceededText;

namespace {
// The stored text has one element of this name, whose direct Property children carry the
// attributes name, value and type.
constexpr OLECHAR kRootName[] = u"PrivateProperties";
constexpr OLECHAR kPropertyName[] = u"Property";
// Starting point for a parameter that has no properties yet; it is parsed like a stored text, so
// writing needs no separate path.
constexpr OLECHAR kEmptyDocument[] = u"<PrivateProperties> </PrivateProperties>";

// Compares by stored length, so characters after an embedded NUL count too. A null BSTR has length
// 0 and therefore equals an empty one.
bool SameText(BSTR a, BSTR b) {
    const UINT n = SysStringLen(a);
    if (n != SysStringLen(b)) return false;
    for (UINT i = 0; i < n; ++i)
        if (a[i] != b[i]) return false;
    return true;
}

// The document of the text; S_FALSE when it does not parse.
HRESULT ParseProperties(BSTR bsProperties, CComPtr<IXMLDOMDocument2>& spDoc) {
    VARIANT_BOOL vbSuccess = VARIANT_FALSE;
    const HRESULT hRes = xml_LoadDocument(bsProperties, &spDoc, &vbSuccess);
    // A failed load and a text that does not parse both end as S_FALSE, which SUCCEEDED would
    // accept; callers must compare with S_OK.
    if (!XT_CHECK(SUCCEEDED(hRes) && VARIANT_FALSE != vbSuccess, "((VARIANT_BOOL)0) != vbSuccess")) return S_FALSE;
    return S_OK;
}

// The PrivateProperties element and its first Property element named bsName (null when none).
// S_FALSE without the PrivateProperties element.
HRESULT FindProperty(IXMLDOMDocument* pDoc, BSTR bsName, CComPtr<IXMLDOMNode>& spRoot,
                     CComPtr<IXMLDOMNode>& spProperty) {
    HRESULT hRes = pDoc->selectSingleNode(CComBSTR(kRootName), &spRoot);
    if (FAILED(hRes) || !spRoot) return S_FALSE;
    CComPtr<IXMLDOMNodeList> spList;
    // A plain name selects only direct children of the root, so an element of the same name nested
    // inside a property is not found.
    hRes = spRoot->selectNodes(CComBSTR(kPropertyName), &spList);
    if (FAILED(hRes) || !spList) return S_FALSE;
    LONG lCount = 0;
    hRes = spList->get_length(&lCount);
    if (!XT_CHECK(SUCCEEDED(hRes), kSucceededText)) return hRes;
    const CComBSTR bsNameAttribute(u"name");
    for (LONG i = 0; i < lCount; ++i) {
        CComPtr<IXMLDOMNode> spNode;
        if (FAILED(spList->get_item(i, &spNode)) || !spNode) continue;
        CComQIPtr<IXMLDOMElement> spElement(spNode);
        if (!spElement) continue;
        CComVariant vName;
        // getAttribute answers S_FALSE when the attribute is missing, hence the comparison with
        // S_OK. Such an element is passed over and does not end the search.
        if (spElement->getAttribute(bsNameAttribute, &vName) != S_OK || vName.vt != VT_BSTR) continue;
        if (SameText(vName.bstrVal, bsName)) {
            spProperty = spNode;
            break;
        }
    }
    // Also S_OK when no property has the name; the caller tells by the null spProperty.
    return S_OK;
}

bool HasAttribute(IXMLDOMNode* pNode, LPCOLESTR pszName) { return xml_ParamExists(pNode, CComBSTR(pszName)); }

// Whether the text is a document in which the property named bsName is found and, when
// bCheckValue, has exactly the value text bsValueText.
bool ReadsBack(BSTR bsProperties, BSTR bsName, bool bCheckValue, BSTR bsValueText) {
    // Parses the text afresh instead of asking the document that produced it, because that
    // document may hold characters its text cannot carry.
    CComPtr<IXMLDOMDocument2> spDoc;
    if (ParseProperties(bsProperties, spDoc) != S_OK) return false;
    CComPtr<IXMLDOMNode> spRoot, spProperty;
    if (FindProperty(spDoc, bsName, spRoot, spProperty) != S_OK || !spProperty) return false;
    if (!bCheckValue) return true;
    CComVariant vValue;
    if (FAILED(xml_GetParam(spProperty, CComBSTR(u"@value"), &vValue, VT_BSTR)) || vValue.vt != VT_BSTR) return false;
    return SameText(vValue.bstrVal, bsValueText);
}
}  // namespace

// Looks for the value in three forms, in this order: an element with child nodes, a value with a
// type, a value without one. Text that does not parse, or a property that is not there, gives
// S_FALSE.
HRESULT ReadPrivateProperty(BSTR bsProperties, BSTR bsName, VARIANT* pvValue) {
    if (!XT_CHECK(pvValue != 0, "pvPropValue != 0")) return E_POINTER;
    CComPtr<IXMLDOMDocument2> spDoc;
    if (ParseProperties(bsProperties, spDoc) != S_OK) return S_FALSE;
    CComPtr<IXMLDOMNode> spRoot, spProperty;
    HRESULT hRes = FindProperty(spDoc, bsName, spRoot, spProperty);
    if (hRes != S_OK) return hRes;
    if (!spProperty) return S_FALSE;

    VARIANT_BOOL vbHasChildren = VARIANT_FALSE;
    // A property with content is returned as the XML text of the whole element, even if it has a
    // value attribute as well.
    if (SUCCEEDED(spProperty->hasChildNodes(&vbHasChildren)) && vbHasChildren != VARIANT_FALSE) {
        CComBSTR bsXml;
        hRes = spProperty->get_xml(&bsXml.m_str);
        if (!XT_CHECK(SUCCEEDED(hRes), kSucceededText)) return hRes;
        // The old contents are released before the fields are overwritten, so the caller must pass
        // an initialised VARIANT. Ownership of the text moves to it.
        VariantClear(pvValue);
        pvValue->vt = VT_BSTR;
        pvValue->bstrVal = bsXml.Detach();
        return S_OK;
    }
    const bool bHasValue = HasAttribute(spProperty, u"@value");
    if (HasAttribute(spProperty, u"@type")) {
        CComVariant vType;
        hRes = xml_GetParam(spProperty, CComBSTR(u"@type"), &vType, VT_BSTR);
        if (!XT_CHECK(SUCCEEDED(hRes) && vType.vt == VT_BSTR, kSucceededText)) return S_FALSE;
        VARTYPE vt = VT_EMPTY;
        ConvertStringToVarType(vType.bstrVal ? vType.bstrVal : u"", &vt);
        // A type without a value counts as success, and *pvValue keeps what the caller had in it.
        if (!bHasValue) return S_OK;
        CComVariant vValue;
        hRes = xml_GetParam(spProperty, CComBSTR(u"@value"), &vValue, vt);
        if (!XT_CHECK(SUCCEEDED(hRes), kSucceededText)) return hRes;
        return vValue.Detach(pvValue);
    }
    if (!bHasValue) return S_FALSE;
    // Without a type the value is handed out as text.
    CComVariant vValue;
    hRes = xml_GetParam(spProperty, CComBSTR(u"@value"), &vValue, VT_BSTR);
    if (!XT_CHECK(SUCCEEDED(hRes), kSucceededText)) return S_FALSE;
    return vValue.Detach(pvValue);
}

// Leaves the given text alone and returns a complete new one, which the caller owns.
// *pbsProperties stays null unless the result is S_OK, and S_FALSE also means that nothing was
// written, so testing with SUCCEEDED is not enough.
HRESULT WritePrivateProperty(BSTR bsProperties, BSTR bsName, const VARIANT& vValue, BSTR* pbsProperties) {
    if (!XT_CHECK(pbsProperties != 0, "pbsProperties != 0")) return E_POINTER;
    *pbsProperties = nullptr;
    const CComBSTR bsStart(SysStringLen(bsProperties) ? bsProperties : kEmptyDocument);
    CComPtr<IXMLDOMDocument2> spDoc;
    if (ParseProperties(bsStart, spDoc) != S_OK) return S_FALSE;
    CComPtr<IXMLDOMNode> spRoot, spProperty;
    HRESULT hRes = FindProperty(spDoc, bsName, spRoot, spProperty);
    if (hRes != S_OK) return hRes;

    // Both texts are made once, so the attribute that is written and the text compared in the
    // read-back are the same.
    CComBSTR bsValueText, bsTypeName;
    ConvertValueToString(vValue, &bsValueText.m_str);
    ConvertVarTypeToString(vValue.vt, &bsTypeName.m_str);
    // Becomes false for an existing property without a value attribute; no value is set then, and
    // the read-back only looks for the name.
    bool bWroteValue = true;
    if (!spProperty) {
        CComPtr<IXMLDOMNode> spNewNode;
        hRes = xml_AddElement(spDoc, spRoot, CComBSTR(kPropertyName), CComBSTR(u""), &spNewNode);
        if (!XT_CHECK(SUCCEEDED(hRes), kSucceededText)) return S_FALSE;
        if (!XT_CHECK(spNewNode, "spNewNode != 0")) return E_POINTER;
        // All three attributes are needed for a new property: the name finds it again, and the
        // type decides which later values are accepted. The first failure skips the rest and ends
        // the call.
        hRes = xml_AddAttribute(spDoc, spNewNode, CComBSTR(u"name"), CComVariant(bsName ? bsName : u""));
        if (SUCCEEDED(hRes)) hRes = xml_AddAttribute(spDoc, spNewNode, CComBSTR(u"value"), CComVariant(bsValueText));
        if (SUCCEEDED(hRes)) hRes = xml_AddAttribute(spDoc, spNewNode, CComBSTR(u"type"), CComVariant(bsTypeName));
        if (!XT_CHECK(SUCCEEDED(hRes), kSucceededText)) return hRes;
    } else {
        // A property keeps the type it was given: a value of another type is refused.
        if (HasAttribute(spProperty, u"@type")) {
            CComVariant vType;
            hRes = xml_GetParam(spProperty, CComBSTR(u"@type"), &vType, VT_BSTR);
            // The call can succeed and still deliver no text; E_FAIL keeps that case from being
            // returned as a success.
            if (!XT_CHECK(SUCCEEDED(hRes) && vType.vt == VT_BSTR, kSucceededText)) return FAILED(hRes) ? hRes : E_FAIL;
            // Spaces and the order of the two parts are ignored, so a type stored as "VT_UI1 |
            // VT_ARRAY" still matches "VT_ARRAY|VT_UI1".
            if (!VarTypeStringsEqual(vType.bstrVal ? vType.bstrVal : u"", bsTypeName ? bsTypeName.m_str : u""))
                return S_FALSE;
        }
        bWroteValue = HasAttribute(spProperty, u"@value");
        if (bWroteValue) {
            CComPtr<IXMLDOMNode> spValueNode;
            hRes = spProperty->selectSingleNode(CComBSTR(u"@value"), &spValueNode);
            if (!XT_CHECK(SUCCEEDED(hRes) && spValueNode, "(((HRESULT)(hRes)) >= 0) && (spValueNode.p != 0)"))
                return FAILED(hRes) ? hRes : E_FAIL;
            // Only the text of the value attribute changes; name, type and the other properties
            // remain.
            hRes = spValueNode->put_text(bsValueText);
            if (!XT_CHECK(SUCCEEDED(hRes), kSucceededText)) return hRes;
        }
    }
    CComBSTR bsXml;
    // The text is taken from the whole document, so the properties that were not touched are
    // carried over.
    hRes = spDoc->get_xml(&bsXml.m_str);
    if (!XT_CHECK(SUCCEEDED(hRes) && bsXml, kSucceededText)) return S_FALSE;
    // A name or value the document cannot carry (a control character, a NUL) would leave a text
    // that no longer parses, losing every property of the parameter, or a property under another
    // name or value than the one given: such a text is not stored.
    if (!XT_CHECK(ReadsBack(bsXml, bsName, bWroteValue, bsValueText),
                  "the property reads back as written"))
        return S_FALSE;
    *pbsProperties = bsXml.Detach();
    return S_OK;
}
}  // namespace xt::param
