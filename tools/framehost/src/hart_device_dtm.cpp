/*
 * Plays the device's side of a HART connection: it builds request documents, hands them to the
 * communication channel, and turns the answer documents into bytes, status and words for a
 * failure. The channel answers by calling back with an invoke id, so Exchange files a pending
 * entry under that id, waits on its event, and Answered or OnAbort wakes it. Connect stores the
 * communication reference that Command and Disconnect need, so it has to come first, and
 * SetCommunication before it. One lock guards the channel, reference, tags, address and pending
 * table, and is let go before the channel is called. The IDtmParameter part writes and reads the
 * tag and polling address as a parameter document.
 */
#include "framehost/hart_device_dtm.h"

#include <chrono>

#include "platform/pumping_wait.h"
#include "platform/sync.h"

#include "framehost/frame.h"
#include "framehost/frame_host.h"
#include "xtfdt_childdtmaddress.h"
#include "xtfdt_functions.h"
#include "xtfdt_xmlfunctions.h"

namespace xt::frame {
namespace {

// The HART protocol (the bus category a HART channel offers).
constexpr const char16_t* kHartProtocol = u"036D1498-387B-11D4-86E1-00E0987270B9";
// Opens the FDT root element without closing it: each document built on this head has to end with
// the closing FDT tag itself.
constexpr const char16_t* kHartDocumentHead =
    u"<?xml version=\"1.0\"?>\n<FDT xmlns=\"x-schema:FDTHARTCommunicationSchema.xml\" "
    u"xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\">\n";

std::u16string Number(unsigned value) { return Widen(std::to_string(value)); }

// Two upper-case digits for each byte, high half first and with no blanks: the bytes 0x01 and 0xAB
// become "01AB".
std::u16string HexText(const std::vector<std::uint8_t>& bytes) {
    static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
    std::u16string text;
    for (std::uint8_t b : bytes) {
        text.push_back(kDigits[b >> 4]);
        text.push_back(kDigits[b & 0xF]);
    }
    return text;
}

// Hexadecimal text (separating blanks allowed) as bytes; false for anything else.
bool BytesOfHex(const std::u16string& text, std::vector<std::uint8_t>* bytes) {
    // The first half of a byte whose second half is still to come, or -1 between bytes. A blank is
    // accepted only in the latter state: "1A 2b" gives 0x1A and 0x2B, while "1 A" is refused.
    int high = -1;
    for (char16_t c : text) {
        int digit = -1;
        if (c >= u'0' && c <= u'9') digit = c - u'0';
        else if (c >= u'A' && c <= u'F') digit = c - u'A' + 10;
        else if (c >= u'a' && c <= u'f') digit = c - u'a' + 10;
        else if (c == u' ' && high < 0) continue;
        else return false;
        if (high < 0) {
            high = digit;
        } else {
            bytes->push_back(static_cast<std::uint8_t>(high << 4 | digit));
            high = -1;
        }
    }
    // A half left over means an odd number of digits, as in "1A2". The bytes read before a refusal
    // stay in the vector, so the result has to be checked before they are used.
    return high < 0;
}

// An attribute of the document's path, when present.
std::optional<std::u16string> Attribute(IXMLDOMDocument2* doc, const char16_t* path) {
    CComBSTR value;
    bool valid = false;
    if (FAILED(GetOptXMLValue(&value, &valid, doc, CComBSTR(path))) || !valid) return std::nullopt;
    return Text(value);
}

// Reads a decimal number from 0 to 255. Missing, empty, signed or larger values all come back as
// nullopt, so a caller cannot tell an absent attribute from a malformed one.
std::optional<std::uint8_t> ByteAttribute(IXMLDOMDocument2* doc, const char16_t* path) {
    const auto text = Attribute(doc, path);
    // Three digits at most keep the sum at 999 or below, so it cannot overflow before the range
    // check: "255" passes, "256" and "0255" do not.
    if (!text || text->empty() || text->size() > 3) return std::nullopt;
    unsigned value = 0;
    for (char16_t c : *text) {
        if (c < u'0' || c > u'9') return std::nullopt;
        value = value * 10 + (c - u'0');
    }
    if (value > 255) return std::nullopt;
    return static_cast<std::uint8_t>(value);
}

CComPtr<IXMLDOMDocument2> Parse(const std::u16string& text) {
    CComPtr<IXMLDOMDocument2> doc;
    VARIANT_BOOL parsed = VARIANT_FALSE;
    CComBSTR source(text.c_str());
    // The call can succeed on text that is not well-formed, which only the parsed flag tells; both
    // cases give a null document.
    if (FAILED(xml_LoadDocument(source, &doc, &parsed)) || !parsed) return nullptr;
    return doc;
}

// The words of a communication error document, when the answer is one.
std::optional<std::string> CommunicationError(IXMLDOMDocument2* doc) {
    const auto kind = Attribute(doc, u"FDT/fdt:CommunicationError/@communicationError");
    if (!kind) return std::nullopt;
    std::string text = "communication error \"" + Narrow(*kind) + "\"";
    if (const auto descriptor = Attribute(doc, u"FDT/fdt:CommunicationError/@descriptor"); descriptor && !descriptor->empty())
        text += ": " + Narrow(*descriptor);
    return text;
}

// Callers that want no reason pass null, as SetParameters does through ReadDeviceParameters.
void Set(std::string* why, std::string text) {
    if (why) *why = std::move(text);
}

}  // namespace

HartDeviceDtm::~HartDeviceDtm() = default;

std::u16string HartDeviceDtm::SystemTag() const {
    std::lock_guard<std::mutex> hold(lock_);
    return systemTag_;
}

bool HartDeviceDtm::Connected() const {
    std::lock_guard<std::mutex> hold(lock_);
    // Both are asked because a new Connect clears aborted_ before it has a reference, and
    // Disconnect takes the reference away without setting aborted_.
    return !reference_.empty() && !aborted_;
}

// Exchange copies the handle as it starts, so a wait already under way keeps the one it took and a
// change counts from the next request on. Null means that waits end only by answer, abort or
// bound.
void HartDeviceDtm::EndWaitsOn(HANDLE stop) {
    std::lock_guard<std::mutex> hold(lock_);
    stop_ = stop;
}

// Sends one request through the given call and waits for its answer document. Without an answer it
// returns nullopt, with the words in why and the kind in how. The two early returns leave how
// untouched, so callers start it at NotSent.
std::optional<std::u16string> HartDeviceDtm::Exchange(const std::function<HRESULT(IFdtCommunication*, BSTR)>& send,
                                                      DWORD boundMs, std::string* why, bool stoppable, Unanswered* how) {
    // A counted copy keeps the channel alive for the whole exchange, even when
    // ReleaseCommunication drops the member from another thread meanwhile.
    CComPtr<IFdtCommunication> channel;
    HANDLE stop = nullptr;
    {
        std::lock_guard<std::mutex> hold(lock_);
        channel = channel_;
        if (stoppable) stop = stop_;
    }
    if (!channel) {
        Set(why, "the device DTM has no communication");
        return std::nullopt;
    }
    CComBSTR invokeId;
    if (FAILED(CreateInvokeId(&invokeId.m_str))) {
        Set(why, "no invoke id");
        return std::nullopt;
    }
    const std::u16string id = Text(invokeId);
    auto pending = std::make_shared<Pending>();
    // Manual reset and not yet signalled: an answer that comes before the wait begins leaves the
    // event set, and the wait then ends at once.
    pending->answered = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    {
        std::lock_guard<std::mutex> hold(lock_);
        pending_[id] = pending;  // before the request: its answer may come before the call returns
    }
    // Called without the lock: a channel that answers from within this call runs Answered on the
    // same thread, which takes the lock itself and would deadlock on a held one.
    const HRESULT hr = send(channel, invokeId);
    // The callers' lambdas turn a channel's "false" into S_FALSE, which SUCCEEDED would let pass,
    // so it is ruled out by name.
    const bool sent = SUCCEEDED(hr) && hr != S_FALSE;
    const HANDLE waits[] = {pending->answered, stop};
    // Without a stop handle only the first entry is waited on, so the null second one is never
    // passed as a handle. A request that was not sent skips the wait.
    const DWORD woken = sent ? xt::PumpingWait(stop ? 2 : 1, waits, FALSE, boundMs) : WAIT_FAILED;
    const bool signalled = woken == WAIT_OBJECT_0;
    const bool stopped = woken == WAIT_OBJECT_0 + 1;
    std::optional<std::u16string> answer;
    {
        std::lock_guard<std::mutex> hold(lock_);
        // Once the entry is gone, a late answer finds nothing to fill, and OnAbort no longer
        // touches the event, which is closed below.
        pending_.erase(id);
        // Taken whatever ended the wait, so an answer that slipped in just as the bound ran out
        // still counts. That is why callers look at the answer first and at how only without one.
        answer = std::move(pending->answer);
    }
    CloseHandle(pending->answered);
    // The event is set by an answer or by an abort, and an abort leaves no answer; a signalled
    // wait with nothing to return is therefore an aborted connection.
    if (!sent) Set(why, "the channel refused the request (" + DescribeHresult(hr) + ")");
    else if (!answer)
        Set(why, signalled ? "the connection was aborted"
                 : stopped ? "the run was asked to stop"
                           : "no answer within " + std::to_string(boundMs) + " ms");
    if (how)
        *how = !sent ? Unanswered::NotSent
               : signalled ? Unanswered::Aborted
               : stopped   ? Unanswered::Stopped
                           : Unanswered::TimedOut;
    return answer;
}

void HartDeviceDtm::AbortConnection() {
    CComPtr<IFdtCommunication> channel;
    std::u16string reference;
    {
        std::lock_guard<std::mutex> hold(lock_);
        channel = channel_;
        // Taking the reference out under the lock lets just one caller end the connection: a
        // second one finds it empty and returns, and a later Command fails as not connected.
        reference.swap(reference_);
    }
    if (!channel || reference.empty()) return;
    const std::u16string document =
        kHartDocumentHead + std::u16string(u"<Abort communicationReference=\"") + reference + u"\"/>\n</FDT>";
    channel->Abort(CComBSTR(document.c_str()));
}

bool HartDeviceDtm::Connect(std::uint8_t pollAddress, DWORD boundMs, std::string* why, bool* unanswered) {
    const std::u16string tag = SystemTag();
    const std::u16string request = kHartDocumentHead + std::u16string(u"<ConnectRequest fdt:tag=\"") + tag +
                                   u"\" preambleCount=\"5\" primaryMaster=\"1\" longFrameRequired=\"0\">\n"
                                   u"<ShortAddress shortAddress=\"" + Number(pollAddress) +
                                   u"\"/>\n</ConnectRequest>\n</FDT>";
    {
        std::lock_guard<std::mutex> hold(lock_);
        // Cleared before the request goes out, not after its answer, so that an abort arriving
        // during the connect is not wiped away.
        aborted_ = false;
    }
    Unanswered how = Unanswered::NotSent;
    const auto answer = Exchange(
        [&](IFdtCommunication* channel, BSTR invokeId) {
            VARIANT_BOOL ok = VARIANT_FALSE;
            const HRESULT hr = channel->ConnectRequest(static_cast<IFdtCommunicationEvents*>(this), invokeId,
                                                       CComBSTR(kHartProtocol), CComBSTR(request.c_str()), &ok);
            return FAILED(hr) ? hr : (ok ? S_OK : S_FALSE);
        },
        boundMs, why, true, &how);
    // True when the request went out and no answer came, be it by time-out, abort or stop. A
    // refusal by the channel and an answer that carries an error both give false.
    if (unanswered) *unanswered = !answer && how != Unanswered::NotSent;
    if (!answer) return false;
    CComPtr<IXMLDOMDocument2> doc = Parse(*answer);
    if (!doc) {
        Set(why, "the connect answer is no XML document");
        return false;
    }
    if (const auto error = CommunicationError(doc)) {
        Set(why, *error);
        return false;
    }
    const auto reference = Attribute(doc, u"FDT/ConnectResponse/@communicationReference");
    if (!reference || reference->empty()) {
        Set(why, "the connect answer names no communication reference");
        return false;
    }
    std::lock_guard<std::mutex> hold(lock_);
    reference_ = *reference;
    // Kept so that GetParameters reports the address the device was last reached at.
    slaveAddress_ = pollAddress;
    return true;
}

// Runs one HART command over the open connection. Only a result with delivered set holds a usable
// answer; otherwise failure has the words, and aborted or gaveUp tells a lost connection or a
// time-out from the rest.
HartAnswer HartDeviceDtm::Command(std::uint8_t command, const std::vector<std::uint8_t>& requestData, DWORD boundMs) {
    HartAnswer result;
    std::u16string reference;
    {
        std::lock_guard<std::mutex> hold(lock_);
        reference = reference_;
    }
    if (reference.empty()) {
        result.failure = "not connected";
        return result;
    }
    std::u16string request = kHartDocumentHead + std::u16string(u"<DataExchangeRequest commandNumber=\"") +
                             Number(command) + u"\" communicationReference=\"" + reference + u"\"";
    // A command without data closes its element at once; otherwise the bytes go in as a child
    // element, so that 0x01 and 0xAB are sent as byteArray "01AB".
    request += requestData.empty() ? u"/>\n"
                                   : u">\n<fdt:CommunicationData byteArray=\"" + HexText(requestData) +
                                         u"\"/>\n</DataExchangeRequest>\n";
    request += u"</FDT>";
    Unanswered how = Unanswered::NotSent;
    const auto answer = Exchange(
        [&](IFdtCommunication* channel, BSTR invokeId) {
            VARIANT_BOOL ok = VARIANT_FALSE;
            const HRESULT hr = channel->TransactionRequest(invokeId, CComBSTR(request.c_str()), &ok);
            return FAILED(hr) ? hr : (ok ? S_OK : S_FALSE);
        },
        boundMs, &result.failure, true, &how);
    if (!answer) {
        result.aborted = how == Unanswered::Aborted;
        result.gaveUp = how == Unanswered::TimedOut;
        // A command that timed out ends the connection as well, so a new Connect is needed before
        // the next one. A wait ended by the stop handle leaves the connection open for Disconnect.
        if (result.gaveUp) AbortConnection();
        return result;
    }
    CComPtr<IXMLDOMDocument2> doc = Parse(*answer);
    if (!doc) {
        result.failure = "the answer is no XML document";
        return result;
    }
    if (const auto error = CommunicationError(doc)) {
        result.failure = *error;
        return result;
    }
    const auto number = ByteAttribute(doc, u"FDT/DataExchangeResponse/@commandNumber");
    // An unreadable command number counts as a wrong one, so status and data are never taken from
    // an answer to something else.
    if (!number || *number != command) {
        result.failure = "the answer is not one to command " + std::to_string(command);
        return result;
    }
    const auto commandResponse = ByteAttribute(doc, u"FDT/DataExchangeResponse/Status/CommandResponse/@value");
    const auto communicationStatus = ByteAttribute(doc, u"FDT/DataExchangeResponse/Status/CommunicationStatus/@value");
    if (!commandResponse && !communicationStatus) {
        result.failure = "the answer carries no status";
        return result;
    }
    // HART's first status byte is either a command response or a communication status; the
    // document names whichever it was, and the command response wins if both are there.
    result.firstStatus = commandResponse ? *commandResponse : *communicationStatus;
    result.deviceStatus = ByteAttribute(doc, u"FDT/DataExchangeResponse/Status/@deviceStatus").value_or(0);
    // Data is optional: an answer without it is still delivered, with an empty vector.
    if (const auto data = Attribute(doc, u"FDT/DataExchangeResponse/fdt:CommunicationData/@byteArray")) {
        if (!BytesOfHex(*data, &result.data)) {
            result.failure = "the answer's data is no hexadecimal text";
            return result;
        }
    }
    result.delivered = true;
    return result;
}

// Ends the connection in an orderly way, and is true at once when there is none. Any answer to the
// request counts as the end; its content is not read.
bool HartDeviceDtm::Disconnect(DWORD boundMs, std::string* why) {
    std::u16string reference;
    {
        std::lock_guard<std::mutex> hold(lock_);
        // Taken before the request is sent, so that no new Command starts on a connection that is
        // being closed.
        reference.swap(reference_);
    }
    if (reference.empty()) return true;
    const std::u16string request = kHartDocumentHead + std::u16string(u"<DisconnectRequest communicationReference=\"") +
                                   reference + u"\"/>\n</FDT>";
    // Not stoppable: a run that was asked to stop still has to close its connection, and a stop
    // handle already set would end this wait at once.
    if (Exchange(
            [&](IFdtCommunication* channel, BSTR invokeId) {
                VARIANT_BOOL ok = VARIANT_FALSE;
                const HRESULT hr = channel->DisconnectRequest(invokeId, CComBSTR(request.c_str()), &ok);
                return FAILED(hr) ? hr : (ok ? S_OK : S_FALSE);
            },
            boundMs, why, false))
        return true;
    // The channel's abort of the connection, come while the disconnect was on its way (a command
    // the disconnect ended fails so), ended the connection all the same.
    std::lock_guard<std::mutex> hold(lock_);
    return aborted_;
}

// ---- IDtm ----

HRESULT HartDeviceDtm::Environment(BSTR systemTag, IFdtContainer*, VARIANT_BOOL* result) {
    if (!result) return E_POINTER;
    std::lock_guard<std::mutex> hold(lock_);
    systemTag_ = Text(systemTag);
    // The system tag only stands in until a device tag is known; one set earlier through
    // SetParameters is kept.
    if (tag_.empty()) tag_ = systemTag_;
    *result = VARIANT_TRUE;
    return S_OK;
}
HRESULT HartDeviceDtm::InitNew(BSTR, VARIANT_BOOL* result) {
    if (!result) return E_POINTER;
    *result = VARIANT_TRUE;
    return S_OK;
}
HRESULT HartDeviceDtm::Config(BSTR, VARIANT_BOOL* result) {
    if (!result) return E_POINTER;
    *result = VARIANT_TRUE;
    return S_OK;
}
HRESULT HartDeviceDtm::SetCommunication(IFdtCommunication* communication, VARIANT_BOOL* result) {
    if (!result) return E_POINTER;
    std::lock_guard<std::mutex> hold(lock_);
    channel_ = communication;
    *result = VARIANT_TRUE;
    return S_OK;
}
HRESULT HartDeviceDtm::PrepareToReleaseCommunication(VARIANT_BOOL* result) {
    if (!result) return E_POINTER;
    // Waits up to 5000 ms for the disconnect. A failure shows in the result flag alone, as the
    // call itself still returns S_OK.
    std::string why;
    *result = Disconnect(5000, &why) ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}
HRESULT HartDeviceDtm::ReleaseCommunication(VARIANT_BOOL* result) {
    if (!result) return E_POINTER;
    CComPtr<IFdtCommunication> channel;
    {
        std::lock_guard<std::mutex> hold(lock_);
        // Moved into a local declared outside the locked block, so the channel's reference is
        // released after the lock is let go and not while it is held.
        channel.Attach(channel_.Detach());
        reference_.clear();
    }
    *result = VARIANT_TRUE;
    return S_OK;
}
HRESULT HartDeviceDtm::PrepareToRelease(VARIANT_BOOL* result) { return ReleaseCommunication(result); }
HRESULT HartDeviceDtm::PrepareToDelete(VARIANT_BOOL* result) { return PrepareToRelease(result); }
HRESULT HartDeviceDtm::SetLanguage(LONG, VARIANT_BOOL* result) {
    // The calls that are not implemented still give their output a defined value, so a caller that
    // overlooks the HRESULT does not read a stray one.
    if (result) *result = VARIANT_FALSE;
    return E_NOTIMPL;
}
HRESULT HartDeviceDtm::GetFunctions(BSTR, BSTR* result) {
    if (result) *result = nullptr;
    return E_NOTIMPL;
}
HRESULT HartDeviceDtm::InvokeFunctionRequest(BSTR, BSTR, VARIANT_BOOL* result) {
    if (result) *result = VARIANT_FALSE;
    return E_NOTIMPL;
}
HRESULT HartDeviceDtm::PrivateDialogEnabled(VARIANT_BOOL, VARIANT_BOOL* result) {
    if (result) *result = VARIANT_FALSE;
    return E_NOTIMPL;
}

// ---- IDtmParameter ----

HRESULT HartDeviceDtm::GetParameters(BSTR, BSTR* result) {
    if (!result) return E_POINTER;
    std::u16string tag;
    // Stays -1 as long as no address is known, and the document then leaves out its
    // BusInformation.
    LONG address = -1;
    {
        std::lock_guard<std::mutex> hold(lock_);
        tag = tag_;
        address = slaveAddress_;
    }
    CComBSTR escaped;
    // The tag is free text and goes into an attribute, where a quote or an ampersand would break
    // the document unless escaped.
    if (FAILED(Text2XML(CComBSTR(static_cast<int>(tag.size()), tag.data()), &escaped.m_str))) return E_OUTOFMEMORY;
    std::u16string document = std::u16string(u"<FDT xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\"><fdt:DtmDeviceType>"
                                             u"<fdt:BusCategories><fdt:BusCategory busCategory=\"") +
                              kHartProtocol +
                              u"\"><fdt:CommunicationTypeEntry communicationType=\"required\"/></fdt:BusCategory>"
                              u"</fdt:BusCategories></fdt:DtmDeviceType><DtmDevice fdt:tag=\"" + Text(escaped) + u"\">";
    if (address >= 0)
        document += u"<BusInformation><SlaveAddress slaveAddress=\"" + Number(static_cast<unsigned>(address)) +
                    u"\"/></BusInformation>";
    document += u"</DtmDevice></FDT>";
    *result = NewBstr(document);
    return *result ? S_OK : E_OUTOFMEMORY;
}

HRESULT HartDeviceDtm::SetParameters(BSTR, BSTR parameters, VARIANT_BOOL* result) {
    if (!result) return E_POINTER;
    *result = VARIANT_FALSE;
    DeviceParameters read;
    // An unreadable document changes nothing and is told by the false result, not by the HRESULT.
    if (!ReadDeviceParameters(Text(parameters), &read, nullptr)) return S_OK;
    std::lock_guard<std::mutex> hold(lock_);
    // Each value is taken only if the document has it, so one that names just an address leaves
    // the tag as it was.
    if (read.tag) tag_ = *read.tag;
    if (read.address) slaveAddress_ = *read.address;
    *result = VARIANT_TRUE;
    return S_OK;
}

// Fills the parameters only when the whole document is accepted; on false the caller's copy is
// unchanged. Tag and address may each be missing, which is no error.
bool ReadDeviceParameters(const std::u16string& document, DeviceParameters* parameters, std::string* why) {
    CComPtr<IXMLDOMDocument2> doc = Parse(document);
    if (!doc) {
        Set(why, "the parameter document is no XML document");
        return false;
    }
    CComPtr<IXMLDOMNode> device;
    if (doc->selectSingleNode(CComBSTR(u"FDT/DtmDevice"), &device) != S_OK || !device) {
        Set(why, "the parameter document has no FDT/DtmDevice");
        return false;
    }
    DeviceParameters read;
    read.tag = Attribute(doc, u"FDT/DtmDevice/@fdt:tag");
    // Asks only whether an address is written in either of its two places. This tells a missing
    // address, which is allowed, from a bad one such as 64, which refuses the document.
    const bool written = Attribute(doc, u"FDT/DtmDevice/BusInformation/SlaveAddress/@slaveAddress") ||
                         Attribute(doc, u"FDT/DtmDevice/BusInformation/MasterSlaveBus/@busAddress");
    LONG address = -1;
    if (written) {
        // Read where the channel reads it, so a device never holds an address the channel misses.
        if (FAILED(xt::channel::ReadChildAddress(doc, &address)) || address < 0 || address > 63) {
            Set(why, "the parameter document's slave address is no polling address 0 to 63");
            return false;
        }
        read.address = address;
    }
    *parameters = std::move(read);
    return true;
}

// ---- answers ----

void HartDeviceDtm::Answered(BSTR invokeId, BSTR response) {
    // Copied out under the lock because the entry may be erased by its waiting caller as soon as
    // the lock is free.
    HANDLE answered = nullptr;
    {
        std::lock_guard<std::mutex> hold(lock_);
        const auto it = pending_.find(Text(invokeId));
        if (it == pending_.end()) return;  // late: its caller gave up waiting
        it->second->answer = Text(response);
        answered = it->second->answered;
    }
    // Set once the lock is let go of: the woken caller takes it first. A caller that gave up
    // meanwhile has closed the event, and the late signal reaches nobody.
    SetEvent(answered);
}

HRESULT HartDeviceDtm::OnAbort(BSTR) {
    std::lock_guard<std::mutex> hold(lock_);
    aborted_ = true;
    // Without a reference the next Command fails at once instead of being sent on a connection
    // that has ended.
    reference_.clear();
    // Every waiting request ends now, without an answer.
    for (const auto& [id, pending] : pending_) SetEvent(pending->answered);
    return S_OK;
}
HRESULT HartDeviceDtm::OnConnectResponse(BSTR invokeId, BSTR response) {
    Answered(invokeId, response);
    return S_OK;
}
// The second text is not used; the answer is matched by its invoke id like the other responses.
HRESULT HartDeviceDtm::OnConnectResponse2(BSTR invokeId, BSTR, BSTR response) {
    Answered(invokeId, response);
    return S_OK;
}
HRESULT HartDeviceDtm::OnDisconnectResponse(BSTR invokeId, BSTR response) {
    Answered(invokeId, response);
    return S_OK;
}
HRESULT HartDeviceDtm::OnTransactionResponse(BSTR invokeId, BSTR response) {
    Answered(invokeId, response);
    return S_OK;
}

}  // namespace xt::frame
