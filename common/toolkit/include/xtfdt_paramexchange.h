// How a parameter's value leaves its handler: the addressed message data that goes with the
// handler's messages to the open user interfaces.
#pragma once

#include "platform/variant.h"

namespace xt::param {
// *pvOut (taken as empty) becomes a one-dimensional VT_ARRAY|VT_VARIANT with lower bound 0 and
// two elements: a copy of vAddress (the parameter number as VT_UI4) and a copy of vMsg (the new
// value, or empty). On failure *pvOut is untouched: E_POINTER for a null pointer,
// E_OUTOFMEMORY, or the failed copy's status.
HRESULT PackAddressedMsgDoc(const VARIANT& vAddress, const VARIANT& vMsg, VARIANT* pvOut);
}  // namespace xt::param
