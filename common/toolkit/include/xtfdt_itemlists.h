// The item lists of the single-item data access: the item-info list that tells a frame which items
// a DTM offers, and the item lists that carry values read or written. They are built as text from
// fixed templates, so their bytes are pinned: the frame's parser is not ours to relax.
#pragma once

#include "platform/ccombstr.h"
#include "platform/hresult.h"
#include "xtfdt_functions_text.h"

namespace xt::itemlist {
inline constexpr const char16_t* kItemInfoListHead =
    u"<?xml version=\"1.0\"?>\n<FDT xmlns=\"x-schema:DTMItemListSchema.xml\" "
    u"xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\">\n\t<DtmItemInfoList>\n";
inline constexpr const char16_t* kItemInfoListTail = u"\t</DtmItemInfoList>\n</FDT>\n";
inline constexpr const char16_t* kItemListHead =
    u"<?xml version=\"1.0\"?>\n<FDT xmlns=\"x-schema:DTMItemListSchema.xml\" "
    u"xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\">\n\t<DtmItemList>\n";
inline constexpr const char16_t* kItemListTail = u"\t</DtmItemList>\n</FDT>";
// id, name, data type, item type, optional attributes, semantic part, item kinds, unit, range.
inline constexpr const char16_t* kItemInfoEntry =
    u"<DtmItemInfo fdt:id=\"%d\" fdt:name=\"%s\" fdt:dataType=\"%s\" itemType=\"%s\" %s>\n%s%s%s%s</DtmItemInfo>\n";
// id, time stamp, quality, value part.
inline constexpr const char16_t* kItemEntry =
    u"\t<DtmItem fdt:id=\"%d\">\n\t\t<TimeStamp fdt:time=\"%s\"/>\n\t\t<Quality  qualityBits=\"%s\"/>\n\t\t%s\t</DtmItem>\n";
inline constexpr const char16_t* kInvalidValueError =
    u"\t<ItemError>\n\t\t<ItemErrorDescription itemErrorDescription=\"invalidValue\"/>\n\t</ItemError>\n";
inline constexpr const char16_t* kNoLockError =
    u"\t<ItemError>\n\t\t<ItemErrorDescription itemErrorDescription=\"noLock\"/>\n\t</ItemError>\n";
inline constexpr const char16_t* kUnitAsText =
    u"\t<UnitDescription>\n\t\t<fdt:EnumeratorEntry index=\"%d\" name=\"%s\"/>\n\t</UnitDescription>\n";
inline constexpr const char16_t* kUnitAsItem =
    u"\t<UnitDescription>\n\t\t<ItemReference fdt:idref=\"%d\"/>\n\t</UnitDescription>\n";
inline constexpr const char16_t* kRange =
    u"\t<RangeDescriptions>\n\t\t<RangeDescription>\n\t\t\t<LowerRangeDescription>\n\t\t\t\t%s\n\t\t\t"
    u"</LowerRangeDescription>\n\t\t\t<UpperRangeDescription>\n\t\t\t\t%s\n\t\t\t</UpperRangeDescription>\n\t\t"
    u"</RangeDescription>\n\t</RangeDescriptions>\n";
inline constexpr const char16_t* kItemKind = u"<ItemKind itemKind=\"%s\" />\n";
inline constexpr const char16_t* kDescriptorStart = u" fdt:descriptor=\"";
inline constexpr const char16_t* kDescriptorEnd = u"\"";
inline constexpr const char16_t* kReadAccess = u" fdt:readAccess=\"0\"";
inline constexpr const char16_t* kWriteAccess = u" fdt:writeAccess=\"1\"";
inline constexpr const char16_t* kGood = u"good";
inline constexpr const char16_t* kBad = u"bad";

// The marks of a parameter's item flags that list it as an item.
inline constexpr DWORD kDeviceItem = 0x1000;
inline constexpr DWORD kInstanceItem = 0x2000;

// The item-kind names by bit, from 0x1 upwards.
inline constexpr const char16_t* kItemKindNames[] = {
    u"alarm",        u"analogInput",     u"analogOutput",    u"computation",      u"contained",
    u"correction",   u"device",          u"diagnostic",      u"digitalInput",     u"digitalOutput",
    u"discrete",     u"discreteInput",   u"discreteOutput",  u"dynamic",          u"frequency",
    u"frequencyInput", u"frequencyOutput", u"hart",          u"input",            u"local",
    u"localDisplay", u"operate",         u"output",          u"sensorCorrection", u"service",
    u"tune"};

// One item entry of an item list.
inline HRESULT FormatItemEntry(DWORD dwId, BSTR bsTime, const char16_t* quality, const char16_t* valuePart,
                               BSTR* pbsEntry) {
    return FormatFdtBSTR(pbsEntry, kItemEntry, static_cast<int>(dwId), bsTime ? bsTime : u"", quality, valuePart);
}
}  // namespace xt::itemlist

// The ItemKind elements of the item-kind bits, one line per set bit in table order; "others"
// when none of them is set. Bits above the table are not kinds.
inline HRESULT GetItemKindElements(DWORD dwItemKinds, BSTR* pbsItemKind) {
    if (!pbsItemKind) return E_POINTER;
    CComBSTR bsKinds;
    for (std::size_t bit = 0; bit < std::size(xt::itemlist::kItemKindNames); ++bit) {
        if (!(dwItemKinds & (1u << bit))) continue;
        CComBSTR bsKind;
        HRESULT hr = FormatFdtBSTR(&bsKind.m_str, xt::itemlist::kItemKind, xt::itemlist::kItemKindNames[bit]);
        if (SUCCEEDED(hr)) hr = bsKinds.AppendBSTR(bsKind);
        if (FAILED(hr)) return hr;
    }
    if (bsKinds.Length() == 0) {
        const HRESULT hr = FormatFdtBSTR(&bsKinds.m_str, xt::itemlist::kItemKind, u"others");
        if (FAILED(hr)) return hr;
    }
    *pbsItemKind = bsKinds.Detach();
    return S_OK;
}
