// kestro-frame: the command-line frame host. Registers the DTM libraries into a registry file of
// its own (or uses the user's), places the communication DTM for one controller and brings it
// online, scans its gateway channel for the controller's modules and places module DTMs for them,
// and releases every DTM at the end, printing what happens for a person to read and naming the
// cause of what failed.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "address_change.h"
#include "card_without_module_dtm.h"
#include "channel_choice.h"
#include "channel_label.h"
#include "channel_scans.h"
#include "cli/arguments.h"
#include "connect_failure.h"
#include "controller_lost.h"
#include "describe.h"
#include "device_command.h"
#include "diagnosis.h"
#include "endpoint.h"
#include "framehost/frame.h"
#include "framehost/frame_host.h"
#include "framehost/hart_universal.h"
#include "framehost/host_layout.h"
#include "framehost/hart_scan.h"
#include "framehost/host_registry.h"
#include "framehost/module_scan.h"
#include "framehost/road.h"
#include "framehost/show_ui.h"
#include "gateway_module_scan.h"
#include "going_online_notice.h"
#include "module_placing.h"
#include "not_online_report.h"
#include "platform/apartment.h"
#include "platform/module.h"
#include "platform/registry.h"
#include "program_options.h"
#include "program_output.h"
#include "release_all.h"
#include "step_failure.h"
#include "stop_signals.h"
#include "trace_log_folder.h"
#include "user_interfaces_asked.h"
#include "wait_notice.h"

namespace xt::frameprogram {
namespace {

// What became of a device DTM's request that brought no answer, as the device DTM saw it.
std::string WhatTheDeviceDtmSaw(const xt::frame::HartAnswer& answer, const DeviceWait& wait) {
    if (answer.gaveUp) return "no answer within " + Seconds(wait.promisedMs);
    if (answer.aborted) return "the module DTM ended the device DTM's connection without an answer";
    return answer.failure;
}

// One command through the whole road; false when it brought no answer the device DTM could read.
// A command that brought no answer at all, without a word of the communication DTM why, may have
// met a lost controller: *lost says whether it did (the communication DTM went offline).
bool AskDevice(xt::frame::FrameHost& host, const Options& o, xt::frame::HartDeviceDtm& device, BYTE command,
               const char* what, bool* lost) {
    Say("  command " + std::to_string(command) + " (" + what + ")");
    const DeviceWait wait = DeviceWaitFor(o.timeoutMs);
    const RoadAnswer road = AskOverTheRoad(host, device, command, wait);
    const xt::frame::HartAnswer& answer = road.answer;
    *lost = false;
    if (!answer.delivered) {
        // The cause leads: what the communication DTM told, or the lost controller.
        StepRequest request;
        request.busErrorsBefore = road.busErrorsBefore;
        request.seen = Seen::NoAnswer;  // its account was awaited with the answer
        request.timeoutMs = o.timeoutMs;
        request.ownWords = request.seenOfALoss = WhatTheDeviceDtmSaw(answer, wait);
        const StepFailure failure = WhyTheStepFailed(host.Events(), request, Say);
        *lost = failure.kind == StepFailure::Kind::Lost;
        Say(failure.kind == StepFailure::Kind::Stopped ? "    no answer: " + answer.failure
                                                       : "    failed: " + failure.cause);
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
        if (Stopping(host)) return false;
        const std::string module = "module " + std::to_string(card.unit * 100 + card.slot);
        if (xt::frame::ModuleDeviceType(card.moduleType).empty()) {
            Say("  " + module + " (" + xt::frame::ModuleTypeName(card.moduleType) +
                "): no module DTM of the package serves this module type");
            continue;
        }
        std::string why;
        const std::string tag = xt::frame::Narrow(xt::frame::ModuleTag(card));
        // The module DTM goes online on its own thread: its "online" line comes before the host's.
        const ModulePlacing placing = PlaceModuleDtm(
            host, card, o.timeoutMs, [&](std::string* failed) { return xt::frame::PlaceModule(host, card, failed); },
            &why);
        const bool online = placing.online;
        if (!placing.placed) {
            Say("  " + tag + " (" + module + ", card " + std::to_string(card.id) + "): not placed: " + why);
            ok = false;
            continue;
        }
        if (Stopping(host)) return false;
        Say("  " + tag + " (" + module + ", card " + std::to_string(card.id) + "): placed, " +
            (online ? "online" : "not online"));
        if (!online) {
            ok = false;
            continue;
        }
        placed.push_back({card, {}, {}, {}});
    }
    if (Stopping(host)) return false;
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
            std::vector<xt::frame::IoCardInfo> cards;
            for (const ModuleDevices& p : placed) cards.push_back(p.card);
            Say("No module DTM placed for card " + std::to_string(*o.card) + ": " +
                NoModuleDtmFor(*o.card, modules, cards));
        }
        return false;
    }
    // The module DTM tells its channels once it is placed: a channel it lacks is refused before
    // the scans of every module's channels, which a person would otherwise wait through for nothing.
    if (const std::optional<std::string> refusal = ChannelRefusal(host, chosen->card, o.channel)) {
        Say("");
        Say(*refusal);
        return false;
    }
    Say("");
    std::string stopped;
    ok = ScanModulesChannels(host, o, placed, &stopped) && ok;
    if (!stopped.empty() || Stopping(host)) return false;
    ModuleDevices& m = *chosen;
    const std::u16string moduleTag = xt::frame::ModuleTag(m.card);
    if (m.channels.size() <= o.channel) {
        Say("");
        Say(xt::frame::Narrow(moduleTag) + " has no HART channel " + std::to_string(o.channel));
        return false;
    }
    const std::string where = ChannelName(m, o.channel);
    if (o.changeAddress) {
        bool moved = false;
        if (!ChangeAddressAndScanAfter(host, o, m, &moved)) return false;
        if (!moved) ok = false;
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
    Say("Field device at polling address " + std::to_string(poll) + " on " +
        ChannelLabel(o.channel, m.channels[o.channel]) + " of " + xt::frame::Narrow(moduleTag) +
        (device ? "" : " (not among the devices the scan found)"));
    std::string why;
    bool unanswered = false;
    const DeviceWait wait = ConnectWaitFor(o.timeoutMs);
    const std::size_t busErrorsBefore = host.Events().ErrorsOf(xt::frame::kBusDtmTag).size();
    xt::frame::HartDevicePtr dtm = [&] {
        xt::frame::WaitNotice notice(Say, "  waiting for the field device to answer (" + wait.Text() + ")");
        return xt::frame::PlaceDevice(host, moduleTag, o.channel, u"DEVICE", poll, wait.boundMs, &why, dtmTag,
                                      &unanswered);
    }();
    if (!dtm) {
        // The channel answers a connect whose commands got no answer through the controller so;
        // a connect that outlasted the run's wait may still have its account on the way (the road
        // ends each of its commands within its bound, and tells a controller it lost on the way
        // within it); any other failure the device answered, as the last scan knew the address.
        const bool gaveUp = unanswered && !Stopping(host);
        StepRequest request;
        request.busErrorsBefore = busErrorsBefore;
        request.seen = NoAnswerThroughTheController(why) ? Seen::NoAnswer : gaveUp ? Seen::MaybeNone : Seen::Answer;
        request.accountWaitMs = kAccountMarginMs;
        request.timeoutMs = o.timeoutMs;
        request.ownWords = gaveUp ? "the channel did not answer the connect within the run's wait (" + wait.Text() + ")"
                                  : ConnectFailure(why, poll, m, o.channel, o.scanTo);
        request.seenOfALoss = "the connect brought no answer";
        const StepFailure failure = WhyTheStepFailed(host.Events(), request, Say);
        Say("  not connected: " + (failure.kind == StepFailure::Kind::Stopped ? why : failure.cause));
        if (failure.kind == StepFailure::Kind::Lost) Say("  stopped: " + ControllerFault(true, true));
        return false;
    }
    Say("  device DTM placed and connected");
    PrintChannelChildren(where, m.channels[o.channel]);
    struct Question { BYTE command; const char* what; };
    for (const Question& q : {Question{0, "identity"}, Question{13, "tag, descriptor, date"},
                              Question{3, "primary variable and dynamic variables"}}) {
        bool lost = false;
        if (AskDevice(host, o, *dtm, q.command, q.what, &lost)) continue;
        ok = false;
        if (Stopping(host)) return false;
        // A device that answered with an error is asked on; without the controller nobody answers.
        if (lost) {
            Say("  stopped: " + ControllerFault(true, true));
            return false;
        }
        // A command that brought no answer ends the connection it went on (the channel's abort, or
        // the device DTM's own when it stopped waiting).
        if (!dtm->Connected()) {
            Say("  stopped: the device DTM is no longer connected (a command that fails on its way ends the "
                "connection it went on, also one the controller refused)");
            return false;
        }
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

int Run(const Options& o, StopSignals& signals) {
    // The registry file of the run's own lies in the temporary folder: one the environment names
    // wrongly is the person's to mend, before anything starts.
    if (!o.userRegistry) {
        if (const std::string trouble = xt::frame::HostRegistry::TemporaryFolderTrouble(); !trouble.empty()) {
            std::fprintf(stderr, "kestro-frame: %s: the run makes its registry file in the temporary folder (%s)\n",
                         trouble.c_str(), xt::frame::HostRegistry::TemporaryFolderRemedy().c_str());
            return xt::cli::kUsageError;
        }
    }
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
    std::optional<RemovedOnSecondSignal> stopFolder;  // made after the registry, taken back before it goes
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
        // A second stop signal ends the program before the registry goes: its folder goes first.
        stopFolder.emplace(signals, registry->Folder());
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
    if (const std::string trouble = TraceLogFolderTrouble(); !trouble.empty())
        Say("Trace log: not written: " + trouble);

    CoInitialize(nullptr);
    int status = 0;
    {
        xt::frame::FrameHost host(xt::frame::Widen(schemaFolder), Say);
        host.Events().WordErrorsWith([](const std::u16string& tag, const std::string& error) {
            return tag == xt::frame::kBusDtmTag ? xt::frame::RunLineOfTold(error) : error;
        });
        const StopsRun stops(signals, host.Events());
        // As a frame does, the host shows what a DTM opens by itself, and a person closes it.
        xt::frame::PresentUserInterfacesDtmsOpen(host, Say);
        const std::string dotted = xt::frame::AddressText(*address);
        const std::string controller =
            (o.controller.host == dotted ? dotted : o.controller.host + " (" + dotted + ")") + ":" +
            std::to_string(o.controller.port);
        Say("Communication DTM for the controller " + controller);
        std::string why;
        const bool online = [&] {
            const GoingOnlineNotice notice(Say, host, o.timeoutMs);
            return xt::frame::StartCommunicationDtm(host, {*address, o.controller.port, o.timeoutMs}, &why);
        }();
        if (!online) {
            status = 1;
            if (Stopping(host)) {
                // Not a failure of the controller's: nothing to explain.
            } else if (!host.Dtm(xt::frame::kBusDtmTag)) {
                ReportNotCreated(why);
            } else {
                ReportNotOnline(host, o, *address, why);
            }
            ReportUserInterfacesNotShown(o, Stopping(host) ? "the run was asked to stop"
                                                           : "the communication DTM is not online");
        } else {
            Say("");
            std::vector<xt::frame::IoCardInfo> modules;
            if (!ScanTheModules(host, o, &modules)) {
                ReportUserInterfacesNotShown(o, Stopping(host) ? "the run was asked to stop"
                                                               : "the module scan of the gateway channel failed");
                status = 1;
            } else {
                PrintModules(modules);
                Say("");
                if (!DriveTheRoad(host, o, modules)) status = 1;
            }
        }
        Say("");
        const bool stopped = Stopping(host);
        if (stopped) Say("Run stopped as asked: releasing what it placed");
        // A step that failed may have given up its wait while its request still runs.
        const bool released = ReleaseAll(host, o, stopped || status != 0 ? RequestsLeft::MayRun : RequestsLeft::None);
        if (!released) status = 1;
        if (stopped && released) Say("Run stopped as asked: what it placed is released");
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
}  // namespace xt::frameprogram

int main(int argc, char** argv) {
    // Before any thread starts, so that every thread leaves the stop signals to their reader.
    xt::frameprogram::StopSignals signals;
    // The host names a registry file it cannot read itself, once.
    xt::SetRegistryTroubleOnStderr(false);
    const int status = xt::cli::RunProgram("kestro-frame", xt::frameprogram::kUsage, std::cout, std::cerr, [&] {
        xt::cli::Arguments args(argc, argv);
        const xt::frameprogram::Options options = xt::frameprogram::Parse(args);
        return xt::frameprogram::Run(options, signals);
    });
    if (const int signal = signals.First()) return xt::frameprogram::StopSignals::ExitStatus(signal);
    return status;
}
