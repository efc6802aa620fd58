/*
 * Asks for the write error only when the code is ERROR_CANTWRITE, so an earlier failed write is
 * not blamed for another failure.
 */
#include "registry_trouble.h"

#include "platform/registry.h"

namespace dtmreg {

std::string RegistryTrouble(HRESULT hr) {
    if (hr == HRESULT_FROM_WIN32(ERROR_CANTWRITE)) {
        if (const std::string why = xt::RegistryWriteError(); !why.empty())
            return "cannot write the registry file: " + why;
    }
    if (const std::string why = xt::RegistryFileError(); !why.empty()) return "cannot read the registry file: " + why;
    return {};
}

}  // namespace dtmreg
