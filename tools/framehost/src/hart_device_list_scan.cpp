/*
 * Has a channel scan its own bus, waits for the end by polling, then copies the device list the
 * channel holds. The wait ends when the scan is done, the host asks to stop or the time bound runs
 * out; in the last two cases the scan is stopped first. A false return comes with a reason in why
 * and leaves the caller's devices as they were.
 */
#include "framehost/hart_device_list_scan.h"

#include <chrono>

#include "platform/ccombstr.h"
#include "slotdtm_interfaces.h"

namespace xt::frame {

bool ScanChannelBus(FrameHost& host, const DtmChannel& channel, BYTE highest, DWORD boundMs,
                    std::vector<ListedDevice>* devices, std::string* why) {
    CComPtr<xt::slotdtm::IHartCommChannel> list;
    if (channel.communication)
        channel.communication->QueryInterface(xt::slotdtm::IID_IHartCommChannel, reinterpret_cast<void**>(&list));
    if (!list) {
        *why = "the channel has no device list";
        return false;
    }
    const HRESULT started = host.GetFrame().Run([&] { return list->StartScan(highest); });
    if (started != S_OK) {
        *why = "the channel's scan did not start: " + DescribeHresult(started);
        return false;
    }
    // Each look waits up to 100 ms for the scan's end on the frame's thread.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    LONG finished = 0, count = 0;
    while (!finished) {
        // Read once per pass, so the reason given below matches the check that ended the wait; a
        // stop wins over an expired deadline.
        const bool stopped = host.Events().StopRequested();
        if (stopped || std::chrono::steady_clock::now() >= deadline) {
            host.GetFrame().Run([&] { return list->StopScan(); });
            *why = stopped ? "the run was asked to stop"
                           : "the channel's scan did not end within " + std::to_string(boundMs / 1000) + " s";
            return false;
        }
        host.GetFrame().Run([&] { return list->IsScanFinished(&finished, &count); });
    }
    devices->clear();
    for (LONG i = 0; i < count && i < 64; ++i) {
        ListedDevice d;
        LONG inUse = 0, id = 0;
        BYTE hardware = 0, software = 0;
        // Made anew for each entry: a call that writes through &m_str would overwrite an older
        // string without freeing it.
        CComBSTR tag, manufacturer, typeName;
        const HRESULT hr = host.GetFrame().Run([&] {
            return list->GetDeviceInfo(i, &d.pollAddress, &inUse, &tag.m_str, &manufacturer.m_str, &typeName.m_str,
                                       &d.deviceType, &id, &hardware, &software);
        });
        // A failed name lookup still gives the rest.
        if (FAILED(hr) && !tag) continue;
        d.tag = Text(tag);
        d.manufacturer = Text(manufacturer);
        // Keeps the low 24 bits, so an id of -1 becomes 0xFFFFFF.
        d.deviceId = static_cast<ULONG>(id) & 0xFFFFFF;
        devices->push_back(std::move(d));
    }
    return true;
}

}  // namespace xt::frame
