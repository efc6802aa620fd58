// The top of the road a HART command takes: the communication DTM placed in the frame host,
// set up for one controller as its controller configuration user interface sets it up (address,
// port and time-out through its parameter handler), given communication and online; and the
// module DTMs placed below its gateway channel for the modules its scan finds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "framehost/frame_host.h"
#include "framehost/hart_device_dtm.h"

namespace xt::frame {

inline constexpr const char16_t* kBusDtmProgId = u"OrvelKestro7300.BusDTM";
inline constexpr const char16_t* kBusDtmDeviceType = u"ORVEL Kestro 7300 BusDTM";
inline constexpr const char16_t* kBusDtmTag = u"KESTRO-7300";

// The communication DTM's parameters of the controller's address (IPv4, first octet in the
// least significant byte), time-out (ms) and port.
inline constexpr DWORD kParameterLocation = 1001;
inline constexpr DWORD kParameterTimeout = 1002;
inline constexpr DWORD kParameterPort = 1004;
// Whether the port is the HART-IP default port, as the configuration dialog shows it.
inline constexpr DWORD kParameterUseDefaultPort = 1003;
// The step of its session start the DTM runs now (xt::busdtm::SessionStartStep), for the notice
// of its going online.
inline constexpr DWORD kParameterSessionStartStep = 1011;
inline constexpr std::uint16_t kHartIpDefaultPort = 5094;

struct ControllerAddress {
    std::uint32_t address = 0;
    std::uint16_t port = 0;
    std::uint32_t timeoutMs = 5000;  // 1000 to 170000
};

struct IoCardInfo {
    BYTE id = 0;
    ULONG moduleType = 0;
    BYTE unit = 0;
    BYTE slot = 0;
};

// Whether an error the communication DTM tells while it goes online is its giving up: it tells
// "unable to connect: ..." or "unable to read IO card configuration: ..." and stays offline. What
// else it tells meanwhile (a cut-off card list, a master mode the gateway did not take) it tells
// on its way online, and the online state may come after the error.
bool EndsGoingOnline(const std::string& error);

// Waits up to timeoutMs until the communication DTM tells it is online; true when it did. An error
// that ends its going online ends the wait (false) at once: one told meanwhile, or since the DTM
// had told toldBefore errors (it may give up before the wait begins, as its communication is set).
bool WaitForCommunicationDtmOnline(const HostFrame& events, DWORD timeoutMs,
                                   std::optional<std::size_t> toldBefore = std::nullopt);

// Creates, configures and sets up the communication DTM, gives it communication and waits
// (bounded by the time-out of the connect and of the card list, with a margin) until it is online.
// false with the reason otherwise; the DTM stays placed for the release either way.
bool StartCommunicationDtm(FrameHost& host, const ControllerAddress& controller, std::string* why);
// Gives the placed communication DTM its communication and waits up to boundMs until it is online;
// false with the reason otherwise. A giving up it tells while its communication is set ends the
// wait too.
bool SetCommunicationAndAwaitOnline(FrameHost& host, DWORD boundMs, std::string* why);

// ---- module DTMs and device DTMs ----

inline constexpr const char16_t* kModuleDtmProgId = u"OrvelKestro7300.OrvelHartDTM";
inline constexpr ULONG kModuleType73K1200G = 0x17272A3F;

// The module DTM's device type for a gateway card's module type; empty for a type no module DTM
// of the package serves (the 73K-2400G gateway has none).
std::u16string ModuleDeviceType(ULONG moduleType);

// One channel of a placed DTM: what a child DTM communicates through, and its topology path.
struct DtmChannel {
    CComPtr<IFdtCommunication> communication;
    std::u16string path;
};
// The channels of a placed DTM, in their order; empty with the reason when it has none to give.
std::vector<DtmChannel> ChannelsOf(FrameHost& host, const std::u16string& systemTag, std::string* why);

// "MODULE-U0-S3": the module DTM's system tag for its unit and slot.
std::u16string ModuleTag(const IoCardInfo& card);

// The parameter document the frame hands a child DTM to place it: its tag and its slave address
// (a module's unit x 100 + slot on the gateway's bus, a field device's polling address).
std::u16string ModuleParameterDocument(const std::u16string& tag, LONG slaveAddress);

// Places a module DTM for a module the scan found below the communication DTM's gateway channel:
// created, configured, its unit and slot set through its parameter document (slave address
// unit x 100 + slot), checked by the channel and announced to it (a module the channel refuses
// is released again), and given the channel as its communication (it goes online with it).
bool PlaceModule(FrameHost& host, const IoCardInfo& card, std::string* why);

// Places the host's own device DTM below the module's HART channel (index from 0), its tag
// (dtmTag, else its system tag) and slave address (the polling address) given through its
// parameter document before the channel checks it, and connects it to the field device at the
// polling address, each answer within boundMs (*unanswered, where given, true when the connect
// brought no answer at all).
HartDevicePtr PlaceDevice(FrameHost& host, const std::u16string& moduleTag, std::size_t channel,
                          const std::u16string& deviceTag, BYTE pollAddress, DWORD boundMs, std::string* why,
                          const std::u16string& dtmTag = u"", bool* unanswered = nullptr);

}  // namespace xt::frame
