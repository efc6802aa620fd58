// A channel's texts in its DTM's language: the channel lends its DTM's translation to whoever
// asks the channel (on each thread the DTM that belongs to it), renames its parameters when the
// language changes, and translates the toolkit's channel messages and its user messages, with
// the fixed texts and the string resources where the DTM's document has none.
#include <gtest/gtest.h>

#include <string>

#include "channel_test_fixture.h"
#include "platform/resources.h"
#include "xtfdt_module.h"

namespace xt::test {
namespace {

const std::u16string kParameter = u"localization/ChannelList/Channel/ParameterList/Parameter[@parId=\"1000\"]";

class ChannelTranslation : public ChannelTest {
protected:
    void SetUp() override {
        ChannelTest::SetUp();
        Open(0);
    }
    std::pair<std::u16string, std::u16string> NameAndDescription() {
        CComVariant name;
        CComVariant descriptor;
        EXPECT_EQ(S_OK, channel_->GetParameterAttribute(CComVariant(1000u), CComVariant(static_cast<int>(eMaskName)), &name));
        EXPECT_EQ(S_OK, channel_->GetParameterAttribute(CComVariant(1000u), CComVariant(static_cast<int>(eMaskDescriptor)),
                                                        &descriptor));
        return {U16(name.bstrVal), U16(descriptor.bstrVal)};
    }
    HRESULT ChangeLanguage() {
        return channel_->ChannelMessage(CComVariant(XTFDT_MSG_SET_LANGUAGE), CComVariant(1031));
    }
    std::u16string PrimeMessage(DWORD id) {
        CComBSTR text;
        EXPECT_EQ(S_OK, channel_->TranslatePrimeChannelMessage(id, &text));
        return text ? U16(text) : u"<null>";
    }
};

TEST_F(ChannelTranslation, ALanguageChangeRenamesTheParametersTheDocumentLists) {
    struct Case {
        const char* name;
        std::map<std::u16string, std::u16string> document;
        std::u16string expectedName;
        std::u16string expectedDescription;
    };
    const Case cases[] = {
        {"name and description", {{kParameter + u"/Name", u"Kanal"}, {kParameter + u"/Description", u"Der Kanal"}},
         u"Kanal", u"Der Kanal"},
        {"name only", {{kParameter + u"/Name", u"Canal"}}, u"Canal", u"Der Kanal"},
        {"another parameter", {{u"localization/ChannelList/Channel/ParameterList/Parameter[@parId=\"7\"]/Name", u"X"}},
         u"Canal", u"Der Kanal"},
    };
    EXPECT_EQ(S_OK, ChangeLanguage());  // without a translation document nothing changes
    EXPECT_EQ((std::pair<std::u16string, std::u16string>{u"Channel Tag", u""}), NameAndDescription());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        owner_->SetTranslations(c.document);
        EXPECT_EQ(S_OK, ChangeLanguage());
        EXPECT_EQ(1031u, channel_->m_CurLanguageId.load());
        EXPECT_EQ(c.expectedName, NameAndDescription().first);
        EXPECT_EQ(c.expectedDescription, NameAndDescription().second);
    }
    const auto paths = owner_->TranslationPaths();
    ASSERT_LE(2u, paths.size());
    EXPECT_EQ(kParameter + u"/Name", paths[paths.size() - 2]);
    EXPECT_EQ(kParameter + u"/Description", paths.back());
}

TEST_F(ChannelTranslation, ToolkitMessagesFallBackToTheirFixedTexts) {
    EXPECT_EQ(u"An error occurred during IFdtChannel::SetChannelParameters", PrimeMessage(5001));
    EXPECT_EQ(u"<null>", PrimeMessage(5002));
    owner_->SetTranslations({{u"localization/ToolkitMessages/Message[@id=\"5001\"]", u"Fehler"},
                             {u"localization/ToolkitMessages/Message[@id=\"5002\"]", u"Zwei"}});
    EXPECT_EQ(u"Fehler", PrimeMessage(5001));
    EXPECT_EQ(u"Zwei", PrimeMessage(5002));
    EXPECT_EQ(E_POINTER, channel_->TranslatePrimeChannelMessage(5001, nullptr));
}

// The translation the channel lends is the one of the DTM that belongs to the asking thread:
// here on the test's thread and on the request handler's main thread.
TEST_F(ChannelTranslation, TheChannelLendsItsDtmsTranslationOnEveryThread) {
    CComPtr<IxtFdtTranslation> none;
    EXPECT_EQ(E_NOINTERFACE, channel_->QueryInterface(IID_IxtFdtTranslation, reinterpret_cast<void**>(&none)));
    owner_->SetTranslations({});
    CComPtr<IxtFdtTranslation> owners;
    owner_->QueryInterface(IID_IxtFdtTranslation, reinterpret_cast<void**>(&owners));
    CComPtr<IxtFdtTranslation> lent;
    ASSERT_EQ(S_OK, channel_->QueryInterface(IID_IxtFdtTranslation, reinterpret_cast<void**>(&lent)));
    EXPECT_EQ(owners.p, lent.p);
    IUnknown* onMain = nullptr;
    channel_->OnRequest([&](UINT, baseRequestInfo*) {
        channel_->QueryInterface(IID_IxtFdtTranslation, reinterpret_cast<void**>(&onMain));
    });
    ConnectAndWait(child_);
    ASSERT_NE(nullptr, onMain);
    EXPECT_EQ(static_cast<IUnknown*>(owners.p), onMain);
    onMain->Release();
    void* ppv = reinterpret_cast<void*>(1);
    EXPECT_EQ(E_NOINTERFACE, CTestCommChannel::GetTransPtrFunc(static_cast<CTestCommChannel*>(channel_.p), IID_IxtFdtBaseChannel, &ppv, 0));
    EXPECT_EQ(nullptr, ppv);
    EXPECT_EQ(E_INVALIDARG, CTestCommChannel::GetTransPtrFunc(static_cast<CTestCommChannel*>(channel_.p), IID_IxtFdtTranslation, nullptr, 0));
    channel_->m_spDtm.Release();
    EXPECT_EQ(E_NOINTERFACE, channel_->QueryInterface(IID_IxtFdtTranslation, reinterpret_cast<void**>(&none)));
}

constexpr xt::StringResource kChannelStrings[] = {{109, "SetParameters for the new DeviceDTM failed!"}};
const xt::ResourceTable kChannelTable{kChannelStrings, {}};

// A user message reported by id string: the DTM's translation, else the string resource, else
// the id string itself; a text with a per-cent sign reaches the user as written.
TEST_F(ChannelTranslation, ReportedErrorsAreTranslatedOrFallBack) {
    const HMODULE self = xt::ThisModule();
    xt::AttachResources(self, &kChannelTable);
    xt::AddResourceInstance(self);
    CComBSTR id(u"IDS_ErrorSetParametersFailed");
    channel_->ReportError(109, &id);
    CComBSTR unknown(u"IDS_Unknown %s");
    channel_->ReportError(0, &unknown);
    owner_->SetTranslations(
        {{u"localization/UserMessages/Message[@resId=\"IDS_ErrorSetParametersFailed\"]", u"100% fehlgeschlagen"}});
    channel_->ReportError(109, &id);
    xt::RemoveResourceInstance(self);
    xt::AttachResources(self, nullptr);
    EXPECT_EQ((std::vector<std::u16string>{u"SetParameters for the new DeviceDTM failed!", u"IDS_Unknown %s",
                                           u"100% fehlgeschlagen"}),
              owner_->ErrorTexts());
}

}  // namespace
}  // namespace xt::test
