// The module's own scan of a HART channel, as the module's device list starts it: it asks every
// polling address up to the highest on the bus, whenever it runs (a frame's scan within 10 s of
// the channel's last complete one is answered from the channel's device list instead), and fills
// the channel's device list, which it is read from.
#pragma once

#include <string>
#include <vector>

#include "framehost/frame_host.h"
#include "framehost/road.h"

namespace xt::frame {

// One device of the channel's device list.
struct ListedDevice {
    BYTE pollAddress = 0;
    std::u16string tag;
    std::u16string manufacturer;  // the name the HART tables give, else the code
    BYTE deviceType = 0;
    ULONG deviceId = 0;
};

// Scans the channel's polling addresses 0 to highest on the bus and waits up to boundMs for the
// scan to end: the devices it found. false with the reason when it did not start or end in time
// (the scan is stopped then).
bool ScanChannelBus(FrameHost& host, const DtmChannel& channel, BYTE highest, DWORD boundMs,
                    std::vector<ListedDevice>* devices, std::string* why);

}  // namespace xt::frame
