// The DTM base's single instance data access: the frame lists, reads and writes items of the data
// set on its own thread, answered at once and without device traffic. A write goes through the
// parameter handler's setter, so relations, storage state and audit trail follow as for any
// change, and only while the frame has granted the data-set lock, which the call holds as one
// lock user from start to end. Included at the end of xtfdt_basedtmimpl.h.
#pragma once

#include <string_view>

#include "xtfdt_basedtmimpl.h"
#include "xtfdt_dtmitemlists.h"
#include "xtfdt_dtmlifecycle.h"
#include "xtfdt_dtmuserlevel.h"
#include "xtfdt_itemlists.h"
#include "xtfdt_variant.h"
#include "xtfdt_xmlfunctions.h"

namespace xt::itemlist {
// The parameter id an fdt:id text names: decimal digits, between XML white space, within 32
// bits. A number that is not whole ("1.6", "1e1", "-1") names no item, rather than the one a
// numeric conversion would round it to.
inline bool ParseItemId(std::u16string_view text, DWORD* pdwId) {
    const auto blank = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    if (text.empty()) return false;
    unsigned long long value = 0;
    for (const char16_t c : text) {
        if (c < u'0' || c > u'9') return false;
        value = value * 10 + static_cast<unsigned>(c - u'0');
        if (value > 0xFFFFFFFFull) return false;
    }
    *pdwId = static_cast<DWORD>(value);
    return true;
}
// An item's id as the request gives it: false when the element has no readable fdt:id (the
// item is left out); *pdwId is 0xFFFFFFFF (written as -1) when the text is not a whole number.
inline bool ItemIdOf(IXMLDOMNode* pItem, DWORD* pdwId, bool* pbNumber) {
    *pdwId = 0xFFFFFFFF;
    *pbNumber = false;
    CComBSTR bsId;
    if (GetXMLValue(&bsId, pItem, CComBSTR(u"@fdt:id")) != S_OK) return false;
    DWORD dwId = 0;
    if (ParseItemId(bsId.View(), &dwId)) {
        *pdwId = dwId;
        *pbNumber = true;
    }
    return true;
}
// The time stamp the request gave an item, escaped for the answer (empty when it has none).
inline CComBSTR OwnTimeStamp(IXMLDOMNode* pItem) {
    CComBSTR bsTime, bsEscaped;
    bool bValid = false;
    XT_ASSERT((((HRESULT)(GetOptXMLValue(&bsTime, &bValid, pItem, CComBSTR(u"./TimeStamp/@fdt:time")))) >= 0));
    Escaped(bsTime, bsEscaped);
    return bsEscaped;
}
// The current UTC time as an item's time stamp.
inline CComBSTR NowStamp() {
    CComBSTR bsTime;
    bsTime.Attach(FormatUtcTimeString());
    return bsTime;
}
// The fdt:Variant element of a value; the invalid-value error when it cannot be written.
inline CComBSTR ValuePart(const VARIANT& vValue) {
    CComBSTR bsValue;
    if (CFdtVariant(vValue).printXML(&bsValue.m_str) != S_OK || bsValue.Length() == 0) return CComBSTR(kInvalidValueError);
    return bsValue;
}
inline HRESULT JoinItemList(const CComBSTR& bsEntries, BSTR* pbsList) {
    CComBSTR bsResult(kItemListHead);
    HRESULT hRes = bsResult.AppendBSTR(bsEntries);
    if (FAILED(hRes)) {
        LogAssertion(__FILE__, __LINE__, "bsResult.AppendBSTR(bsList)");
        return hRes;
    }
    if (FAILED(hRes = bsResult.Append(kItemListTail))) {
        LogAssertion(__FILE__, __LINE__, "bsResult.Append(\"\t</DtmItemList>\\n\" \"</FDT>\")");
        return hRes;
    }
    *pbsList = bsResult.Detach();
    return S_OK;
}
inline HRESULT AppendItemEntry(CComBSTR& bsList, DWORD dwId, BSTR bsTime, const char16_t* quality,
                               const char16_t* valuePart) {
    CComBSTR bsEntry;
    HRESULT hRes = FormatItemEntry(dwId, bsTime, quality, valuePart, &bsEntry.m_str);
    if (SUCCEEDED(hRes)) hRes = bsList.AppendBSTR(bsEntry);
    if (FAILED(hRes)) LogAssertion(__FILE__, __LINE__, "bsList.AppendBSTR(bsEntry)");
    return hRes;
}
}  // namespace xt::itemlist

template <class T, const CLSID* pClsid, const CLSID* pThreadClsid>
HRESULT CxtFDT_BaseDTMImpl<T, pClsid, pThreadClsid>::LoadItemRequest(BSTR bsDocument, const char16_t* path,
                                                                     CComPtr<IXMLDOMNodeList>& spItems) {
    CComPtr<IXMLDOMDocument2> spDoc;
    VARIANT_BOOL vbSuccess = VARIANT_FALSE;
    HRESULT hRes = this->LoadXMLDocument(bsDocument, &spDoc, &vbSuccess);
    if (!XT_ASSERT((((HRESULT)(hRes)) >= 0))) return S_FALSE;
    if (!XT_ASSERT(((VARIANT_BOOL)0) != vbSuccess)) return S_FALSE;
    if (!XT_ASSERT(spDoc)) return S_FALSE;
    hRes = spDoc->selectNodes(CComBSTR(path), &spItems.p);
    if (!XT_ASSERT((((HRESULT)(hRes)) >= 0))) return S_FALSE;
    if (!XT_ASSERT(spItems)) return S_FALSE;
    return S_OK;
}

// ---- IDtmSingleInstanceDataAccess ----

template <class T, const CLSID* pClsid, const CLSID* pThreadClsid>
HRESULT CxtFDT_BaseDTMImpl<T, pClsid, pThreadClsid>::GetItemList(BSTR* pbsResult) {
    XT_TRACE_FUNCTION("CxtFDT_BaseDTMImpl::GetItemList()");
    if (!XT_ASSERT(pbsResult != 0)) return S_FALSE;
    if (!XT_CHECK(m_dwUserLevel > xt::dtm::FUR_OBSERVER, "m_dwUserLevel > FUR_OBSERVER")) return S_FALSE;
    if (!XT_CHECK(xt::dtm::InStates(m_eDtmState.load(),
                                    {dsONLINE, dsCONFIGURED, dsGOINGONLINE, dsGOINGOFFLINE, dsCOMMUNICATIONSET}),
                  "dsONLINE == eDtmState || dsCONFIGURED == eDtmState || dsGOINGONLINE == eDtmState || "
                  "dsGOINGOFFLINE == eDtmState || dsCOMMUNICATIONSET == eDtmState"))
        return S_FALSE;
    return BuildItemInfoList(xt::itemlist::kInstanceItem, pbsResult);
}

template <class T, const CLSID* pClsid, const CLSID* pThreadClsid>
HRESULT CxtFDT_BaseDTMImpl<T, pClsid, pThreadClsid>::Read(BSTR bsItemSelectionList, BSTR* pbsResult) {
    XT_TRACE_FUNCTION("CxtFDT_BaseDTMImpl::Read()");
    if (!XT_ASSERT(0 != bsItemSelectionList)) return S_FALSE;
    if (!XT_CHECK(SysStringLen(bsItemSelectionList) > 0, "SysStringLen(bsItemSelectionListBSTR) > 0")) return S_FALSE;
    if (!XT_ASSERT(pbsResult != 0)) return S_FALSE;
    if (!XT_CHECK(m_dwUserLevel > xt::dtm::FUR_OBSERVER, "m_dwUserLevel > FUR_OBSERVER")) return S_FALSE;
    if (!XT_CHECK(xt::dtm::InStates(m_eDtmState.load(), {dsONLINE, dsCONFIGURED, dsGOINGONLINE, dsCOMMUNICATIONSET}),
                  "(dsONLINE == eDtmState) || (dsCONFIGURED == eDtmState) || (dsGOINGONLINE == eDtmState) || "
                  "(dsCOMMUNICATIONSET == eDtmState)"))
        return S_FALSE;
    CComPtr<IXMLDOMNodeList> spSelList;
    if (LoadItemRequest(bsItemSelectionList, u"//DtmItemSelection", spSelList) != S_OK) return S_FALSE;
    CComBSTR bsList(u"");
    for (CComPtr<IXMLDOMNode> spItem; spSelList->nextNode(&spItem) == S_OK && spItem; spItem.Release()) {
        DWORD dwId = 0;
        bool bNumber = false;
        if (!xt::itemlist::ItemIdOf(spItem, &dwId, &bNumber)) continue;
        ParInfo sParInfo;
        const bool bReadable =
            bNumber && this->ParCollGetItemById(dwId, &sParInfo) == S_OK && (sParInfo.m_dwStatus & PS_DEVICEREAD);
        const CComBSTR bsTime = xt::itemlist::NowStamp();
        const bool bInvalid = bReadable && (sParInfo.m_dwStatus & PS_INVALID);
        const CComBSTR bsValue =
            bReadable ? xt::itemlist::ValuePart(sParInfo.m_vValue) : CComBSTR(xt::itemlist::kInvalidValueError);
        const HRESULT hRes = xt::itemlist::AppendItemEntry(bsList, dwId, bsTime, bInvalid ? xt::itemlist::kBad
                                                                                          : xt::itemlist::kGood,
                                                           bsValue.m_str);
        if (FAILED(hRes)) return hRes;
    }
    return xt::itemlist::JoinItemList(bsList, pbsResult);
}

template <class T, const CLSID* pClsid, const CLSID* pThreadClsid>
HRESULT CxtFDT_BaseDTMImpl<T, pClsid, pThreadClsid>::Write(BSTR bsItemList, BSTR* pbsResult) {
    XT_TRACE_FUNCTION("CxtFDT_BaseDTMImpl::Write()");
    if (!XT_ASSERT(0 != bsItemList)) return S_FALSE;
    if (!XT_CHECK(0 < SysStringLen(bsItemList), "0 < SysStringLen(bsItemListBSTR)")) return S_FALSE;
    if (!XT_ASSERT(0 != pbsResult)) return S_FALSE;
    if (!XT_CHECK(m_dwUserLevel > xt::dtm::FUR_OBSERVER, "m_dwUserLevel > FUR_OBSERVER")) return S_FALSE;
    if (!XT_CHECK(xt::dtm::InStates(m_eDtmState.load(), {dsONLINE, dsCONFIGURED, dsGOINGONLINE, dsCOMMUNICATIONSET}),
                  "(dsONLINE == m_eDtmState) || (dsCONFIGURED == m_eDtmState) || (dsGOINGONLINE == m_eDtmState) || "
                  "(dsCOMMUNICATIONSET == m_eDtmState)"))
        return S_FALSE;
    // One lock user for the whole call, given back on every way out.
    if (!XT_ASSERT((((HRESULT)(LockDataSet(true))) >= 0))) return S_FALSE;
    struct LockUser {
        CxtFDT_BaseDTMImpl* self;
        ~LockUser() { self->UnlockDataSet(); }
    } lockUser{this};
    bool bLocked = false;
    {
        std::lock_guard<std::mutex> hold(m_dataSetLock);
        bLocked = m_bDataSetLocked;
    }
    CComPtr<IXMLDOMNodeList> spItems;
    if (LoadItemRequest(bsItemList, u"//DtmItem", spItems) != S_OK) return S_FALSE;
    CComPtr<IxtFdtParameterValidation> spValidation = OwnPart<IxtFdtParameterValidation>();
    CComBSTR bsList(u"");
    for (CComPtr<IXMLDOMNode> spItem; spItems->nextNode(&spItem) == S_OK && spItem; spItem.Release()) {
        DWORD dwId = 0;
        bool bNumber = false;
        if (!xt::itemlist::ItemIdOf(spItem, &dwId, &bNumber)) continue;
        ParInfo sParInfo;
        CComPtr<IXMLDOMNode> spVariant;
        const char16_t* refusal = nullptr;
        if (!bLocked)
            refusal = xt::itemlist::kNoLockError;
        else if (!bNumber || this->ParCollGetItemById(dwId, &sParInfo) != S_OK ||
                 spItem->selectSingleNode(CComBSTR(u"./fdt:Variant"), &spVariant) != S_OK || !spVariant)
            refusal = xt::itemlist::kInvalidValueError;
        if (refusal) {
            const CComBSTR bsTime = xt::itemlist::OwnTimeStamp(spItem);
            if (const HRESULT hRes = xt::itemlist::AppendItemEntry(bsList, dwId, bsTime, xt::itemlist::kBad, refusal);
                FAILED(hRes))
                return hRes;
            continue;
        }
        CFdtVariant vValue;
        if (vValue.readXML(spVariant) != S_OK) continue;
        const CComVariant vParID(sParInfo.m_dwParID, VT_UI4);
        bool bEditable = (sParInfo.m_dwStatus & PS_OFFLINEWRITE) != 0;
        LONG lResult = 0;
        if (spValidation && SUCCEEDED(spValidation->ValidateValue(vParID, vValue, &lResult)) &&
            !XT_ASSERT(((lResult & PS_INVALID) != PS_INVALID)))
            bEditable = false;
        const CComBSTR bsTime = xt::itemlist::NowStamp();
        const char16_t* quality = xt::itemlist::kGood;
        CComBSTR bsValue(xt::itemlist::kInvalidValueError);
        if (bEditable) {
            const HRESULT hSet = this->SetParameterValue(vParID, vValue);
            XT_ASSERT((((HRESULT)(hSet)) >= 0));
            if (FAILED(hSet)) quality = xt::itemlist::kBad;
            CComVariant vNow;
            this->GetParameterValue(vParID, &vNow);
            bsValue = xt::itemlist::ValuePart(vNow);
        }
        if (const HRESULT hRes = xt::itemlist::AppendItemEntry(bsList, dwId, bsTime, quality, bsValue.m_str);
            FAILED(hRes))
            return hRes;
    }
    return xt::itemlist::JoinItemList(bsList, pbsResult);
}
