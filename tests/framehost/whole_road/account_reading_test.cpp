// How kestro-frame's one rule reads the communication DTM's account of a command to a field device,
// for each sequence of tries the link meets: the accounts are the DTM's own, written as it carries
// a device DTM's command 3 through the whole road to a controller that answers each try as the row
// says, so that a change of the DTM's words cannot leave the rule reading old ones. What ended the
// request is its last try: the rule reads the account by it, and a code in the controller's own
// answer is the controller's, not the device's.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "received_commands.h"
#include "step_failure.h"
#include "whole_road_fixture.h"

namespace xt::test {
namespace {

using namespace xt::frame;
using xt::frameprogram::Account;
using xt::frameprogram::DeviceCommandAccount;
using xt::frameprogram::Seen;
using xt::frameprogram::StepFailure;
using xt::frameprogram::StepRequest;
using xt::frameprogram::WhyTheStepFailed;

const std::string kCommand3 = "the command to a field device (command 3, carried in the gateway's command 77)";
const std::string kOwnWords = "the device DTM's own words";

// The controller's way with the next `times` sends of command 3.
sim::Misbehaviour CommandThree(int times) {
    sim::Misbehaviour m;
    m.match.command = 77;
    m.match.subCommand = 3;
    m.times = times;
    return m;
}
sim::Misbehaviour Answered(std::uint8_t code, int times) {
    sim::Misbehaviour m = CommandThree(times);
    m.responseCode = code;
    return m;
}
sim::Misbehaviour Silent(int times) {
    sim::Misbehaviour m = CommandThree(times);
    m.noAnswer = true;
    return m;
}
sim::Misbehaviour CutOff(int times) {
    sim::Misbehaviour m = CommandThree(times);
    m.truncateTo = 12;
    return m;
}

class AccountReading : public WholeRoad {
protected:
    // The field device behind card 1, channel 0 answers command 3 with a response code of its own.
    void DeviceRefusesCommandThree(std::uint8_t code) {
        std::vector<sim::FieldDevice> devices = sim_.Devices();
        for (sim::FieldDevice& d : devices)
            if (d.card == cards_[0].id && d.channel == 0 && d.pollAddress == 0) {
                d.scripted[3] = {};
                d.scriptedStatus[3] = {code, 0};
            }
        sim_.SetDevices(devices);
    }
};

TEST_F(AccountReading, EachSequenceOfTriesIsReadByItsLastTry) {
    ASSERT_TRUE(PlaceModules());
    struct Row {
        const char* name;
        std::vector<sim::Misbehaviour> tries;  // the sends of command 3, in order
        bool deviceRefuses = false;            // the field device answers command 3 with response code 16
        bool goneAtTheSecondSend = false;      // the controller drops its connections and takes no new one
        std::optional<Account::Kind> account;  // how the rule reads what the DTM told; none: it told nothing
        StepFailure::Kind kind;
        std::string lead;     // how the rule's words begin
        std::string earlier;  // what they say after the last try of the tries before it, where any
    };
    const std::string silent = "the controller did not answer: " + kCommand3 + " went unanswered";
    const std::string refused = "the controller answered " + kCommand3 + " with response code 16, access restricted";
    const std::string loss = "the connection to the controller is lost (the communication DTM is offline); ";
    const Row rows[] = {
        {"answered, then silent", {Answered(22, 1), Silent(2)}, false, false, Account::Kind::Failed,
         StepFailure::Kind::ControllerFault, silent,
         "the controller answered " + kCommand3 + " with response code 22, a code of the command's own"},
        {"silent, then answered", {Silent(1), Answered(16, 2)}, false, false, Account::Kind::Refused,
         StepFailure::Kind::ControllerFault, refused, kCommand3 + " went unanswered"},
        {"refused by the controller", {Answered(16, 2)}, false, false, Account::Kind::Refused,
         StepFailure::Kind::ControllerFault, refused, ""},
        {"refused by the device", {}, true, false, std::nullopt, StepFailure::Kind::Device, kOwnWords, ""},
        {"cut off", {CutOff(2)}, false, false, Account::Kind::Failed, StepFailure::Kind::ControllerFault,
         "the answer to " + kCommand3 + " is too short (12 bytes, a HART answer has at least 18)", ""},
        // Last: the communication DTM stays offline.
        {"lost after an answer", {Answered(22, 1)}, false, true, Account::Kind::Lost, StepFailure::Kind::Lost,
         loss + "the controller answered " + kCommand3 + " with response code 22, a code of the command's own; then "
                "the peer closed the connection instead of answering " + kCommand3,
         ""},
    };
    int placed = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A device DTM of its own: a command that fails on its way ends the connection it went on.
        // Its first command passes, so that the DTM tells this row's refusal as it tells a first one.
        HartDevicePtr device = Device(0, 0, Widen("ROW" + std::to_string(++placed)));
        ASSERT_TRUE(device);
        ASSERT_TRUE(device->Command(3, {}, kBoundMs).delivered);
        sim_.ClearMisbehaviours();
        for (const sim::Misbehaviour& m : row.tries) sim_.AddMisbehaviour(m);
        if (row.deviceRefuses) DeviceRefusesCommandThree(16);
        auto sends = std::make_shared<std::atomic<int>>(0);
        if (row.goneAtTheSecondSend)
            sim_.SetObserver([this, sends](const sim::ReceivedMessage& m) {
                if (DeviceCommand(m) != 3 || ++*sends != 2) return;
                sim_.SetRefuseConnections(true);
                sim_.DropConnections();
            });
        StepRequest request;
        request.busErrorsBefore = host_->Events().ErrorsOf(kBusDtmTag).size();
        const HartAnswer answer = device->Command(3, {}, kBoundMs);
        sim_.SetObserver(nullptr);
        EXPECT_EQ(row.deviceRefuses, answer.delivered) << answer.failure;
        request.seen = answer.delivered ? Seen::Answer : Seen::NoAnswer;
        request.accountWaitMs = kBoundMs;
        request.timeoutMs = kBoundMs;
        request.ownWords = kOwnWords;
        const StepFailure failure = WhyTheStepFailed(host_->Events(), request, {});
        std::optional<Account> account;
        const std::vector<std::string> told = host_->Events().ErrorsOf(kBusDtmTag);
        for (std::size_t i = request.busErrorsBefore; i < told.size(); ++i)
            if (std::optional<Account> a = DeviceCommandAccount(told[i])) account = a;
        EXPECT_EQ(row.account, account ? std::optional(account->kind) : std::nullopt);
        EXPECT_EQ(row.kind, failure.kind) << failure.cause;
        EXPECT_TRUE(failure.cause.starts_with(row.lead)) << failure.cause;
        const std::size_t before = failure.cause.find("; before it, ");
        EXPECT_EQ(row.earlier, before == std::string::npos ? "" : failure.cause.substr(before + 13)) << failure.cause;
        sim_.ClearMisbehaviours();
        sim_.SetDevices(whole_road::TwoModules().devices);
    }
}

}  // namespace
}  // namespace xt::test
