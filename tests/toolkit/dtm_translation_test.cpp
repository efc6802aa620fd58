// The translation part of a DTM with the tests' translation file (English 1033 and German 1031):
// its languages and their selection, text look-ups, the parameter and enumeration texts written
// into the parameter handler, the about page, the refusal of files that are no translation, and
// the merge of a function's translation fragment.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "info_dtm_fixture.h"
#include "vtable_slot.h"
#include "platform/thread.h"
#include "xtfdt_functions_enum.h"

namespace xt::test {
namespace {

const std::string kDataFolder = XT_TOOLKIT_DATA_DIR;

std::u16string Text(BSTR text) { return text ? std::u16string(text, SysStringLen(text)) : std::u16string(); }
std::u16string U16(const std::string& s) { return std::u16string(s.begin(), s.end()); }
std::string Narrow(std::u16string_view s) { return std::string(s.begin(), s.end()); }

class DtmTranslation : public InfoDtmTest {
protected:
    void Create() { MakeDtm(); }

    std::u16string Translate(const char16_t* path, HRESULT expected) {
        CComBSTR text;
        VARIANT_BOOL translated = VARIANT_TRUE;
        EXPECT_EQ(expected, Part<IxtFdtTranslation>()->TranslateString(CComBSTR(path), &text, &translated)) << Narrow(path);
        EXPECT_EQ(expected == S_OK ? VARIANT_TRUE : VARIANT_FALSE, translated);
        return Text(text);
    }
    void SwitchTo(DWORD lcid) {
        VARIANT_BOOL ok = VARIANT_FALSE;
        ASSERT_EQ(S_OK, Part<IxtFdtDtmTranslation>()->OnSetLanguage(lcid, &ok));
        ASSERT_EQ(VARIANT_TRUE, ok);
        ASSERT_EQ(S_OK, Part<IxtFdtTranslationEvent>()->OnLanguageChanged(lcid));
    }
    std::u16string Attribute(DWORD parId, DWORD mask) {
        CComVariant value;
        EXPECT_EQ(S_OK, Part<IxtFdtParameterInfo>()->GetParameterAttribute(CComVariant(parId), CComVariant(static_cast<int>(mask)), &value));
        return value.vt == VT_BSTR ? Text(value.bstrVal) : u"(not a text)";
    }
    std::vector<std::u16string> EnumTexts(DWORD parId) {
        CComVariant texts;
        EXPECT_EQ(S_OK, Part<IxtFdtParameterInfo>()->GetParameterAttribute(CComVariant(parId), CComVariant(static_cast<int>(eMaskEnumRange)), &texts));
        std::vector<std::u16string> entries;
        DWORD count = 0;
        GetEnumerationCount(texts, &count);
        for (DWORD i = 0; i < count; ++i) {
            LONG value = 0;
            CComBSTR text;
            GetEnumEntry(texts, i, &value, &text);
            entries.push_back(U16(std::to_string(value)) + u";" + Text(text));
        }
        return entries;
    }
    // Makes the text the translation document (as the file's text is handed over when loaded).
    void UseDocument(const char16_t* xml) {
        VARIANT_BOOL ok = VARIANT_FALSE;
        ASSERT_EQ(S_OK, Part<IxtFdtTranslation>()->SetLanguageDocument(CComBSTR(xml), &ok));
        ASSERT_EQ(VARIANT_TRUE, ok);
    }
    std::vector<std::string> InitErrors() {
        std::vector<std::string> texts;
        for (const CComBSTR& text : Dtm().InitErrors()) texts.emplace_back(text.View().begin(), text.View().end());
        return texts;
    }
};

// The translation's own virtual operations follow IxtFdtTranslation's methods: the destructor
// (two entries in this ABI), then MergeFunctionTranslation.
TEST(DtmTranslationLayout, OwnOperationsFollowTheInterfacesMethods) {
    using Translation = IxtFdtTranslationImpl<CInfoTestDtm, &CLSID_InfoTestDtm>;
    EXPECT_EQ(VtableSlot(&IxtFdtTranslation::TranslateString), 7u);
    EXPECT_EQ(VtableSlot(&IxtFdtTranslation::ValidatePath), 12u);
    EXPECT_EQ(VtableSlot(&Translation::MergeFunctionTranslation), 15u);
}

// The DTM comes up in English: the file offers two languages, 1033 first; a language the file
// does not offer is refused and leaves the selection as it was.
TEST_F(DtmTranslation, OffersTheFilesLanguagesAndSwitchesOnlyToThose) {
    SetTranslationFolder(kDataFolder);
    Create();
    EXPECT_TRUE(InitErrors().empty());
    CComPtr<IxtFdtTranslation> translation = Part<IxtFdtTranslation>();
    LONG count = 0;
    EXPECT_EQ(S_OK, translation->GetSupportedLanguageCount(&count));
    EXPECT_EQ(2, count);
    const std::pair<LONG, HRESULT> indexes[] = {{0, S_OK}, {1, S_OK}, {2, E_FAIL}, {-1, E_FAIL}};
    std::vector<DWORD> lcids;
    for (const auto& [index, result] : indexes) {
        DWORD lcid = 0;
        EXPECT_EQ(result, translation->GetSupportedLanguageByIndex(index, &lcid)) << index;
        if (result == S_OK) lcids.push_back(lcid);
    }
    EXPECT_EQ((std::vector<DWORD>{1033, 1031}), lcids);
    EXPECT_EQ(u"en", Dtm().LanguageCode().View());

    CComPtr<IxtFdtDtmTranslation> dtmTranslation = Part<IxtFdtDtmTranslation>();
    VARIANT_BOOL ok = VARIANT_FALSE;
    EXPECT_EQ(S_OK, dtmTranslation->OnSetLanguage(1031, &ok));
    EXPECT_EQ(VARIANT_TRUE, ok);
    EXPECT_EQ(u"de", Dtm().LanguageCode().View());
    ok = VARIANT_TRUE;
    EXPECT_EQ(S_FALSE, dtmTranslation->OnSetLanguage(1036, &ok));
    EXPECT_EQ(VARIANT_FALSE, ok);
    ok = VARIANT_TRUE;
    EXPECT_EQ(S_FALSE, translation->SelectLanguage(1036, &ok));
    EXPECT_EQ(VARIANT_FALSE, ok);
    EXPECT_EQ(u"de", Dtm().LanguageCode().View());

    EXPECT_EQ(E_POINTER, translation->GetSupportedLanguageCount(nullptr));
    EXPECT_EQ(E_POINTER, translation->GetSupportedLanguageByIndex(0, nullptr));
    EXPECT_EQ(E_POINTER, translation->SelectLanguage(1033, nullptr));
    EXPECT_EQ(E_POINTER, dtmTranslation->OnSetLanguage(1033, nullptr));
    EXPECT_EQ(E_INVALIDARG, translation->TranslateString(CComBSTR(u"x"), nullptr, &ok));
}

// A text is found in the selected language only; the caller keeps its own text otherwise.
TEST_F(DtmTranslation, TranslatesAnElementInTheSelectedLanguageOnly) {
    SetTranslationFolder(kDataFolder);
    Create();
    const char16_t* label = u"localization/DTM/ParameterList/Parameter[@parId=\"2\"]/Name";
    EXPECT_EQ(u"System label", Translate(label, S_OK));
    EXPECT_EQ(u"", Translate(u"localization/DTM/ParameterList/Parameter[@parId=\"99\"]/Name", S_FALSE));
    SwitchTo(1031);
    EXPECT_EQ(u"", Translate(label, S_FALSE));
    EXPECT_EQ(u"Erweiterungseinheit", Translate(u"localization/DTM/ParameterList/Parameter[@parId=\"1033\"]/Name", S_OK));

    CComPtr<IxtFdtTranslation> translation = Part<IxtFdtTranslation>();
    VARIANT_BOOL valid = VARIANT_FALSE;
    EXPECT_EQ(S_OK, translation->ValidatePath(CComBSTR(u"localization/ToolkitMessages/Message"), &valid));
    EXPECT_EQ(VARIANT_TRUE, valid);
    EXPECT_EQ(S_FALSE, translation->ValidatePath(CComBSTR(u"localization/StringList/AboutFile"), &valid));
    EXPECT_EQ(VARIANT_FALSE, valid);
}

// A language code from the file is compared as a whole: one that holds quotes and a selection of
// its own matches no locale instead of every one.
TEST_F(DtmTranslation, ALanguageCodeCannotChangeWhatALookUpSelects) {
    SetTranslationFolder(kDataFolder);
    Create();
    UseDocument(
        u"<localization><general><languages><language lcid='1036' code='x\" or \"a\"=\"a'/></languages></general>"
        u"<Texts><T><locale code='en'>English</locale></T></Texts></localization>");
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(S_OK, Part<IxtFdtTranslation>()->SelectLanguage(1036, &ok));
    EXPECT_EQ(u"", Translate(u"localization/Texts/T", S_FALSE));
}

// The names, descriptions and enumeration texts of the parameters follow the language; a
// parameter the DTM lacks and an enumeration entry of a parameter that is no enumeration are
// passed over, the rest still translated.
TEST_F(DtmTranslation, ParameterAndEnumerationTextsFollowTheLanguage) {
    SetTranslationFolder(kDataFolder);
    Create();
    EXPECT_EQ(u"Expansion unit", Attribute(1033, eMaskName));
    EXPECT_EQ(u"System label", Attribute(2, eMaskName));
    // An enumeration's description is its description document, written after the parameter's
    // own description.
    EXPECT_EQ(u"<Enumeration id=\"1033\"><Description id=\"1033\">Unit the module sits in</Description>"
              u"<EnumerationEntries></EnumerationEntries></Enumeration>",
              Attribute(1033, eMaskDescriptor));
    EXPECT_EQ(u"1;Expansion unit 1", EnumTexts(1033)[1]);
    SwitchTo(1031);
    EXPECT_EQ(u"Erweiterungseinheit", Attribute(1033, eMaskName));
    EXPECT_EQ(u"System label", Attribute(2, eMaskName));  // no German name: kept
    EXPECT_EQ((std::vector<std::u16string>{u"0;Control Unit", u"1;Erweiterung 1", u"2;Expansion Unit 2",
                                           u"3;Expansion Unit 3", u"4;Expansion Unit 4", u"5;Expansion Unit 5",
                                           u"6;Expansion Unit 6"}),
              EnumTexts(1033));
    // The description texts come from the file escaped once.
    EXPECT_EQ(u"<Enumeration id=\"1033\"><Description id=\"1033\">Einheit &amp; Steckplatz</Description>"
              u"<EnumerationEntries><Description id=\"1\">Erste &lt;Erweiterung&gt;</Description>"
              u"</EnumerationEntries></Enumeration>",
              Attribute(1033, eMaskDescriptor));
    EXPECT_EQ(u"36;Letzter", EnumTexts(1034).back());
    EXPECT_EQ(u"HART 73K-1200G", Attribute(1, eMaskValue));
}

// A label the 8-bit code page cannot hold reaches the enumeration texts as written.
TEST_F(DtmTranslation, EnumerationLabelsKeepEveryCharacter) {
    SetTranslationFolder(kDataFolder);
    Create();
    UseDocument(u"<localization><general><languages><language lcid='1032' code='el'/></languages></general><DTM>"
                u"<EnumerationList><Enumeration id='1033'><EnumerationEntry id='2'><Label>"
                u"<locale code='el'>\u0395\u03C0\u03AD\u03BA\u03C4\u03B1\u03C3\u03B7 2</locale></Label>"
                u"</EnumerationEntry></Enumeration></EnumerationList></DTM></localization>");
    SwitchTo(1032);
    EXPECT_EQ(u"2;\u0395\u03C0\u03AD\u03BA\u03C4\u03B1\u03C3\u03B7 2", EnumTexts(1033)[2]);
}

// Without an AboutFile text the about page is "AboutFile.htm" in the translation folder; a name
// that would leave the folder is not taken.
TEST_F(DtmTranslation, TheAboutPageLivesInTheTranslationFolder) {
    SetTranslationFolder(kDataFolder);
    Create();
    CComPtr<IxtFDT_AboutInformations> about = Part<IxtFDT_AboutInformations>();
    const std::u16string folder = U16(kDataFolder) + u"\\";
    CComBSTR file;
    EXPECT_EQ(S_OK, about->GetAboutFile(&file));
    EXPECT_EQ(folder + u"AboutFile.htm", file.View());
    const std::pair<const char16_t*, std::u16string> names[] = {
        {u"Kestro.htm", u"Kestro.htm"},
        {u"..\\..\\secret.htm", u"AboutFile.htm"},
        {u"/etc/passwd", u"AboutFile.htm"},
    };
    for (const auto& [name, expected] : names) {
        const std::u16string document = u"<localization><general><languages><language lcid='1033' code='en'/>"
                                        u"</languages></general><StringList><AboutFile><locale code='en'>" +
                                        std::u16string(name) + u"</locale></AboutFile></StringList></localization>";
        UseDocument(document.c_str());
        file.Empty();
        EXPECT_EQ(S_OK, about->GetAboutFile(&file));
        EXPECT_EQ(folder + expected, file.View()) << Narrow(name);
    }
}

// A file that is missing, not well formed or no translation document is reported with
// "Invalid translation file:" and why; the DTM is made all the same and works untranslated.
TEST_F(DtmTranslation, AFileThatIsNoTranslationIsRefusedWithTheReason) {
    TempFolder folder;
    struct Case {
        const char* what;
        const char* content;  // null: no file
        const char* reasonHas;
    };
    const Case cases[] = {
        {"missing", nullptr, "cannot be read"},
        {"not well formed", "<localization><general></localization>", "Error 0xc00ce5"},
        {"empty", "", "Error 0xc00ce5"},
        {"entity declaration", "<!DOCTYPE l [<!ENTITY e 'x'>]><localization/>", "Error 0xc00ce55a"},
        {"another document", "<FDT><general/></FDT>", "The document element is \"FDT\", not \"localization\"."},
    };
    SetTranslationFolder(folder.Path().string());
    const std::filesystem::path file = folder.Path() / "SlotDtm_Translation.xml";
    for (const Case& c : cases) {
        std::filesystem::remove(file);
        if (c.content) std::ofstream(file, std::ios::binary) << c.content;
        Create();
        const std::vector<std::string> errors = InitErrors();
        ASSERT_EQ(1u, errors.size()) << c.what;
        EXPECT_EQ(0u, errors[0].find("Invalid translation file:\r\n")) << c.what << ": " << errors[0];
        EXPECT_NE(std::string::npos, errors[0].find(c.reasonHas)) << c.what << ": " << errors[0];
        EXPECT_FALSE(Dtm().HasTranslationDocument()) << c.what;
        LONG count = 7;
        EXPECT_EQ(S_FALSE, Part<IxtFdtTranslation>()->GetSupportedLanguageCount(&count)) << c.what;
        EXPECT_EQ(0, count) << c.what;
        EXPECT_EQ(u"Expansion", Attribute(1033, eMaskName)) << c.what;
        EDtmState state = dsNOTHING;
        dtm_->GetDTMState(&state);
        EXPECT_EQ(dsUP, state) << c.what;
    }
}

// Without a translation folder the file is looked for under its bare name.
TEST_F(DtmTranslation, WithoutAFolderTheFileIsLookedForByItsBareName) {
    Create();
    const std::vector<std::string> errors = InitErrors();
    ASSERT_EQ(1u, errors.size());
    EXPECT_NE(std::string::npos, errors[0].find("\"SlotDtm_Translation.xml\" cannot be read")) << errors[0];
}

// A document the DTM is handed later must be a translation too; the one it has stays.
TEST_F(DtmTranslation, ALaterDocumentThatIsNoTranslationChangesNothing) {
    SetTranslationFolder(kDataFolder);
    Create();
    VARIANT_BOOL ok = VARIANT_TRUE;
    EXPECT_EQ(E_FAIL, Part<IxtFdtTranslation>()->SetLanguageDocument(CComBSTR(u"<localization>"), &ok));
    EXPECT_EQ(VARIANT_FALSE, ok);
    EXPECT_EQ(u"System label", Translate(u"localization/DTM/ParameterList/Parameter[@parId=\"2\"]/Name", S_OK));
}

// The fragment's "%d" is the function id and "%%" a percent sign; any other "%" sequence stays as
// written instead of reading an argument that is not there.
TEST(TranslationFragment, TakesTheFunctionIdForEachPercentD) {
    const std::pair<std::u16string, std::u16string> cases[] = {
        {u"<Function id=\"%d\"/>", u"<Function id=\"7\"/>"},
        {u"%d %d", u"7 7"},
        {u"100%% sure", u"100% sure"},
        {u"%s %n %x %5d %", u"%s %n %x %5d %"},
        {u"%%d", u"%d"},
        {u"", u""},
    };
    for (const auto& [fragment, expected] : cases)
        EXPECT_EQ(expected, xt::translation::WithFunctionId(fragment, 7)) << Narrow(fragment);
    EXPECT_EQ(u"-1", xt::translation::WithFunctionId(u"%d", 0xFFFFFFFFu));
}

// A function's fragment file lands in the document's FunctionList and ActiveXList.
TEST_F(DtmTranslation, MergesAFunctionsFragmentIntoTheDocument) {
    SetTranslationFolder(kDataFolder);
    Create();
    ASSERT_EQ(S_OK, Dtm().InitializeSchemaCache(CComBSTR(XT_SCHEMA_DIR)));
    TempFolder folder;
    const std::filesystem::path fragment = folder.Path() / "scan.xml";
    std::ofstream(fragment, std::ios::binary)
        << "<FunctionTranslation><Function id=\"%d\"><Label><locale code=\"en\">Scan 100%% %s</locale></Label>"
           "</Function><ActiveX id=\"%d\"/></FunctionTranslation>";
    const std::u16string path = U16(fragment.string());
    VARIANT_BOOL valid = VARIANT_TRUE;
    // The file's document has no lists to take the fragment.
    EXPECT_EQ(S_OK, Dtm().MergeFunctionTranslation(7, path.c_str()));
    EXPECT_EQ(S_FALSE, Part<IxtFdtTranslation>()->ValidatePath(CComBSTR(u"//Function"), &valid));
    UseDocument(u"<localization><general><languages><language lcid='1033' code='en'/></languages></general>"
                u"<DTM><FunctionList/><ActiveXList/></DTM></localization>");
    ASSERT_EQ(S_OK, Dtm().MergeFunctionTranslation(7, path.c_str()));
    EXPECT_EQ(u"Scan 100% %s", Translate(u"localization/DTM/FunctionList/Function[@id=\"7\"]/Label", S_OK));
    EXPECT_EQ(S_OK, Part<IxtFdtTranslation>()->ValidatePath(CComBSTR(u"//ActiveXList/ActiveX[@id=\"7\"]"), &valid));
    const std::u16string missing = U16((folder.Path() / "none.xml").string());
    EXPECT_EQ(E_FAIL, Dtm().MergeFunctionTranslation(8, missing.c_str()));
}

// Look-ups, switches and fragment merges from several threads at once see whole documents and
// whole codes.
TEST_F(DtmTranslation, ReadersAndWritersOnSeveralThreadsAtOnce) {
    SetTranslationFolder(kDataFolder);
    Create();
    struct Shared {
        CInfoTestDtm* dtm;
        std::atomic<int> wrong{0};
    } shared{&Dtm()};
    auto body = [](LPVOID pv) -> DWORD {
        auto* s = static_cast<Shared*>(pv);
        for (int i = 0; i < 40; ++i) {
            VARIANT_BOOL ok = VARIANT_FALSE;
            s->dtm->SelectLanguage(i % 2 ? 1031 : 1033, &ok);
            CComBSTR text;
            s->dtm->TranslateString(CComBSTR(u"localization/DTM/ParameterList/Parameter[@parId=\"1033\"]/Name"), &text, &ok);
            if (text.View() != u"Expansion unit" && text.View() != u"Erweiterungseinheit") ++s->wrong;
            CComPtr<IXMLDOMNodeList> list;
            if (FAILED(s->dtm->Translation_GetSubNodeList(CComBSTR(u"localization/general/languages/language"), &list)))
                ++s->wrong;
        }
        return 0;
    };
    std::vector<HANDLE> threads;
    for (int t = 0; t < 4; ++t) threads.push_back(CreateThread(nullptr, 0, body, &shared, 0, nullptr));
    for (HANDLE h : threads) {
        EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(h, 30000));
        CloseHandle(h);
    }
    EXPECT_EQ(0, shared.wrong.load());
}

}  // namespace
}  // namespace xt::test
