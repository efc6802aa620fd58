// A parameter's id as the parameter handler takes it: a VT_UI4 variant.
#pragma once

#include "platform/ccomvariant.h"

namespace xt::test {

inline CComVariant Id(DWORD id) { return CComVariant(id, VT_UI4); }

}  // namespace xt::test
