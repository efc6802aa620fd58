// The HART channel's device scan: command 0 on each poll address, and commands 13 and 20 for a
// device that answers. The module's own scan (channel message 14) fills the device list; a
// frame's scan (IFdtChannelScan, channel message 13) answers with scan identifications while it
// runs and at its end; a frame's topology scan answers with one TopologyScan document. All run
// on the request handler's main thread, one at a time.
#include <algorithm>
#include <cstdio>
#include <string>

#include "gatewaycallerscope.h"
#include "hartcommchannel.h"
#include "hartscanaddresses.h"
#include "hartscanresult.h"
#include "platform/hart_tables.h"
#include "platform/variant_convert.h"
#include "xtfdt_functions_array.h"
#include "xtfdt_functions_guid.h"
#include "xtfdt_functions_text.h"
#include "xtfdt_xmlfunctions.h"

using namespace xt::slotdtm;

namespace {
constexpr BYTE kShortFrameAck = 0x06;
constexpr std::size_t kMinCommand0Answer = 19;
constexpr std::size_t kAddressByte = 1;
constexpr std::size_t kShortFrameByteCount = 3;
constexpr std::size_t kShortFrameStatus = 4;  // the byte count counts from here
constexpr std::size_t kUniversalRevisionByte = 10;
// HART 5 devices only use poll addresses 0 to 15.
constexpr BYTE kHighestHart5Address = 15;
constexpr BYTE kLongAddressRevision = 6;
// A frame's scan within this span of the last complete one answers from the device list.
constexpr double kScanReuseDays = 10.0 / (24.0 * 60.0 * 60.0);
constexpr const char16_t* kHartFskCategory = u"98503B8F-0FFB-4EB7-BB67-F4D6BD16DB8D";

// Now, UTC, as an OLE automation date in whole seconds.
double SystemScanTime() {
    SYSTEMTIME st{};
    GetSystemTime(&st);
    st.wMilliseconds = 0;
    double dTime = 0.0;
    SystemTimeToVariantTime(&st, &dTime);
    return dTime;
}

}  // namespace

void CHartCommChannel::SetScanClock(std::function<double()> clock) {
    std::lock_guard<std::mutex> hold(m_clockLock);
    m_scanClock = std::move(clock);
}

double CHartCommChannel::ScanTime() {
    std::function<double()> clock;
    {
        std::lock_guard<std::mutex> hold(m_clockLock);
        clock = m_scanClock;
    }
    return clock ? clock() : SystemScanTime();
}

void CHartCommChannel::ClearDevices() {
    std::vector<std::unique_ptr<SHartSlaveProps>> gone;
    std::lock_guard<std::mutex> hold(m_devicesLock);
    gone.swap(m_lstDevices);
}

// ---- one poll address ----

HRESULT CHartCommChannel::ScanOnAddress(BYTE byPollAddress, std::unique_ptr<SHartSlaveProps>* ppDevice) {
    XT_TRACE_FUNCTION("CHartCommChannel::ScanOnAddress()");
    if (!XT_CHECK(ppDevice, "0 != ppDevice")) return E_INVALIDARG;
    BYTE answer[xt::hart::kAnswerBufferSize] = {};
    DWORD dwLength = sizeof(answer);
    HRESULT hRes = Cmd0(byPollAddress, &dwLength, answer);
    if (hRes == E_GATEWAY_REQUEST_FAILED) return hRes;
    if (FAILED(hRes)) return E_FAIL;
    // An answer at this address too short for an identity lists no device there; but something
    // answered, and the frame hears what came rather than take the address for an empty one.
    if (dwLength > kAddressByte && dwLength < kMinCommand0Answer && answer[0] == kShortFrameAck &&
        (answer[kAddressByte] & 0x3F) == byPollAddress) {
        TellShortIdentity(byPollAddress, answer, dwLength);
        return E_FAIL;
    }
    // An echo or another device's answer is no device at this address, nor is a HART 5 device
    // above address 15.
    if (dwLength < kMinCommand0Answer || answer[0] != kShortFrameAck ||
        (answer[kAddressByte] & 0x3F) != byPollAddress ||
        (byPollAddress > kHighestHart5Address && answer[kUniversalRevisionByte] < kLongAddressRevision))
        return E_FAIL;
    xt::hart::SCommand0Identity id;
    if (FAILED(xt::hart::ReadCommand0Answer(answer, dwLength, false, &id))) return E_FAIL;
    BYTE byUnanswered = 0;
    hRes = IdentifyDevice(byPollAddress, id.byManufacturerId, id.byDeviceTypeId, xt::hart::ClampPreambles(id.byPreambleCount),
                          id.byHardwareRevision, id.bySoftwareRevision, id.byAddress1, id.byAddress2, id.byAddress3,
                          id.byUniversalRevision, id.byDeviceRevision, id.byFlags, id.byPhysicalSignaling,
                          id.wManufacturerCode, ppDevice, &byUnanswered);
    // A device that does not identify itself is left out, and the frame told; a controller that
    // stopped answering ends the scan.
    if (hRes == E_GATEWAY_REQUEST_FAILED || SUCCEEDED(hRes)) return hRes;
    if (byUnanswered != 0) TellUnlistedDevice(byPollAddress, byUnanswered);
    return E_FAIL;
}

void CHartCommChannel::TellUnlistedDevice(BYTE byPollAddress, BYTE byCommand) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "the field device at polling address %u answered command 0 but not command %u (%s): the scan does "
                  "not list it",
                  static_cast<unsigned>(byPollAddress), static_cast<unsigned>(byCommand),
                  byCommand == 13 ? "read tag" : "read long tag");
    TellFrame(text);
}

void CHartCommChannel::TellScanAborted(BYTE byPollAddress) {
    char text[120];
    std::snprintf(text, sizeof text,
                  "the scan stopped at polling address %u: the connection to the controller was aborted",
                  static_cast<unsigned>(byPollAddress));
    TellFrame(text);
}

void CHartCommChannel::TellShortIdentity(BYTE byPollAddress, const BYTE* pAnswer, DWORD dwLength) {
    std::string bytes;
    for (DWORD i = 0; i < dwLength; ++i) {
        char hex[4];
        std::snprintf(hex, sizeof hex, i == 0 ? "%02X" : " %02X", static_cast<unsigned>(pAnswer[i]));
        bytes += hex;
    }
    // The answer's own byte count tells a cut answer from a short one.
    std::string cut;
    if (dwLength > kShortFrameByteCount && dwLength < kShortFrameStatus + pAnswer[kShortFrameByteCount])
        cut = ", cut off: its byte count announces " + std::to_string(pAnswer[kShortFrameByteCount]) + " bytes after it";
    char text[300];
    std::snprintf(text, sizeof text,
                  "the answer to command 0 at polling address %u holds %u bytes (%s%s), fewer "
                  "than an identity needs (%u): the scan does not list it",
                  static_cast<unsigned>(byPollAddress), static_cast<unsigned>(dwLength), bytes.c_str(), cut.c_str(),
                  static_cast<unsigned>(kMinCommand0Answer));
    TellFrame(text);
}

void CHartCommChannel::TellFrame(const char* text) {
    char line[400];
    std::snprintf(line, sizeof line, "HART channel %u: %s", static_cast<unsigned>(m_byChannelIndex.load()), text);
    LogFormat(xt::trace::kChannelErrors, "%s\r\n", line);
    // Straight to the frame on the calling thread, not through the DTM's queue of notifications:
    // so it reaches the frame before the scan's answer or the call's result, which the frame
    // reads it beside.
    CComPtr<IFdtContainer> spContainer;
    if (FAILED(GetContainerForCurrentThread(&spContainer)) || !spContainer) return;
    CComPtr<IDtmEvents> spEvents;
    spContainer->QueryInterface(IID_IDtmEvents, reinterpret_cast<void**>(&spEvents));
    if (spEvents) spEvents->OnErrorMessage(m_bsDtmSystemTag, CComBSTR(line));
}

void CHartCommChannel::StoreDevAndSetParamForNotify(std::unique_ptr<SHartSlaveProps> spDevice) {
    if (!spDevice) return;
    {
        std::lock_guard<std::mutex> hold(m_devicesLock);
        m_lstDevices.push_back(std::move(spDevice));
    }
    // Open user interfaces refresh their device lists on this change.
    SetParVal(kLastScanTimeParId, CComVariant(static_cast<ULONG>(GetTickCount()), VT_UI4));
}

// ---- the module's own scan ----

HRESULT CHartCommChannel::PerformScan(BYTE byMaxAddr, bool bOrdered) {
    XT_TRACE_FUNCTION("CHartCommChannel::PerformScan()");
    SetParVal(kScanActiveParId, CComVariant(true));
    ClearDevices();
    CComPtr<IHartGateway> spGateway = GatewayOfThisThread();
    if (!XT_CHECK(spGateway, "spHartGateway")) {
        EndScan(nullptr, bOrdered);
        return E_NOINTERFACE;
    }
    const int nMax = std::min<int>(byMaxAddr, kHighestPollAddress);
    const BYTE byChannel = m_byChannelIndex.load();
    const auto stopped = [this] { return WaitForSingleObject(m_hScanStop, 0) == WAIT_OBJECT_0; };
    // A stop ends the command the scan has on its way too, down to the controller.
    const CGatewayCallerScope caller(m_hScanStop);
    for (int i = 0; i <= nMax; ++i) {
        if (stopped()) break;
        spGateway->UpdateProgressForScan(byChannel, TRUE, 100 * (i + 1) / (nMax + 1));
        // A stop that came meanwhile ends the scan before the address is asked: a command of it
        // would go out for nobody.
        if (stopped()) break;
        std::unique_ptr<SHartSlaveProps> spDevice;
        const HRESULT hScan = ScanOnAddress(static_cast<BYTE>(i), &spDevice);
        if (SUCCEEDED(hScan)) StoreDevAndSetParamForNotify(std::move(spDevice));
        // A command the stop ended failed for that, not for the controller.
        if (stopped()) break;
        // Without the controller every further address would only fail the same way (and make the
        // module DTM try to reach it each time): the scan ends as a stopped one does, and the
        // frame learns why it ended early.
        if (hScan == E_GATEWAY_REQUEST_FAILED) {
            TellScanAborted(static_cast<BYTE>(i));
            break;
        }
    }
    EndScan(spGateway, bOrdered);
    return S_OK;
}

void CHartCommChannel::EndScan(IHartGateway* pGateway, bool bOrdered) {
    if (pGateway) pGateway->UpdateProgressForScan(m_byChannelIndex.load(), FALSE, 100);
    SetParVal(kScanActiveParId, CComVariant(false));
    // Last: whoever waits for the scan finds it over in every respect.
    ScanOver(bOrdered);
}

void CHartCommChannel::ScanOver(bool bOrdered) {
    std::lock_guard<std::mutex> hold(m_scanOrdersLock);
    if (bOrdered && m_nScanOrders > 0) --m_nScanOrders;
    if (m_nScanOrders == 0) SetEvent(m_hScanFinished);
}

// ---- the frame's scan ----

HRESULT CHartCommChannel::DoAsyncScan(VARIANT vData) {
    XT_TRACE_FUNCTION("CHartCommChannel::DoAsyncScan()");
    CComBSTR bsInvokeId, bsRequest;
    HRESULT hRes = StringsFromVariant(vData, &bsInvokeId.m_str, &bsRequest.m_str);
    if (!bsInvokeId) return FAILED(hRes) ? hRes : E_INVALIDARG;
    const xt::channel::ScanTaskEnd taskEnd(m_ScanTasks, bsInvokeId);
    if (FAILED(hRes)) return hRes;
    CComPtr<IDtmScanEvents> spScanEvents;
    if (FAILED(hRes = ScanEventsOfThisThread(&spScanEvents))) return hRes;
    CComPtr<IXMLDOMDocument2> spDoc;
    VARIANT_BOOL vbParsed = VARIANT_FALSE;
    if (FAILED(hRes = LoadXMLDocument(bsRequest, &spDoc, &vbParsed))) return hRes;
    CComPtr<IHartGateway> spGateway = GatewayOfThisThread();
    if (!XT_CHECK(spGateway, "spHartGateway")) return E_NOINTERFACE;

    // Text that is no XML leaves no document, which is no scan request.
    SxtFdtScanRequest request;
    hRes = vbParsed && spDoc ? request.InitFromXml(spDoc) : E_FAIL;
    if (SUCCEEDED(hRes)) {
        spGateway->UpdateProgressForScan(0, TRUE, 0);
        SetParVal(kScanActiveParId, CComVariant(true));
        {
            // The frame's cancel ends the command the scan has on its way too, down to the
            // controller.
            const std::shared_ptr<void> spCancelled = m_ScanTasks.CancelledEvent(bsInvokeId);
            const CGatewayCallerScope caller(spCancelled.get());
            hRes = PerformAsyncScan(&request, bsInvokeId);
        }
        SetParVal(kScanActiveParId, CComVariant(false));
        spGateway->UpdateProgressForScan(0, FALSE, 100);
        m_ScanTasks.Remove(bsInvokeId);
    }
    if (SUCCEEDED(hRes)) return S_OK;
    CComBSTR bsError;
    if (FAILED(hRes = GetScanErrorResult(&bsError.m_str))) return hRes;
    m_ScanTasks.Remove(bsInvokeId);
    return spScanEvents->OnScanResponse(bsInvokeId, bsError);
}

HRESULT CHartCommChannel::PerformAsyncScan(SxtFdtScanRequest* pRequest, BSTR bsInvokeId) {
    XT_TRACE_FUNCTION("CHartCommChannel::PerformAsyncScan()");
    if (!XT_CHECK(pRequest, "0 != pScanRequest")) return E_INVALIDARG;
    CComPtr<IDtmScanEvents> spScanEvents;
    HRESULT hRes = ScanEventsOfThisThread(&spScanEvents);
    if (FAILED(hRes)) return E_NOINTERFACE;
    CComPtr<IHartGateway> spGateway = GatewayOfThisThread();
    if (!XT_CHECK(spGateway, "spHartGateway")) return E_NOINTERFACE;
    std::vector<BYTE> addresses;
    if (FAILED(hRes = CreateListOfRequestedScanResults(&addresses, pRequest))) return hRes;
    const CComBSTR& bsCategory = pRequest->m_bValidBusAddressRanges ? pRequest->m_sBusAddressRanges.m_bsBusCategory
                                                                     : pRequest->m_sScanMode.m_bsBusCategory;
    if (bsCategory && IsSameGuidText(bsCategory, CComBSTR(kHartFskCategory)))
        return BuildHartFskScanResult(spGateway, spScanEvents, addresses, pRequest, bsInvokeId);
    return BuildHartScanResult(spGateway, spScanEvents, addresses, pRequest, bsInvokeId);
}

HRESULT CHartCommChannel::CreateListOfRequestedScanResults(std::vector<BYTE>* pAddresses,
                                                           SxtFdtScanRequest* pRequest) {
    XT_TRACE_FUNCTION("CHartCommChannel::CreateListOfRequestedScanResults()");
    if (!XT_CHECK(pAddresses && pRequest, "0 != pScanRequest")) return E_INVALIDARG;
    CComPtr<IDtm> spDtm;
    CComPtr<IxtFdtParameterHandler4> spHandler;
    if (SUCCEEDED(GetDtmByCurrentThread(&spDtm)) && spDtm)
        spDtm->QueryInterface(IID_IxtFdtParameterHandler4, reinterpret_cast<void**>(&spHandler));
    if (!XT_CHECK(spHandler, "spParamHandler")) return E_NOINTERFACE;
    CComVariant vMax;
    HRESULT hRes = spHandler->GetParameterValue(CComVariant(kHighestScanAddressParId, VT_UI4), &vMax);
    if (FAILED(hRes)) return hRes;
    if (!XT_CHECK(vMax.vt == VT_UI1, "VT_UI1 == ((&vMaxAddr)->vt)")) return E_UNEXPECTED;
    m_byMaxScanAddr = std::min<BYTE>(vMax.bVal, kHighestPollAddress);

    pAddresses->clear();
    const auto add = [pAddresses](BYTE byFirst, BYTE byLast) {
        for (int i = byFirst; i <= byLast; ++i) pAddresses->push_back(static_cast<BYTE>(i));
    };
    if (pRequest->m_bValidBusAddressRanges) {
        std::vector<xt::hart::SAddressRangeText> ranges;
        for (const SxtFdtBusAddrRange& range : pRequest->m_sBusAddressRanges.m_pRanges) {
            xt::hart::SAddressRangeText& text = ranges.emplace_back();
            text.begin.assign(range.m_bsBusAddressBegin.View());
            if (range.m_bValidBusAddressEnd) text.end.emplace(range.m_bsBusAddressEnd.View());
        }
        // A range that is no range of poll addresses is passed over; the others still count.
        const std::size_t nPassedOver = xt::hart::AppendRangeAddresses(ranges, pAddresses);
        XT_CHECK(nPassedOver == 0, "(0 <= nBegin) && (63 >= nEnd) && (nBegin <= nEnd)");
        return S_OK;
    }
    switch (pRequest->m_sScanMode.m_lScanMode) {
        case eAllAddresses: add(0, m_byMaxScanAddr); return S_OK;
        case eOpenGUI: {
            BYTE byStart = 0, byEnd = 0;
            if (FAILED(hRes = GetScanRangeViaGUI(&byStart, &byEnd))) return hRes;
            add(byStart, byEnd);
            return S_OK;
        }
        default: return E_UNEXPECTED;
    }
}

HRESULT CHartCommChannel::GetScanRangeViaGUI(BYTE* pbyStart, BYTE* pbyEnd) {
    XT_TRACE_FUNCTION("CHartCommChannel::GetScanRangeViaGUI()");
    if (!XT_CHECK(pbyStart && pbyEnd, "(0 != pbyStart) && (0 != pbyEnd)")) return E_INVALIDARG;
    CComPtr<IHartGateway> spGateway = GatewayOfThisThread();
    if (!XT_CHECK(spGateway, "spHartGateway")) return E_NOINTERFACE;
    LONG lStart = 0, lEnd = 0;
    const HRESULT hRes = spGateway->GetScanRangeViaGUI(&lStart, &lEnd);
    if (FAILED(hRes)) return hRes;
    const ULONG ulStart = static_cast<ULONG>(lStart), ulEnd = static_cast<ULONG>(lEnd);
    if (!XT_CHECK(ulStart <= kHighestPollAddress && ulEnd <= kHighestPollAddress && ulEnd >= ulStart,
                  "(63 >= nStart) && (63 >= nEnd) && (nStart <= nEnd)"))
        return E_UNEXPECTED;
    *pbyStart = static_cast<BYTE>(ulStart);
    *pbyEnd = static_cast<BYTE>(ulEnd);
    return S_OK;
}

HRESULT CHartCommChannel::BuildHartScanResult(IHartGateway* pGateway, IDtmScanEvents* pScanEvents,
                                              const std::vector<BYTE>& addresses, SxtFdtScanRequest* pRequest,
                                              BSTR bsInvokeId) {
    XT_TRACE_FUNCTION("CHartCommChannel::BuildHartScanResult()");
    return BuildScanResult(false, pGateway, pScanEvents, addresses, pRequest, bsInvokeId);
}

HRESULT CHartCommChannel::BuildHartFskScanResult(IHartGateway* pGateway, IDtmScanEvents* pScanEvents,
                                                 const std::vector<BYTE>& addresses, SxtFdtScanRequest* pRequest,
                                                 BSTR bsInvokeId) {
    XT_TRACE_FUNCTION("CHartCommChannel::BuildHartFskScanResult()");
    return BuildScanResult(true, pGateway, pScanEvents, addresses, pRequest, bsInvokeId);
}

HRESULT CHartCommChannel::BuildScanResult(bool bFsk, IHartGateway* pGateway, IDtmScanEvents* pScanEvents,
                                          const std::vector<BYTE>& addresses, SxtFdtScanRequest* pRequest,
                                          BSTR bsInvokeId) {
    if (!XT_CHECK(pGateway && pScanEvents && pRequest, "0 != pScanRequest")) return E_INVALIDARG;
    SHartScanIdentifications answer(bFsk);
    answer.m_bsBusCategory = pRequest->m_bValidBusAddressRanges ? pRequest->m_sBusAddressRanges.m_bsBusCategory
                                                                 : pRequest->m_sScanMode.m_bsBusCategory;
    const auto send = [&]() -> HRESULT {
        CComBSTR bsDocument;
        const HRESULT hRes = answer.Export(&bsDocument.m_str);
        if (FAILED(hRes)) return hRes;
        return pScanEvents->OnScanResponse(bsInvokeId, bsDocument);
    };
    const auto sendFinal = [&]() -> HRESULT {
        answer.m_lResultState = hsrFinal;
        if (m_ScanTasks.IsCancelled(bsInvokeId)) return S_OK;
        // The task ends before its last answer, so a frame that has the answer finds it gone.
        m_ScanTasks.Remove(bsInvokeId);
        return send();
    };

    // A scan right after a complete one: the bus is spared, the list answers.
    if (ScanTime() - m_dLastScanTime < kScanReuseDays) {
        for (const SHartSlaveProps& device : Devices()) {
            const HRESULT hRes = answer.Add(device);
            if (FAILED(hRes)) return hRes;
        }
        return sendFinal();
    }
    ClearDevices();
    if (m_ScanTasks.IsCancelled(bsInvokeId)) return S_OK;
    const std::size_t n = addresses.size() + 1;
    std::size_t k = 0;
    for (BYTE byAddress : addresses) {
        ++k;
        pGateway->UpdateProgressForScan(0, TRUE, static_cast<LONG>(100 * k / n));
        if (byAddress > m_byMaxScanAddr) continue;
        std::unique_ptr<SHartSlaveProps> spDevice;
        const HRESULT hScan = ScanOnAddress(byAddress, &spDevice);
        if (m_ScanTasks.IsCancelled(bsInvokeId)) return S_OK;
        // A scan that lost the controller knows nothing of this address or the next: it ends at
        // once, and the frame gets the error answer rather than addresses taken for free.
        if (hScan == E_GATEWAY_REQUEST_FAILED) return hScan;
        if (FAILED(hScan) || !spDevice) continue;
        HRESULT hRes = answer.Add(*spDevice);
        StoreDevAndSetParamForNotify(std::move(spDevice));
        if (FAILED(hRes)) return hRes;
        if (m_ScanTasks.IsCancelled(bsInvokeId)) return S_OK;
        answer.m_lResultState = hsrProvisional;
        if (FAILED(hRes = send())) return hRes;
    }
    m_dLastScanTime = ScanTime();
    return sendFinal();
}

HRESULT CHartCommChannel::GetScanErrorResult(BSTR* pbsResult) {
    XT_TRACE_FUNCTION("CHartCommChannel::GetScanErrorResult()");
    if (!XT_CHECK(pbsResult, "0 != pbsResult")) return E_INVALIDARG;
    *pbsResult = nullptr;
    SHartScanIdentifications answer(false);
    answer.m_lResultState = hsrError;
    return answer.Export(pbsResult);
}

// ---- the frame's topology scan ----

HRESULT CHartCommChannel::ExecuteScan(UINT uRequestID, baseRequestInfo* pRequest, BSTR* pbsResult) {
    XT_TRACE_FUNCTION("CHartCommChannel::ExecuteScan()");
    if (!XT_CHECK(reqSCAN == uRequestID, "reqSCAN == uRequestID")) return E_INVALIDARG;
    if (!XT_CHECK(pRequest && pbsResult, "(0 != pReq) && (0 != pbsResult)")) return E_INVALIDARG;
    *pbsResult = nullptr;
    ResetEvent(m_hScanStop);
    PerformScan(m_byMaxScanAddr);
    return TopologyScanDocument(Devices(), pbsResult);
}

// ---- names ----

HRESULT CHartCommChannel::GetInfoFromHartTables(BYTE byManufacturer, BYTE byDeviceType, BSTR* pbsManufacturer,
                                                BSTR* pbsDeviceType) {
    XT_TRACE_FUNCTION("CHartCommChannel::GetInfoFromHartTables()");
    if (!XT_CHECK(pbsManufacturer && pbsDeviceType, "(0 != pbsManufacturer) && (0 != pbsDeviceType)"))
        return E_INVALIDARG;
    *pbsManufacturer = nullptr;
    *pbsDeviceType = nullptr;
    CComPtr<IxtHartTables> spTables;
    HRESULT hRes = CoCreateInstance(CLSID_xtHartTables, nullptr, CLSCTX_ALL, IID_IxtHartTables,
                                    reinterpret_cast<void**>(&spTables));
    if (FAILED(hRes)) return hRes;
    if (!spTables) return E_NOINTERFACE;
    if (FAILED(spTables->GetManufacturerName(byManufacturer, pbsManufacturer)) || !*pbsManufacturer) {
        SysFreeString(*pbsManufacturer);
        *pbsManufacturer = nullptr;
        if (FAILED(hRes = FormatFdtBSTR(pbsManufacturer, u"code = %u", unsigned{byManufacturer}))) return hRes;
    }
    const ULONG ulKey = byManufacturer * 256u + byDeviceType;
    CComPtr<IxtHartTableLookup> spLookup;
    spTables->QueryInterface(IID_IxtHartTableLookup, reinterpret_cast<void**>(&spLookup));
    if (spLookup && SUCCEEDED(spLookup->LookUp(CComBSTR(u"Devices"), ulKey, 1, pbsDeviceType)) && *pbsDeviceType)
        return S_OK;
    SysFreeString(*pbsDeviceType);
    *pbsDeviceType = nullptr;
    // The key the table was asked with: a device type number means little without its maker.
    return FormatFdtBSTR(pbsDeviceType, u"code = 0x%04X", static_cast<unsigned>(ulKey));
}
