#include "channel_scans.h"

#include <cstdio>
#include <utility>

#include "channel_label.h"
#include "controller_lost.h"
#include "framehost/frame.h"
#include "framehost/hart_device_list_scan.h"
#include "framehost/road.h"
#include "program_output.h"
#include "wait_notice.h"

namespace xt::frameprogram {

std::string ChannelName(const ModuleDevices& m, std::size_t channel) {
    return xt::frame::Narrow(xt::frame::ModuleTag(m.card)) + " (card " + std::to_string(m.card.id) + "), " +
           ChannelLabel(channel, m.channels[channel]);
}

namespace {

// The devices one scan of a HART channel found, one line each.
void PrintDevices(const std::string& where, const std::vector<xt::frame::HartDeviceHit>& devices) {
    Say("  " + where + ": " + (devices.empty() ? std::string("no device") : std::to_string(devices.size()) + " device(s)"));
    for (const xt::frame::HartDeviceHit& d : devices) {
        char text[160];
        std::snprintf(text, sizeof text, "manufacturer 0x%02X, device type 0x%02X, device id 0x%06X, universal revision %u",
                      static_cast<unsigned>(d.manufacturerId), static_cast<unsigned>(d.deviceType),
                      static_cast<unsigned>(d.deviceId), static_cast<unsigned>(d.universalRevision));
        Say("    polling address " + std::to_string(d.pollAddress) + ": tag \"" + xt::frame::Narrow(Trimmed(d.tag)) +
            "\", long tag \"" + xt::frame::Narrow(Trimmed(d.longTag)) + "\", " + text);
    }
}

std::size_t ErrorsTold(xt::frame::FrameHost& host, const ModuleDevices& m) {
    return host.Events().ErrorsOf(xt::frame::ModuleTag(m.card)).size();
}

// The devices the module DTM said a scan of the channel left out (one that answers command 0 but
// not the reading of its tag), told after the first `before` errors of the DTM. A scan tells them
// before it ends.
std::vector<std::string> UnlistedTold(xt::frame::FrameHost& host, const ModuleDevices& m, std::size_t channel,
                                      std::size_t before) {
    const std::vector<std::string> errors = host.Events().ErrorsOf(xt::frame::ModuleTag(m.card));
    const std::string prefix = "HART channel " + std::to_string(channel) + ": ";
    std::vector<std::string> told;
    for (std::size_t i = before; i < errors.size(); ++i)
        if (errors[i].starts_with(prefix) && errors[i].find("the scan does not list it") != std::string::npos)
            told.push_back(errors[i].substr(prefix.size()));
    return told;
}

// Scans one HART channel within a bound that lets every address time out once, and prints it.
bool ScanChannel(xt::frame::FrameHost& host, const Options& o, ModuleDevices& m, std::size_t channel) {
    const DWORD bound = o.timeoutMs * (o.scanTo + 2u);
    const std::size_t errorsBefore = ErrorsTold(host, m);
    std::string why;
    std::vector<xt::frame::HartDeviceHit> devices;
    const bool scanned = [&] {
        xt::frame::WaitNotice notice(Say, "    waiting for the scan of " + ChannelName(m, channel) + " (up to " +
                                              Seconds(bound) + ")");
        return xt::frame::ScanHartChannel(host, m.channels[channel], bound, &devices, &why);
    }();
    if (!scanned) {
        Say("  " + ChannelName(m, channel) + ": scan failed: " + why);
        m.found[channel].clear();
        m.unlisted[channel].clear();
        return false;
    }
    PrintDevices(ChannelName(m, channel), devices);
    m.found[channel] = std::move(devices);
    m.unlisted[channel] = UnlistedTold(host, m, channel, errorsBefore);
    return true;
}

}  // namespace

std::string AddressChangeFailure(BYTE from, BYTE to, bool sourceFound) {
    const std::string f = std::to_string(from), t = std::to_string(to);
    return "address change failed (0xD0120003): " +
           (sourceFound ? "the field device at polling address " + f + " did not take polling address " + t +
                              " (command 6 failed), or did not answer at " + t + " afterwards as the same device"
                        : "no field device answered command 0 at polling address " + f +
                              " (the scan before found none there)");
}

bool ScanBusAfterChange(xt::frame::FrameHost& host, const Options& o, ModuleDevices& m) {
    const DWORD bound = o.timeoutMs * (o.scanTo + 2u);
    const std::string where = ChannelName(m, o.channel);
    Say("Scan of the bus after the address change (the module's own scan of polling addresses 0 to " +
        std::to_string(o.scanTo) + ")");
    const std::size_t errorsBefore = ErrorsTold(host, m);
    std::string why;
    std::vector<xt::frame::ListedDevice> listed;
    const bool scanned = [&] {
        xt::frame::WaitNotice notice(Say, "    waiting for the scan of " + where + " (up to " + Seconds(bound) + ")");
        return xt::frame::ScanChannelBus(host, m.channels[o.channel], o.scanTo, bound, &listed, &why);
    }();
    m.found[o.channel].clear();
    m.unlisted[o.channel].clear();
    if (!scanned) {
        Say("  " + where + ": scan failed: " + why);
        return false;
    }
    Say("  " + where + ": " + (listed.empty() ? std::string("no device") : std::to_string(listed.size()) + " device(s)"));
    for (const xt::frame::ListedDevice& d : listed) {
        char text[96];
        std::snprintf(text, sizeof text, ", device type 0x%02X, device id 0x%06X", static_cast<unsigned>(d.deviceType),
                      static_cast<unsigned>(d.deviceId));
        std::string manufacturer = xt::frame::Narrow(d.manufacturer);  // a name, or "code = 38" without one
        if (manufacturer.starts_with("code = ")) manufacturer = "code " + manufacturer.substr(7);
        Say("    polling address " + std::to_string(d.pollAddress) + ": tag \"" + xt::frame::Narrow(Trimmed(d.tag)) +
            "\", manufacturer " + manufacturer + text);
        xt::frame::HartDeviceHit hit;
        hit.pollAddress = d.pollAddress;
        hit.tag = d.tag;
        hit.deviceType = d.deviceType;
        hit.deviceId = d.deviceId;
        m.found[o.channel].push_back(std::move(hit));
    }
    m.unlisted[o.channel] = UnlistedTold(host, m, o.channel, errorsBefore);
    return true;
}

bool ScanModulesChannels(xt::frame::FrameHost& host, const Options& o, std::vector<ModuleDevices>& modules,
                         std::string* stopped) {
    bool ok = true;
    Say("HART devices the scans found (polling addresses 0 to " + std::to_string(o.scanTo) + ")");
    for (ModuleDevices& m : modules) {
        const std::u16string tag = xt::frame::ModuleTag(m.card);
        std::string why;
        if (!xt::frame::SetHighestScanAddress(host, tag, o.scanTo, &why)) {
            Say("  " + xt::frame::Narrow(tag) + ": highest scan address not set: " + why);
            ok = false;
            continue;
        }
        m.channels = xt::frame::ChannelsOf(host, tag, &why);
        if (m.channels.empty()) {
            Say("  " + xt::frame::Narrow(tag) + ": " + why);
            ok = false;
        }
        m.found.assign(m.channels.size(), {});
        m.unlisted.assign(m.channels.size(), {});
        for (std::size_t c = 0; c < m.channels.size(); ++c) {
            if (ScanChannel(host, o, m, c)) continue;
            *stopped = ControllerFault(host, o, true);
            Say("  scans stopped: " + *stopped);
            return false;
        }
    }
    return ok;
}

}  // namespace xt::frameprogram
