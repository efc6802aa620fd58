// The gateway channel's module scan: the frame's scan (IFdtChannelScan, run as channel message 13
// on the request handler's main thread) has the DTM read the controller's I/O card configuration
// again and answers with one identification per unit and slot that holds a card. The topology
// scan of IFdtChannelSubTopology is not offered.
#include "channelobject.h"

#include <memory>
#include <string>

#include "orvelhartserver.h"
#include "platform/format.h"
#include "scanresult.h"
#include "xtfdt_fdt_frame.h"
#include "xtfdt_functions_array.h"
#include "xtfdt_functions_text.h"
#include "xtfdt_xmlfunctions.h"

namespace xt::busdtm {

namespace {
constexpr BYTE kLastUnit = 6;
constexpr BYTE kFirstSlot = 1;
constexpr BYTE kLastSlot = 36;
}  // namespace

HRESULT COrvelNexChannel::DoAsyncScan(VARIANT vData) {
    XT_TRACE_FUNCTION("COrvelNexChannel::DoAsyncScan()");
    CComBSTR bsInvokeId, bsRequest;
    HRESULT hRes = StringsFromVariant(vData, &bsInvokeId.m_str, &bsRequest.m_str);
    if (!bsInvokeId) return FAILED(hRes) ? hRes : E_INVALIDARG;
    const xt::channel::ScanTaskEnd taskEnd(m_ScanTasks, bsInvokeId);
    if (FAILED(hRes)) return hRes;
    CComPtr<IDtmScanEvents> spScanEvents;
    hRes = ScanEventsOfThisThread(&spScanEvents);
    if (FAILED(hRes)) return hRes;

    // Text that is no XML leaves an empty document, which is no scan request.
    CComPtr<IXMLDOMDocument2> spDoc;
    VARIANT_BOOL vbParsed = VARIANT_FALSE;
    SxtFdtScanRequest request;
    hRes = xml_LoadDocument(bsRequest, &spDoc, &vbParsed);
    if (SUCCEEDED(hRes)) hRes = spDoc ? request.InitFromXml(spDoc) : E_FAIL;
    if (SUCCEEDED(hRes)) {
        // The frame's cancel ends the card read the scan has on its way too, down to the
        // controller: a scan nobody waits for must not hold the channel (and the DTM's release)
        // for the link's time-out.
        const std::shared_ptr<void> spCancelled = m_ScanTasks.CancelledEvent(bsInvokeId);
        const CHartRequestWanted wanted(nullptr, spCancelled.get(), [this, &bsInvokeId] {
            return m_ScanTasks.IsCancelled(bsInvokeId) ? std::string("the frame cancelled the module scan")
                                                       : std::string();
        });
        hRes = PerformAsyncScan(&request, bsInvokeId);
    }
    if (SUCCEEDED(hRes)) return S_OK;
    CComBSTR bsError;
    hRes = GetScanErrorResult(&bsError.m_str);
    if (FAILED(hRes)) return hRes;
    m_ScanTasks.Remove(bsInvokeId);
    return spScanEvents->OnScanResponse(bsInvokeId, bsError);
}

HRESULT COrvelNexChannel::PerformAsyncScan(SxtFdtScanRequest*, BSTR bsInvokeId) {
    XT_TRACE_FUNCTION("COrvelNexChannel::PerformAsyncScan()");
    CComPtr<IDtmScanEvents> spScanEvents;
    HRESULT hRes = ScanEventsOfThisThread(&spScanEvents);
    if (FAILED(hRes)) return hRes;

    // Every unit and slot is scanned, whatever range the request names: the controller reports
    // all its cards in one answer.
    SOrvelNexScanResult result;
    result.m_bsBusCategory = m_bsProtocolId;
    result.m_lResultState = srsFinal;
    CComPtr<IOrvelNexBusDTM> spBusDtm = BusDtmOfThisThread();
    if (spBusDtm) {
        CComPtr<IxtFdtDtmEvents> spEvents;
        spBusDtm->QueryInterface(IID_IxtFdtDtmEvents, reinterpret_cast<void**>(&spEvents));
        // A card list that could not be read is no bus without modules: the frame hears of the
        // failure, not of the cards of an earlier session.
        if (spEvents && FAILED(spEvents->DtmMessage(CComVariant(static_cast<int>(DTM_MSG_SCAN)), CComVariant())))
            result.m_lResultState = srsError;
        for (BYTE byUnit = 0; byUnit <= kLastUnit && result.m_lResultState == srsFinal; ++byUnit) {
            for (BYTE bySlot = kFirstSlot; bySlot <= kLastSlot; ++bySlot) {
                ULONG dwModuleType = 0;
                BYTE byIoCard = 0xFF;
                if (spBusDtm->GetIoCardID(byUnit, bySlot, &dwModuleType, &byIoCard) != S_OK) continue;
                auto spHit = std::make_unique<SOrvelNexScanIdentification>();
                hRes = FormatFdtBSTR(&spHit->m_bsIdAddress.m_str, u"%d", byUnit * 100 + bySlot);
                if (SUCCEEDED(hRes)) hRes = FormatFdtBSTR(&spHit->m_bsModuleType.m_str, u"0x%08X", dwModuleType);
                if (!XT_CHECK(SUCCEEDED(hRes), "FormatFdtBSTR(&(pMod->m_bsIdAddress), bsFormat, nAddress)"))
                    return hRes;
                result.m_vIdentifications.push_back(std::move(spHit));
            }
        }
    }
    CComBSTR bsDocument;
    hRes = result.m_lResultState == srsError ? GetScanErrorResult(&bsDocument.m_str)
                                             : result.BuildScanResultDocument(&bsDocument.m_str);
    if (FAILED(hRes)) return hRes;
    // A scan the frame cancelled is not answered.
    const bool bCancelled = m_ScanTasks.IsCancelled(bsInvokeId);
    m_ScanTasks.Remove(bsInvokeId);
    if (bCancelled) return S_OK;
    return spScanEvents->OnScanResponse(bsInvokeId, bsDocument);
}

HRESULT COrvelNexChannel::GetScanErrorResult(BSTR* pbsResult) {
    XT_TRACE_FUNCTION("COrvelNexChannel::GetScanErrorResult()");
    if (!XT_CHECK(pbsResult, "0 != pbsResult")) return E_INVALIDARG;
    *pbsResult = nullptr;
    SOrvelNexScanResult result;
    result.m_lResultState = srsError;
    return result.BuildScanResultDocument(pbsResult);
}

HRESULT COrvelNexChannel::ScanRequest(BSTR, VARIANT_BOOL* pvbSuccess) {
    XT_TRACE_FUNCTION("COrvelNexChannel::ScanRequest()");
    if (!XT_CHECK(pvbSuccess, "0 != pvbSuccess")) return E_INVALIDARG;
    *pvbSuccess = VARIANT_FALSE;
    return S_FALSE;
}

HRESULT COrvelNexChannel::ExecuteScan(UINT, baseRequestInfo*, BSTR* pbsResult) {
    if (pbsResult) *pbsResult = nullptr;
    return E_NOTIMPL;
}
}  // namespace xt::busdtm
