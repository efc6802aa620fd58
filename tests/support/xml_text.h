// Text helpers for tests of the COM XML layer: BSTRs from and to UTF-8, a node's xml text.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/ccombstr.h"
#include "platform/codepage.h"
#include "variant_text.h"

namespace xt::test {

inline CComBSTR B(std::string_view utf8) {
    const std::u16string text = xt::Utf8ToUtf16(utf8);
    return CComBSTR(static_cast<int>(text.size()), text.data());
}

// The serialized form of a node (any interface with get_xml).
template <class I>
std::string Xml(I* node) {
    CComBSTR xml;
    EXPECT_EQ(S_OK, node->get_xml(&xml));
    return Utf8(xml);
}

}  // namespace xt::test
