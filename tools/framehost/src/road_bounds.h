// How long the road to the controller may take over what the host waits for, counted as the
// communication DTM's link counts it: an answer that comes is taken as it comes, one that does not
// costs the time-out, and a send left unanswered closes its session (the close's answer awaited
// up to 2 s) and goes out again on a new one, up to three sends; an answer the controller delays
// is polled 120 times, 0.5 s apart, on each of the request's two sends. The host promises these
// bounds in its notices, so that what it promises is where the road itself ends.
#pragma once

#include <cstdint>
#include <string>

#include "platform/types.h"

namespace xt::frame {

// A request the controller leaves unanswered: three sends, each awaited for the time-out and its
// session closed after it.
ULONGLONG UnansweredRequestMs(DWORD timeoutMs);

// What a request may wait for in all where the controller answers at once or not at all: a
// keep-alive left unanswered ahead of it holds the link for the time-out, then the request's sends.
ULONGLONG RequestMs(DWORD timeoutMs);

// What an answer the controller delays adds to a request at most: the polls of its two sends.
ULONGLONG DelayedAnswerMs();

// The start of a session: two connects not accepted, or one and an answer left unanswered (the
// session request's or the gateway identity's).
ULONGLONG SessionStartMs(DWORD timeoutMs);

// What the communication DTM's going online takes once its session started: its own thread takes
// it online, which the DTM waits for up to its own bound.
ULONGLONG OnlineAfterStartMs();

// A session of the host's own that reads the I/O cards: its start, the read, and the close.
ULONGLONG OwnSessionMs(DWORD timeoutMs);

// A command of a module DTM through the road: the link's request, but never longer than the
// module DTM waits for a command's answer (30.1 s).
ULONGLONG ModuleCommandMs(DWORD timeoutMs);
// "up to 30.1 s for each of <which>, a module DTM's bound for a command": the promise of a step of
// module DTM commands (a scan of a channel, an address change), which ends at the first command
// left unanswered.
std::string ModuleCommandsText(DWORD timeoutMs, const std::string& which);

}  // namespace xt::frame
