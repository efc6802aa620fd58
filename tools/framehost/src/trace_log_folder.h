// Whether the DTMs' trace log can be written where the registry puts it: with its flags on, the
// log goes to the LoggingPath folder, and a folder that is not there means no log at all, which
// the DTMs themselves never say.
#pragma once

#include <string>

namespace xt::frameprogram {

// What keeps the trace log the registry asks for from being written ("the folder ... does not
// exist"); empty when the log is off, has no LoggingPath of its own, or its folder is there.
std::string TraceLogFolderTrouble();

}  // namespace xt::frameprogram
