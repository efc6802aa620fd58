// The release of every DTM the run placed, as kestro-frame tells it: a release that lasts says
// what it waits for.
#pragma once

#include "framehost/frame_host.h"
#include "program_options.h"

namespace xt::frameprogram {

// Whether a request of the run may still be on its way when the release begins: one a step left
// when the run was stopped, or when the step failed (the host cannot tell a step that gave up its
// wait from one whose request ended).
enum class RequestsLeft { None, MayRun };

// Releases every DTM; false when one was not released (the host said why).
bool ReleaseAll(xt::frame::FrameHost& host, const Options& o, RequestsLeft left);

}  // namespace xt::frameprogram
