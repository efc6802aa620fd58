/*
 * Converts single attributes of a ParInfo record to and from a VARIANT, chosen by attribute id.
 * The id is looked up in kForms, which gives its form; the form selects the conversion and the
 * function that finds the member. Reading builds the result in a local variant and moves it out at
 * the end. Writing a number, word, flag or text converts the value first, so a value of the wrong
 * kind leaves the record unchanged. The remaining functions convert parameter ids, statuses and
 * plain values by the same means.
 */
#include "xtfdt_paramattributes.h"

#include <memory>

#include "platform/variant_convert.h"
#include "xtfdt_paramcopy.h"
#include "xtfdt_defines.h"
#include "xtfdt_variant.h"

namespace xt::param {
namespace {
// How each attribute is published and taken.
enum class Form { Number, Word, Flag, Text, Value, Fixed };

// Pairs an attribute id with the form that governs how it is read and written.
struct AttributeForm {
    DWORD attribute;
    Form form;
};

// Each Number, Text or Value entry needs a case in the member function of the same form, because
// the pointer that function returns is used without a test. A new attribute therefore means a
// change in both places.
constexpr AttributeForm kForms[] = {
    {eMaskMode, Form::Number},         {eMaskAddress, Form::Value},       {eMaskName, Form::Text},
    {eMaskNameId, Form::Number},       {eMaskDataType, Form::Fixed},      {eMaskMinValue, Form::Value},
    {eMaskMaxValue, Form::Value},      {eMaskValue, Form::Value},         {eMaskDefValue, Form::Value},
    {eMaskPersistent, Form::Flag},     {eMaskAccessLevel, Form::Number},  {eMaskUserData, Form::Number},
    {eMaskUserText, Form::Text},       {eMaskItemFlags, Form::Number},    {eMaskStatus, Form::Number},
    {eMaskDescriptor, Form::Text},     {eMaskEnumRange, Form::Value},     {eMaskValueType, Form::Word},
    {eMaskUnit, Form::Value},          {eMaskRelation, Form::Value},      {eMaskParID, Form::Text},
    {eMaskValueCache, Form::Value},    {eMaskUserVariant, Form::Value},   {eMaskPrivateProps, Form::Value},
};

// The comparison is for equality, so a value that combines several attribute bits is not found
// unless it equals an entry.
const AttributeForm* FormOf(DWORD attribute) {
    for (const AttributeForm& f : kForms)
        if (f.attribute == attribute) return &f;
    return nullptr;
}

// The members behind each form, by attribute.
DWORD* NumberMember(ParInfo& p, DWORD attribute) {
    switch (attribute) {
    case eMaskMode: return &p.m_dwMode;
    case eMaskNameId: return &p.m_uNameId;
    case eMaskAccessLevel: return &p.m_dwAccessLevel;
    case eMaskUserData: return &p.m_dwUserData;
    case eMaskItemFlags: return &p.m_dwItemFlags;
    case eMaskStatus: return &p.m_dwStatus;
    default: return nullptr;
    }
}
// std::addressof is used because CComBSTR overloads the address operator to give its inner BSTR,
// not the object itself.
CComBSTR* TextMember(ParInfo& p, DWORD attribute) {
    switch (attribute) {
    case eMaskName: return std::addressof(p.m_bsName);
    case eMaskUserText: return std::addressof(p.m_bsUserText);
    case eMaskDescriptor: return std::addressof(p.m_bsDescriptor);
    case eMaskParID: return std::addressof(p.m_bsParID);
    default: return nullptr;
    }
}
CComVariant* ValueMember(ParInfo& p, DWORD attribute) {
    switch (attribute) {
    case eMaskAddress: return &p.m_vAddress;
    case eMaskMinValue: return &p.m_vMinValue;
    case eMaskMaxValue: return &p.m_vMaxValue;
    case eMaskValue: return &p.m_vValue;
    case eMaskDefValue: return &p.m_vDefValue;
    case eMaskValueCache: return &p.m_vValueCache;
    case eMaskEnumRange: return &p.m_vEnumRange;
    case eMaskUnit: return &p.m_vUnit;
    case eMaskRelation: return &p.m_vRelation;
    case eMaskUserVariant: return &p.m_vUserData;
    case eMaskPrivateProps: return &p.m_vPrivateProps;
    default: return nullptr;
    }
}

// `value` changed to `vt` into `out`; any failure but lack of memory means the value is not of
// the attribute's kind.
HRESULT Typed(const VARIANT& value, VARTYPE vt, CComVariant* out) {
    // The result type is checked as well as the return code. Conversion errors such as an overflow
    // or unreadable text all become DISP_E_TYPEMISMATCH; only a lack of memory keeps its own code.
    const HRESULT hr = ::VariantChangeType(out, &value, 0, vt);
    if (SUCCEEDED(hr) && out->vt == vt) return S_OK;
    return hr == E_OUTOFMEMORY ? hr : DISP_E_TYPEMISMATCH;
}
}  // namespace

// Accepts anything that converts to an unsigned 32-bit number: the text "12" and the integer 12
// both give id 12. Unlike Typed, it passes the conversion's own error on, and *pdwParID is then
// left alone.
HRESULT ParIdFromVariant(const VARIANT& vParID, DWORD* pdwParID) {
    CComVariant vTemp;
    const HRESULT hr = ::VariantChangeType(&vTemp, &vParID, 0, VT_UI4);
    if (!XT_CHECK(SUCCEEDED(hr), "(((HRESULT)(_hRes)) >= 0)")) return hr;
    if (!XT_ASSERT(VT_UI4 == vTemp.vt)) return E_FAIL;
    *pdwParID = vTemp.ulVal;
    return S_OK;
}

bool IsAttributeId(DWORD attribute) { return FormOf(attribute) != nullptr; }

// Reads one attribute. An unknown id gives E_FAIL, and pvValue is not touched unless the value
// could be built.
HRESULT AttributeToVariant(const ParInfo& sParInfo, DWORD attribute, VARIANT* pvValue) {
    const AttributeForm* form = FormOf(attribute);
    if (!form) return E_FAIL;
    ParInfo& p = const_cast<ParInfo&>(sParInfo);  // the member look-ups only read through it
    CComVariant out;
    switch (form->form) {
    // The casts here and below choose the assignment overload of CComVariant, and so the variant
    // type the caller receives.
    case Form::Number: out = static_cast<unsigned int>(*NumberMember(p, attribute)); break;
    case Form::Word: out = static_cast<USHORT>(p.m_wValueType); break;
    case Form::Fixed: out = static_cast<USHORT>(p.m_vtDataType); break;
    // The comparison turns the stored flag into a real bool, so any nonzero value is published as
    // true.
    case Form::Flag: out = p.m_bPersistent != 0; break;
    case Form::Text:
        out = *TextMember(p, attribute);
        // The assignment returns no result, so a null copy of a text that was not null is taken as
        // a lack of memory.
        if (TextMember(p, attribute)->m_str && !out.bstrVal) return E_OUTOFMEMORY;
        break;
    case Form::Value:
        if (const HRESULT hr = out.Copy(ValueMember(p, attribute)); FAILED(hr)) return hr;
        break;
    }
    return out.Detach(pvValue);
}

HRESULT AttributeFromVariant(DWORD attribute, const VARIANT& value, ParInfo* psParInfo) {
    const AttributeForm* form = FormOf(attribute);
    // The data type is the one Fixed attribute: it can be read but not set through this function.
    if (!form || form->form == Form::Fixed) return E_FAIL;
    CComVariant typed;
    switch (form->form) {
    case Form::Number:
        if (const HRESULT hr = Typed(value, VT_UI4, &typed); FAILED(hr)) return hr;
        *NumberMember(*psParInfo, attribute) = typed.ulVal;
        return S_OK;
    case Form::Word:
        if (const HRESULT hr = Typed(value, VT_UI2, &typed); FAILED(hr)) return hr;
        psParInfo->m_wValueType = typed.uiVal;
        return S_OK;
    case Form::Flag:
        if (const HRESULT hr = Typed(value, VT_BOOL, &typed); FAILED(hr)) return hr;
        psParInfo->m_bPersistent = typed.boolVal;  // sign-extended: true stays -1
        return S_OK;
    case Form::Text:
        if (const HRESULT hr = Typed(value, VT_BSTR, &typed); FAILED(hr)) return hr;
        // Attach takes over the converted string without copying it. The variant must then forget
        // the string, or its destructor would free the text the record now holds.
        TextMember(*psParInfo, attribute)->Attach(typed.bstrVal);
        typed.vt = VT_EMPTY;  // the text now belongs to the record
        return S_OK;
    case Form::Value:
        // Values keep the type they arrive with; no conversion is made for this form.
        return CopyField(*ValueMember(*psParInfo, attribute), value);
    // Already refused at the top; the case is here so that the switch names every form.
    case Form::Fixed:
        break;
    }
    return E_FAIL;
}

// Uses the strict conversion of the Number attributes, so a value that does not fit reports a type
// mismatch and *pdwStatus stays as it was.
HRESULT StatusFromVariant(const VARIANT& vStatus, DWORD* pdwStatus) {
    CComVariant typed;
    if (const HRESULT hr = Typed(vStatus, VT_UI4, &typed); FAILED(hr)) return hr;
    *pdwStatus = typed.ulVal;
    return S_OK;
}
// Copies the value and then converts the copy in place, so the input is not changed. On failure
// the output is cleared, so no unconverted value is left in it.
HRESULT ValueAsType(const VARIANT& value, VARTYPE vt, CComVariant* pvOut) {
    HRESULT hRes = pvOut->Copy(&value);
    if (SUCCEEDED(hRes)) hRes = ConvertVariantType(pvOut, pvOut, vt, 0, 0);
    if (FAILED(hRes)) pvOut->Clear();
    return hRes;
}
}  // namespace xt::param
