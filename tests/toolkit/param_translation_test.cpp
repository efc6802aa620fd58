// The parameter handler's own texts in the DTM's language: enumeration entries and the prompts of
// upload and download, with their fallbacks.
#include <gtest/gtest.h>

#include <string>

#include "param_device_owner.h"
#include "variant_text.h"

namespace {
using xt::test::CTestTranslation;
using xt::test::Describe;
using xt::test::DeviceParamOwner;
using xt::test::Utf8;

constexpr DWORD kMode = 1034;  // an enumeration
constexpr DWORD kUnenumerated = 7;  // a value without enumeration

// Each entry is a value and its text, split by a semicolon. The hexadecimal and the negative value
// are there because a translation run writes values anew: 0x10 comes back as 16, while -3 stays
// -3.
const char* const kModeTexts[] = {"1;On", "2;Off", "0x10;Level", "-3;Below", ""};

class ParamTranslationTest : public ::testing::Test {
protected:
    void SetUp() override {
        owner_ = DeviceParamOwner::Create();
        ParInfo mode;
        mode.m_dwParID = kMode;
        mode.m_vtDataType = VT_I4;
        mode.m_wValueType = VALTYPE_ENUMERATION;
        // Attach moves the array into the parameter instead of copying it, so texts must not be
        // cleared here afterwards.
        VARIANT texts = MakeBstrArray(const_cast<const char**>(kModeTexts));
        mode.m_vEnumRange.Attach(&texts);
        ASSERT_EQ(S_OK, H().AddParam(mode));
        // Copied once the range is attached, so both parameters hold the same entries and differ
        // only in id and value type. A different outcome can then only come from the value type.
        ParInfo plain = mode;
        plain.m_dwParID = kUnenumerated;
        plain.m_wValueType = VALTYPE_DEFAULT;
        ASSERT_EQ(S_OK, H().AddParam(plain));
        xt::ComObject<CTestTranslation>::CreateInstance(&translation_);
    }
    // The raw pointer has no owner of its own, so its reference is given back exactly once here;
    // owner_ outlives this call as a fixture member.
    void TearDown() override { translation_->Release(); }

    DeviceParamOwner::Handler& H() { return owner_->AsHandler(); }
    // Kept apart from SetUp so that a test can first see what the handler does with no translation
    // attached.
    void Translate() { owner_->UseTranslation(static_cast<IxtFdtTranslation*>(translation_)); }
    std::string Entries(DWORD id) {
        ParInfo p;
        EXPECT_EQ(S_OK, H().ParCollGetItemById(id, &p));
        return Describe(p.m_vEnumRange);
    }
    // The value goes into the path in decimal, so -3 is looked up as id "-3". The 1034 is spelled
    // out and has to stay equal to kMode.
    static std::u16string EntryPath(int value) {
        return u"localization/DTM/EnumerationList/Enumeration[@id=\"1034\"]/EnumerationEntry[@id=\"" +
               std::u16string(xt::Utf8ToUtf16(std::to_string(value))) + u"\"]";
    }

    CComPtr<xt::ComObject<DeviceParamOwner>> owner_;
    xt::ComObject<CTestTranslation>* translation_ = nullptr;
};

// Entries with a translation take it, the others keep their text; every value comes back in
// decimal; a text the 8-bit code page cannot hold is kept.
TEST_F(ParamTranslationTest, EnumerationEntriesTakeTheirTranslations) {
    translation_->Add(EntryPath(1), u"Ein");
    translation_->Add(EntryPath(-3), u"\u4F4E\u4E8E");  // "below" in Chinese
    // Still S_OK, and the entries are not rewritten at all: 0x10 keeps its hexadecimal form.
    EXPECT_EQ(S_OK, H().TranslateEnumParameter(kMode)) << "without a translation";
    EXPECT_EQ("texts:1;On|2;Off|0x10;Level|-3;Below", Entries(kMode));
    CComBSTR text;
    EXPECT_EQ(E_FAIL, H().TranslateEnumEntry(kMode, 1, &text.m_str));

    Translate();
    EXPECT_EQ(S_OK, H().TranslateEnumEntry(kMode, 1, &text.m_str));
    EXPECT_EQ("Ein", Utf8(text));
    // &text.m_str bypasses the wrapper, so an old string has to be freed before the next call or
    // it would be overwritten and leaked.
    text.Empty();
    // A single entry without a translation is a failure, whereas the run over the whole parameter
    // below keeps its text "Off" and succeeds.
    EXPECT_EQ(E_FAIL, H().TranslateEnumEntry(kMode, 2, &text.m_str));
    EXPECT_EQ(S_OK, H().TranslateEnumParameter(kMode));
    EXPECT_EQ("texts:1;Ein|2;Off|16;Level|-3;\xE4\xBD\x8E\xE4\xBA\x8E", Entries(kMode));

    EXPECT_EQ(S_OK, H().TranslateEnumParameter(kUnenumerated));
    EXPECT_EQ("texts:1;On|2;Off|0x10;Level|-3;Below", Entries(kUnenumerated)) << "no enumeration: left as it is";
    EXPECT_EQ(E_INVALIDARG, H().TranslateEnumParameter(99));
}

// The prompts' texts: translated, else built in; other ids have none.
TEST_F(ParamTranslationTest, HandlerMessagesFallBackToTheirBuiltInTexts) {
    struct Case {
        DWORD id;
        const char* text;  // null: no text
    };
    const Case builtIn[] = {
        {1001, "There was an error during upload parameters.\r\nDo you want to stop upload?"},
        {1002, "Upload Parameters"},
        {1003, "There was an error during download parameters.\r\nDo you want to stop download?"},
        {1004, "Download Parameters"},
        {1005, nullptr},
    };
    for (const Case& c : builtIn) {
        CComBSTR text;
        EXPECT_EQ(S_OK, H().TranslateParamHandlerMessage(c.id, &text.m_str)) << c.id;
        // Having no text is not an error: 1005 answers S_OK with a null string, so null is checked
        // apart from the content.
        EXPECT_EQ(c.text != nullptr, text.m_str != nullptr) << c.id;
        if (c.text) {
            EXPECT_EQ(c.text, Utf8(text)) << c.id;
        }
    }
    // One id with a built-in text and one without: the first shows that the translation wins, the
    // second that ids without a built-in text are looked up too.
    translation_->Add(u"localization/ToolkitMessages/Message[@id=\"1004\"]", u"Parameter herunterladen");
    translation_->Add(u"localization/ToolkitMessages/Message[@id=\"1005\"]", u"Eigene Meldung");
    Translate();
    CComBSTR text;
    EXPECT_EQ(S_OK, H().TranslateParamHandlerMessage(1004, &text.m_str));
    EXPECT_EQ("Parameter herunterladen", Utf8(text));
    text.Empty();
    EXPECT_EQ(S_OK, H().TranslateParamHandlerMessage(1005, &text.m_str));
    EXPECT_EQ("Eigene Meldung", Utf8(text));
    text.Empty();
    // 1002 was not added, so the built-in text is used per message even while a translation is
    // attached.
    EXPECT_EQ(S_OK, H().TranslateParamHandlerMessage(1002, &text.m_str));
    EXPECT_EQ("Upload Parameters", Utf8(text));
    EXPECT_EQ(E_POINTER, H().TranslateParamHandlerMessage(1002, nullptr));
}

}  // namespace
