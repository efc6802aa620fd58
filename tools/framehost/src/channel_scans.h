// The scans of the module DTMs' HART channels for field devices, the scan of a channel's bus after
// an address change, and the words for an address change that failed.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "framehost/frame_host.h"
#include "framehost/hart_scan.h"
#include "framehost/module_scan.h"
#include "platform/types.h"
#include "program_options.h"

namespace xt::frameprogram {

// One module's channels and the devices their last scans found, by channel index.
struct ModuleDevices {
    xt::frame::IoCardInfo card;
    std::vector<xt::frame::DtmChannel> channels;
    std::vector<std::vector<xt::frame::HartDeviceHit>> found;
    // What the module DTM told of devices its last scan of a channel left out.
    std::vector<std::vector<std::string>> unlisted;
};

// "MODULE-U0-S3 (card 3), channel 0 (HartCommChannel1)"
std::string ChannelName(const ModuleDevices& m, std::size_t channel);

// The channel's result of an address change that failed in one of its steps after the device at
// `from` was asked for (command 0 there, command 6, command 0 at `to`), which it does not tell apart.
constexpr HRESULT kAddressChangeFailed = static_cast<HRESULT>(0xD0120003);

// What an address change that ended in kAddressChangeFailed means, by whether the scan before
// found a device at `from`.
std::string AddressChangeFailure(BYTE from, BYTE to, bool sourceFound);

// A frame's scan this soon after the channel's last would be answered from the channel's device
// list, which the address change edited: the scan after it is the module's own, which asks the bus.
bool ScanBusAfterChange(xt::frame::FrameHost& host, const Options& o, ModuleDevices& m);

// Sets each module DTM's highest scan address and scans each of its HART channels. A scan that
// failed ends the scans: the controller failed it, and every further scan would wait for it as
// long (or, without it, make the module DTMs try to reach it again).
bool ScanModulesChannels(xt::frame::FrameHost& host, const Options& o, std::vector<ModuleDevices>& modules,
                         std::string* stopped);

}  // namespace xt::frameprogram
