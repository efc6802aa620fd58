// Conversions under a decimal separator other than ".".
#pragma once

#include <string>

#include "platform/variant.h"

namespace xt::detail {
// As VariantChangeType, with `separator` in number texts: a text to a number must use it (and
// hold no "."), a number to a text shows it.
HRESULT ChangeTypeWithSeparator(VARIANTARG* dest, const VARIANTARG* src, USHORT flags, VARTYPE vt,
                                const std::string& separator);
}  // namespace xt::detail
