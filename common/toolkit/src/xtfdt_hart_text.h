// Pieces of text the HART request and response documents share.
#pragma once

#include "platform/bstr.h"
#include "xtfdt_hart_data.h"

namespace xt::fdt {
// The LongAddress element of a HART connect request or response, into *pbsOut.
HRESULT FormatLongAddress(const SxtFDT_HART_LongAddress& address, BSTR* pbsOut);
}  // namespace xt::fdt
