// How a DTM operation answers while the part that does its work is not in this build: the trace
// names the operation and the missing part, and the caller gets E_NOTIMPL.
#pragma once

#include "platform/hresult.h"
#include "xtfdt_tracelog.h"

namespace xt::dtm {
// `where` is the class and operation ("CxtFDT_BaseDTMImpl::EnvPart1").
inline void TracePartNotInBuild(const char* where, const char* part) {
    LogFormat(xt::trace::kStateAndActivity, "%s() - %s is not available in this build\r\n", where, part);
}
inline HRESULT PartNotInBuild(const char* where, const char* part) {
    TracePartNotInBuild(where, part);
    return E_NOTIMPL;
}
}  // namespace xt::dtm
