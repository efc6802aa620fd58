// A DTM's translation file (the installation's "SlotDtm_Translation.xml"), read when the DTM is
// made. The input is the file; the DTM is the tests' module DTM with its parameters.
// - A file that is refused is reported once, as "Invalid translation file:" and the reason, and
//   leaves the DTM without a translation document; a file that is taken reports nothing.
// - Every language the file offers can be switched to, or is refused cleanly; translating never
//   changes how many entries an enumeration has, and every look-up answers.
// - The about page stays in the translation folder.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz_check.h"
#include "info_test_dtm.h"
#include "temp_registry.h"

namespace {

using xt::test::CInfoTestDtm;

DWORD EnumCount(CInfoTestDtm& dtm, DWORD parId) {
    CComVariant texts;
    dtm.GetParameterAttribute(CComVariant(parId), CComVariant(static_cast<int>(eMaskEnumRange)), &texts);
    DWORD count = 0;
    GetEnumerationCount(texts, &count);
    return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const xt::test::TempRegistry registry;
    static const std::string folder = [] {
        xt::test::SetTranslationFolder(registry.Folder().string());
        return registry.Folder().string() + "\\";
    }();
    {
        std::ofstream file(registry.Folder() / "SlotDtm_Translation.xml", std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    CComPtr<IxtFdtBaseDTM> base;
    FUZZ_CHECK(xt::ComObject<CInfoTestDtm>::CreateInstance(nullptr, IxtFdtBaseDTM::iid,
                                                           reinterpret_cast<void**>(&base)) == S_OK,
               "the DTM is made whatever its translation file holds");
    CInfoTestDtm& dtm = *static_cast<CInfoTestDtm*>(base.p);

    const auto errors = dtm.InitErrors();
    FUZZ_CHECK(errors.size() <= 1, "a file is reported once at most");
    if (!errors.empty()) {
        FUZZ_CHECK(errors[0].View().starts_with(u"Invalid translation file:\r\n"), "a refusal says what was refused");
        FUZZ_CHECK(!dtm.HasTranslationDocument(), "a refused file leaves no document");
        LONG count = 1;
        FUZZ_CHECK(dtm.GetSupportedLanguageCount(&count) == S_FALSE && count == 0, "no document offers no language");
        return 0;
    }
    FUZZ_CHECK(dtm.HasTranslationDocument(), "a file taken without a report is the document");

    const DWORD expansionEntries = EnumCount(dtm, 1033);
    const DWORD slotEntries = EnumCount(dtm, 1034);
    FUZZ_CHECK(expansionEntries == 7 && slotEntries == 36, "translating keeps the entries of an enumeration");
    LONG count = -1;
    FUZZ_CHECK(dtm.GetSupportedLanguageCount(&count) == S_OK && count >= 0, "the languages can be counted");
    for (LONG i = 0; i < count && i < 8; ++i) {
        DWORD lcid = 0;
        const HRESULT hr = dtm.GetSupportedLanguageByIndex(i, &lcid);
        FUZZ_CHECK(hr == S_OK || hr == E_FAIL, "a listed language gives its id or a clean refusal");
        if (hr != S_OK) continue;
        VARIANT_BOOL ok = VARIANT_FALSE;
        const HRESULT switched = dtm.OnSetLanguage(lcid, &ok);
        FUZZ_CHECK(SUCCEEDED(switched) || switched == E_FAIL, "switching answers");
        FUZZ_CHECK(dtm.OnLanguageChanged(lcid) == S_OK, "re-translating always ends");
        FUZZ_CHECK(EnumCount(dtm, 1033) == expansionEntries && EnumCount(dtm, 1034) == slotEntries,
                   "translating keeps the entries of an enumeration");
    }
    CComBSTR message;
    FUZZ_CHECK(dtm.TranslateBaseDtmMessage(1009, &message) == S_OK && message, "a toolkit message always has a text");
    CComBSTR about;
    FUZZ_CHECK(dtm.GetAboutFile(&about) == S_OK, "the about page has a name");
    const std::u16string folder16(folder.begin(), folder.end());
    FUZZ_CHECK(about.View().starts_with(folder16), "the about page lies in the translation folder");
    const std::u16string_view name = about.View().substr(folder16.size());
    FUZZ_CHECK(xt::translation::IsPlainFileName(name), "the about page is a file of the translation folder");
    return 0;
}
