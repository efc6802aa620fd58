/*
 * Runs LoadHtmlResource against a small in-memory resource table, which the fixture attaches to
 * this module before each test and detaches afterwards, so no later test finds it. One
 * table-driven test covers conversion, empty and absent resources, and a null output pointer.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/bstr.h"
#include "platform/resources.h"
#include "xtfdt_module.h"
#include "xtfdt_xmlfunctions.h"

namespace {

using namespace std::string_view_literals;

// 2010: a template in the ANSI code page; 2011: text after a NUL; 2012: empty.
const xt::DataResource kData[] = {
    {RT_HTML, 2010, "<FDT name=\"Caf\xE9\"/>"sv},
    {RT_HTML, 2011, "first\0second"sv},
    {RT_HTML, 2012, ""sv},
};
const xt::ResourceTable kTable{{}, kData};

class HtmlResource : public testing::Test {
protected:
    void SetUp() override { xt::AttachResources(xt::ThisModule(), &kTable); }
    void TearDown() override { xt::AttachResources(xt::ThisModule(), nullptr); }
};

TEST_F(HtmlResource, ReadsAnsiTextUpToTheFirstNul) {
    struct Case {
        WORD id;
        HRESULT result;
        std::u16string text;
    };
    const Case cases[] = {
        {2010, S_OK, u"<FDT name=\"Caf\u00E9\"/>"},
        {2011, S_OK, u"first"},
        {2012, E_FAIL, u""},
        {2999, E_FAIL, u""},  // no such resource
    };
    for (const Case& c : cases) {
        BSTR text = nullptr;
        EXPECT_EQ(c.result, LoadHtmlResource(c.id, &text, xt::ThisModule())) << c.id;
        // A null BSTR counts as empty text here, so the failing rows compare equal; the check
        // below tells null from empty.
        EXPECT_EQ(c.text, text ? std::u16string(text) : std::u16string()) << c.id;
        if (FAILED(c.result)) {
            EXPECT_EQ(nullptr, text) << c.id;
        }
        // SysFreeString ignores null, so failed rows need no branch.
        SysFreeString(text);
    }
    EXPECT_EQ(E_POINTER, LoadHtmlResource(2010, nullptr, xt::ThisModule()));
}

}  // namespace
