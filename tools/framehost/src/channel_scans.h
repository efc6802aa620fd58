// The scans of the module DTMs' HART channels for field devices, and the scan of a channel's bus
// after an address change.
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
    // What the DTMs told during the last scan of a channel of what came instead of a device: the
    // module DTM of devices it left out, the communication DTM of answers without one.
    std::vector<std::vector<std::string>> unlisted;
};

// "MODULE-U0-S3 (card 3), channel 0 (HartCommChannel1)"
std::string ChannelName(const ModuleDevices& m, std::size_t channel);

// How many errors the module DTM told so far.
std::size_t ErrorsTold(xt::frame::FrameHost& host, const ModuleDevices& m);

// The errors the module DTM told of one HART channel after its first `before` ones that contain
// `part`, each without its "HART channel N: " head.
std::vector<std::string> ChannelErrorsTold(xt::frame::FrameHost& host, const ModuleDevices& m, std::size_t channel,
                                           std::size_t before, const std::string& part);

// A frame's scan this soon after the channel's last would be answered from the channel's device
// list, which the address change edited: the scan after it is the module's own, which asks the bus.
// *stopped says why the run's work with the controller ends after a scan that failed.
bool ScanBusAfterChange(xt::frame::FrameHost& host, const Options& o, ModuleDevices& m, std::string* stopped);

// Sets each module DTM's highest scan address and scans each of its HART channels. A scan that
// failed ends the scans: the controller failed it, and every further scan would wait for it as
// long (or, without it, make the module DTMs try to reach it again).
bool ScanModulesChannels(xt::frame::FrameHost& host, const Options& o, std::vector<ModuleDevices>& modules,
                         std::string* stopped);

}  // namespace xt::frameprogram
