/*
 * Checks how a localized text is looked up: first in a translation object, by a path built from
 * the message's string id, then in the module's string table by number. The fixture attaches the
 * table and creates one fake translation; each test sets the owner's source pointer to that fake,
 * to null or to an object of another kind. Localized makes the call, checks the result code and
 * returns the text in a form that can be compared.
 */
#include <gtest/gtest.h>

#include "platform/com_object.h"
#include "xtfdt_translationhelper.h"

namespace {

// 104 has a different text here than in the fake translation and 105 exists only here, so the
// returned text shows which source answered.
constexpr xt::StringResource kStrings[] = {{104, "Scanning ..."}, {105, "Apply changes?"}};
const xt::ResourceTable kTable{kStrings, {}};

// A translation document of one message: "IDS_ScanDisplayString" in German.
class FakeTranslation : public xt::ComClass<xt::Dual<IxtFdtTranslation>> {
public:
    std::u16string lastPath;
    // A miss returns S_FALSE with a null text, which is no failure code: the lookup goes on to the
    // string table, as for 105 with IDS_Apply.
    HRESULT TranslateString(BSTR path, BSTR* text, VARIANT_BOOL* translated) override {
        lastPath = path;
        *text = nullptr;
        *translated = VARIANT_FALSE;
        if (lastPath != u"localization/UserMessages/Message[@resId=\"IDS_ScanDisplayString\"]")
            return S_FALSE;
        *text = SysAllocString(u"Suche ...");
        *translated = VARIANT_TRUE;
        return S_OK;
    }
    HRESULT GetSupportedLanguageCount(LONG*) override { return E_NOTIMPL; }
    HRESULT GetSupportedLanguageByIndex(LONG, DWORD*) override { return E_NOTIMPL; }
    HRESULT SelectLanguage(DWORD, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT SetLanguageDocument(BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT ValidatePath(BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }
};

// An owner with or without a translation.
class Owner : public CTranslationHelper<Owner> {
public:
    // Holds no reference of its own, so the object must outlive the lookups.
    IUnknown* source = nullptr;
    IUnknown* TranslationSource() { return source; }
};

class TranslationHelper : public testing::Test {
protected:
    void SetUp() override {
        self = xt::ThisModule();
        // TearDown undoes these two steps in reverse order, so the table does not stay attached to
        // the module after the test.
        xt::AttachResources(self, &kTable);
        xt::AddResourceInstance(self);
        ASSERT_EQ(xt::ComObject<FakeTranslation>::CreateInstance(&translation), S_OK);
    }
    void TearDown() override {
        translation->Release();
        xt::RemoveResourceInstance(self);
        xt::AttachResources(self, nullptr);
    }
    std::u16string Localized(int id, LPCOLESTR idString, HRESULT expected) {
        BSTR text = nullptr;
        EXPECT_EQ(owner.GetLocalizedString(id, idString, &text), expected);
        // A null text becomes a marker, which keeps a failed lookup distinct from an empty text.
        std::u16string result = text ? std::u16string(text) : u"<null>";
        SysFreeString(text);
        return result;
    }
    HMODULE self = nullptr;
    xt::ComObject<FakeTranslation>* translation = nullptr;
    Owner owner;
};

TEST_F(TranslationHelper, TheTranslationDocumentComesFirst) {
    owner.source = static_cast<IxtFdtTranslation*>(translation);
    EXPECT_EQ(Localized(104, u"IDS_ScanDisplayString", S_OK), u"Suche ...");
    EXPECT_EQ(translation->lastPath, u"localization/UserMessages/Message[@resId=\"IDS_ScanDisplayString\"]");
}

TEST_F(TranslationHelper, FallsBackToTheStringTable) {
    struct Case {
        bool withTranslation;
        int id;
        const char16_t* idString;
        HRESULT hr;
        std::u16string text;
    };
    // Id 0 or -3 without a string id is refused as an argument. Id 0 with IDS_Apply is accepted,
    // misses in both sources and ends in E_FAIL, as does the unknown 999.
    for (const Case& c :
         {Case{true, 105, u"IDS_Apply", S_OK, u"Apply changes?"},  // not in the document
          Case{false, 104, u"IDS_ScanDisplayString", S_OK, u"Scanning ..."},
          Case{false, 104, nullptr, S_OK, u"Scanning ..."}, Case{true, 0, u"IDS_Apply", E_FAIL, u"<null>"},
          Case{false, 999, nullptr, E_FAIL, u"<null>"}, Case{false, 0, nullptr, E_INVALIDARG, u"<null>"},
          Case{false, -3, nullptr, E_INVALIDARG, u"<null>"}}) {
        owner.source = c.withTranslation ? static_cast<IxtFdtTranslation*>(translation) : nullptr;
        EXPECT_EQ(Localized(c.id, c.idString, c.hr), c.text) << c.id;
    }
}

TEST_F(TranslationHelper, AnOwnerWithoutTheInterfaceUsesTheStringTable) {
    IUnknown* identity = xt::CreatorFactory::Create(nullptr);  // some object without IxtFdtTranslation
    ASSERT_NE(identity, nullptr);
    owner.source = identity;
    EXPECT_EQ(Localized(104, u"IDS_ScanDisplayString", S_OK), u"Scanning ...");
    identity->Release();
}

TEST_F(TranslationHelper, ANullOutPointerIsRefused) {
    // 104 is in the table, so only the null out pointer can cause the refusal.
    EXPECT_EQ(owner.GetLocalizedString(104, nullptr, nullptr), E_INVALIDARG);
}

}  // namespace
