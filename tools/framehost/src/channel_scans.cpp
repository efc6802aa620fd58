#include "channel_scans.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <cstdio>
#include <string_view>
#include <utility>

#include "channel_label.h"
#include "controller_lost.h"
#include "diagnosis.h"
#include "failed_scan_end.h"
#include "framehost/frame.h"
#include "framehost/hart_device_list_scan.h"
#include "framehost/road.h"
#include "framehost/told_lines.h"
#include "program_output.h"
#include "road_bounds.h"
#include "step_failure.h"
#include "wait_notice.h"

namespace xt::frameprogram {

std::string ChannelName(const ModuleDevices& m, std::size_t channel) {
    return xt::frame::Narrow(xt::frame::ModuleTag(m.card)) + " (card " + std::to_string(m.card.id) + "), " +
           ChannelLabel(channel, m.channels[channel]);
}

std::size_t ErrorsTold(xt::frame::FrameHost& host, const ModuleDevices& m) {
    return host.Events().ErrorsOf(xt::frame::ModuleTag(m.card)).size();
}

std::vector<std::string> ChannelErrorsTold(xt::frame::FrameHost& host, const ModuleDevices& m, std::size_t channel,
                                           std::size_t before, const std::string& part) {
    const std::vector<std::string> errors = host.Events().ErrorsOf(xt::frame::ModuleTag(m.card));
    const std::string prefix = "HART channel " + std::to_string(channel) + ": ";
    std::vector<std::string> told;
    for (std::size_t i = before; i < errors.size(); ++i)
        if (errors[i].starts_with(prefix) && errors[i].find(part) != std::string::npos)
            told.push_back(errors[i].substr(prefix.size()));
    return told;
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

// The channel's device list names a manufacturer by the HART tables, or by its code as "code = 38"
// without an entry there: the code is written as the scans' lists write it ("0x26").
std::string ManufacturerText(const std::u16string& name) {
    const std::string text = xt::frame::Narrow(name);
    constexpr std::string_view kCode = "code = ";
    unsigned code = 0;
    const char* digits = text.data() + std::min(text.size(), kCode.size());
    const auto [end, ec] = std::from_chars(digits, text.data() + text.size(), code);
    if (!text.starts_with(kCode) || ec != std::errc() || end != text.data() + text.size() || code > 0xFF) return text;
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%02X", code);
    return hex;
}

// The most commands a scan of a channel asks of each polling address: command 0, and of a device
// that answers it, its tag (13) and from HART 6 on its long tag (20).
constexpr unsigned kCommandsPerAddress = 3;

// The run's wait for a scan of polling addresses 0 to scanTo: each of its commands may take what the
// road allows a module DTM's command; a scan ends at the first command left unanswered, so the
// road ends a silent scan long before.
DWORD ScanBoundMs(const Options& o) {
    const ULONGLONG bound =
        (o.scanTo + 1ull) * kCommandsPerAddress * xt::frame::ModuleCommandMs(o.timeoutMs) + kAccountMarginMs;
    return static_cast<DWORD>(std::min<ULONGLONG>(bound, 0xFFFFFFFEull));
}

// The notice of a scan's wait: what the road promises, for each command (the whole depends on the
// devices on the bus). Its repeat names the channel by its index alone: with the channel's name it
// would not fit on one line.
xt::frame::NamedWait ScanWaitLine(const Options& o, const ModuleDevices& m, std::size_t channel) {
    const std::string where = ChannelName(m, channel);
    const std::string index = ", channel " + std::to_string(channel);
    const std::size_t named = where.find(index) + index.size();
    return {"    waiting for the scan of " + where.substr(0, named),
            where.substr(named) + " (polling addresses 0 to " + std::to_string(o.scanTo) + ", " +
                xt::frame::ModuleCommandsText(o.timeoutMs, "their commands") + ")"};
}

// Holds what the module DTM and the communication DTM tell from now on, for the scan of one of
// the module's channels.
void HoldScanTells(xt::frame::FrameHost& host, const ModuleDevices& m) {
    host.Events().HoldTells({xt::frame::ModuleTag(m.card), xt::frame::kBusDtmTag});
}

// Ends the hold once the module DTM's progress of the scan has ended (it reports it on the scan's
// way, the end last, once the command it had out ended: the bound, a command's on the road, only
// guards against a DTM that never ends it), for a failed scan
// once the communication DTM told of the command the scan had out too, and prints what the DTMs
// told, the module DTM's lines with the module and channel, the communication DTM's under its own
// tag: so the lines of one scan come together and before its result, however the DTMs' threads
// ran. The lines as told.
std::vector<xt::frame::HeldTell> PrintScanTells(xt::frame::FrameHost& host, const Options& o, const ModuleDevices& m,
                                                std::size_t channel, bool failed, std::size_t busErrorsBefore) {
    const std::u16string module = xt::frame::ModuleTag(m.card);
    const DWORD boundMs = static_cast<DWORD>(xt::frame::ModuleCommandMs(o.timeoutMs)) + kAccountMarginMs;
    if (failed) AwaitTheFailedScansEnd(host.Events(), module, boundMs, o.timeoutMs, busErrorsBefore, Say);
    else host.Events().WaitForProgressHidden(module, boundMs);
    std::vector<xt::frame::HeldTell> told = host.Events().ReleaseTells();
    for (const xt::frame::HeldTell& t : told) {
        // The communication DTM's lines come under its own tag, as those it tells outside a scan do:
        // the scan's block places them.
        if (t.systemTag != module) {
            Say(t.Lines());
            continue;
        }
        // Built front to back: g++ 12 warns of an overlap, wrongly, on a text prepended to a temporary.
        std::string line = "  [" + ChannelName(m, channel) + "] ";
        if (t.error) line += "error: ";
        Say(xt::frame::ToldLines(line, t.text));
    }
    return told;
}

// What the DTMs told during a scan of the channel of what came instead of a device: the module
// DTM of devices the scan left out, the communication DTM of answers without one.
std::vector<std::string> UnlistedTold(const std::vector<xt::frame::HeldTell>& told, const ModuleDevices& m,
                                      std::size_t channel) {
    const std::string prefix = "HART channel " + std::to_string(channel) + ": ";
    std::vector<std::string> unlisted;
    for (const xt::frame::HeldTell& t : told) {
        if (!t.error) continue;
        if (t.systemTag == xt::frame::kBusDtmTag) unlisted.push_back(xt::frame::LastTryFirst(t.text));
        else if (t.systemTag == xt::frame::ModuleTag(m.card) && t.text.starts_with(prefix))
            unlisted.push_back(t.text.substr(prefix.size()));
    }
    return unlisted;
}

// Why a scan of the channel failed, as the rule tells it: the scan saw no answer where it failed,
// and its own word (why) says what it saw.
StepFailure WhyTheScanFailed(xt::frame::FrameHost& host, const Options& o, std::size_t busErrorsBefore,
                             const std::string& why) {
    StepRequest request;
    request.busErrorsBefore = busErrorsBefore;
    request.seen = Seen::NoAnswer;
    // The scan's end awaited the account already (PrintScanTells).
    request.accountWaitMs = 0;
    request.timeoutMs = o.timeoutMs;
    request.ownWords = why;
    return WhyTheStepFailed(host.Events(), request, Say);
}

// Scans one HART channel within a bound that lets each of its commands take what the road allows,
// and prints it;
// *fault names what failed a scan that failed.
bool ScanChannel(xt::frame::FrameHost& host, const Options& o, ModuleDevices& m, std::size_t channel,
                 std::string* fault) {
    const DWORD bound = ScanBoundMs(o);
    std::string why;
    std::vector<xt::frame::HartDeviceHit> devices;
    const std::size_t busErrorsBefore = host.Events().ErrorsOf(xt::frame::kBusDtmTag).size();
    HoldScanTells(host, m);
    const bool scanned = [&] {
        xt::frame::WaitNotice notice(Say, ScanWaitLine(o, m, channel));
        return xt::frame::ScanHartChannel(host, m.channels[channel], bound, &devices, &why);
    }();
    const std::vector<xt::frame::HeldTell> told = PrintScanTells(host, o, m, channel, !scanned, busErrorsBefore);
    if (!scanned) {
        *fault = WhyTheScanFailed(host, o, busErrorsBefore, why).cause;
        Say("  " + ChannelName(m, channel) + ": scan failed: " + *fault);
        m.found[channel].clear();
        m.unlisted[channel].clear();
        return false;
    }
    PrintDevices(ChannelName(m, channel), devices);
    m.found[channel] = std::move(devices);
    m.unlisted[channel] = UnlistedTold(told, m, channel);
    return true;
}

}  // namespace

bool ScanBusAfterChange(xt::frame::FrameHost& host, const Options& o, ModuleDevices& m, std::string* stopped) {
    const DWORD bound = ScanBoundMs(o);
    const std::string where = ChannelName(m, o.channel);
    Say("Scan of the bus after the address change (the module's own scan of polling addresses 0 to " +
        std::to_string(o.scanTo) + ")");
    const std::size_t errorsBefore = ErrorsTold(host, m);
    const std::size_t busErrorsBefore = host.Events().ErrorsOf(xt::frame::kBusDtmTag).size();
    std::string why;
    std::vector<xt::frame::ListedDevice> listed;
    HoldScanTells(host, m);
    bool scanned = [&] {
        xt::frame::WaitNotice notice(Say, ScanWaitLine(o, m, o.channel));
        return xt::frame::ScanChannelBus(host, m.channels[o.channel], o.scanTo, bound, &listed, &why);
    }();
    // The module's scan ends as a finished one does when the road stopped it on its way (its
    // connection aborted, the controller lost), and says so before its end: the devices it found
    // so far are not the bus's, and the communication DTM's account of the command it had out, told
    // from another thread, is waited for as for a failed scan.
    const std::vector<std::string> cut = ChannelErrorsTold(host, m, o.channel, errorsBefore, "the scan stopped at");
    const std::vector<xt::frame::HeldTell> told =
        PrintScanTells(host, o, m, o.channel, !scanned || !cut.empty(), busErrorsBefore);
    m.found[o.channel].clear();
    m.unlisted[o.channel].clear();
    if (!scanned || !cut.empty()) {
        // A scan the road stopped (the module DTM's bound for the command it had out, a lost
        // controller) names the command it waited for, as the communication DTM told its failure;
        // the module DTM says only where its scan stopped. A scan the person stopped keeps its own
        // word.
        const std::string own = scanned ? cut.front() : why;
        const StepFailure failed = WhyTheScanFailed(host, o, busErrorsBefore, own);
        why = failed.kind == StepFailure::Kind::Stopped ? own : failed.cause;
        Say("  " + where + ": scan failed: " + why);
        *stopped = StopCause(failed);
        return false;
    }
    Say("  " + where + ": " + (listed.empty() ? std::string("no device") : std::to_string(listed.size()) + " device(s)"));
    for (const xt::frame::ListedDevice& d : listed) {
        char text[96];
        std::snprintf(text, sizeof text, ", device type 0x%02X, device id 0x%06X", static_cast<unsigned>(d.deviceType),
                      static_cast<unsigned>(d.deviceId));
        Say("    polling address " + std::to_string(d.pollAddress) + ": tag \"" + xt::frame::Narrow(Trimmed(d.tag)) +
            "\", manufacturer " + ManufacturerText(d.manufacturer) + text);
        xt::frame::HartDeviceHit hit;
        hit.pollAddress = d.pollAddress;
        hit.tag = d.tag;
        hit.deviceType = d.deviceType;
        hit.deviceId = d.deviceId;
        m.found[o.channel].push_back(std::move(hit));
    }
    m.unlisted[o.channel] = UnlistedTold(told, m, o.channel);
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
            if (ScanChannel(host, o, m, c, stopped)) continue;
            Say("  scans stopped: no further channel is scanned");
            return false;
        }
    }
    return ok;
}

}  // namespace xt::frameprogram
