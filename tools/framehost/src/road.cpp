/*
 * Builds the chain of DTMs from the controller down to a field device. StartCommunicationDtm sets
 * up the communication DTM and waits until it is online, PlaceModule puts a module DTM below its
 * first channel, and PlaceDevice puts a device DTM below a channel of that module. Each level
 * reaches its parent through the channels ChannelsOf reads from it, so the parent has to be placed
 * first. A step that fails ends its function, with the reason left in *why.
 */
#include "framehost/road.h"

#include <cstdio>

#include "framehost/giving_up_heads.h"
#include "framehost/module_scan.h"
#include "platform/channel_collection.h"
#include "platform/com_object.h"
#include "xtfdt_xmlfunctions.h"

namespace xt::frame {
// Compares only the beginnings, so an error may carry varying details after its fixed head. It
// serves as the predicate that lets the wait for the online state end before its time-out.
bool EndsGoingOnline(const std::string& error) {
    for (std::string_view head : kGivingUpHeads)
        if (error.starts_with(head)) return true;
    return false;
}

bool WaitForCommunicationDtmOnline(const HostFrame& events, DWORD timeoutMs, std::optional<std::size_t> toldBefore) {
    return events.WaitForOnlineState(kBusDtmTag, true, timeoutMs, EndsGoingOnline, toldBefore);
}

// Parameters are written after Configure and before communication is set, since going online
// already needs address, port and time-out. The chained conditions stop at the first parameter
// refused, so *why names that one.
bool StartCommunicationDtm(FrameHost& host, const ControllerAddress& controller, std::string* why) {
    if (!host.Create({kBusDtmProgId, kBusDtmTag, kBusDtmDeviceType, u"", u""}, why)) return false;
    if (!host.Configure(kBusDtmTag, why)) return false;
    if (!host.SetParameterValue(kBusDtmTag, kParameterLocation, CComVariant(controller.address, VT_UI4), why) ||
        !host.SetParameterValue(kBusDtmTag, kParameterPort, CComVariant(static_cast<USHORT>(controller.port)), why) ||
        // The configuration dialog keeps the port at the default while this says so.
        !host.SetParameterValue(kBusDtmTag, kParameterUseDefaultPort, CComVariant(controller.port == kHartIpDefaultPort), why) ||
        !host.SetParameterValue(kBusDtmTag, kParameterTimeout, CComVariant(controller.timeoutMs, VT_UI4), why))
        return false;
    // The session opens with one answer and the card list comes with a second: each within the
    // time-out, and the margin for the DTM's own steps.
    return SetCommunicationAndAwaitOnline(host, 2 * controller.timeoutMs + 2000, why);
}

bool SetCommunicationAndAwaitOnline(FrameHost& host, DWORD boundMs, std::string* why) {
    // The DTM may give up going online before SetCommunication returns (its session opened, then
    // its going online found the controller silent): what it tells from here on counts.
    const std::size_t toldBefore = host.Events().ErrorsOf(kBusDtmTag).size();
    // The count above must be taken before this call: taken afterwards, it would include an error
    // told during the call, and the wait would run to its full bound. The channel is null because
    // no DTM stands above this one.
    if (!host.SetCommunication(kBusDtmTag, nullptr, why)) return false;
    if (WaitForCommunicationDtmOnline(host.Events(), boundMs, toldBefore)) return true;
    // Read afresh, as the wait may have ended because of an error that came in meanwhile; the
    // latest one is reported.
    const std::vector<std::string> errors = host.Events().ErrorsOf(kBusDtmTag);
    *why = errors.empty() ? "the communication DTM did not go online" : errors.back();
    return false;
}

// An empty result always comes with *why set; otherwise *why is left alone. Callers rely on this
// and pass the reason on unchanged.
std::vector<DtmChannel> ChannelsOf(FrameHost& host, const std::u16string& systemTag, std::string* why) {
    std::vector<DtmChannel> channels;
    CComPtr<IDtmChannel> owner = host.Ask<IDtmChannel>(systemTag);
    if (!owner) {
        *why = Narrow(systemTag) + " has no channels";
        return channels;
    }
    CComPtr<IUnknown> unknown;
    HRESULT hr = host.GetFrame().Run([&] { return owner->GetChannels(&unknown); });
    CComPtr<IChannelCollection> collection;
    if (unknown) unknown->QueryInterface(IID_IChannelCollection, reinterpret_cast<void**>(&collection));
    // Success without a usable collection counts as a failure too, so both are tested.
    if (hr != S_OK || !collection) {
        *why = Narrow(systemTag) + " gives no channels: " + DescribeHresult(hr);
        return channels;
    }
    LONG count = 0;
    collection->get_Count(&count);
    // The collection counts from 1, the returned vector from 0. Items that cannot be had or cannot
    // communicate are left out, so a position in the vector counts usable channels only.
    for (LONG i = 1; i <= count; ++i) {
        CComVariant index(static_cast<int>(i));
        CComPtr<IUnknown> item;
        if (collection->Item(&index, &item) != S_OK || !item) continue;
        DtmChannel channel;
        item->QueryInterface(IID_IFdtCommunication, reinterpret_cast<void**>(&channel.communication));
        CComPtr<IFdtChannel> fdtChannel;
        item->QueryInterface(IID_IFdtChannel, reinterpret_cast<void**>(&fdtChannel));
        CComBSTR path;
        // A channel without IFdtChannel is still usable; its path just stays empty.
        if (fdtChannel) fdtChannel->GetChannelPath(&path.m_str);
        channel.path = Text(path);
        // The pointer stays null when the item does not offer IFdtCommunication, and such a
        // channel is dropped.
        if (channel.communication) channels.push_back(std::move(channel));
    }
    if (channels.empty()) *why = Narrow(systemTag) + " has no channel to communicate through";
    return channels;
}

// Unit 0, slot 3 gives "MODULE-U0-S3", the tag by which a --show-ui request names the module DTM.
std::u16string ModuleTag(const IoCardInfo& card) {
    return Widen("MODULE-U" + std::to_string(card.unit) + "-S" + std::to_string(card.slot));
}

// An empty result means that no module DTM serves the type; PlaceModule tests for exactly that.
std::u16string ModuleDeviceType(ULONG moduleType) {
    return moduleType == kModuleType73K1200G ? u"HART 73K-1200G" : u"";
}

// Serves both levels: for a module the address is its unit and slot in one number, for a field
// device its polling address.
std::u16string ModuleParameterDocument(const std::u16string& tag, LONG slaveAddress) {
    CComBSTR escaped;  // a device's tag comes from the device
    // Without escaping, a quote or an ampersand in the tag would break the attribute it is put
    // into.
    Text2XML(CComBSTR(static_cast<int>(tag.size()), tag.data()), &escaped.m_str);
    return u"<?xml version=\"1.0\"?><FDT xmlns=\"x-schema:DTMParameterSchema.xml\" "
           u"xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\"><DtmDevice fdt:tag=\"" + Text(escaped) +
           u"\"><BusInformation><SlaveAddress slaveAddress=\"" + Widen(std::to_string(slaveAddress)) +
           u"\"/></BusInformation></DtmDevice></FDT>";
}

bool PlaceModule(FrameHost& host, const IoCardInfo& card, std::string* why) {
    const std::u16string deviceType = ModuleDeviceType(card.moduleType);
    // Tested before anything is created, so an unserved module leaves nothing behind in the host.
    if (deviceType.empty()) {
        char type[16];
        std::snprintf(type, sizeof type, "0x%08X", static_cast<unsigned>(card.moduleType));
        *why = std::string("no module DTM serves the module type ") + type;
        return false;
    }
    const std::vector<DtmChannel> gateway = ChannelsOf(host, kBusDtmTag, why);
    if (gateway.empty()) return false;
    const std::u16string tag = ModuleTag(card);
    if (!host.Create({kModuleDtmProgId, tag, deviceType, kBusDtmTag, gateway[0].path}, why)) return false;
    if (!host.Configure(tag, why)) return false;
    // Unit 1, slot 4 becomes address 104. The document goes in before the DTM is added below the
    // channel, so that tag and address are there when the channel takes its child.
    if (!host.SetParameters(tag, u"FDT", ModuleParameterDocument(tag, card.unit * 100 + card.slot), why)) return false;
    if (!AddBelowChannel(host, tag, gateway[0].communication, why)) {
        // Undoes Create, so that a module DTM its parent channel refused does not stay in the host
        // under this tag.
        host.Unplace(tag);
        return false;
    }
    return host.SetCommunication(tag, gateway[0].communication, why);
}

// The host knows the device DTM by deviceTag, while dtmTag, when not empty, is the tag written
// into its parameters. Only Connect is handed unanswered, so an earlier failure leaves it as the
// caller set it.
HartDevicePtr PlaceDevice(FrameHost& host, const std::u16string& moduleTag, std::size_t channel,
                          const std::u16string& deviceTag, BYTE pollAddress, DWORD boundMs, std::string* why,
                          const std::u16string& dtmTag, bool* unanswered) {
    const std::vector<DtmChannel> channels = ChannelsOf(host, moduleTag, why);
    if (channels.size() <= channel) {
        // With no channels at all, the reason ChannelsOf gave is kept.
        if (!channels.empty()) *why = Narrow(moduleTag) + " has no HART channel " + std::to_string(channel);
        return nullptr;
    }
    xt::ComObject<HartDeviceDtm>* created = nullptr;
    xt::ComObject<HartDeviceDtm>::CreateInstance(&created);
    HartDevicePtr device;
    device.Attach(created);
    device->EndWaitsOn(host.Events().StopEvent());
    // Place instead of Create, as the object was made here; for the same reason the ProgID is
    // empty.
    if (!host.Place({u"", deviceTag, u"HART device", moduleTag, channels[channel].path},
                    static_cast<IDtm*>(device.p), why))
        return nullptr;
    // The channel lists its child with the tag and address the document gave.
    if (!host.SetParameters(deviceTag, u"FDT", ModuleParameterDocument(dtmTag.empty() ? deviceTag : dtmTag, pollAddress),
                            why)) {
        host.Unplace(deviceTag);
        return nullptr;
    }
    if (!AddBelowChannel(host, deviceTag, channels[channel].communication, why)) {
        host.Unplace(deviceTag);
        return nullptr;
    }
    // Communication has to be set before Connect, which sends through it; the || keeps that order
    // and skips Connect when the first step fails.
    if (!host.SetCommunication(deviceTag, channels[channel].communication, why) ||
        !device->Connect(pollAddress, boundMs, why, unanswered))
        return nullptr;
    return device;
}

}  // namespace xt::frame
