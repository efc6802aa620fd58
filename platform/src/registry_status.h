// Registry call results as the code above the registry needs them.
#pragma once

#include "platform/registry.h"

namespace xt::detail {
inline constexpr LONG kDone = ERROR_SUCCESS;
inline constexpr LONG kNotFound = ERROR_FILE_NOT_FOUND;
inline HRESULT FromWin32(LONG status) {
    return status == kDone ? S_OK : HRESULT_FROM_WIN32(static_cast<DWORD>(status));
}
}  // namespace xt::detail
