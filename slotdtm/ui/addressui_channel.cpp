/*
 * Finds the HART channel an address dialog works on and reads and words what the dialog shows. A
 * caller takes the channel collection from the DTM first, then searches it, by a name it already
 * has or through FindSelectedChannel, which reads the name from the DTM's parameters. Each lookup
 * nulls its out pointer before anything can fail, and a found interface belongs to the caller, who
 * must release it.
 */
#include "addressui_channel.h"

#include "addressui_dialog.h"
#include "dialog_icons.h"
#include "xtfdt_module.h"

#include "platform/ccomvariant.h"
#include "platform/dialog.h"
#include "dtmobjectbase_parameters.h"
#include "xtfdt_defines.h"

namespace xt::slotdtm {

HRESULT GetChannelCollection(IUnknown* pDtm, IChannelCollection** ppCollection) {
    *ppCollection = nullptr;
    CComPtr<IDtmChannel> spDtmChannel;
    if (pDtm) pDtm->QueryInterface(IDtmChannel::iid, reinterpret_cast<void**>(&spDtmChannel));
    if (!XT_CHECK(spDtmChannel, "spDtmChannel")) return E_POINTER;
    CComPtr<IUnknown> spChannels;
    const HRESULT hRes = spDtmChannel->GetChannels(&spChannels);
    if (FAILED(hRes)) return hRes;
    if (spChannels) spChannels->QueryInterface(IChannelCollection::iid, reinterpret_cast<void**>(ppCollection));
    if (!XT_CHECK(*ppCollection, "spChannelColl")) return E_POINTER;
    return S_OK;
}

HRESULT FindHartChannel(IChannelCollection* pCollection, BSTR bsName, IHartCommChannel** ppChannel) {
    *ppChannel = nullptr;
    LONG lCount = 0;
    HRESULT hRes = pCollection->get_Count(&lCount);
    if (FAILED(hRes)) return hRes;
    const CComBSTR bsWanted(bsName);
    // The collection counts from 1, so the last index is lCount itself. An item that is no HART
    // channel is passed over, while a failed Item call ends the search.
    for (LONG i = 1; i <= lCount; ++i) {
        CComVariant vIndex(i);
        CComPtr<IUnknown> spItem;
        if (FAILED(hRes = pCollection->Item(&vIndex, &spItem))) return hRes;
        CComPtr<IHartCommChannel> spHart;
        if (!spItem || FAILED(spItem->QueryInterface(IHartCommChannel::iid, reinterpret_cast<void**>(&spHart))))
            continue;
        CComBSTR bsChannelName;
        if (SUCCEEDED(spHart->GetChannelName(&bsChannelName.m_str)) && bsChannelName == bsWanted) {
            *ppChannel = spHart.Detach();
            return S_OK;
        }
    }
    XT_CHECK(false, "m_spChannel");
    return E_NOINTERFACE;
}

HRESULT FindSelectedChannel(IChannelCollection* pCollection, IxtFdtParameterHandler4* pParamHandler,
                            IHartCommChannel** ppChannel) {
    *ppChannel = nullptr;
    CComVariant vChName;
    const HRESULT hRes = pParamHandler->GetParameterValue(CComVariant(PAR_ID_SelectedChannel, VT_UI4), &vChName);
    if (!XT_CHECK(SUCCEEDED(hRes), "m_spParamHandler->GetParameterValue(vChID, &vChName)")) return hRes;
    // The string stays owned by vChName, which therefore has to live until the search below has
    // returned.
    if (!XT_CHECK(VT_BSTR == vChName.vt, "VT_BSTR == ((&vChName)->vt)")) return E_UNEXPECTED;
    return FindHartChannel(pCollection, vChName.bstrVal, ppChannel);
}

ChangeAddressText ChangeAddressTextOf(HRESULT hResult) {
    // The cast lets the codes with the top bit set match their unsigned labels. Only 0 counts as
    // success: S_FALSE, or a code without a case such as 0xD0120003, gets the general failure text
    // 273.
    switch (static_cast<ULONG>(hResult)) {
        case 0: return {u"IDS_ChangeAddressSuccessful", 267};
        case 0xD0120001u: return {u"IDS_Err_ChAdd_TargetExists", 268};
        case 0xD0120002u: return {u"IDS_Err_ChAdd_NoSource", 269};
        case 0xD0120004u: return {u"IDS_Err_ChAdd_NoDevAtNewAdd", 270};
        case 0xD0120005u: return {u"IDS_Err_ChAdd_DevHasConnection", 271};
        case 0xD0120006u: return {u"IDS_Err_NoChannel", 272};
        default: return {u"IDS_Err_ChAdd_FAILED", 273};
    }
}

void SetItemIcons(HWND hDialog, std::initializer_list<std::pair<int, UINT>> items) {
    xt::dialog_icons::SetItemIcons(hDialog, xt::ThisModule(), items);
}

std::optional<int> ReadNumberItem(HWND hDialog, int nId, bool bSigned) {
    BOOL bTranslated = FALSE;
    const UINT nValue = GetDlgItemInt(hDialog, nId, &bTranslated, bSigned ? TRUE : FALSE);
    // GetDlgItemInt returns 0 for a typed 0 and for unreadable text alike; only bTranslated tells
    // them apart. Read unsigned, "-5" is no number either.
    if (!bTranslated) return std::nullopt;
    return static_cast<int>(nValue);
}

int ReadSignedItem(HWND hDialog, int nId) {
    BOOL bTranslated = FALSE;
    return static_cast<int>(GetDlgItemInt(hDialog, nId, &bTranslated, TRUE));
}
}  // namespace xt::slotdtm
