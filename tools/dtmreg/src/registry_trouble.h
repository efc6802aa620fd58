// Why a change to the registry failed, in a person's words: the registry file that could not be
// written or read, and why.
#pragma once

#include <string>

#include "platform/hresult.h"

namespace dtmreg {

// "cannot write the registry file: <file>: <step>: <reason>" for a failed write, "cannot read the
// registry file: <file>: <reason>" for a file that cannot be used; empty when the registry names
// no trouble of its file, so that the caller tells the error code instead.
std::string RegistryTrouble(HRESULT hr);

}  // namespace dtmreg
