// The frame's scan of a module DTM's HART channels: the module's highest scan address set through
// its parameter handler (as its HART settings user interface sets it), an FDT scan of every
// address up to it in the HART bus category, its answer read into the devices found (the short
// tag from the channel's device list, which the scan answer does not carry), and a field device's
// polling address changed through the channel's IHartCommChannel.
#pragma once

#include <string>
#include <vector>

#include "framehost/frame_host.h"
#include "framehost/module_scan.h"
#include "framehost/road.h"

namespace xt::frame {

// The HART protocol's bus category.
inline constexpr const char16_t* kHartBusCategory = u"036D1498-387B-11D4-86E1-00E0987270B9";
// The module DTM's highest polling address of a full scan (0 to 63).
inline constexpr DWORD kParameterHighestScanAddress = 1035;

struct HartDeviceHit {
    BYTE pollAddress = 0;
    std::u16string tag;      // the short tag; empty when the channel's device list does not give it
    std::u16string longTag;
    ULONG manufacturerId = 0;
    ULONG deviceType = 0;
    ULONG deviceId = 0;
    ULONG universalRevision = 0;
};

struct HartScanAnswer {
    std::string state;  // "provisional", "final" or "error"
    std::u16string busCategory;
    std::vector<HartDeviceHit> devices;
};

// The scan request for every address of a HART channel.
std::u16string HartAllAddressesScanRequest();

// Reads a HART channel's scan answer; false with the reason when the text is no such answer (not
// XML, no result state of the three, an identification without a short address 0 to 63 or without
// a decimal number in one of its other fields).
bool ReadHartScanAnswer(const std::u16string& document, HartScanAnswer* answer, std::string* why);

// Sets the module DTM's highest scan address; false with the reason when the DTM refuses it.
bool SetHighestScanAddress(FrameHost& host, const std::u16string& moduleTag, BYTE address, std::string* why);

// Scans the HART channel and waits up to boundMs for its last answer: the devices found, in the
// order the channel found them. false with the reason when the scan did not start, did not end
// within the bound, or answered "error".
bool ScanHartChannel(FrameHost& host, const DtmChannel& channel, DWORD boundMs, std::vector<HartDeviceHit>* devices,
                     std::string* why);

// The children the HART channel lists (IHartCommChannel), in its order, each with the tag and
// address it read from the child's parameter document; a child the channel gives no address
// 0 to 63 for has address -1.
std::vector<ChannelChild> HartChannelChildren(const DtmChannel& channel);

// The channel's results of an address change besides S_OK.
inline constexpr HRESULT kChangeTargetExists = static_cast<HRESULT>(0xD0120001);
inline constexpr HRESULT kChangeNoSource = static_cast<HRESULT>(0xD0120002);
// Every step after the device at `from` was asked for: command 0 there, command 6, command 0 at `to`.
inline constexpr HRESULT kChangeFailed = static_cast<HRESULT>(0xD0120003);
inline constexpr HRESULT kChangeNoDeviceAtNewAddress = static_cast<HRESULT>(0xD0120004);
inline constexpr HRESULT kChangeDeviceHasConnection = static_cast<HRESULT>(0xD0120005);
inline constexpr HRESULT kChangeNoChannel = static_cast<HRESULT>(0xD0120006);

// Moves the field device at polling address `from` of the channel to `to`, as the module's device
// list does (on the frame's thread); the channel's result. The host's stop ends it where it is,
// sending nothing more: E_ABORT.
HRESULT ChangeDeviceAddress(FrameHost& host, const DtmChannel& channel, BYTE from, BYTE to);
// What a result of ChangeDeviceAddress means ("address change successful", "target address
// exists" ..., "FAILED" with the HRESULT described for any other).
std::string ChangeAddressMeaning(HRESULT hr);

}  // namespace xt::frame
