// The DTM base's item-info lists: the entry of one parameter (name, data type, access, semantic
// part, item kinds, unit, range) and the list of the parameters marked as device or instance
// items, in the order of the parameter collection. Names, descriptors and unit texts come from
// translation files and parameter values, so they are escaped: one "&" must not make the whole
// list unreadable. Included at the end of xtfdt_basedtmimpl.h.
#pragma once

#include "xtfdt_basedtmimpl.h"
#include "xtfdt_commclientinterfaces.h"
#include "xtfdt_functions_enum.h"
#include "xtfdt_itemlists.h"
#include "xtfdt_variant.h"
#include "xtfdt_xmlfunctions.h"

namespace xt::itemlist {
// The text escaped for an attribute value; an empty text stays empty.
inline HRESULT Escaped(BSTR bsText, CComBSTR& bsEscaped) {
    bsEscaped.Empty();
    if (SysStringLen(bsText) == 0) return S_OK;
    return Text2XML(bsText, &bsEscaped.m_str);
}
inline HRESULT UnitAsText(int index, BSTR bsName, CComBSTR& bsUnit) {
    CComBSTR bsEscaped;
    const HRESULT hr = Escaped(bsName, bsEscaped);
    if (FAILED(hr)) return hr;
    return FormatFdtBSTR(&bsUnit.m_str, kUnitAsText, index, bsEscaped.m_str ? bsEscaped.m_str : u"");
}
}  // namespace xt::itemlist

template <class T, const CLSID* pClsid, const CLSID* pThreadClsid>
HRESULT CxtFDT_BaseDTMImpl<T, pClsid, pThreadClsid>::GetItemUnitPart(const ParInfo& sParInfo, CComBSTR& bsUnit) {
    if (sParInfo.m_vUnit.vt == VT_BSTR) return xt::itemlist::UnitAsText(0, sParInfo.m_vUnit.bstrVal, bsUnit);
    if (sParInfo.m_vUnit.vt != VT_UI4) return S_OK;
    ParInfo sUnit;
    // A unit id that names no parameter leaves the defaults, which give no unit.
    this->ParCollGetItemById(sParInfo.m_vUnit.ulVal, &sUnit);
    if (sUnit.m_dwItemFlags & xt::itemlist::kInstanceItem)
        return FormatFdtBSTR(&bsUnit.m_str, xt::itemlist::kUnitAsItem, static_cast<int>(sUnit.m_dwParID));
    if (sUnit.m_vtDataType == VT_BSTR)
        return xt::itemlist::UnitAsText(0, sUnit.m_vValue.vt == VT_BSTR ? sUnit.m_vValue.bstrVal : nullptr, bsUnit);
    if (sUnit.m_wValueType != VALTYPE_ENUMERATION) return S_OK;
    CComPtr<IxtFdtParameterInfo> spParamInfo = OwnPart<IxtFdtParameterInfo>();
    if (!XT_CHECK(spParamInfo, "spParamInfo")) return S_OK;
    CComVariant vTexts;
    const HRESULT hRes = spParamInfo->GetParameterAttribute(CComVariant(sUnit.m_dwParID, VT_UI4),
                                                            CComVariant(static_cast<LONG>(eMaskEnumRange)), &vTexts);
    if (!XT_ASSERT((((HRESULT)(hRes)) >= 0))) return S_OK;
    CComVariant vNumber;
    if (FAILED(VariantChangeType(&vNumber, &sUnit.m_vValue, 0, VT_I4))) return S_OK;
    DWORD dwPos = 0;
    CComBSTR bsText;
    if (!GetEnumEntryByValue(vTexts, vNumber.lVal, &dwPos, &bsText.m_str)) return S_OK;
    return xt::itemlist::UnitAsText(static_cast<int>(dwPos), bsText, bsUnit);
}

template <class T, const CLSID* pClsid, const CLSID* pThreadClsid>
HRESULT CxtFDT_BaseDTMImpl<T, pClsid, pThreadClsid>::GetDtmItemInfoEntry(ParInfo* pParInfo, BSTR* pbsEntry) {
    if (!XT_CHECK(pbsEntry != 0, "pbsEntry != 0")) return S_FALSE;
    if (!XT_ASSERT(pParInfo)) return E_POINTER;
    const ParInfo& p = *pParInfo;
    // A text is "ascii", as its values are written: the general type name calls every type it
    // does not list "hexString", which would tell the frame to read a text item as bytes.
    CComBSTR bsDataType;
    if (p.m_vtDataType == VT_BSTR)
        bsDataType = u"ascii";
    else
        GetFdtTypeNameForVariantType(p.m_vtDataType, &bsDataType.m_str);

    CComBSTR bsSemantic;
    if (CComPtr<IxtFdtCommClientParameterProtocol> spProtocol = OwnPart<IxtFdtCommClientParameterProtocol>())
        spProtocol->GetSemanticInfo(CComVariant(p.m_dwParID, VT_UI4), &bsSemantic.m_str);
    if (!bsSemantic.m_str) bsSemantic = u" ";

    CComBSTR bsName, bsDescriptor, bsOptional;
    HRESULT hRes = xt::itemlist::Escaped(p.m_bsName, bsName);
    if (SUCCEEDED(hRes)) hRes = xt::itemlist::Escaped(p.m_bsDescriptor, bsDescriptor);
    if (FAILED(hRes)) return hRes;
    bsOptional = u"";
    if (bsDescriptor.Length() != 0) {
        bsOptional.Append(xt::itemlist::kDescriptorStart);
        bsOptional.AppendBSTR(bsDescriptor);
        bsOptional.Append(xt::itemlist::kDescriptorEnd);
    }
    if (!(p.m_dwStatus & PS_DEVICEREAD)) bsOptional.Append(xt::itemlist::kReadAccess);
    if (p.m_dwStatus & PS_DEVICEWRITE) bsOptional.Append(xt::itemlist::kWriteAccess);

    CComBSTR bsKinds;
    if (FAILED(hRes = GetItemKindElements(p.m_dwItemKind, &bsKinds.m_str))) return hRes;
    CComBSTR bsUnit;
    if (FAILED(hRes = GetItemUnitPart(p, bsUnit))) return hRes;

    CComBSTR bsRange;
    const bool bEnumeration = p.m_wValueType == VALTYPE_ENUMERATION || p.m_wValueType == VALTYPE_BITENUMERATION;
    // Values of different types count as different, even when they hold the same number.
    if (!bEnumeration && !(p.m_vMinValue.vt == p.m_vMaxValue.vt && p.m_vMinValue == p.m_vMaxValue)) {
        CComBSTR bsLower, bsUpper;
        ConvertValueToFdtDataXML(p.m_vMinValue, &bsLower.m_str);
        ConvertValueToFdtDataXML(p.m_vMaxValue, &bsUpper.m_str);
        if (bsLower.Length() != 0 && bsUpper.Length() != 0)
            if (FAILED(hRes = FormatFdtBSTR(&bsRange.m_str, xt::itemlist::kRange, bsLower.m_str, bsUpper.m_str)))
                return hRes;
    }

    auto text = [](const CComBSTR& b) { return b.m_str ? b.m_str : u""; };
    hRes = FormatFdtBSTR(pbsEntry, xt::itemlist::kItemInfoEntry, static_cast<int>(p.m_dwParID), text(bsName),
                         text(bsDataType), u"specific", text(bsOptional), text(bsSemantic), text(bsKinds),
                         text(bsUnit), text(bsRange));
    if (FAILED(hRes)) {
        LogAssertion(__FILE__, __LINE__, "FormatFdtBSTR(pbsEntry, ...)");
        return hRes;
    }
    return S_OK;
}

template <class T, const CLSID* pClsid, const CLSID* pThreadClsid>
HRESULT CxtFDT_BaseDTMImpl<T, pClsid, pThreadClsid>::BuildItemInfoList(DWORD dwItemMark, BSTR* pbsList) {
    CComBSTR bsList(xt::itemlist::kItemInfoListHead);
    LONG lCount = 0;
    HRESULT hRes = this->ParCollCount(&lCount);
    if (FAILED(hRes)) {
        LogAssertion(__FILE__, __LINE__, "ParCollCount(&lCount)");
        return hRes;
    }
    for (LONG i = 0; i < lCount; ++i) {
        ParInfo sParInfo;
        if (!XT_ASSERT((((HRESULT)(hRes = this->ParCollItem(i, &sParInfo))) >= 0))) continue;
        if (!(sParInfo.m_dwItemFlags & dwItemMark)) continue;
        CComBSTR bsEntry;
        // A parameter whose entry cannot be made is left out; the others are still listed.
        if (!XT_ASSERT((((HRESULT)(hRes = Self()->GetDtmItemInfoEntry(&sParInfo, &bsEntry.m_str))) >= 0))) continue;
        if (FAILED(hRes = bsList.AppendBSTR(bsEntry))) return hRes;
    }
    if (FAILED(hRes = bsList.Append(xt::itemlist::kItemInfoListTail))) return hRes;
    *pbsList = bsList.Detach();
    return S_OK;
}
