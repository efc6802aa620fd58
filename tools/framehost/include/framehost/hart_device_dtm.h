// A small generic HART device DTM of the frame host's own (it is outside the system): placed
// below a HART channel, it writes the HART communication documents a device DTM writes (connect
// by polling address, data exchange of one command, disconnect), takes the channel's answers
// through IFdtCommunicationEvents and IFdtCommunicationEvents2, and reads each answer's status
// bytes and data. It is free-threaded: answers arrive on the channel's threads while the caller
// waits, each wait bounded and pumping (the caller may be the frame's thread, which the channel
// may call meanwhile).
#pragma once

#include <functional>
#include <memory>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "framehost/no_late_binding.h"
#include "platform/ccombstr.h"
#include "platform/com_ptr.h"
#include "platform/handle.h"
#include "platform/com_object.h"
#include "xtfdt_fdt.h"
#include "xtfdt_fdt_channel.h"
#include "xtfdt_fdt_dtm.h"

namespace xt::frame {

// The answer to one HART command as the channel gave it.
struct HartAnswer {
    bool delivered = false;            // false: a communication error document, an abort or no answer
    std::string failure;               // why, when not delivered
    bool aborted = false;              // the channel aborted the connection instead of answering
    bool gaveUp = false;               // no answer within the bound: the device DTM aborted its connection
    std::uint8_t firstStatus = 0;      // response code, or a communication error with bit 7 set
    std::uint8_t deviceStatus = 0;
    std::vector<std::uint8_t> data;    // the data bytes after the two status bytes
};

class HartDeviceDtm
    : public NoLateBinding<xt::ComClass<xt::Dual<IDtm>, xt::Dual<IDtmParameter>, xt::Dual<IFdtCommunicationEvents>,
                                        xt::Dual<IFdtCommunicationEvents2>>> {
public:
    ~HartDeviceDtm() override;

    // Connects through the channel given with SetCommunication to the device at the polling
    // address; false with the reason when the channel refuses or gives no answer within the bound
    // (*unanswered, where given, true when no answer came at all: the wait ran out or was ended).
    bool Connect(std::uint8_t pollAddress, DWORD boundMs, std::string* why, bool* unanswered = nullptr);
    // One command with its request data; the answer, or why there was none within the bound. A
    // command left unanswered at its bound is given up as a device DTM gives one up: it aborts its
    // connection, so the channel ends the command on its way.
    HartAnswer Command(std::uint8_t command, const std::vector<std::uint8_t>& requestData, DWORD boundMs);
    bool Disconnect(DWORD boundMs, std::string* why);
    bool Connected() const;
    // Connect and Command end their wait, without an answer, once the event is signalled (the
    // frame's stop of the run); the release's Disconnect still waits for its answer.
    void EndWaitsOn(HANDLE stop);
    // The long address the device's identity gave (command 0), used by later requests' documents.
    std::u16string SystemTag() const;

    // IDtm
    HRESULT Environment(BSTR systemTag, IFdtContainer* container, VARIANT_BOOL* result) override;
    HRESULT InitNew(BSTR deviceType, VARIANT_BOOL* result) override;
    HRESULT Config(BSTR userInfo, VARIANT_BOOL* result) override;
    HRESULT SetCommunication(IFdtCommunication* communication, VARIANT_BOOL* result) override;
    HRESULT PrepareToRelease(VARIANT_BOOL* result) override;
    HRESULT PrepareToReleaseCommunication(VARIANT_BOOL* result) override;
    HRESULT ReleaseCommunication(VARIANT_BOOL* result) override;
    HRESULT PrepareToDelete(VARIANT_BOOL* result) override;
    HRESULT SetLanguage(LONG, VARIANT_BOOL* result) override;
    HRESULT GetFunctions(BSTR, BSTR* result) override;
    HRESULT InvokeFunctionRequest(BSTR, BSTR, VARIANT_BOOL* result) override;
    HRESULT PrivateDialogEnabled(VARIANT_BOOL, VARIANT_BOOL* result) override;

    // IDtmParameter: the device type's bus category (HART, required), which the channel checks,
    // and the device's tag (at first its system tag) and slave address (its polling address, once
    // given by a document or a connect), which the channel lists for its children. SetParameters
    // takes both from a document a frame or the channel writes.
    HRESULT GetParameters(BSTR path, BSTR* result) override;
    HRESULT SetParameters(BSTR path, BSTR parameters, VARIANT_BOOL* result) override;

    // IFdtCommunicationEvents, IFdtCommunicationEvents2
    HRESULT OnAbort(BSTR communicationReference) override;
    HRESULT OnConnectResponse(BSTR invokeId, BSTR response) override;
    HRESULT OnDisconnectResponse(BSTR invokeId, BSTR response) override;
    HRESULT OnTransactionResponse(BSTR invokeId, BSTR response) override;
    HRESULT OnConnectResponse2(BSTR invokeId, BSTR parentVersion, BSTR response) override;

private:
    // How a wait for an answer ended without one.
    enum class Unanswered { NotSent, Aborted, Stopped, TimedOut };
    // Sends the request (the call given the invoke id) and waits for its answer document; with
    // stoppable, the wait also ends on the stop event.
    std::optional<std::u16string> Exchange(const std::function<HRESULT(IFdtCommunication*, BSTR)>& send, DWORD boundMs,
                                           std::string* why, bool stoppable = true, Unanswered* how = nullptr);
    // Ends the connection from this side: the channel drops what it still does for it.
    void AbortConnection();
    void Answered(BSTR invokeId, BSTR response);

    // One request waiting for its answer: signalled when the answer or an abort came.
    struct Pending {
        HANDLE answered = nullptr;
        std::optional<std::u16string> answer;
    };

    mutable std::mutex lock_;
    std::u16string systemTag_;
    std::u16string tag_;
    LONG slaveAddress_ = -1;  // -1: none yet
    CComPtr<IFdtCommunication> channel_;
    std::u16string reference_;  // the connection's communication reference; empty when not connected
    bool aborted_ = false;
    HANDLE stop_ = nullptr;  // not owned
    std::map<std::u16string, std::shared_ptr<Pending>> pending_;  // by invoke id
};

// The tag and slave address a device DTM's parameter document holds: FDT/DtmDevice/@fdt:tag and
// the address where a channel writes it (BusInformation/SlaveAddress/@slaveAddress, else
// MasterSlaveBus/@busAddress). Either may be left out; false with the reason when the text is no
// XML, has no FDT/DtmDevice, or gives an address that is no polling address 0 to 63.
struct DeviceParameters {
    std::optional<std::u16string> tag;
    std::optional<LONG> address;
};
bool ReadDeviceParameters(const std::u16string& document, DeviceParameters* parameters, std::string* why);

// The device DTM as its owner holds it.
using HartDevicePtr = CComPtr<xt::ComObject<HartDeviceDtm>>;

}  // namespace xt::frame
