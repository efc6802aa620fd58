#include "going_online_notice.h"

#include <memory>
#include <utility>

#include "framehost/road.h"
#include "program_output.h"
#include "road_bounds.h"
#include "xtfdt_parameterinterfaces.h"

namespace xt::frameprogram {
namespace {

using xt::busdtm::SessionStartStep;

// "and 2.0 min more where it delays its answer": what the polls of a delayed answer add to a request.
std::string DelayedText() { return "and " + Minutes(xt::frame::DelayedAnswerMs()) + " more where it delays its answer"; }

// The step the DTM keeps, asked on the notice's thread only. The DTM is placed after the notice
// began; one that keeps no step (an older library) is asked once.
class StepOfTheDtm {
public:
    explicit StepOfTheDtm(xt::frame::FrameHost& host) : host_(host) {}

    std::optional<SessionStartStep> Now() {
        if (unknown_) return std::nullopt;
        if (!handler_) handler_ = host_.Ask<IxtFdtParameterHandler4>(xt::frame::kBusDtmTag);
        if (!handler_) return SessionStartStep::None;
        CComVariant step;
        if (FAILED(handler_->GetParameterValue(CComVariant(xt::frame::kParameterSessionStartStep, VT_UI4), &step)) || step.vt != VT_UI1 ||
            step.bVal > static_cast<BYTE>(SessionStartStep::MasterModeWrite)) {
            unknown_ = true;
            handler_.Release();
            return std::nullopt;
        }
        return static_cast<SessionStartStep>(step.bVal);
    }

private:
    xt::frame::FrameHost& host_;
    CComPtr<IxtFdtParameterHandler4> handler_;
    bool unknown_ = false;
};

}  // namespace

std::string GoingOnlineLine(std::optional<SessionStartStep> step, DWORD timeoutMs) {
    const std::string session = Seconds(static_cast<DWORD>(xt::frame::SessionStartMs(timeoutMs)));
    const std::string request = Seconds(static_cast<DWORD>(xt::frame::UnansweredRequestMs(timeoutMs)));
    if (!step)
        return "  waiting for the controller to answer its session start (the session request up to " + session +
               ", the card read and the master mode write " + request + " each, and " +
               Minutes(xt::frame::DelayedAnswerMs()) + " more where it delays)";
    switch (*step) {
    case SessionStartStep::SessionRequest:
        return "  waiting for the controller to answer the session request (up to " + session + ")";
    // A request of the start left unanswered goes out again on a new session, which the DTM's step
    // does not tell apart: the line names both, and so does its repeat.
    case SessionStartStep::CardRead:
        return "  waiting for the I/O card read or a new session for it to be answered (up to " +
               request + ", " + DelayedText() + ")";
    case SessionStartStep::MasterModeWrite:
        return "  waiting for the master mode write or a new session for it to be answered (up to " + request + ", " + DelayedText() + ")";
    case SessionStartStep::None: break;
    }
    return "  waiting for the communication DTM to go online (up to " +
           Seconds(static_cast<DWORD>(xt::frame::OnlineAfterStartMs())) + ")";
}

GoingOnlineNotice::GoingOnlineNotice(std::function<void(const std::string&)> say, xt::frame::FrameHost& host,
                                     DWORD timeoutMs)
    : notice_(std::move(say), [timeoutMs, dtm = std::make_shared<StepOfTheDtm>(host)] {
          return GoingOnlineLine(dtm->Now(), timeoutMs);
      }) {}

}  // namespace xt::frameprogram
