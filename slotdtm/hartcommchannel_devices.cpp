// IHartCommChannel's device part: the devices the channel knows, the module's own scan as its
// user interfaces start, stop and watch it, and the change of a device's poll address.
#include <algorithm>
#include <cstdio>

#include "gatewaycallerscope.h"
#include "hartcommchannel.h"
#include "hartresponsecodes.h"
#include "platform/pumping_wait.h"
#include "xtfdt_functions_text.h"

using namespace xt::slotdtm;

namespace {
constexpr DWORD kScanFinishedWaitMs = 100;
constexpr BYTE kWritePollAddress = 6;
constexpr std::size_t kMinCommand0Answer = 19;
constexpr std::size_t kMinCommand6Answer = 11;
// The identity bytes of a command 0 answer: expansion code, manufacturer, device type,
// preambles, revisions, flags and device id.
constexpr std::size_t kIdentityFirst = 6;
constexpr std::size_t kIdentityEnd = 18;
}  // namespace

HRESULT CHartCommChannel::GetNumberOfDevices(LONG* plCount) {
    if (!XT_CHECK(plCount, "0 != plCount")) return E_INVALIDARG;
    std::lock_guard<std::mutex> hold(m_devicesLock);
    *plCount = static_cast<LONG>(m_lstDevices.size());
    return S_OK;
}

HRESULT CHartCommChannel::GetDeviceInfo(LONG lDevice, BYTE* pbyPollAddress, LONG* plInUse, BSTR* pbsTag,
                                        BSTR* pbsManufacturer, BSTR* pbsDeviceTypeName, BYTE* pbyDeviceType,
                                        LONG* plDeviceId, BYTE* pbyHardwareRevision, BYTE* pbySoftwareRevision) {
    XT_TRACE_FUNCTION("CHartCommChannel::GetDeviceInfo()");
    if (!XT_CHECK(lDevice >= 0 && lDevice <= kHighestPollAddress, "(0 <= nDevice) && (63 >= nDevice)")) return E_INVALIDARG;
    if (!pbyPollAddress || !plInUse || !pbsTag || !pbsManufacturer || !pbsDeviceTypeName || !pbyDeviceType ||
        !plDeviceId || !pbyHardwareRevision || !pbySoftwareRevision)
        return E_INVALIDARG;
    *pbsTag = *pbsManufacturer = *pbsDeviceTypeName = nullptr;
    SHartSlaveProps device;
    {
        std::lock_guard<std::mutex> hold(m_devicesLock);
        if (static_cast<std::size_t>(lDevice) >= m_lstDevices.size()) return E_FAIL;
        device = *m_lstDevices[static_cast<std::size_t>(lDevice)];
    }
    const BYTE byInUse = DeviceIsConnected(device.byManufacturer, device.byDeviceType,
                                           static_cast<BYTE>(device.dwDeviceId >> 16),
                                           static_cast<BYTE>(device.dwDeviceId >> 8), static_cast<BYTE>(device.dwDeviceId))
                             ? 1
                             : 0;
    {
        // The record it was read from, unless a scan replaced the list meanwhile.
        std::lock_guard<std::mutex> hold(m_devicesLock);
        for (const auto& spDevice : m_lstDevices)
            if (spDevice->byManufacturer == device.byManufacturer && spDevice->byDeviceType == device.byDeviceType &&
                spDevice->dwDeviceId == device.dwDeviceId)
                spDevice->bInUse = byInUse;
    }
    *pbyPollAddress = device.byPollAddress;
    *plInUse = byInUse;
    *pbyDeviceType = device.byDeviceType;
    *plDeviceId = static_cast<LONG>(device.dwDeviceId);
    *pbyHardwareRevision = device.byHardwareRevision;
    *pbySoftwareRevision = device.bySoftwareRevision;
    HRESULT hRes = device.bsTag.CopyTo(pbsTag);
    if (FAILED(hRes)) return hRes;
    return GetInfoFromHartTables(device.byManufacturer, device.byDeviceType, pbsManufacturer, pbsDeviceTypeName);
}

HRESULT CHartCommChannel::StartScan(BYTE byMaxAddress) {
    XT_TRACE_FUNCTION("CHartCommChannel::StartScan()");
    // A stop asked for from here on ends this scan, also one asked for before the channel's
    // thread begins it.
    ResetEvent(m_hScanStop);
    {
        std::lock_guard<std::mutex> hold(m_scanOrdersLock);
        ++m_nScanOrders;
        ResetEvent(m_hScanFinished);
    }
    const HRESULT hRes = PostChannelMessage(CComVariant(kChannelMsgScan, VT_UI4), CComVariant(byMaxAddress));
    if (hRes == S_OK) return S_OK;
    // No scan will run: those who watch it must not wait for one.
    ScanOver(true);
    return FAILED(hRes) ? hRes : E_FAIL;
}

HRESULT CHartCommChannel::StopScan() {
    XT_TRACE_FUNCTION("CHartCommChannel::StopScan()");
    SetEvent(m_hScanStop);
    SetEvent(m_hChangeStop);
    return S_OK;
}

HRESULT CHartCommChannel::IsScanFinished(LONG* plFinished, LONG* plDeviceCount) {
    if (!XT_CHECK(plFinished && plDeviceCount, "(0 != plFinished) && (0 != plDeviceCount)")) return E_INVALIDARG;
    *plFinished = 0;
    *plDeviceCount = 0;
    // The caller polls; its thread stays responsive while it waits.
    if (xt::PumpingWait(m_hScanFinished, kScanFinishedWaitMs) != WAIT_OBJECT_0) return S_OK;
    *plFinished = 1;
    return GetNumberOfDevices(plDeviceCount);
}

void CHartCommChannel::TellAddressWriteUnanswered(BYTE byFrom, BYTE byTo) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "command 6 (write polling address %u) to the field device at polling address %u brought no answer "
                  "or a bad one: whether it moved is unknown",
                  static_cast<unsigned>(byTo), static_cast<unsigned>(byFrom));
    TellFrame(text);
}

void CHartCommChannel::TellAddressCheckUnanswered(BYTE byFrom, BYTE byTo) {
    char text[256];
    std::snprintf(text, sizeof text,
                  "the field device at polling address %u answered command 6 (write polling address %u), but command 0 "
                  "at polling address %u afterwards brought no answer from the controller: whether it moved is unknown",
                  static_cast<unsigned>(byFrom), static_cast<unsigned>(byTo), static_cast<unsigned>(byTo));
    TellFrame(text);
}

void CHartCommChannel::TellAddressWriteRefused(BYTE byFrom, BYTE byTo, BYTE byResponseCode) {
    char text[160];
    std::snprintf(text, sizeof text, "the field device at polling address %u refused polling address %u: %s",
                  static_cast<unsigned>(byFrom), static_cast<unsigned>(byTo),
                  xt::hart::ResponseCodeText(byResponseCode).c_str());
    TellFrame(text);
}

void CHartCommChannel::TellAddressProbeUnanswered(BYTE byAsked, BYTE byTo) {
    char text[192];
    std::snprintf(text, sizeof text,
                  "command 0 at polling address %u brought no answer from the controller: the change ended before its "
                  "command 6 (write polling address %u)",
                  static_cast<unsigned>(byAsked), static_cast<unsigned>(byTo));
    TellFrame(text);
}

HRESULT CHartCommChannel::ChangeAddress(BYTE byFrom, BYTE byTo) {
    XT_TRACE_FUNCTION("CHartCommChannel::ChangeAddress()");
    if (byFrom > kHighestPollAddress || byTo > kHighestPollAddress) return E_INVALIDARG;
    // A stop from here on ends the command the change has on its way, down to the controller (the
    // link sends it again on no new session), and the change sends nothing after it: a write to a
    // field device whose caller stopped it would go out for nobody. A command the stop ended
    // failed for that, which its caller knows: nothing is told of it.
    ResetEvent(m_hChangeStop);
    const CGatewayCallerScope caller(m_hChangeStop);
    const auto stopped = [this] { return WaitForSingleObject(m_hChangeStop, 0) == WAIT_OBJECT_0; };
    BYTE target[xt::hart::kAnswerBufferSize] = {};
    DWORD dwTarget = sizeof(target);
    const HRESULT hTarget = Cmd0(byTo, &dwTarget, target);
    if (stopped()) return E_ABORT;
    if (SUCCEEDED(hTarget)) return E_ChAdd_TargetExists;
    // Without the controller the target is not known to be free: nothing more is asked of it.
    if (hTarget == E_GATEWAY_REQUEST_FAILED) {
        TellAddressProbeUnanswered(byTo, byTo);
        return E_ChAdd_Failed;
    }

    BYTE source[xt::hart::kAnswerBufferSize] = {};
    DWORD dwSource = sizeof(source);
    const HRESULT hSource = Cmd0(byFrom, &dwSource, source);
    if (stopped()) return E_ABORT;
    if (hSource == E_GATEWAY_REQUEST_FAILED) TellAddressProbeUnanswered(byFrom, byTo);
    if (FAILED(hSource)) return E_ChAdd_Failed;
    if (dwSource < kMinCommand0Answer) return E_ChAdd_NoSource;
    xt::hart::SCommand0Identity id;
    if (FAILED(xt::hart::ReadCommand0Answer(source, dwSource, false, &id))) return E_ChAdd_NoSource;
    if (DeviceIsConnected(id.byManufacturerId, id.byDeviceTypeId, id.byAddress1, id.byAddress2, id.byAddress3))
        return E_ChAdd_DevHasConnection;

    CComBSTR bsData;
    if (FAILED(FormatFdtBSTR(&bsData.m_str, u"%02X", unsigned{byTo}))) return E_ChAdd_Failed;
    BYTE written[xt::hart::kAnswerBufferSize] = {};
    DWORD dwWritten = sizeof(written);
    const HRESULT hWritten = LongFrameComm(&dwWritten, written, kWritePollAddress, id.byManufacturerId,
                                           id.byDeviceTypeId, xt::hart::ClampPreambles(id.byPreambleCount),
                                           id.byAddress1, id.byAddress2, id.byAddress3, bsData);
    if (stopped()) return E_ABORT;
    if (FAILED(hWritten) || dwWritten < kMinCommand6Answer) {
        TellAddressWriteUnanswered(byFrom, byTo);
        return E_ChAdd_Failed;
    }
    // A device that refused stays where it is, which the change's result alone does not tell. The
    // change goes on as for any answer: the device at the new address says whether it moved.
    const BYTE byResponse = written[xt::hart::kLongFrameStatus1];
    if (xt::hart::IsRefusal(byResponse)) TellAddressWriteRefused(byFrom, byTo, byResponse);

    BYTE moved[xt::hart::kAnswerBufferSize] = {};
    DWORD dwMoved = sizeof(moved) - 1;
    const HRESULT hMoved = Cmd0(byTo, &dwMoved, moved);
    // The check is the change's last command: one answered before the stop still counts.
    if (FAILED(hMoved) && stopped()) return E_ABORT;
    // A device that is not at the new address is no answer of the controller's: that failure is
    // the change's result. Without the controller, nothing tells whether the device moved.
    if (hMoved == E_GATEWAY_REQUEST_FAILED) TellAddressCheckUnanswered(byFrom, byTo);
    if (FAILED(hMoved)) return E_ChAdd_Failed;
    if (dwMoved < kMinCommand0Answer) return E_ChAdd_NoDevAtNewAdd;
    // The device at the new address must be the one that was asked to move.
    if (dwMoved != dwSource ||
        !std::equal(source + kIdentityFirst, source + kIdentityEnd, moved + kIdentityFirst))
        return E_ChAdd_Failed;
    {
        std::lock_guard<std::mutex> hold(m_devicesLock);
        for (const auto& spDevice : m_lstDevices) {
            if (spDevice->byPollAddress != byFrom) continue;
            spDevice->byPollAddress = byTo;
            break;
        }
    }
    // Open device lists refresh on this change.
    SetParVal(kLastScanTimeParId, CComVariant(static_cast<ULONG>(GetTickCount()), VT_UI4));
    return S_OK;
}
