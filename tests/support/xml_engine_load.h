// Loads a document that a test expects to parse, reporting the parser's reason when it does not.
#pragma once

#include <gtest/gtest.h>

#include <string_view>

#include "platform/xml/dom.h"

namespace xt::test {

inline xt::xml::Document LoadWellFormed(std::string_view text) {
    xt::xml::Document doc;
    EXPECT_TRUE(doc.loadXml(text)) << doc.parseError().reason;
    return doc;
}

}  // namespace xt::test
