#include "controller_lost.h"

#include "command_account_wait.h"
#include "diagnosis.h"
#include "framehost/road.h"
#include "program_output.h"
#include "wait_notice.h"

namespace xt::frameprogram {

bool ControllerLost(xt::frame::FrameHost& host, const Options& o) {
    if (!host.Events().Online(xt::frame::kBusDtmTag)) return true;
    const xt::frame::WaitNotice notice(Say, "  waiting for the communication DTM to go offline, as it does soon after it "
                                            "lost the controller (up to " + Seconds(o.timeoutMs) + ")");
    return host.Events().WaitForOnlineState(xt::frame::kBusDtmTag, false, o.timeoutMs);
}

bool CommunicationDtmToldAFailedCommand(xt::frame::FrameHost& host, std::size_t errorsBefore, bool onItsWay) {
    if (onItsWay) WaitForADeviceCommandAccount(host.Events(), errorsBefore, kAccountMarginMs);
    const std::vector<std::string> errors = host.Events().ErrorsOf(xt::frame::kBusDtmTag);
    for (std::size_t i = errorsBefore; i < errors.size(); ++i)
        if (xt::frame::TellsAFailedDeviceCommand(errors[i])) return true;
    return false;
}

CommandAccount CommandAccountTold(xt::frame::FrameHost& host, std::size_t errorsBefore) {
    CommandAccount account;
    const std::vector<std::string> errors = host.Events().ErrorsOf(xt::frame::kBusDtmTag);
    for (std::size_t i = errorsBefore; i < errors.size(); ++i) {
        if (xt::frame::TellsAFailedDeviceCommand(errors[i])) account.failure = xt::frame::CauseOfTold(errors[i]);
        if (const auto lost = xt::frame::LostWithTheLink(errors[i])) account.lostOnItsWay = lost;
    }
    return account;
}

std::string ControllerFault(bool lost, bool askedAndFailed, const std::string& howItFailed) {
    if (lost) return "the connection to the controller is lost (the communication DTM is offline)";
    if (!askedAndFailed) return std::string();
    return "the controller did not answer the requests" + (howItFailed.empty() ? "" : " (" + howItFailed + ")");
}

std::string ControllerFault(xt::frame::FrameHost& host, const Options& o, bool askedAndFailed) {
    return ControllerFault(ControllerLost(host, o), askedAndFailed);
}

std::string AccountWithTimeOut(const std::string& account, DWORD timeoutMs) {
    const xt::frame::Cause cause = xt::frame::ClassifiedCause(account);
    if (cause.kind != xt::frame::Cause::Kind::TimedOut || cause.text.find("time-out") != std::string::npos)
        return cause.text;
    return cause.text + " (" + xt::frame::AnswerTimeOutText(timeoutMs) + ")";
}

std::string LossAndAccount(const std::string& account, DWORD timeoutMs) {
    return ControllerFault(true, true) + "; " + AccountWithTimeOut(account, timeoutMs);
}

bool Stopping(xt::frame::FrameHost& host) { return host.Events().StopRequested(); }

std::string StopCause(xt::frame::FrameHost& host, const Options& o) {
    return Stopping(host) ? std::string("the run was asked to stop") : ControllerFault(host, o, true);
}

}  // namespace xt::frameprogram
