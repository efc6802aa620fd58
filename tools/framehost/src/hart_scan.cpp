#include "framehost/hart_scan.h"

#include <cstdio>
#include <thread>

#include "framehost/module_scan.h"
#include "framehost/scan_answer.h"
#include "platform/ccombstr.h"
#include "platform/sync.h"
#include "slotdtm_interfaces.h"
#include "xtfdt_xmlfunctions.h"

namespace xt::frame {
using xt::slotdtm::IHartCommChannel;
using xt::slotdtm::IID_IHartCommChannel;
namespace {

bool Refuse(std::string* why, std::string text) {
    if (why) *why = std::move(text);
    return false;
}

// A decimal number of at most `max`, as the attribute below the node holds it.
bool DecimalAttribute(IXMLDOMNode* node, const char16_t* path, ULONG max, ULONG* value) {
    std::u16string text;
    if (!NodeAttributeText(node, path, &text) || text.empty() || text.size() > 10) return false;
    unsigned long long number = 0;
    for (char16_t c : text) {
        if (c < u'0' || c > u'9') return false;
        number = number * 10 + static_cast<unsigned>(c - u'0');
    }
    if (number > max) return false;
    *value = static_cast<ULONG>(number);
    return true;
}

}  // namespace

std::u16string HartAllAddressesScanRequest() { return AllAddressesScanRequest(kHartBusCategory); }

bool ReadHartScanAnswer(const std::u16string& document, HartScanAnswer* answer, std::string* why) {
    ScanAnswerHead head;
    std::vector<HartDeviceHit> devices;
    const auto device = [&](IXMLDOMNode* node, const std::string& which) -> std::string {
        HartDeviceHit hit;
        ULONG address = 0;
        if (!DecimalAttribute(node, u"IdAddress/@hartident:shortAddress", 63, &address))
            return which + " has no short address 0 to 63";
        hit.pollAddress = static_cast<BYTE>(address);
        struct Field { const char16_t* path; ULONG max; ULONG* value; const char* name; };
        const Field fields[] = {
            {u"IdManufacturer/@hartident:manufacturerIdentificationCode", 0xFFFF, &hit.manufacturerId, "manufacturer"},
            {u"IdTypeID/@hartident:deviceTypeID", 0xFFFF, &hit.deviceType, "device type"},
            {u"IdSerialNumber/@hartident:deviceID", 0xFFFFFF, &hit.deviceId, "device id"},
            {u"IdBusProtocolVersion/@hartident:universalCommandRevisionLevel", 255, &hit.universalRevision,
             "universal command revision"},
        };
        for (const Field& f : fields)
            if (!DecimalAttribute(node, f.path, f.max, f.value))
                return which + " has no " + f.name + " as a decimal number up to " + std::to_string(f.max);
        NodeAttributeText(node, u"IdTag/@hartident:tag", &hit.longTag);
        devices.push_back(std::move(hit));
        return {};
    };
    if (!ReadScanAnswer(document, &head, device, why)) return false;
    *answer = {head.state, head.busCategory, std::move(devices)};
    return true;
}

bool SetHighestScanAddress(FrameHost& host, const std::u16string& moduleTag, BYTE address, std::string* why) {
    return host.SetParameterValue(moduleTag, kParameterHighestScanAddress, CComVariant(address), why);
}

bool ScanHartChannel(FrameHost& host, const DtmChannel& channel, DWORD boundMs, std::vector<HartDeviceHit>* devices,
                     std::string* why) {
    std::u16string last;
    if (!RunChannelScan(host, channel.communication, HartAllAddressesScanRequest(), boundMs, &last, why)) return false;
    HartScanAnswer answer;
    if (!ReadHartScanAnswer(last, &answer, why)) return false;
    if (answer.state == "error") return Refuse(why, "the channel answered \"error\"");
    // The short tags from the channel's device list, which the scan filled.
    CComPtr<IHartCommChannel> list;
    channel.communication->QueryInterface(IID_IHartCommChannel, reinterpret_cast<void**>(&list));
    LONG count = 0;
    if (list && list->GetNumberOfDevices(&count) != S_OK) count = 0;
    for (LONG i = 0; i < count && i < 64; ++i) {
        BYTE address = 0, type = 0, hardware = 0, software = 0;
        LONG inUse = 0, id = 0;
        CComBSTR tag, manufacturer, typeName;
        // A failed name lookup still gives the rest.
        if (FAILED(list->GetDeviceInfo(i, &address, &inUse, &tag.m_str, &manufacturer.m_str, &typeName.m_str, &type, &id,
                                       &hardware, &software)) &&
            !tag)
            continue;
        for (HartDeviceHit& hit : answer.devices)
            if (hit.pollAddress == address && hit.tag.empty()) hit.tag = Text(tag);
    }
    *devices = std::move(answer.devices);
    return true;
}

std::vector<ChannelChild> HartChannelChildren(const DtmChannel& channel) {
    std::vector<ChannelChild> children;
    CComPtr<IHartCommChannel> hart;
    if (channel.communication)
        channel.communication->QueryInterface(IID_IHartCommChannel, reinterpret_cast<void**>(&hart));
    ULONG count = 0;
    if (!hart || hart->GetChildDtmCount(&count) != S_OK) return children;
    for (ULONG i = 0; i < count; ++i) {
        CComBSTR systemTag, tag;
        BYTE address = 0;
        const HRESULT hr = hart->GetChildDtmInfoByIndex(i, &systemTag.m_str, &tag.m_str, &address);
        if (!systemTag) continue;
        children.push_back({Text(systemTag), Text(tag), hr == S_OK ? static_cast<LONG>(address) : -1});
    }
    return children;
}

HRESULT ChangeDeviceAddress(FrameHost& host, const DtmChannel& channel, BYTE from, BYTE to) {
    CComPtr<IHartCommChannel> hart;
    if (channel.communication)
        channel.communication->QueryInterface(IID_IHartCommChannel, reinterpret_cast<void**>(&hart));
    if (!hart) return kChangeNoChannel;
    // The host's stop ends the change where it is, as it ends a scan of the channel: through the
    // channel's stop, which ends the change's command on its way and sends nothing after it. Asked
    // at once (the channel is free-threaded), and again on the frame's thread, which serves it
    // only once the change has begun and waits for an answer, or has ended: the change's start
    // clears an earlier stop, so one that came just before it still ends it at its first command.
    // A stop before the change skips it.
    const HANDLE ended = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    if (!ended) return E_OUTOFMEMORY;
    std::thread stopper([&] {
        const HANDLE waits[] = {host.Events().StopEvent(), ended};
        if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0) return;
        hart->StopScan();
        host.GetFrame().Run([&] { return hart->StopScan(); });
    });
    const HRESULT hr =
        host.GetFrame().Run([&] { return host.Events().StopRequested() ? E_ABORT : hart->ChangeAddress(from, to); });
    SetEvent(ended);
    stopper.join();
    CloseHandle(ended);
    return hr;
}

std::string ChangeAddressMeaning(HRESULT hr) {
    switch (hr) {
    case S_OK: return "address change successful";
    case kChangeTargetExists: return "target address exists";
    case kChangeNoSource: return "source not found";
    case kChangeNoDeviceAtNewAddress: return "not found at new address";
    case kChangeDeviceHasConnection: return "device is in use";
    case kChangeNoChannel: return "no channel found";
    default: return "FAILED (" + DescribeHresult(hr) + ")";  // E_ChAdd_Failed too
    }
}

}  // namespace xt::frame
