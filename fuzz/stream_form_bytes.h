// The bytes of a value's stream form (WriteVariantToStream), which the targets of packed values
// compare: two values are the same where they write the same bytes.
#pragma once

#include <vector>

#include "fuzz_check.h"
#include "stream_test_support.h"
#include "xtfdt_serialization.h"

namespace xt::fuzz {

inline std::vector<BYTE> Written(const VARIANT& v) {
    xt::test::TestStream out;
    FUZZ_CHECK(SUCCEEDED(WriteVariantToStream(out, v)), "a value read or packed writes its stream form");
    return out.Bytes();
}

}  // namespace xt::fuzz
