// The prime channel as the frame reaches it (IFdtChannel): the channel's path in the topology and
// its channel-parameter document, read and written. Included at the end of
// xtfdt_primechannelimpl.h.
#pragma once

#include "xtfdt_primechannelimpl.h"

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_PrimeChannelImpl<T, pClsid>::GetChannelPath(BSTR* pbsChannelPath) {
    XT_TRACE_FUNCTION("CxtFDT_PrimeChannelImpl::GetChannelPath()");
    if (!XT_CHECK(0 != pbsChannelPath, "0 != pbsChannelPath")) return E_INVALIDARG;
    const HRESULT hRes = CheckDtmState(dsRUNNING, dsONLINE, xt::channel::kRunningToOnlineText);
    if (hRes != S_OK) return hRes;
    if (!XT_CHECK(SUCCEEDED(_GetChannelPath(pbsChannelPath)), "_GetChannelPath(pbsChannelPath)")) return S_FALSE;
    return S_OK;
}

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_PrimeChannelImpl<T, pClsid>::GetChannelParameters(BSTR, BSTR, BSTR* pbsResult) {
    XT_TRACE_FUNCTION("CxtFDT_PrimeChannelImpl::GetChannelParameters()");
    if (!XT_CHECK(0 != pbsResult, "0 != pbsResult")) return E_INVALIDARG;
    const HRESULT hRes = CheckDtmState(dsRUNNING, dsONLINE, xt::channel::kRunningToOnlineText);
    if (hRes != S_OK) return hRes;
    return ChannelParametersDocument(pbsResult);
}

// Made on each call from the tag as the parameter holds it now: the tag changes through the
// frame, the user interfaces, imports and data-set loads alike, and the frame must never be
// handed an earlier one.
template <class T, const CLSID* pClsid>
HRESULT CxtFDT_PrimeChannelImpl<T, pClsid>::ChannelParametersDocument(BSTR* pbsDocument) {
    CComVariant vValue;
    HRESULT hRes = this->GetParameterValue(CComVariant(T::ChannelTagParId(), VT_UI4), &vValue);
    if (!XT_CHECK(SUCCEEDED(hRes), xt::fdt::kSucceededText)) return hRes;
    if (!XT_CHECK(VT_BSTR == vValue.vt, "VT_BSTR == ((&vValue)->vt)")) return E_UNEXPECTED;
    // The tag comes from the frame's documents and the user, the id from the stored data set:
    // both are escaped, so no text can end an attribute or add one.
    CComBSTR bsTag;
    CComBSTR bsId;
    hRes = xt::channel::EscapedText(vValue.bstrVal, bsTag);
    if (SUCCEEDED(hRes)) hRes = xt::channel::EscapedText(m_bsChannelId, bsId);
    if (FAILED(hRes)) return hRes;
    CComBSTR bsDocument;
    hRes = FormatFdtBSTR(&bsDocument,
                         u"<?xml version=\"1.0\"?>\n<FDT xmlns=\"x-schema:FDTBasicChannelParameterSchema.xml\"\n"
                         u"     xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\">\n    <FDTChannelType>\n"
                         u"    <fdt:VersionInformation\n        name=\"%s\"\n        vendor=\"%s\"\n"
                         u"        version=\"%d.%d\"\n        date=\"%s\"/>\n    </FDTChannelType>\n"
                         u"    <FDTBasicChannel\n        fdt:tag=\"%s\"\n        fdt:id=\"%s\" />\n</FDT>",
                         m_bsChannelTypeName.m_str ? m_bsChannelTypeName.m_str : u"",
                         m_bsChannelVendor.m_str ? m_bsChannelVendor.m_str : u"", m_dwVersionMajor, m_dwVersionMinor,
                         m_bsChannelDate.m_str ? m_bsChannelDate.m_str : u"", bsTag.m_str ? bsTag.m_str : u"",
                         bsId.m_str ? bsId.m_str : u"");
    if (FAILED(hRes)) return hRes;
    *pbsDocument = bsDocument.Detach();
    return S_OK;
}

template <class T, const CLSID* pClsid>
HRESULT CxtFDT_PrimeChannelImpl<T, pClsid>::SetChannelParameters(BSTR, BSTR, BSTR bsXml, VARIANT_BOOL* pvbResult) {
    XT_TRACE_FUNCTION("CxtFDT_PrimeChannelImpl::SetChannelParameters()");
    if (!XT_CHECK(0 != pvbResult, "0 != pvbResult")) return E_INVALIDARG;
    *pvbResult = VARIANT_FALSE;
    HRESULT hRes = CheckDtmState(dsRUNNING, dsONLINE, xt::channel::kRunningToOnlineText);
    if (hRes != S_OK) return hRes;

    CComPtr<IXMLDOMDocument2> spDoc;
    VARIANT_BOOL vbLoaded = VARIANT_FALSE;
    hRes = Self()->LoadXMLDocument(bsXml, &spDoc, &vbLoaded);
    CComBSTR bsId;
    CComBSTR bsTag;
    if (XT_CHECK(SUCCEEDED(hRes) && VARIANT_FALSE != vbLoaded && spDoc,
                 "(((HRESULT)(hRes)) >= 0) && (((VARIANT_BOOL)0) != vbLoaded)") &&
        XT_CHECK(SUCCEEDED(GetXMLValue(&bsId, spDoc, CComBSTR(u"FDT/FDTBasicChannel/@fdt:id"))),
                 "GetXMLValue(&bsId, spDoc, \"FDT/FDTBasicChannel/@fdt:id\")") &&
        XT_CHECK(bsId.View() == m_bsChannelId.View(), "bsId == m_bsChannelId") &&
        XT_CHECK(SUCCEEDED(GetXMLValue(&bsTag, spDoc, CComBSTR(u"FDT/FDTBasicChannel/@fdt:tag"))),
                 "GetXMLValue(&bsTag, spDoc, \"FDT/FDTBasicChannel/@fdt:tag\")")) {
        // A tag the parameter does not take is a refused document too.
        hRes = this->SetParameterValue(CComVariant(static_cast<int>(T::ChannelTagParId())), CComVariant(bsTag));
        if (XT_CHECK(SUCCEEDED(hRes), "SetParameterValue(vParID, vTag)")) {
            *pvbResult = VARIANT_TRUE;
            CComPtr<IDtm> spDtm;
            CComPtr<IxtFdtStorageState> spStorageState;
            if (GetDtm(&spDtm)) spDtm->QueryInterface(IID_IxtFdtStorageState, reinterpret_cast<void**>(&spStorageState));
            LONG eStorageState = 1;
            if (spStorageState && SUCCEEDED(spStorageState->GetDtmStorageState(&eStorageState)) && eStorageState == 0)
                SetStorageState(1);
        }
    }
    if (VARIANT_FALSE == *pvbResult) {
        CComBSTR bsMessage;
        TranslatePrimeChannelMessage(xt::channel::kMsgSetChannelParametersFailed, &bsMessage);
        OnError("%S", bsMessage.m_str ? bsMessage.m_str : u"");
    }
    return S_OK;
}
