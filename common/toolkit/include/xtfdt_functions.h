// The toolkit's small value helpers: formatting, hexadecimal text, GUID texts, separated texts,
// VARIANT arrays, the pumping wait, enumeration entries and device byte encodings.
#pragma once

#include "xtfdt_functions_array.h"
#include "xtfdt_functions_device.h"
#include "xtfdt_functions_enum.h"
#include "xtfdt_functions_guid.h"
#include "xtfdt_functions_hex.h"
#include "xtfdt_functions_text.h"
