#include "step_failure.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "controller_lost.h"
#include "diagnosis.h"
#include "framehost/road.h"
#include "program_output.h"
#include "wait_notice.h"

namespace xt::frameprogram {
namespace {

// How the communication DTM begins its account of a card read that failed, and of one it lost
// with the link to the controller.
constexpr std::string_view kCardReadFailed = "unable to read IO card configuration: ";
constexpr std::string_view kCardReadLost = "unable to read IO card configuration, the connection to the controller is lost: ";

// The accounts of the request among the DTM's errors from `from` on.
std::vector<Account> AccountsFrom(const std::vector<std::string>& errors, std::size_t from, const AccountReading& read) {
    std::vector<Account> accounts;
    for (std::size_t i = from; i < errors.size(); ++i)
        if (std::optional<Account> account = read(errors[i])) accounts.push_back(std::move(*account));
    return accounts;
}

// How many of the DTM's errors before `before` read as accounts of the kind.
std::size_t AccountsBefore(const std::vector<std::string>& errors, std::size_t before, const AccountReading& read) {
    const auto end = errors.begin() + static_cast<std::ptrdiff_t>(std::min(before, errors.size()));
    return static_cast<std::size_t>(
        std::count_if(errors.begin(), end, [&](const std::string& e) { return read(e).has_value(); }));
}

// The words of a loss: the loss first, then what the request met on its way there.
std::string LossWords(const StepRequest& r, const std::optional<Account>& account) {
    const std::string loss = ControllerFault(true, true);
    if (account) return loss + "; " + r.beforeLoss + AccountWithTimeOut(account->text, r.timeoutMs);
    return r.seenOfALoss.empty() ? loss : loss + "; " + r.seenOfALoss;
}

}  // namespace

std::optional<Account> DeviceCommandAccount(const std::string& dtmError) {
    if (std::optional<std::string> lost = xt::frame::LostWithTheLink(dtmError))
        return Account{Account::Kind::Lost, std::move(*lost)};
    if (!xt::frame::TellsOfADeviceCommand(dtmError)) return std::nullopt;
    const std::string text = xt::frame::LastTryFirst(dtmError);
    if (xt::frame::LastTryAnsweredByTheController(dtmError)) return Account{Account::Kind::Refused, text};
    // An account of a command that went unanswered says what became of the command, not who left
    // it so: the controller is named where the account does not name it.
    const bool named = xt::frame::ClassifiedCause(dtmError).kind != xt::frame::Cause::Kind::TimedOut ||
                       text.starts_with("the controller");
    return Account{Account::Kind::Failed, (named ? "" : "the controller did not answer: ") + text};
}

std::optional<Account> CardReadAccount(const std::string& dtmError) {
    if (dtmError.starts_with(kCardReadLost))
        return Account{Account::Kind::Lost, dtmError.substr(kCardReadLost.size())};
    // A read the controller refused or left unanswered is told whole, in the DTM's words, by its
    // last try.
    if (!dtmError.starts_with(kCardReadFailed)) return std::nullopt;
    const std::string account = dtmError.substr(kCardReadFailed.size());
    return Account{xt::frame::LastTryAnsweredByTheController(account) ? Account::Kind::Refused : Account::Kind::Failed,
                   std::string(kCardReadFailed) + xt::frame::LastTryFirst(account)};
}

StepFailure DecideStepFailure(const StepFacts& facts, const StepRequest& r) {
    using Kind = StepFailure::Kind;
    if (facts.stopping) return {Kind::Stopped, "the run was asked to stop", std::nullopt, facts.offline};
    if (facts.account) {
        const Account& a = *facts.account;
        switch (a.kind) {
        case Account::Kind::Lost: return {Kind::Lost, LossWords(r, a), a.text, true};
        // A code in the controller's own answer is the controller's, not the device's: the step's
        // own reading of what came is no cause then.
        case Account::Kind::Failed:
        case Account::Kind::Refused: return {Kind::ControllerFault, a.text, a.text, facts.offline};
        }
    }
    // Without an account, a DTM that went offline is the loss; a request that saw no answer from a
    // controller still there was left unanswered; anything else the device answered.
    if (facts.offline) return {Kind::Lost, LossWords(r, std::nullopt), std::nullopt, true};
    if (r.seen == Seen::NoAnswer) return {Kind::NoAnswer, ControllerFault(false, true, r.ownWords), std::nullopt, false};
    return {Kind::Device, r.ownWords, std::nullopt, false};
}

bool AwaitTheAccount(const xt::frame::HostFrame& events, const StepRequest& r,
                     const std::function<void(const std::string&)>& say) {
    const auto told = [&] {
        return !AccountsFrom(events.ErrorsOf(xt::frame::kBusDtmTag), r.busErrorsBefore, r.reading).empty();
    };
    if (r.seen == Seen::Answer || r.accountWaitMs == 0) return told();
    const auto counts = [&](const std::string& e) { return r.reading(e).has_value(); };
    std::optional<xt::frame::WaitNotice> notice;
    if (say)
        notice.emplace(say, "  waiting for the communication DTM to tell what became of the request (up to " +
                                Seconds(r.accountWaitMs) + ")");
    // The account itself ends the wait; so does the DTM going offline, after which the account of
    // a request lost with the controller comes within a moment, if at all (a request the DTM never
    // sent has none): a lost connection does not hold the step for the whole wait.
    const bool offline = events.WaitForOnlineState(xt::frame::kBusDtmTag, false, r.accountWaitMs, counts,
                                                   r.busErrorsBefore);
    if (told() || !offline || events.StopRequested()) return told();
    return AwaitAnAccountAfterTheLoss(events, r, std::min(kAccountMarginMs, r.accountWaitMs), {});
}

bool AwaitAnAccountAfterTheLoss(const xt::frame::HostFrame& events, const StepRequest& r, DWORD marginMs,
                                const std::function<void(const std::string&)>& say) {
    const auto counts = [&](const std::string& e) { return r.reading(e).has_value(); };
    std::optional<xt::frame::WaitNotice> notice;
    if (say)
        notice.emplace(say, "  waiting for the communication DTM to tell what the request met on its way to the lost "
                            "controller (up to " + Seconds(marginMs) + ")");
    // The DTM's errors only grow: those before the request are the same now as then.
    const std::size_t before = AccountsBefore(events.ErrorsOf(xt::frame::kBusDtmTag), r.busErrorsBefore, r.reading);
    return events.WaitForErrorsOf(xt::frame::kBusDtmTag, before + 1, marginMs, counts);
}

StepFailure WhyTheStepFailed(const xt::frame::HostFrame& events, const StepRequest& r,
                             const std::function<void(const std::string&)>& say) {
    StepFacts facts;
    facts.stopping = events.StopRequested();
    if (!facts.stopping) {
        AwaitTheAccount(events, r, say);
        const std::vector<Account> told =
            AccountsFrom(events.ErrorsOf(xt::frame::kBusDtmTag), r.busErrorsBefore, r.reading);
        // The DTM goes offline within one time-out of a loss, from a thread of its own. A request
        // nothing answered, and of which nothing was told, may have met a lost controller the DTM
        // has not given up yet; after a loss it told, the step's line says the DTM is offline, and
        // the DTM's notice of the disturbed connection comes before the run's next step (a release
        // begun first would overtake it). Either way the step waits for the offline.
        const bool mayBeLost = told.empty() && r.seen == Seen::NoAnswer;
        const bool toldALoss = !told.empty() && told.back().kind == Account::Kind::Lost;
        if ((mayBeLost || toldALoss) && events.Online(xt::frame::kBusDtmTag)) {
            const bool wentOffline = [&] {
                std::optional<xt::frame::WaitNotice> notice;
                if (say)
                    notice.emplace(say, "  waiting for the communication DTM to go offline, as it does soon after it "
                                        "lost the controller (up to " + Seconds(r.timeoutMs) + ")");
                return events.WaitForOnlineState(xt::frame::kBusDtmTag, false, r.timeoutMs);
            }();
            // The account of a request lost with the controller comes from the thread that carried
            // it, a moment after the DTM went offline on its own thread.
            if (wentOffline && mayBeLost && !events.StopRequested())
                AwaitAnAccountAfterTheLoss(events, r, kAccountMarginMs, say);
        }
        facts.stopping = events.StopRequested();
    }
    const std::vector<Account> accounts =
        AccountsFrom(events.ErrorsOf(xt::frame::kBusDtmTag), r.busErrorsBefore, r.reading);
    if (!accounts.empty()) facts.account = accounts.back();
    facts.offline = !events.Online(xt::frame::kBusDtmTag);
    return DecideStepFailure(facts, r);
}

}  // namespace xt::frameprogram
