// Values in their FDT XML form: the fdt:Variant element and the data elements inside it.
#include <string>

#include "platform/msxml.h"
#include "platform/variant_convert.h"
#include "xtfdt_defines.h"
#include "xtfdt_functions_hex.h"
#include "xtfdt_variant.h"
#include "xtfdt_xmlfunctions.h"

namespace {

constexpr const OLECHAR* kVariantOpening = u"<fdt:Variant xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\" dataType=\"";
constexpr const OLECHAR* kNumberData = u"<fdt:NumberData number=\"";
constexpr const OLECHAR* kTimeData = u"<fdt:TimeData time=\"";
constexpr const OLECHAR* kStringData = u"<fdt:StringData string=\"";

// How a type is written: its FDT type name inside fdt:Variant (null when it has no fdt:Variant
// form) and the opening of its data element.
struct Form {
    const OLECHAR* typeName;
    const OLECHAR* data;
};

bool FormOf(VARTYPE vt, Form& form) {
    static const struct {
        VARTYPE vt;
        Form form;
    } kForms[] = {
        {VT_UI1, {u"byte", kNumberData}},          {VT_I4, {u"int", kNumberData}},
        {VT_UI4, {u"unsigned", kNumberData}},      {VT_R4, {u"float", kNumberData}},
        {VT_R8, {u"double", kNumberData}},         {VT_I2, {nullptr, kNumberData}},
        {VT_DECIMAL, {nullptr, kNumberData}},      {VT_I1, {nullptr, kNumberData}},
        {VT_UI2, {nullptr, kNumberData}},          {VT_DATE, {u"dateAndTime", kTimeData}},
        {VT_BSTR, {u"ascii", kStringData}},        {VT_ARRAY | VT_UI1, {u"hexString", kStringData}},
    };
    for (const auto& entry : kForms)
        if (entry.vt == vt) {
            form = entry.form;
            return true;
        }
    return false;
}

// The value's text for its attribute: numbers and dates converted, strings as they are, bytes as
// hexadecimal text; escaped once for the attribute.
HRESULT AttributeText(const VARIANT& value, CComBSTR& escaped) {
    CComBSTR text;
    if (value.vt == VT_BSTR) {
        text = value.bstrVal;
    } else if (value.vt == (VT_ARRAY | VT_UI1)) {
        if (value.parray) {
            const HRESULT hr = VariantArrayToHexBstr(&value, &text);
            if (FAILED(hr)) return hr;
        }
    } else {
        CComVariant converted;
        const HRESULT hr = VariantChangeType(&converted, &value, VARIANT_NOVALUEPROP, VT_BSTR);
        if (FAILED(hr)) return hr;
        text = converted.bstrVal;
    }
    escaped.Empty();
    return Text2XML(text, &escaped);
}

// Appends each piece in turn; an append that fails writes its assertion line and ends the text.
HRESULT Compose(BSTR* out, std::initializer_list<const OLECHAR*> pieces) {
    CComBSTR text;
    for (const OLECHAR* piece : pieces) {
        const HRESULT hr = text.Append(piece);
        if (!XT_CHECK(SUCCEEDED(hr), "text.Append(piece)")) return hr;
    }
    *out = text.Detach();
    return S_OK;
}

}  // namespace

HRESULT CFdtVariant::printXML(BSTR* pbsXml) const {
    if (!pbsXml) return E_POINTER;
    Form form{};
    if (!FormOf(vt, form) || !form.typeName) return S_FALSE;
    CComBSTR text;
    const HRESULT hr = AttributeText(*this, text);
    if (FAILED(hr)) return hr;
    return Compose(pbsXml, {kVariantOpening, form.typeName, u"\"> ", form.data, text.m_str ? text.m_str : u"",
                            u"\" />", u"</fdt:Variant>"});
}

HRESULT ConvertValueToFdtDataXML(VARIANT value, BSTR* pbsDestination) {
    if (!XT_ASSERT(0 != pbsDestination)) return E_INVALIDARG;
    Form form{};
    if (!FormOf(value.vt, form)) return S_FALSE;
    CComBSTR text;
    const HRESULT hr = AttributeText(value, text);
    if (FAILED(hr)) return hr;
    return Compose(pbsDestination, {form.data, text.m_str ? text.m_str : u"", u"\" />"});
}

HRESULT CFdtVariant::readXML(IXMLDOMNode* pElement) {
    if (!pElement) return E_INVALIDARG;
    CComPtr<IXMLDOMNode> spType;
    if (pElement->selectSingleNode(CComBSTR(u"@dataType"), &spType) != S_OK || !spType) return E_FAIL;
    CComBSTR typeName;
    if (FAILED(spType->get_text(&typeName))) return E_FAIL;
    VARTYPE type = VT_EMPTY;
    if (!GetVariantTypeForFdtTypeName(typeName, &type)) return S_FALSE;
    if (type == (VT_ARRAY | VT_UI1)) {
        CComPtr<IXMLDOMNode> spString;
        pElement->selectSingleNode(CComBSTR(u"fdt:StringData/@string"), &spString);
        if (!XT_ASSERT(spString)) return E_FAIL;
        CComBSTR hex;
        spString->get_text(&hex);
        // Malformed hexadecimal text is refused rather than taken as an empty value.
        return HexBstrToByteArray(this, hex, TRUE);
    }
    const OLECHAR* path = type == VT_DATE   ? u"fdt:TimeData/@time"
                          : type == VT_BSTR ? u"fdt:StringData/@string"
                                            : u"fdt:NumberData/@number";
    return xml_GetParam(pElement, CComBSTR(path), this, type);
}
