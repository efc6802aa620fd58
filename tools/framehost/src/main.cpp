// kestro-frame: the command-line frame host. Registers the DTM libraries into a registry file of
// its own (or uses the user's), places the communication DTM for one controller and brings it
// online, scans its gateway channel for the controller's modules and places module DTMs for them,
// and releases every DTM at the end, printing what happens for a person to read and naming the
// cause of what failed.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "cli/arguments.h"
#include "describe.h"
#include "diagnosis.h"
#include "endpoint.h"
#include "framehost/frame_host.h"
#include "framehost/hart_universal.h"
#include "framehost/host_layout.h"
#include "framehost/hart_device_list_scan.h"
#include "framehost/hart_scan.h"
#include "framehost/host_registry.h"
#include "framehost/module_scan.h"
#include "framehost/road.h"
#include "framehost/show_ui.h"
#include "platform/apartment.h"
#include "platform/module.h"
#include "platform/com_creation.h"
#include "platform/guid_text.h"
#include "platform/registry.h"
#include "platform/registry_read.h"
#include "wait_notice.h"

namespace {

constexpr const char* kUsage =
    "usage: kestro-frame --controller HOST:PORT [--card ID] [--channel N] [--poll N] [--timeout MS]\n"
    "                    [--scan-to N] [--change-address FROM TO] [--libraries BUS SLOT LINK]\n"
    "                    [--user-registry] [--show-ui controller:N[:TAG]|card:ID:N[:TAG]]...\n"
    "\n"
    "Hosts the Kestro 7300 DTMs as an FDT frame does: registers the DTM libraries into a registry\n"
    "file of its own, creates the communication DTM, sets it up for the controller, brings it\n"
    "online and scans its gateway channel for the controller's modules; places a module DTM for\n"
    "each module a module DTM serves and scans each of its HART channels for field devices; places\n"
    "a HART device DTM on a device a scan found and asks the field device for its identity\n"
    "(command 0), its tag (command 13) and its primary variable (command 3) through the whole road;\n"
    "then releases every DTM.\n"
    "\n"
    "  --controller HOST:PORT  the controller's HART-IP server; HOST an IPv4 address or a name\n"
    "  --card ID               the gateway card of the field device, 0 to 255 (default: the first\n"
    "                          HART gateway card the controller reports)\n"
    "  --channel N             the module's HART channel, 0 to 255 (default 0)\n"
    "  --poll N                the field device's polling address, 0 to 63 (default: the first\n"
    "                          device the scan of the card's channel found)\n"
    "  --scan-to N             the highest polling address the scans of the HART channels ask, 0 to\n"
    "                          63 (default 20)\n"
    "  --change-address FROM TO\n"
    "                          before the device DTM is placed, moves the field device at polling\n"
    "                          address FROM of the card's channel to TO (0 to 63 each) and scans\n"
    "                          the channel's bus again (the module's own scan, which asks every\n"
    "                          polling address)\n"
    "  --timeout MS            time-out of the connect and of each answer, 1000 to 600000 (default 5000)\n"
    "  --libraries BUS SLOT LINK\n"
    "                          the paths of libBusDTM.so, libSlotDtm.so and libLinkAgent.so (default:\n"
    "                          those of the tree the program belongs to, installed or built)\n"
    "  --user-registry         use the user's registry (the libraries installed there with dtmreg,\n"
    "                          and the schema folder it names) instead of a registry file of its own\n"
    "  --show-ui controller:N  once the module DTMs are placed, opens user-interface function N of the\n"
    "  --show-ui card:ID:N     communication DTM (of the module DTM of gateway card ID once the scans\n"
    "                          ran and the device DTM is placed), prints its dialog (one line per\n"
    "                          control: id, class, text, state, list rows, status panes, header\n"
    "                          values) and closes it with its Cancel or Close button; may be given\n"
    "                          more than once. The functions:\n"
    "                            controller: 1 ORVEL Kestro 7300 Selection, 2 Device List,\n"
    "                                        3 Set DeviceDTM Address (for a module DTM)\n"
    "                            card:       1 HART Settings, 2 Device List, 3 Set DTM and Device\n"
    "                                        Address, 4 Set DeviceDTM Address (for a device DTM),\n"
    "                                        5 Change Slave Address (for a device DTM's device),\n"
    "                                        6 Get Address for DTM, 7 Set Scan Range\n"
    "  --show-ui controller:3:TAG, card:ID:N:TAG (N 3, 4 or 5)\n"
    "                          opens the function for the DTM of system tag TAG that the run placed\n"
    "                          below that DTM (a module DTM such as MODULE-U0-S3; the device DTM,\n"
    "                          DEVICE), as the DTM's device list opens it for a chosen row\n"
    "  -h, --help              this text\n"
    "      --version           the version\n"
    "\n"
    "A user interface a DTM opens by itself (the communication DTM's Set DeviceDTM Address after a\n"
    "module DTM is added below it while it is not online) is printed the same way and closed with\n"
    "its Cancel button.\n"
    "\n"
    "Exit status: 0 when every step succeeded, 1 when one failed (a user interface that cannot be\n"
    "opened among them), 2 for a wrong argument.\n";

// One user interface to show: of the communication DTM, or of the module DTM of a gateway card;
// for a DTM below it when forTag is given.
struct ShowUi {
    std::optional<BYTE> card;
    int functionId = 0;
    std::string forTag;
    std::string text;  // as given
};

// The functions of the DTMs a --show-ui request may name, and those opened for a DTM below.
struct FunctionName {
    int id;
    const char* name;
    bool forDtm;
};
constexpr FunctionName kControllerFunctions[] = {
    {1, "ORVEL Kestro 7300 Selection", false}, {2, "Device List", false}, {3, "Set DeviceDTM Address", true}};
constexpr FunctionName kCardFunctions[] = {{1, "HART Settings", false},
                                           {2, "Device List", false},
                                           {3, "Set DTM and Device Address", true},
                                           {4, "Set DeviceDTM Address", true},
                                           {5, "Change Slave Address", true},
                                           {6, "Get Address for DTM", false},
                                           {7, "Set Scan Range", false}};

template <std::size_t N>
std::string Named(const FunctionName (&functions)[N]) {
    std::string text;
    for (const FunctionName& f : functions) text += (text.empty() ? "" : ", ") + std::to_string(f.id) + " " + f.name;
    return text;
}

struct Options {
    xt::frame::Endpoint controller;
    std::optional<BYTE> card;
    BYTE channel = 0;
    std::optional<BYTE> poll;
    BYTE scanTo = 20;
    std::optional<std::pair<BYTE, BYTE>> changeAddress;  // from, to
    DWORD timeoutMs = 5000;
    std::vector<std::string> libraries;  // empty: those of the program's own tree
    bool userRegistry = false;
    std::vector<ShowUi> showUi;
};

// "controller:N[:TAG]" or "card:ID:N[:TAG]"; N a function of that DTM.
ShowUi ParseShowUi(const std::string& text) {
    const auto bad = [&] {
        return xt::cli::UsageError("--show-ui takes controller:N[:TAG] or card:ID:N[:TAG], not \"" + text + "\"");
    };
    const auto number = [&](const std::string& digits, unsigned max) {
        if (digits.empty() || digits.size() > 3 || digits.find_first_not_of("0123456789") != std::string::npos)
            throw bad();
        const unsigned value = static_cast<unsigned>(std::stoul(digits));
        if (value > max) throw bad();
        return value;
    };
    ShowUi ui;
    ui.text = text;
    std::string rest;
    if (text.starts_with("controller:")) {
        rest = text.substr(11);
    } else if (text.starts_with("card:")) {
        const std::size_t colon = text.find(':', 5);
        if (colon == std::string::npos) throw bad();
        ui.card = static_cast<BYTE>(number(text.substr(5, colon - 5), 255));
        rest = text.substr(colon + 1);
    } else {
        throw bad();
    }
    const std::size_t tagAt = rest.find(':');
    if (tagAt != std::string::npos) {
        ui.forTag = rest.substr(tagAt + 1);
        if (ui.forTag.empty()) throw bad();
        rest.resize(tagAt);
    }
    ui.functionId = static_cast<int>(number(rest, 255));
    const std::span<const FunctionName> functions =
        ui.card ? std::span<const FunctionName>(kCardFunctions) : std::span<const FunctionName>(kControllerFunctions);
    const std::string whose = ui.card ? "the module DTM" : "the communication DTM";
    const std::string named = ui.card ? Named(kCardFunctions) : Named(kControllerFunctions);
    const auto function = std::find_if(functions.begin(), functions.end(),
                                       [&](const FunctionName& f) { return f.id == ui.functionId; });
    if (function == functions.end())
        throw xt::cli::UsageError("--show-ui \"" + text + "\": " + whose + " has no function " +
                                  std::to_string(ui.functionId) + "; its functions: " + named);
    if (!ui.forTag.empty() && !function->forDtm)
        throw xt::cli::UsageError("--show-ui \"" + text + "\": function " + std::to_string(ui.functionId) + " (" +
                                  function->name + ") of " + whose + " is not opened for a DTM below it");
    return ui;
}

Options Parse(xt::cli::Arguments& args) {
    Options o;
    bool haveController = false;
    while (!args.Empty()) {
        const std::string arg = args.Take();
        if (arg == "--controller") {
            o.controller = xt::frame::ParseEndpoint(arg, args.Value(arg));
            haveController = true;
        } else if (arg == "--card") {
            o.card = static_cast<BYTE>(args.Number(arg, 0, 255));
        } else if (arg == "--channel") {
            o.channel = static_cast<BYTE>(args.Number(arg, 0, 255));
        } else if (arg == "--poll") {
            o.poll = static_cast<BYTE>(args.Number(arg, 0, 63));
        } else if (arg == "--scan-to") {
            o.scanTo = static_cast<BYTE>(args.Number(arg, 0, 63));
        } else if (arg == "--change-address") {
            const BYTE from = static_cast<BYTE>(args.Number(arg, 0, 63));
            o.changeAddress = {from, static_cast<BYTE>(args.Number(arg, 0, 63))};
        } else if (arg == "--timeout") {
            o.timeoutMs = args.Number(arg, 1000, 600000);
        } else if (arg == "--libraries") {
            o.libraries.clear();
            for (int i = 0; i < 3; ++i) {
                if (args.Empty()) throw xt::cli::UsageError("--libraries needs three paths: BUS SLOT LINK");
                o.libraries.push_back(args.Take());
            }
        } else if (arg == "--user-registry") {
            o.userRegistry = true;
        } else if (arg == "--show-ui") {
            o.showUi.push_back(ParseShowUi(args.Value(arg)));
        } else {
            throw xt::cli::UsageError((arg.starts_with("-") ? "unknown option \"" : "unexpected argument \"") + arg +
                                      "\"");
        }
    }
    if (!haveController) throw xt::cli::UsageError("--controller HOST:PORT is needed");
    return o;
}

// Lines come from the host's thread, the frame thread and the DTMs' threads: each is written whole.
void Say(const std::string& line) {
    static std::mutex lock;
    std::lock_guard hold(lock);
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

std::string Seconds(std::chrono::steady_clock::duration d) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", std::chrono::duration<double>(d).count());
    return text;
}

std::string Seconds(DWORD ms) { return Seconds(std::chrono::milliseconds(ms)); }

void PrintModules(const std::vector<xt::frame::IoCardInfo>& modules) {
    Say("Modules the scan found");
    for (const xt::frame::IoCardInfo& m : modules) {
        char line[128];
        std::snprintf(line, sizeof line, "  module %u: unit %u, slot %u, %s (0x%08X)", m.unit * 100u + m.slot, m.unit,
                      m.slot, xt::frame::ModuleTypeName(m.moduleType).c_str(), static_cast<unsigned>(m.moduleType));
        Say(line);
    }
    Say("  " + std::to_string(modules.size()) + " module(s)");
}

// The gateway channel's children as the channel holds them: tag and address.
void PrintGatewayChildren(xt::frame::FrameHost& host) {
    Say("Child list of the gateway channel");
    for (const xt::frame::ChannelChild& c : xt::frame::GatewayChildren(host))
        Say("  " + xt::frame::Narrow(c.tag) + ": address " + std::to_string(c.address));
}

std::string Fixed(float value, int digits) {
    char text[48];
    std::snprintf(text, sizeof text, "%.*f", digits, static_cast<double>(value));
    return text;
}

// One command through the whole road; false when it brought no answer the device DTM could read
// (*delivered false when it brought no answer at all).
bool AskDevice(xt::frame::HartDeviceDtm& device, BYTE command, const char* what, DWORD boundMs, bool* delivered) {
    Say("  command " + std::to_string(command) + " (" + what + ")");
    const xt::frame::HartAnswer answer = [&] {
        xt::frame::WaitNotice notice(Say, "    waiting for the field device's answer (up to " + Seconds(boundMs) + ")");
        return device.Command(command, {}, boundMs);
    }();
    *delivered = answer.delivered;
    if (!answer.delivered) {
        Say("    no answer: " + answer.failure);
        return false;
    }
    char status[96];
    std::snprintf(status, sizeof status, ", device status 0x%02X", answer.deviceStatus);
    Say("    " + xt::frame::FirstStatusText(answer.firstStatus) + status);
    if (answer.firstStatus & 0x80) return false;
    if (xt::frame::IsErrorResponseCode(answer.firstStatus)) {
        Say("    failed: the device answered command " + std::to_string(command) + " with " +
            xt::frame::FirstStatusText(answer.firstStatus) + ", an error");
        return false;
    }
    std::string why;
    switch (command) {
    case 0:
        if (const auto id = xt::frame::DecodeIdentity(answer.data, &why)) {
            char text[160];
            std::snprintf(text, sizeof text,
                          "    manufacturer 0x%02X, device type 0x%02X, device id 0x%06X, revisions %u/%u/%u",
                          id->manufacturerId, id->deviceType, static_cast<unsigned>(id->deviceId),
                          id->universalRevision, id->deviceRevision, id->softwareRevision);
            Say(text);
            return true;
        }
        break;
    case 13:
        if (const auto t = xt::frame::DecodeTagDescriptorDate(answer.data, &why)) {
            Say("    tag \"" + t->tag + "\", descriptor \"" + t->descriptor + "\", date " + std::to_string(t->day) + "." +
                std::to_string(t->month) + "." + std::to_string(t->year));
            return true;
        }
        break;
    case 3:
        if (const auto v = xt::frame::DecodeDynamicVariables(answer.data, &why)) {
            static constexpr const char* kNames[] = {"primary", "secondary", "tertiary", "quaternary"};
            Say("    loop current " + Fixed(v->loopCurrentMa, 3) + " mA");
            for (std::size_t i = 0; i < v->count; ++i)
                if (v->variables[i].unit != 250)
                    Say(std::string("    ") + kNames[i] + " variable " + Fixed(v->variables[i].value, 3) + " " +
                        xt::frame::UnitName(v->variables[i].unit));
            return true;
        }
        break;
    default: return true;
    }
    Say("    " + why);
    return false;
}

// A device's tag as a person reads it: HART tags are padded with blanks to their length.
std::u16string Trimmed(const std::u16string& tag) { return tag.substr(0, tag.find_last_not_of(u' ') + 1); }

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

// One module's channels and the devices their last scans found, by channel index.
struct ModuleDevices {
    xt::frame::IoCardInfo card;
    std::vector<xt::frame::DtmChannel> channels;
    std::vector<std::vector<xt::frame::HartDeviceHit>> found;
    // What the module DTM told of devices its last scan of a channel left out.
    std::vector<std::vector<std::string>> unlisted;
};

std::string ChannelName(const ModuleDevices& m, std::size_t channel) {
    return xt::frame::Narrow(xt::frame::ModuleTag(m.card)) + " (card " + std::to_string(m.card.id) + "), channel " +
           std::to_string(channel);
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

// Whether the communication DTM has lost the controller: it goes offline once its link is lost
// for good, soon after the request that found it so failed (within one time-out of the link).
bool ControllerLost(xt::frame::FrameHost& host, const Options& o) {
    return !host.Events().Online(xt::frame::kBusDtmTag) ||
           host.Events().WaitForOnlineState(xt::frame::kBusDtmTag, false, o.timeoutMs);
}

// What ends a run's work with the controller once a step that needs it failed: the lost
// controller, or one that still holds its session and does not answer; empty when it serves.
std::string ControllerFault(xt::frame::FrameHost& host, const Options& o, bool askedAndFailed) {
    if (ControllerLost(host, o)) return "the connection to the controller is lost (the communication DTM is offline)";
    return askedAndFailed ? "the controller did not answer the requests" : std::string();
}

// The channel's result of an address change that failed in one of its steps after the device at
// `from` was asked for (command 0 there, command 6, command 0 at `to`), which it does not tell apart.
constexpr HRESULT kAddressChangeFailed = static_cast<HRESULT>(0xD0120003);

std::string AddressChangeFailure(BYTE from, BYTE to, bool sourceFound) {
    const std::string f = std::to_string(from), t = std::to_string(to);
    return "address change failed (0xD0120003): " +
           (sourceFound ? "the field device at polling address " + f + " did not take polling address " + t +
                              " (command 6 failed), or did not answer at " + t + " afterwards as the same device"
                        : "no field device answered command 0 at polling address " + f +
                              " (the scan before found none there)");
}

// A frame's scan this soon after the channel's last would be answered from the channel's device
// list, which the address change edited: the scan after it is the module's own, which asks the bus.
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

// Sets each module DTM's highest scan address and scans each of its HART channels. A scan that
// failed ends the scans: the controller failed it, and every further scan would wait for it as
// long (or, without it, make the module DTMs try to reach it again).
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

// The channel's child list as the channel holds it: each child's tag and address.
void PrintChannelChildren(const std::string& where, const xt::frame::DtmChannel& channel) {
    Say("  child list of " + where);
    for (const xt::frame::ChannelChild& c : xt::frame::HartChannelChildren(channel))
        Say("    " + xt::frame::Narrow(c.systemTag) + ": tag \"" + xt::frame::Narrow(c.tag) + "\", address " +
            std::to_string(c.address));
}

// Each user interface asked for of the communication DTM (cards false) or of the module DTMs
// (cards true): its dialog as the frame shows it, closed by its Cancel or Close button; false
// when one could not be opened or its button did not close it.
bool ShowUserInterfaces(xt::frame::FrameHost& host, const Options& o,
                        const std::vector<xt::frame::IoCardInfo>& modules, bool cards) {
    bool ok = true;
    for (const ShowUi& request : o.showUi) {
        if (request.card.has_value() != cards) continue;
        std::u16string tag = xt::frame::kBusDtmTag;
        if (request.card) {
            const auto card =
                std::find_if(modules.begin(), modules.end(), [&](const auto& c) { return c.id == *request.card; });
            tag = card == modules.end() ? std::u16string() : xt::frame::ModuleTag(*card);
        }
        Say("User interface " + request.text + " (function " + std::to_string(request.functionId) + " of " +
            (tag.empty() ? "card " + std::to_string(*request.card) : xt::frame::Narrow(tag)) + ")");
        if (tag.empty() || !host.Dtm(tag)) {
            std::string cards;
            for (const xt::frame::IoCardInfo& c : modules)
                if (host.Dtm(xt::frame::ModuleTag(c)))
                    cards += (cards.empty() ? "" : ", ") + std::to_string(c.id) + " (" +
                             xt::frame::Narrow(xt::frame::ModuleTag(c)) + ")";
            Say("  cannot be opened: no module DTM is placed for card " + std::to_string(*request.card) + "; " +
                (cards.empty() ? std::string("none is placed") : "module DTMs are placed for the cards " + cards));
            ok = false;
            continue;
        }
        const xt::frame::ShownUserInterface shown =
            xt::frame::ShowUserInterface(host, tag, request.functionId, xt::frame::Widen(request.forTag));
        if (!shown.opened) {
            Say("  cannot be opened: " + shown.why);
            ok = false;
            continue;
        }
        for (const std::string& line : shown.lines) Say("  " + line);
        if (!shown.closedBy.empty()) {
            Say("  closed with its " + shown.closedBy + " button");
        } else {
            Say("  its Cancel or Close button did not close it: the frame closed it");
            ok = false;
        }
    }
    return ok;
}

// The module DTMs' user interfaces asked for, shown once; true when there were none.
class CardUserInterfaces {
public:
    CardUserInterfaces(xt::frame::FrameHost& host, const Options& o, const std::vector<xt::frame::IoCardInfo>& modules)
        : host_(host), o_(o), modules_(modules) {}
    bool Show() {
        if (std::exchange(shown_, true)) return true;
        if (std::none_of(o_.showUi.begin(), o_.showUi.end(), [](const ShowUi& r) { return r.card.has_value(); }))
            return true;
        Say("");
        return ShowUserInterfaces(host_, o_, modules_, true);
    }

private:
    xt::frame::FrameHost& host_;
    const Options& o_;
    const std::vector<xt::frame::IoCardInfo>& modules_;
    bool shown_ = false;
};

bool ScanAndPlaceDevice(xt::frame::FrameHost& host, const Options& o, const std::vector<xt::frame::IoCardInfo>& modules,
                        std::vector<ModuleDevices>& placed, CardUserInterfaces& cardUis);

// Module DTMs for the modules the scan found, the scans of their HART channels, a device DTM on a
// device found, commands 0, 13 and 3. The communication DTM's user interfaces are shown once the
// module DTMs are placed; the module DTMs' once the scans ran and the device DTM is placed, so
// that their lists show what the host found and placed (or, when it came to no device DTM, at
// the end).
bool DriveTheRoad(xt::frame::FrameHost& host, const Options& o, const std::vector<xt::frame::IoCardInfo>& modules) {
    bool ok = true;
    std::vector<ModuleDevices> placed;
    Say("Module DTMs");
    for (const xt::frame::IoCardInfo& card : modules) {
        const std::string module = "module " + std::to_string(card.unit * 100 + card.slot);
        if (xt::frame::ModuleDeviceType(card.moduleType).empty()) {
            Say("  " + module + " (" + xt::frame::ModuleTypeName(card.moduleType) +
                "): no module DTM of the package serves this module type");
            continue;
        }
        std::string why;
        const std::string tag = xt::frame::Narrow(xt::frame::ModuleTag(card));
        if (!xt::frame::PlaceModule(host, card, &why)) {
            Say("  " + tag + " (" + module + ", card " + std::to_string(card.id) + "): not placed: " + why);
            ok = false;
            continue;
        }
        // The module DTM goes online on its own thread: its "online" line comes before the host's.
        const bool online = host.Events().WaitForOnlineState(xt::frame::ModuleTag(card), true, 2 * o.timeoutMs);
        Say("  " + tag + " (" + module + ", card " + std::to_string(card.id) + "): placed, " +
            (online ? "online" : "not online"));
        if (!online) {
            ok = false;
            continue;
        }
        placed.push_back({card, {}, {}, {}});
    }
    Say("");
    PrintGatewayChildren(host);
    if (std::any_of(o.showUi.begin(), o.showUi.end(), [](const ShowUi& r) { return !r.card; })) {
        Say("");
        ok = ShowUserInterfaces(host, o, modules, false) && ok;
    }
    CardUserInterfaces cardUis(host, o, modules);
    ok = ScanAndPlaceDevice(host, o, modules, placed, cardUis) && ok;
    return cardUis.Show() && ok;
}

// The scans of the placed module DTMs' channels, then a device DTM on the chosen channel's device
// and its commands; the module DTMs' user interfaces are shown while that device DTM is placed.
bool ScanAndPlaceDevice(xt::frame::FrameHost& host, const Options& o, const std::vector<xt::frame::IoCardInfo>& modules,
                        std::vector<ModuleDevices>& placed, CardUserInterfaces& cardUis) {
    bool ok = true;
    const auto chosen = std::find_if(placed.begin(), placed.end(), [&](const ModuleDevices& m) { return !o.card || *o.card == m.card.id; });
    if (chosen == placed.end()) {
        if (!o.card) {
            // A card list cut off before its count may lack the gateway card: said so, not that
            // there is none.
            const std::vector<std::string> errors = host.Events().ErrorsOf(xt::frame::kBusDtmTag);
            const auto cutOff = std::find_if(errors.begin(), errors.end(), [](const std::string& e) {
                return e.starts_with("the controller's I/O card list is cut off");
            });
            Say("No module DTM placed: " +
                (cutOff != errors.end() ? *cutOff + "; the cards it carries include no HART gateway card that a "
                                                    "module DTM serves"
                                        : std::string("the controller has no HART gateway card that a module DTM "
                                                      "serves")));
        } else if (std::none_of(modules.begin(), modules.end(), [&](const auto& c) { return c.id == *o.card; })) {
            std::string ids;
            for (const xt::frame::IoCardInfo& c : modules) ids += (ids.empty() ? "" : ", ") + std::to_string(c.id);
            Say("No card " + std::to_string(*o.card) + ": the controller has " +
                (modules.empty() ? std::string("no cards") : "the cards " + ids));
        } else {
            Say("No module DTM placed for card " + std::to_string(*o.card));
        }
        return false;
    }
    Say("");
    std::string stopped;
    ok = ScanModulesChannels(host, o, placed, &stopped) && ok;
    if (!stopped.empty()) return false;
    ModuleDevices& m = *chosen;
    const std::u16string moduleTag = xt::frame::ModuleTag(m.card);
    if (m.channels.size() <= o.channel) {
        Say("");
        Say(xt::frame::Narrow(moduleTag) + " has no HART channel " + std::to_string(o.channel));
        return false;
    }
    const std::string where = ChannelName(m, o.channel);
    if (o.changeAddress) {
        const auto [from, to] = *o.changeAddress;
        Say("");
        Say("Address change on " + where + ": polling address " + std::to_string(from) + " to " + std::to_string(to));
        const HRESULT hr = [&] {
            xt::frame::WaitNotice notice(Say, "  waiting for the field device (up to " + Seconds(o.timeoutMs * 6) + ")");
            return xt::frame::ChangeDeviceAddress(host, m.channels[o.channel], from, to);
        }();
        const bool sourceFound = std::any_of(m.found[o.channel].begin(), m.found[o.channel].end(),
                                             [&](const xt::frame::HartDeviceHit& d) { return d.pollAddress == from; });
        Say("  " + (hr == kAddressChangeFailed ? AddressChangeFailure(from, to, sourceFound)
                                                : xt::frame::ChangeAddressMeaning(hr)));
        if (hr != S_OK) ok = false;
        if (!xt::frame::ChangeAddressHeardTheDevices(hr) && ControllerLost(host, o)) {
            Say("  stopped: " + ControllerFault(host, o, true));
            return false;
        }
        if (!ScanBusAfterChange(host, o, m)) {
            Say("  stopped: " + ControllerFault(host, o, true));
            return false;
        }
    }
    Say("");
    const std::vector<xt::frame::HartDeviceHit>& found = m.found[o.channel];
    const xt::frame::HartDeviceHit* device = nullptr;
    for (const xt::frame::HartDeviceHit& d : found)
        if (!device && (!o.poll || d.pollAddress == *o.poll)) device = &d;
    if (!o.poll && !device) {
        // A gateway that does not forward commands to field devices makes every device seem absent.
        const std::optional<std::string> refusal =
            xt::frame::GatewayRefusalTheDtmTold(host.Events().ErrorsOf(xt::frame::kBusDtmTag));
        std::string unlisted;
        for (const std::string& told : m.unlisted[o.channel]) unlisted += (unlisted.empty() ? "" : "; ") + told;
        Say("No field device on " + where + ": the scan found none to place a device DTM on" +
            (refusal            ? ": " + *refusal
             : !unlisted.empty() ? ": " + unlisted
                                 : " (it lists a device that answers command 0 at a polling address 0 to " +
                           std::to_string(std::min<int>(o.scanTo, 15)) + ", or up to " + std::to_string(o.scanTo) +
                           " from HART 6 on, and then command 13, its tag, and from HART 6 on command 20, its long "
                           "tag; a device that answers command 0 alone is not listed)"));
        return false;
    }
    const BYTE poll = o.poll ? *o.poll : device->pollAddress;
    const std::u16string dtmTag = device && !Trimmed(device->tag).empty() ? Trimmed(device->tag) : u"DEVICE";
    Say("Field device at polling address " + std::to_string(poll) + " on channel " + std::to_string(o.channel) +
        " of " + xt::frame::Narrow(moduleTag) + (device ? "" : " (not among the devices the scan found)"));
    std::string why;
    xt::frame::HartDevicePtr dtm = [&] {
        xt::frame::WaitNotice notice(Say, "  waiting for the field device to answer (up to " + Seconds(o.timeoutMs * 3) + ")");
        return xt::frame::PlaceDevice(host, moduleTag, o.channel, u"DEVICE", poll, o.timeoutMs * 3, &why, dtmTag);
    }();
    if (!dtm) {
        Say("  not connected: " + why);
        if (ControllerLost(host, o)) Say("  stopped: " + ControllerFault(host, o, true));
        return false;
    }
    Say("  device DTM placed and connected");
    PrintChannelChildren(where, m.channels[o.channel]);
    struct Question { BYTE command; const char* what; };
    for (const Question& q : {Question{0, "identity"}, Question{13, "tag, descriptor, date"},
                              Question{3, "primary variable and dynamic variables"}}) {
        bool delivered = false;
        if (AskDevice(*dtm, q.command, q.what, o.timeoutMs * 3, &delivered)) continue;
        ok = false;
        // A device that answered with an error is asked on; without the controller nobody answers.
        if (delivered || !ControllerLost(host, o)) continue;
        Say("  stopped: " + ControllerFault(host, o, true));
        return false;
    }
    return cardUis.Show() && ok;
}

// The libraries and data folders of the tree this program belongs to.
xt::frame::HostLayout OwnLayout() {
    char program[4096] = {};
    GetModuleFileNameA(nullptr, program, sizeof program);
    xt::frame::HostLayout build;
    build.libraries = {XT_BUSDTM_PATH, XT_SLOTDTM_PATH, XT_LINKAGENT_PATH};
    build.schemaFolder = XT_SCHEMA_DIR;
    build.translations = {{"Software\\Orvel\\ORVEL Kestro 7300\\HART BusDTM\\", XT_BUSDTM_TRANSLATIONS_DIR},
                          {"Software\\Orvel\\ORVEL Kestro 7300\\HART SlotDtm\\", XT_SLOTDTM_TRANSLATIONS_DIR}};
    return xt::frame::LayoutAround(program, build);
}

// The library the registry names for a class, or the empty text.
std::string RegisteredLibrary(REFCLSID clsid) {
    const std::string path = "CLSID\\" + xt::FormatBracedGuid(clsid) + "\\InprocServer32";
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return {};
    std::string library = xt::ReadRegistryString(key, "", 4096).value_or(std::string());
    RegCloseKey(key);
    return library;
}

// The communication DTM could not be made: a class the registry does not know, a library that is
// no longer where it was registered, or one that does not load. The controller was never asked,
// so nothing is said of it.
void ReportNotCreated(const std::string& why) {
    CLSID clsid{};
    const std::string remedy = "register the DTM libraries with \"dtmreg register\" (libBusDTM.so, libSlotDtm.so "
                               "and libLinkAgent.so, where they are now)";
    const std::string progId = xt::frame::Narrow(xt::frame::kBusDtmProgId);
    std::error_code ignored;
    if (FAILED(CLSIDFromProgID(xt::frame::kBusDtmProgId, &clsid))) {
        Say("Not online: the communication DTM's class " + progId + " is not registered: " + remedy);
    } else if (const std::string library = RegisteredLibrary(clsid);
               !library.empty() && !std::filesystem::exists(library, ignored)) {
        const std::filesystem::path folder = std::filesystem::path(library).parent_path();
        Say("Not online: the communication DTM's class " + progId + " is registered with " + library +
            (std::filesystem::exists(folder, ignored) ? ", which is not there"
                                                       : ", whose folder " + folder.string() + " is not there"));
        Say("  " + remedy);
    } else {
        Say("Not online: the communication DTM cannot be created: " + why);
        Say("  " + remedy);
    }
}

// The communication DTM tells the frame what its own session learnt, and that is the cause: a
// HART-IP server may serve one session at a time, and one still busy with the DTM's unanswered
// command would not answer another. Only when the DTM told none, the DTM is released first and,
// once its library let go, the cause is looked for on a session of the host's own. The time named
// is the time the person waited.
void ReportNotOnline(xt::frame::FrameHost& host, const Options& o, std::uint32_t address, const std::string& why,
                     std::chrono::steady_clock::time_point started) {
    std::string library;
    if (CComPtr<IUnknown> dtm = host.Dtm(xt::frame::kBusDtmTag))
        // The object's interface table lies in the library that made it.
        library = xt::ModulePath(xt::ModuleFromAddress(*reinterpret_cast<void* const*>(dtm.p)));
    host.ReleaseAll();
    if (!library.empty()) xt::frame::WaitUntilLibraryUnused(library, 2000);
    const std::optional<xt::frame::Cause> learnt =
        xt::frame::CauseTheDtmLearnt(host.Events().ErrorsOf(xt::frame::kBusDtmTag));
    const xt::frame::Cause cause = learnt ? *learnt : [&] {
        xt::frame::WaitNotice notice(Say, "  asking the controller once more, on a session of the host's own (a time-out of " +
                                              Seconds(o.timeoutMs) + " for each answer)");
        return xt::frame::WhyControllerUnusable(address, o.controller.port, o.timeoutMs);
    }();
    const auto waited = std::chrono::steady_clock::now() - started;
    using Kind = xt::frame::Cause::Kind;
    switch (cause.kind) {
    case Kind::None: Say("Not online: the controller answers now; it did not while the DTM went online"); break;
    case Kind::TimedOut:
        // A controller that keeps delaying its answer answers each poll, but never with the answer.
        Say(std::string("Not online: no ") + (cause.text.find("still delayed") != std::string::npos ? "final " : "") +
            "answer within " + Seconds(waited) + " (a time-out of " + Seconds(o.timeoutMs) +
            " for each answer, " + (learnt ? "on the communication DTM's session" : "the DTM's and the host's own") +
            "): " + cause.text);
        break;
    default: Say("Not online: " + cause.text); break;
    }
    Say("  the communication DTM: " + why);
}

int Run(const Options& o) {
    std::string lookupError;
    const auto address = xt::frame::LookUpIpv4(o.controller.host, lookupError);
    if (!address) {
        std::fprintf(stderr, "kestro-frame: cannot look up \"%s\": %s\n", o.controller.host.c_str(),
                     lookupError.c_str());
        return 1;
    }
    const xt::frame::HostLayout layout = OwnLayout();
    const std::vector<std::string>& libraries = o.libraries.empty() ? layout.libraries : o.libraries;
    std::unique_ptr<xt::frame::HostRegistry> registry;
    std::string schemaFolder = layout.schemaFolder;
    std::string schemaOrigin = layout.installed ? "of the installed tree" : "of the build's sources";
    if (!o.userRegistry) {
        std::string why;
        registry = xt::frame::HostRegistry::Own(libraries, layout.translations, &why);
        if (!registry) {
            std::fprintf(stderr, "kestro-frame: %s\n", why.c_str());
            return 1;
        }
        Say("Registry file of its own: " + registry->File());
    } else {
        const std::string file = xt::RegistryFilePath();
        if (file.empty()) {
            std::fprintf(stderr, "kestro-frame: no registry file of the user: set XT_REGISTRY_FILE, or HOME\n");
            return 1;
        }
        Say("Registry file of the user: " + file);
        if (const std::string trouble = xt::RegistryFileError(); !trouble.empty()) {
            std::fprintf(stderr, "kestro-frame: cannot read the registry file: %s\n", trouble.c_str());
            return 1;
        }
        // A frame reads the schemas from the folder the registration named; a registration from
        // a build tree names none, and the program's own folder stands in.
        if (const auto named = xt::frame::RegisteredSchemaFolder()) {
            schemaFolder = *named;
            schemaOrigin = "named by the registry";
        } else {
            schemaOrigin += ", the registry names none";
        }
    }
    Say("Schema folder: " + schemaFolder + " (" + schemaOrigin + ")");

    CoInitialize(nullptr);
    int status = 0;
    {
        xt::frame::FrameHost host(xt::frame::Widen(schemaFolder), Say);
        // As a frame does, the host shows what a DTM opens by itself, and a person closes it.
        xt::frame::PresentUserInterfacesDtmsOpen(host, Say);
        const std::string dotted = xt::frame::AddressText(*address);
        const std::string controller =
            (o.controller.host == dotted ? dotted : o.controller.host + " (" + dotted + ")") + ":" +
            std::to_string(o.controller.port);
        Say("Communication DTM for the controller " + controller);
        std::string why;
        const auto started = std::chrono::steady_clock::now();
        const bool online = [&] {
            xt::frame::WaitNotice notice(Say, "  waiting for the controller to answer (" +
                                                  xt::frame::AnswerWaitText(o.timeoutMs) + ")");
            return xt::frame::StartCommunicationDtm(host, {*address, o.controller.port, o.timeoutMs}, &why);
        }();
        if (!online) {
            status = 1;
            if (!host.Dtm(xt::frame::kBusDtmTag)) ReportNotCreated(why);
            else ReportNotOnline(host, o, *address, why, started);
        } else {
            Say("");
            // The session opens with the card list read once; the scan reads it again, within the
            // time-out, and the margin for the DTM's own steps.
            std::vector<xt::frame::IoCardInfo> modules;
            if (!xt::frame::ScanModules(host, 2 * o.timeoutMs + 2000, &modules, &why)) {
                Say("Module scan of the gateway channel failed: " + why);
                status = 1;
            } else {
                PrintModules(modules);
                Say("");
                if (!DriveTheRoad(host, o, modules)) status = 1;
            }
        }
        Say("");
        if (!host.ReleaseAll()) status = 1;
    }
    // What the DTMs leave behind after their release ends soon after it; the host waits for
    // that (bounded), and names a library whose objects outlive it: the DTMs' fault, told to a
    // person, which the steps' own outcome does not hide.
    if (registry) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(2000);
        for (const std::string& library : libraries) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (!xt::frame::WaitUntilLibraryUnused(library, static_cast<DWORD>(std::max<long long>(left.count(), 0))))
                Say("Warning: objects of " + library + " are still alive after the release");
        }
    }
    CoUninitialize();
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    // The host names a registry file it cannot read itself, once.
    xt::SetRegistryTroubleOnStderr(false);
    return xt::cli::RunProgram("kestro-frame", kUsage, std::cout, std::cerr, [&] {
        xt::cli::Arguments args(argc, argv);
        const Options options = Parse(args);
        return Run(options);
    });
}
