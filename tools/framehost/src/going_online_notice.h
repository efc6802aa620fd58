// The notice of the communication DTM's going online: what the DTM waits for now (the session
// request, then the I/O card read, then the master mode write) and that step's bound, read from
// the step the DTM keeps in its parameters. A controller silent at the session request is given
// up within the session start's bound, which is what a person is told then, not the sum of the
// steps that never come.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "framehost/frame_host.h"
#include "platform/types.h"
#include "sessionstartstep.h"
#include "step_notice.h"

namespace xt::frameprogram {

// The line of one step, as the notice says it; a step the DTM does not tell (a DTM without the
// parameter) is the going online as a whole, its steps in turn with their bounds.
std::string GoingOnlineLine(std::optional<xt::busdtm::SessionStartStep> step, DWORD timeoutMs);

// Tells the going online of the communication DTM the host places (kBusDtmTag), from before it is
// placed until the notice ends.
class GoingOnlineNotice {
public:
    GoingOnlineNotice(std::function<void(const std::string&)> say, xt::frame::FrameHost& host, DWORD timeoutMs);

private:
    xt::frame::StepNotice notice_;
};

}  // namespace xt::frameprogram
