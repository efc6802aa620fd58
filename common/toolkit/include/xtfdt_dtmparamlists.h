// The DTM base's dialog copies of its parameter lists, for a DTM whose parameters a parameter-list
// component keeps in a tree of named lists: a list is copied (its id followed by "_COPY", with its
// properties and parameters) below the copy of its parent when it is a dialog copy's top list,
// a list of the device type's base, or a list whose copy names the device type; the walk goes on
// only through the lists copied. Included at the end of xtfdt_basedtmimpl.h.
#pragma once

#include <string>

#include "xtfdt_basedtmimpl.h"
#include "xtfdt_dtmlistwalk.h"
#include "xtfdt_functions_array.h"
#include "xtfdt_variant.h"
#include "xtfdt_xmlfunctions.h"

namespace xt::dtm {
// The property names as the component takes them, an array of texts.
inline CComVariant ListPropertyNames(bool bAll) {
    const char* all[] = {"type", "name", "path", "treegroup_id", ""};
    const char* typeOnly[] = {"type", ""};
    VARIANT vNames = MakeBstrArray(bAll ? all : typeOnly);
    CComVariant vHeld;
    vHeld.Attach(&vNames);
    return vHeld;
}

inline constexpr const char16_t* kDeviceTypeContextStart =
    u"<FDT xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\">";

inline std::u16string TextOf(const VARIANT& v) {
    return v.vt == VT_BSTR && v.bstrVal ? std::u16string(v.bstrVal, SysStringLen(v.bstrVal)) : std::u16string();
}
}  // namespace xt::dtm

template <class T, const CLSID* pClsid, const CLSID* pThreadClsid>
HRESULT CxtFDT_BaseDTMImpl<T, pClsid, pThreadClsid>::InitAlternativeParamLists(VARIANT vListID, VARIANT vParentListID,
                                                                               VARIANT vListCopyID) {
    XT_TRACE_FUNCTION("CxtFDT_BaseDTMImpl::InitAlternativeParamLists()");
    CComPtr<ParameterListInterface> spLists = OwnPart<ParameterListInterface>();
    if (!spLists) return E_POINTER;
    CComVariant vList, vCopy;
    HRESULT hRes = ConvertVariantType(&vList, &vListID, VT_BSTR, 0, 0);
    if (FAILED(hRes)) return hRes;
    hRes = ConvertVariantType(&vCopy, &vListCopyID, VT_BSTR, 0, 0);
    if (FAILED(hRes)) return hRes;
    const std::u16string newId = xt::dtm::TextOf(vList) + u"_COPY";
    const CComVariant vNewId(newId.c_str());

    VARIANT_BOOL vbSuccess = VARIANT_FALSE;
    bool bBaseList = false;
    {
        const CComVariant vNames = xt::dtm::ListPropertyNames(false);
        CComVariant vValues, vType, vTypeText;
        spLists->GetListProperties(vList, vNames, &vValues, &vbSuccess);
        if (SUCCEEDED(GetVariantFromSafeArray(&vType, 0, vValues)) &&
            SUCCEEDED(ConvertVariantType(&vTypeText, &vType, VT_BSTR, 0, 0)))
            bBaseList = xt::dtm::TextOf(vTypeText) == u"base";
    }

    // The device type is kept as the frame's element, whose namespace was declared by the
    // document around it: it is read inside an element that declares it again.
    CComBSTR bsDeviceType(xt::dtm::kDeviceTypeContextStart);
    if (bsDeviceType.AppendBSTR(m_bsDeviceType) != S_OK || bsDeviceType.Append(u"</FDT>") != S_OK)
        return E_OUTOFMEMORY;
    CComPtr<IXMLDOMDocument2> spDoc;
    VARIANT_BOOL vbValid = VARIANT_FALSE;
    hRes = xml_LoadDocument(bsDeviceType, &spDoc, &vbValid);
    if (FAILED(hRes)) return hRes;
    if (!vbValid || !spDoc) return S_FALSE;
    CComBSTR bsTypeName;
    const bool bNamed =
        GetXMLValue(&bsTypeName, spDoc, CComBSTR(u"FDT/fdt:DtmDeviceType/fdt:VersionInformation/@name")) == S_OK &&
        bsTypeName.Length() > 0;
    // A device type without a name names no list.
    const bool bNameInId =
        bNamed && newId.find(std::u16string(bsTypeName.m_str, bsTypeName.Length())) != std::u16string::npos;
    const bool bDialogCopy = xt::dtm::TextOf(vCopy).find(u"_DIALOG_COPY") != std::u16string::npos;
    if (!bDialogCopy && !bNameInId && !bBaseList) return S_OK;

    // Lists that name each other as sub-lists are copied once.
    const xt::dtm::ListWalkPath walk(this, vList);
    if (!XT_CHECK(walk.Entered(), "the list is not on the path walked")) return S_OK;

    const CComVariant vNames = xt::dtm::ListPropertyNames(true);
    CComVariant vValues;
    XT_CHECK(SUCCEEDED(spLists->GetListProperties(vList, vNames, &vValues, &vbSuccess)),
             "GetListProperties(vListID, vPropNames, &vPropValues)");
    spLists->AddList(vNewId, vParentListID, vNames, vValues, &vbSuccess);
    CComVariant vParamIds;
    spLists->GetParamIDs(vList, &vParamIds, &vbSuccess);
    if (vParamIds.vt != VT_EMPTY) spLists->AddParamIDs(vNewId, vParamIds, &vbSuccess);

    CComVariant vSubLists;
    hRes = spLists->GetListIDs(vList, &vSubLists, &vbSuccess);
    if (FAILED(hRes)) return hRes;
    DWORD dwCount = 0;
    LONG lLower = 0;
    const HRESULT hBounds = GetVariantArrayBounds(&dwCount, &lLower, vSubLists);
    if (FAILED(hBounds)) return hBounds;
    for (DWORD dwPos = 0; dwPos < dwCount; ++dwPos) {
        CComVariant vSubList, vSubText;
        hRes = GetVariantFromSafeArray(&vSubList, lLower + static_cast<LONG>(dwPos), vSubLists);
        if (FAILED(hRes)) return hRes;
        hRes = ConvertVariantType(&vSubText, &vSubList, VT_BSTR, 0, 0);
        if (FAILED(hRes)) return hRes;
        const std::u16string subCopy = xt::dtm::TextOf(vSubText) + u"_COPY";
        Self()->InitAlternativeParamLists(vSubText, vNewId, CComVariant(subCopy.c_str()));
    }
    return hBounds;
}
