// The task allocator: memory handed across interfaces, freed by whoever receives it.
#pragma once

#include "platform/types.h"

XT_EXPORT LPVOID CoTaskMemAlloc(SIZE_T cb);
XT_EXPORT LPVOID CoTaskMemRealloc(LPVOID pv, SIZE_T cb);
XT_EXPORT void CoTaskMemFree(LPVOID pv);
