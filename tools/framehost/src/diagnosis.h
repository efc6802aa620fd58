// Why the controller cannot be used, in words a person at the plant can act on. Each cause begins
// with what failed. The communication DTM tells the frame what its own session learnt; that is
// the cause, since a second session may not learn it (a HART-IP server may serve one session at a
// time, and stay busy with the first one's unanswered command). Only when the DTM told none does
// the host ask on a session of its own, once the DTM let go of its own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace xt::frame {

struct Cause {
    enum class Kind {
        None,      // the controller answers now
        TimedOut,  // no answer within the time-out (the text says to what)
        Other,     // refused, closed, not HART-IP, a response code, an answer that is no card list ...
    };
    Kind kind = Kind::None;
    std::string text;
    // The DTM told that it lost the controller with the request: the text is what the request met
    // on its way there.
    bool lost = false;
};

// The cause the communication DTM told among its error messages ("unable to connect: ..." or
// "unable to read IO card configuration: ..."), a response code named with its meaning; none
// when it told none.
std::optional<Cause> CauseTheDtmLearnt(const std::vector<std::string>& dtmErrors);

// The gateway's refusal of the command that carries commands to field devices (command 77) as not
// implemented, whatever the device, as the communication DTM told it, named with its meaning and
// as a server that is not this controller's gateway; none when it told none.
std::optional<std::string> GatewayRefusalTheDtmTold(const std::vector<std::string>& dtmErrors);

// The steps the communication DTM takes to go online (session, gateway identity, I/O card read),
// taken on one session of the host's own: the first that fails, or Kind::None.
Cause WhyControllerUnusable(std::uint32_t address, std::uint16_t port, std::uint32_t timeoutMs);

// The time-out each answer of a failed start was awaited with, for the line that names the
// failure: "a time-out of 60.0 s for each answer". The link waits it whatever inactivity time the
// controller granted.
std::string AnswerTimeOutText(std::uint32_t timeoutMs);

// What the communication DTM told of a failure, in the words the host names a cause with: each
// response code named with its meaning, and an account of a request that met several failures
// ("A; then B", a request the link sent more than once) told by its last try, which ended the
// request, first, with what the tries before it met after it ("B; before it, A").
std::string LastTryFirst(const std::string& account);
// The same with its kind (whether the failure that ended the request was a time-out), the failures
// in the order they came, as what a request met on its way to a lost controller is told.
Cause ClassifiedCause(const std::string& dtmError);

// The line the run prints for an error the communication DTM told: as told, but where the
// controller refused the master mode write, its response code is named with its meaning and with
// what that means for the run: the controller keeps the master mode it has, and the run goes on
// (the DTM goes online without the mode).
std::string RunLineOfTold(const std::string& dtmError);

// Whether what the communication DTM told is its account of a command to a field device it
// carried (the command failed, the gateway refused it, or the answer came without the device's
// bytes), not a notice of its own. It gives such an account only while the controller is there:
// a lost controller is told by the DTM going offline (and the command lost with it, apart).
bool TellsOfADeviceCommand(const std::string& dtmError);
// Whether the last try of an account was answered by the controller itself: a response code in
// its own answer to the request (a refusal, "no device"), or its answer without the field
// device's. Such a code is the controller's, whatever the tries before it met.
bool LastTryAnsweredByTheController(const std::string& account);
// What a command met on its way to a controller the communication DTM lost with it ("the command
// to a field device (...) went unanswered; then connected, but the session request went
// unanswered"), where the text is the DTM's account of such a command; none otherwise.
std::optional<std::string> LostWithTheLink(const std::string& dtmError);

// "the controller answered the I/O card read (command 128) with response code 64, command not
// implemented": and where a command the session start needs is not implemented, that the server is
// not this controller's gateway. A command to a field device refused so is one refusal of a
// gateway that may have carried many.
std::string ResponseCodeCause(std::uint8_t command, std::uint8_t code);

}  // namespace xt::frame
